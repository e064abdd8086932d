//! Traits and implementations without async functions pass through the
//! macro as written, with the attributes in front of the item and the inner
//! attributes of its body still in effect.

use corvane::corvane;

/// A trait whose docs and attributes travel with it.
#[corvane]
#[allow(dead_code)]
pub trait Named {
    #![allow(non_snake_case)]
    //! Inner docs.
    const KIND: &'static str;
    fn Name(&self) -> String;
    fn greeting(&self) -> String {
        format!("hello {}", self.Name())
    }
}

pub struct Unit;

#[corvane(?Send)]
impl Named for Unit {
    #![allow(non_snake_case)]
    const KIND: &'static str = "unit";
    fn Name(&self) -> String {
        Self::KIND.to_string()
    }
}

// The attribute stays on the item, so this conflicting implementation is
// configured out.
#[corvane]
#[cfg(any())]
impl Named for Unit {
    const KIND: &'static str = "other";
    fn Name(&self) -> String {
        String::new()
    }
}

#[corvane]
pub(crate) unsafe trait Marker<T: ?Sized>
where
    T: Send,
{
}

#[corvane]
unsafe impl<T: Send + ?Sized> Marker<T> for Unit {}

fn marked<M: Marker<str>>(_: &M) -> bool {
    true
}

#[test]
fn items_without_async_functions_work_as_written() {
    assert_eq!(Unit.greeting(), "hello unit");
    assert_eq!(<Unit as Named>::KIND, "unit");
    assert!(marked(&Unit));
}
