// edition: 2015
// Edition 2015 has no `async fn`: the compiler rejects the item as written,
// and the macro's `async move` block as well.

extern crate corvane;
use corvane::corvane;

#[corvane]
pub trait Store {
    async fn get(&self, key: &str) -> Option<String>;
}

pub struct Memory;

#[corvane]
impl Store for Memory {
    async fn get(&self, key: &str) -> Option<String> {
        Some(key.to_string())
    }
}
