// An inherent implementation is rejected at the attribute.
use corvane::corvane;

pub struct S;

#[corvane]
impl S {
    async fn f(&self) -> Missing {
        loop {}
    }
}
