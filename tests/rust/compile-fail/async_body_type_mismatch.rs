// A body of the wrong type is reported at the body's own value, against the
// declared return type.
use corvane::corvane;

#[corvane]
pub trait Counter {
    async fn count(&self) -> u32;
}

pub struct Zero;

#[corvane]
impl Counter for Zero {
    async fn count(&self) -> u32 {
        "zero"
    }
}
