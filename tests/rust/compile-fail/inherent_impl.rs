// An inherent implementation is rejected at the attribute.
use corvane::corvane;

struct S;

#[corvane]
impl S {
    async fn f(&self) -> Missing {
        loop {}
    }
}

fn main() {}
