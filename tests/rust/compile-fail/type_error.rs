// A type error inside an annotated impl is reported at the user's own tokens.
use corvane::corvane;

#[corvane]
pub trait Counter {
    fn count(&self) -> u32;
}

pub struct Zero;

#[corvane]
impl Counter for Zero {
    fn count(&self) -> u32 {
        "zero"
    }
}
