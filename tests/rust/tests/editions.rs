//! Syntax whose meaning depends on the edition, in and around annotated
//! items. Besides this crate (edition 2018), the crates in `editions/`
//! compile this file as editions 2021 and 2024: the generated code has to be
//! valid in each of them.

#[path = "../support/executor.rs"]
mod executor;

use corvane::corvane;
use executor::{assert_send, block_on, yield_now};

mod reserved {
    use super::corvane;

    /// Words that an edition reserves, as raw identifiers: `async`, `await`,
    /// `dyn` and `try` since 2018, `gen` since 2024.
    #[corvane]
    pub trait Reserved: Sync {
        async fn r#try(&self, r#async: u8, r#await: u8) -> u8;
        async fn r#gen(&self, r#dyn: u8, r#gen: u8) -> u8 {
            self.r#try(r#dyn, r#gen).await * 2
        }
    }

    pub struct R;

    #[corvane]
    impl Reserved for R {
        async fn r#try(&self, r#async: u8, r#await: u8) -> u8 {
            r#async + r#await
        }
    }
}

#[test]
fn raw_identifiers_for_reserved_words() {
    use reserved::{Reserved, R};
    let object: &dyn Reserved = &R;
    assert_eq!(block_on(object.r#try(1, 2)), 3);
    assert_eq!(block_on(assert_send(object.r#gen(3, 4))), 14);
}

mod objects {
    use super::corvane;
    use std::fmt::Display;

    /// Trait objects in parameters and in the output, next to the `dyn`
    /// future of the rewritten signature, and paths relative to the crate.
    #[corvane]
    pub trait Callbacks: Sync {
        async fn apply(&self, f: &(dyn Fn(u8) -> u8 + Sync), x: u8) -> u8;
        async fn count_to(&self, f: Box<dyn FnOnce() -> u8 + Send>) -> Box<dyn Iterator<Item = u8> + Send> {
            Box::new(0..f())
        }
        async fn show(&self, label: crate::objects::Label, value: &(dyn Display + Sync)) -> String {
            format!("{}{}", label.0, value)
        }
    }

    pub struct Label(pub &'static str);

    pub struct Doubler;

    #[corvane]
    impl Callbacks for Doubler {
        async fn apply(&self, f: &(dyn Fn(u8) -> u8 + Sync), x: u8) -> u8 {
            f(x) * 2
        }
    }
}

#[test]
fn trait_objects_in_signatures() {
    use objects::{Callbacks, Doubler, Label};
    let callbacks: Box<dyn Callbacks> = Box::new(Doubler);
    assert_eq!(block_on(callbacks.apply(&|x| x + 1, 2)), 6);
    let counted: Vec<u8> = block_on(callbacks.count_to(Box::new(|| 3))).collect();
    assert_eq!(counted, [0, 1, 2]);
    assert_eq!(block_on(callbacks.show(Label("n="), &7)), "n=7");
}

mod placeholders {
    use super::corvane;

    pub struct View<'v>(pub &'v [u8]);

    /// The placeholder lifetime `'_` in parameters, in an implementation's
    /// header and inside a body.
    #[corvane]
    pub trait Measure {
        async fn total(&self, other: View<'_>) -> usize;
        async fn first(&self, items: &'_ [u8]) -> Option<u8>;
    }

    #[corvane]
    impl Measure for View<'_> {
        async fn total(&self, other: View<'_>) -> usize {
            self.0.len() + other.0.len()
        }
        async fn first(&self, items: &[u8]) -> Option<u8> {
            let mut iter: std::slice::Iter<'_, u8> = items.iter();
            iter.next().copied()
        }
    }
}

#[test]
fn placeholder_lifetimes() {
    use placeholders::{Measure, View};
    let data = [1, 2, 3];
    let view = View(&data[..2]);
    let measure: &dyn Measure = &view;
    assert_eq!(block_on(measure.total(View(&data))), 5);
    assert_eq!(block_on(measure.first(&data[1..])), Some(2));
}

mod blocks {
    use super::{corvane, yield_now};
    use std::future::Future;
    use std::pin::Pin;

    #[corvane]
    pub trait Steps {
        async fn run(&self, n: u32) -> Result<u32, std::num::ParseIntError>;
    }

    pub struct Base(pub u32);

    /// `async` and `async move` blocks inside the body, capturing parameters
    /// and `self`, one of them boxed with a placeholder lifetime, one using
    /// `?`.
    #[corvane]
    impl Steps for Base {
        async fn run(&self, n: u32) -> Result<u32, std::num::ParseIntError> {
            let borrowed = async { n + self.0 };
            let owned = async move {
                yield_now().await;
                n * 2
            };
            let boxed: Pin<Box<dyn Future<Output = u32> + Send + '_>> = Box::pin(async move { self.0 * 100 });
            let parsed = async { Ok::<u32, std::num::ParseIntError>("7".parse::<u32>()? + 1) }.await?;
            Ok(borrowed.await + owned.await + boxed.await + parsed)
        }
    }
}

#[test]
fn async_blocks_inside_bodies() {
    use blocks::{Base, Steps};
    assert_eq!(block_on(assert_send(Base(1).run(2))), Ok(3 + 4 + 100 + 8));
}
