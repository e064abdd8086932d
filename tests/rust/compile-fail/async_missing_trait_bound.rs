// A generic parameter used without the bound the body needs.
use corvane::corvane;

#[corvane]
pub trait Show {
    async fn show<T>(&self, value: T) -> String {
        format!("{}", value)
    }
}
