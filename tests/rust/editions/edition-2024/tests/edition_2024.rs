//! Edition 2024 syntax and semantics inside annotated items: let chains,
//! async closures, raw borrows, C string literals, `unsafe extern` blocks,
//! precise capturing, `gen` reserved, the 2024 prelude and drop order.

#[path = "../../../support/executor.rs"]
mod executor;

use corvane::corvane;
use executor::block_on;

#[corvane(?Send)]
pub trait Modern {
    async fn chains(&self, a: Option<u8>, b: Option<u8>) -> u8 {
        if let Some(x) = a
            && let Some(y) = b
            && x < y
        {
            y - x
        } else {
            0
        }
    }
    async fn closures(&self, base: u8) -> u8 {
        let add = async |n: u8| n + base;
        add(1).await + add(2).await
    }
    async fn raw_and_c_strings(&self) -> usize {
        let v = 5u8;
        let p = &raw const v;
        let s = c"hi";
        unsafe extern "C" {
            safe fn abs(x: i32) -> i32;
        }
        fn capture<'a>(x: &'a u8) -> impl Sized + use<'a> {
            x
        }
        let _ = capture(&v);
        usize::from(unsafe { *p }) + s.to_bytes().len() + abs(-1) as usize
    }
    /// The body of an `unsafe fn` is not an unsafe context in 2024.
    async unsafe fn read(&self, p: *const u8) -> u8 {
        unsafe { *p }
    }
    async fn r#gen(&self, r#gen: u8) -> u8 {
        r#gen
    }
    /// `Future` is in the 2024 prelude.
    async fn prelude(&self) -> u8 {
        fn ready(n: u8) -> impl Future<Output = u8> {
            async move { n }
        }
        ready(4).await
    }
    /// Temporaries of a tail expression are dropped before the block's
    /// locals, so the borrow of `cell` may end the block.
    async fn tail_temporaries(&self) -> usize {
        let cell = std::cell::RefCell::new(vec![1, 2]);
        cell.borrow().len()
    }
}

pub struct Unit;

#[corvane(?Send)]
impl Modern for Unit {}

#[test]
fn edition_2024_syntax_and_semantics_in_bodies() {
    let modern: &dyn Modern = &Unit;
    assert_eq!(block_on(modern.chains(Some(1), Some(4))), 3);
    assert_eq!(block_on(modern.chains(Some(4), None)), 0);
    assert_eq!(block_on(modern.closures(10)), 23);
    assert_eq!(block_on(modern.raw_and_c_strings()), 8);
    let byte = 9u8;
    assert_eq!(block_on(unsafe { modern.read(&byte) }), 9);
    assert_eq!(block_on(modern.r#gen(6)), 6);
    assert_eq!(block_on(modern.prelude()), 4);
    assert_eq!(block_on(modern.tail_temporaries()), 2);
}
