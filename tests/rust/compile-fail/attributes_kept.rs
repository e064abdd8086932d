// The attributes in front of the item and the inner attributes of its body
// both keep their effect: each lint level below turns its lint into an error
// that points back at the attribute.
use corvane::corvane;

/// Documented.
#[corvane]
#[deny(missing_docs)]
pub trait Tr {
    #![deny(non_snake_case)]
    fn BadName(&self);
}
