// A call with an argument of the wrong type, inside an async body, is
// reported at the argument.
use corvane::corvane;

#[corvane]
pub trait Store {
    async fn put(&self, key: u32, value: String);
    async fn put_default(&self, key: u32) {
        self.put(key, 0).await;
    }
}
