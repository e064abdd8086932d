// State that is not `Send`, held across an await in the `Send` variant.
use corvane::corvane;
use std::rc::Rc;

#[corvane]
pub trait Job {
    async fn run(&self) -> usize;
}

pub struct Local;

async fn pause() {}

#[corvane]
impl Job for Local {
    async fn run(&self) -> usize {
        let shared = Rc::new(1);
        pause().await;
        *shared
    }
}
