// Tokens that only edition 2021 and later produce, through the macro and
// back: raw lifetimes and C string literals. Compiled and run by
// rustc-depth.sh --edges.
use corvane::corvane;
use std::ffi::CStr;
use std::future::Future;
use std::task::{Context, Poll, Waker};

fn block_on<F: Future>(future: F) -> F::Output {
    let mut future = Box::pin(future);
    let mut cx = Context::from_waker(Waker::noop());
    loop {
        if let Poll::Ready(value) = future.as_mut().poll(&mut cx) {
            return value;
        }
    }
}

#[corvane]
trait Edges<'r#fn> {
    async fn first<'r#a>(&'r#a self, x: &'r#fn str, y: &'r#a str) -> &'r#a str
    where
        'r#fn: 'r#a,
    {
        if x.len() > y.len() { x } else { y }
    }
    async fn c_strings(&self) -> (&'static CStr, &'static CStr) {
        (c"c \u{e9} string", cr#"raw "c""#)
    }
}

struct S;

#[corvane]
impl<'r#fn> Edges<'r#fn> for S {}

fn main() {
    let (a, b) = block_on(S.c_strings());
    println!("{} {} {:?} {:?}", block_on(S.first("long", "s")), block_on(S.first("a", "bb")), a, b);
}
