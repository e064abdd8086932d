// Nothing may follow `?Send`, not even a comma.
use corvane::corvane;

#[corvane(?Send,)]
trait Tr {
    fn f(&self) -> Missing;
}
