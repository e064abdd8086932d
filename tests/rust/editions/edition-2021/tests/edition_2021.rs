//! Edition 2021 semantics inside annotated items: each body below compiles
//! only if the user's tokens keep the edition of this crate.

#[path = "../../../support/executor.rs"]
mod executor;

use corvane::corvane;
use executor::block_on;

#[corvane]
pub trait Recent {
    /// `TryFrom` is in the 2021 prelude.
    async fn narrow(&self, n: u64) -> Option<u8> {
        u8::try_from(n).ok()
    }
    /// `into_iter` on an array iterates by value.
    async fn by_value(&self) -> Vec<u32> {
        [1u32, 2].into_iter().collect()
    }
    /// A closure captures only the fields it uses, so it can borrow one
    /// field while another is borrowed mutably.
    async fn disjoint(&mut self) -> usize;
}

pub struct Fields {
    names: Vec<&'static str>,
    log: Vec<usize>,
}

#[corvane]
impl Recent for Fields {
    async fn disjoint(&mut self) -> usize {
        let count = || self.names.len();
        self.log.push(1);
        count() + self.log.len()
    }
}

#[test]
fn edition_2021_semantics_in_bodies() {
    let mut fields = Fields { names: vec!["a", "b"], log: Vec::new() };
    assert_eq!(block_on(fields.narrow(300)), None);
    assert_eq!(block_on(fields.narrow(3)), Some(3));
    assert_eq!(block_on(fields.by_value()), [1, 2]);
    assert_eq!(block_on(fields.disjoint()), 3);
}
