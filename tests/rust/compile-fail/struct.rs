// Only traits and trait implementations are accepted; the error points at
// the first token of the item.
use corvane::corvane;

#[corvane]
struct S {
    x: Missing,
}
