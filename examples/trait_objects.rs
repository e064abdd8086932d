//! Trait objects whose methods return futures, driven by a small executor.
//!
//! The trait's methods are written with the boxed-future return type
//! directly; `#[corvane]` hands such items back unchanged and the program
//! works through `dyn Store` like any other trait object.

use corvane::corvane;
use std::collections::HashMap;
use std::future::Future;
use std::pin::Pin;
use std::sync::{Arc, Mutex};
use std::task::{Context, Poll, Wake, Waker};
use std::thread::{self, Thread};

type BoxFuture<'a, T> = Pin<Box<dyn Future<Output = T> + Send + 'a>>;

#[corvane]
trait Store: Send + Sync {
    fn get<'a>(&'a self, key: &'a str) -> BoxFuture<'a, Option<String>>;
    fn put<'a>(&'a self, key: &'a str, value: String) -> BoxFuture<'a, ()>;
}

#[derive(Default)]
struct Memory {
    map: Mutex<HashMap<String, String>>,
}

#[corvane]
impl Store for Memory {
    fn get<'a>(&'a self, key: &'a str) -> BoxFuture<'a, Option<String>> {
        Box::pin(async move {
            yield_now().await;
            self.map.lock().ok()?.get(key).cloned()
        })
    }

    fn put<'a>(&'a self, key: &'a str, value: String) -> BoxFuture<'a, ()> {
        Box::pin(async move {
            yield_now().await;
            if let Ok(mut map) = self.map.lock() {
                map.insert(key.to_string(), value);
            }
        })
    }
}

/// A store that answers every key with the key itself, shouted.
struct Echo;

#[corvane]
impl Store for Echo {
    fn get<'a>(&'a self, key: &'a str) -> BoxFuture<'a, Option<String>> {
        Box::pin(async move { Some(key.to_uppercase()) })
    }

    fn put<'a>(&'a self, _key: &'a str, _value: String) -> BoxFuture<'a, ()> {
        Box::pin(async {})
    }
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
}
