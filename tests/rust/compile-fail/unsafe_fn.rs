// After `unsafe`, only a trait or an implementation may follow; the error
// points at the token after `unsafe`.
use corvane::corvane;

#[corvane]
unsafe fn f() -> Missing {
    loop {}
}
