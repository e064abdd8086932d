//! Edition 2018 semantics inside annotated items: the user's own tokens keep
//! the edition of the crate that wrote them, here the oldest one in which
//! `async fn` exists.

#[path = "../support/executor.rs"]
mod executor;

use corvane::corvane;
use executor::block_on;

#[corvane]
pub trait Legacy: Sync {
    /// `gen` is an ordinary identifier before 2024.
    async fn gen(&self, gen: u8) -> u8 {
        gen + 1
    }
    /// Before 2021, `into_iter` on an array iterates over references.
    #[allow(array_into_iter)]
    async fn by_reference(&self) -> Vec<&'static u32> {
        static ITEMS: [u32; 2] = [1, 2];
        ITEMS.into_iter().collect()
    }
}

pub struct Unit;

#[corvane]
impl Legacy for Unit {}

#[test]
fn edition_2018_semantics_in_bodies() {
    let legacy: &dyn Legacy = &Unit;
    assert_eq!(block_on(legacy.gen(1)), 2);
    assert_eq!(block_on(legacy.by_reference()), [&1, &2]);
}
