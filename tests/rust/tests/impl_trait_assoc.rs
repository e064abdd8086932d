//! Associated types defined as impl-trait types (`type Task = impl ...;`),
//! which only nightly compilers accept: a function returning such a type
//! must not name it inside its future. Built with `--features nightly`.

#![feature(impl_trait_in_assoc_type)]

use corvane::corvane;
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
pub trait Planner {
    type Task: Future<Output = u32> + Send;
    async fn plan(&self, base: u32) -> (u32, Self::Task);
}

pub struct Doubler(pub u32);

#[corvane]
impl Planner for Doubler {
    async fn plan(&self, base: u32) -> (u32, Self::Task) {
        let factor = self.0;
        (base, async move { base * factor })
    }
    type Task = impl Future<Output = u32> + Send;
}

#[corvane]
pub trait Source {
    type Value: Future<Output = u32>;
    async fn make() -> Self::Value;
}

pub struct Constant;

#[corvane]
impl Source for Constant {
    type Value = impl Future<Output = u32>;
    async fn make() -> Self::Value {
        async { 7 }
    }
}

#[test]
fn impl_trait_associated_types_are_not_named_in_the_future() {
    let (base, task) = block_on(Doubler(3).plan(2));
    assert_eq!((base, block_on(task)), (2, 6));
    let planner: Box<dyn Planner<Task = <Doubler as Planner>::Task>> = Box::new(Doubler(5));
    assert_eq!(block_on(block_on(planner.plan(1)).1), 5);
    assert_eq!(block_on(block_on(Constant::make())), 7);
}
