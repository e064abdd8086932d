// An unresolved name in a trait's default body is reported where it is written.
use corvane::corvane;

#[corvane]
pub trait Greeter {
    fn greet(&self) -> String {
        format!("hello {}", missing_name)
    }
}
