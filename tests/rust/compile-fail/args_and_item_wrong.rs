// With both the arguments and the item wrong, only the argument error is
// reported.
use corvane::corvane;

#[corvane(Send)]
struct S {
    x: Missing,
}
