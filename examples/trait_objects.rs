//! Async trait methods behind trait objects, driven by a small executor.
//!
//! `#[corvane]` turns every `async fn` of `Store` and of its implementations
//! into a plain method returning a pinned, boxed `Send` future, so the stores
//! can live in a `Vec<Box<dyn Store>>` and be shared with other threads
//! through `Arc<dyn Store>`.

use corvane::corvane;
use std::collections::HashMap;
use std::future::Future;
use std::pin::Pin;
use std::sync::{Arc, Mutex};
use std::task::{Context, Poll, Wake, Waker};
use std::thread::{self, Thread};

#[corvane]
trait Store: Send + Sync {
    async fn get(&self, key: &str) -> Option<String>;
    async fn put(&self, key: &str, value: String);

    /// A default method built on the other two.
    async fn get_or_put(&self, key: &str, value: String) -> String {
        if let Some(existing) = self.get(key).await {
            return existing;
        }
        self.put(key, value.clone()).await;
        value
    }
}

#[derive(Default)]
struct Memory {
    map: Mutex<HashMap<String, String>>,
}

#[corvane]
impl Store for Memory {
    async fn get(&self, key: &str) -> Option<String> {
        yield_now().await;
        self.map.lock().ok()?.get(key).cloned()
    }

    async fn put(&self, key: &str, value: String) {
        yield_now().await;
        if let Ok(mut map) = self.map.lock() {
            map.insert(key.to_string(), value);
        }
    }
}

/// A store that answers every key with the key itself, shouted.
struct Echo;

#[corvane]
impl Store for Echo {
    async fn get(&self, key: &str) -> Option<String> {
        Some(key.to_uppercase())
    }

    async fn put(&self, _key: &str, _value: String) {}
}

/// Returns `Pending` once, waking its task, so the executor really waits.
fn yield_now() -> YieldNow {
    YieldNow { yielded: false }
}

struct YieldNow {
    yielded: bool,
}

impl Future for YieldNow {
    type Output = ();

    fn poll(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<()> {
        if self.yielded {
            Poll::Ready(())
        } else {
            self.yielded = true;
            cx.waker().wake_by_ref();
            Poll::Pending
        }
    }
}

/// Wakes the thread that runs the future.
struct ThreadWaker(Thread);

impl Wake for ThreadWaker {
    fn wake(self: Arc<Self>) {
        self.0.unpark();
    }
}

/// Runs a future to completion on the current thread.
fn block_on<F: Future>(future: F) -> F::Output {
    let mut future = Box::pin(future);
    let waker = Waker::from(Arc::new(ThreadWaker(thread::current())));
    let mut cx = Context::from_waker(&waker);
    loop {
        match future.as_mut().poll(&mut cx) {
            Poll::Ready(value) => return value,
            Poll::Pending => thread::park(),
        }
    }
}

fn main() {
    let stores: Vec<(&str, Box<dyn Store>)> = vec![("memory", Box::new(Memory::default())), ("echo", Box::new(Echo))];
    block_on(async {
        for (name, store) in &stores {
            store.put("greeting", "hello".to_string()).await;
            let greeting = store.get("greeting").await;
            let missing = store.get("missing").await;
            println!("{}: greeting = {:?}, missing = {:?}", name, greeting, missing);
        }
    });

    // The futures are `Send`: another thread can run them on a shared store.
    let shared: Arc<dyn Store> = Arc::new(Memory::default());
    let worker = {
        let store = Arc::clone(&shared);
        thread::spawn(move || block_on(store.get_or_put("colour", "blue".to_string())))
    };
    let first = worker.join().expect("the worker thread panicked");
    let second = block_on(shared.get_or_put("colour", "red".to_string()));
    println!("shared: first = {}, second = {}", first, second);
}
