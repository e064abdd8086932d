// Arguments other than empty or `?Send` are rejected at the attribute. The
// trait is not emitted: its unknown type would otherwise be a second error.
use corvane::corvane;

#[corvane(?Sync)]
trait Tr {
    fn f(&self) -> Missing;
}
