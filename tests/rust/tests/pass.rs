//! Annotated items that must compile and behave as written: the tokens come
//! back from the macro with their meaning, spans and hygiene intact.

use corvane::corvane;

mod objects {
    use super::corvane;

    #[corvane]
    pub trait Shape {
        fn area(&self) -> f64;
        /// A default body that uses `self`.
        fn describe(&self) -> String {
            format!("{} with area {:.1}", self.name(), self.area())
        }
        fn name(&self) -> &'static str;
    }

    pub struct Square(pub f64);
    pub struct Circle(pub f64);

    #[corvane]
    impl Shape for Square {
        fn area(&self) -> f64 {
            self.0 * self.0
        }
        fn name(&self) -> &'static str {
            "square"
        }
    }

    #[corvane]
    impl Shape for Circle {
        fn area(&self) -> f64 {
            3.0 * self.0 * self.0
        }
        fn name(&self) -> &'static str {
            "circle"
        }
        fn describe(&self) -> String {
            format!("round {}", self.name())
        }
    }
}

#[test]
fn trait_objects_dispatch_through_annotated_items() {
    use objects::{Circle, Shape, Square};
    let shapes: Vec<Box<dyn Shape>> = vec![Box::new(Square(2.0)), Box::new(Circle(1.0))];
    let described: Vec<String> = shapes.iter().map(|s| s.describe()).collect();
    assert_eq!(described, ["square with area 4.0", "round circle"]);
}

mod generic {
    use super::corvane;
    use std::fmt::Display;

    /// # Safety
    /// Nothing to uphold: the trait is unsafe to show that `unsafe` passes through.
    #[corvane(?Send)]
    pub unsafe trait Store<'a, T: Clone>: Sized
    where
        T: Default,
    {
        type Key: ?Sized;
        const LIMIT: usize;
        fn get(&self, key: &'a Self::Key) -> Option<T>;
        fn get_or_default(&self, key: &'a Self::Key) -> T {
            self.get(key).unwrap_or_default()
        }
    }

    pub struct Labels<L>(pub Vec<L>);

    #[corvane]
    unsafe impl<'a, L> Store<'a, String> for Labels<L>
    where
        L: Display + 'a,
    {
        type Key = usize;
        const LIMIT: usize = 2;
        fn get(&self, key: &'a usize) -> Option<String> {
            self.0.get(*key).filter(|_| *key < Self::LIMIT).map(|l| format!("<{}>", l))
        }
    }
}

#[test]
fn generics_lifetimes_bounds_and_associated_items_survive() {
    use generic::{Labels, Store};
    let labels = Labels(vec![1, 2, 3]);
    assert_eq!(labels.get(&1), Some("<2>".to_string()));
    assert_eq!(labels.get_or_default(&2), "");
    assert_eq!(<Labels<i32> as Store<String>>::LIMIT, 2);
}

#[corvane]
trait Literals {
    #[allow(clippy::type_complexity)]
    fn all(&self) -> (&'static str, &'static str, &'static [u8], &'static [u8], char, u8, u8, f64, i64) {
        ("a\n\u{e9}", r#"x"y"#, b"b\x01", br"\n", '\'', b'x', 0x_f_fu8, 1.5e3f64, -1_000i64)
    }
}

#[corvane]
impl Literals for () {}

#[test]
fn literals_keep_their_exact_value() {
    let values = ().all();
    assert_eq!(values, ("a\n\u{e9}", "x\"y", &b"b\x01"[..], &b"\\n"[..], '\'', b'x', 255, 1500.0, -1000));
}

macro_rules! doubled {
    ($e:expr) => {
        #[corvane]
        trait Doubled {
            fn doubled(&self) -> i32 {
                2 * $e
            }
        }
        #[corvane]
        impl Doubled for () {}
    };
}

doubled!(1 + 2);

#[test]
fn invisible_groups_keep_precedence() {
    // `$e` reaches the macro inside an invisible group: 2 * (1 + 2).
    assert_eq!(().doubled(), 6);
}

macro_rules! shadowing {
    ($name:ident, $body:expr) => {
        #[corvane]
        trait Shadowing {
            fn value(&self) -> i32 {
                let $name = 1;
                let x = 100;
                $body + x - 100
            }
        }
        #[corvane]
        impl Shadowing for () {}
    };
}

shadowing!(x, x + 1);

#[test]
fn macro_hygiene_survives_the_round_trip() {
    // The caller's `x` is the one bound through `$name`; the macro's own `x`
    // would give 101 if the tokens lost their hygiene.
    assert_eq!(().value(), 2);
}

#[corvane]
trait RawNames {
    fn r#match(&self) -> &'static str {
        "match"
    }
    #[cfg(any())]
    fn removed(&self);
    #[must_use]
    fn r#loop(&self, r#type: u8) -> u8 {
        r#type + 1
    }
}

#[corvane]
impl RawNames for u8 {}

#[test]
fn raw_identifiers_and_attributes_pass_through() {
    assert_eq!(0u8.r#match(), "match");
    assert_eq!(0u8.r#loop(4), 5);
}
