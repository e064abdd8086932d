// The name under which a destructured parameter travels cannot be named by
// the user's code.
use corvane::corvane;

#[corvane]
pub trait Pairs {
    async fn first(&self, (a, _b): (u8, u8)) -> u8 {
        let _ = a;
        __arg1.0
    }
}
