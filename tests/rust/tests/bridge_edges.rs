//! Token streams of every shape the compiler hands to an attribute macro go
//! through the bridge and back without a panic and with their meaning: raw
//! and non-ASCII identifiers, `$crate`, invisible groups from `macro_rules!`
//! fragments of every kind, literals of every kind, doc comments and labels.
//! Each item is used at run time, so a token that came back wrong fails to
//! compile or gives a wrong value.

// Some fragments are delimited on purpose, to arrive as groups.
#![allow(unused_braces, unused_parens)]

#[path = "../support/executor.rs"]
mod executor;

use corvane::corvane;
use executor::block_on;

// Every fragment kind substituted into the annotated items: each arrives
// as an invisible group (or as the bare token for `ident`, `lifetime`,
// `tt`), in signatures, patterns, bodies and attributes.
macro_rules! fragments {
    ($vis:vis, $m:meta, $name:ident, $l:lifetime, $t:ty, $path:path, $e:expr, $lit:literal, $p:pat, $pe:expr,
     $b:block, $s:stmt, $se:expr, $tt:tt, $item:item) => {
        #[corvane]
        #[$m]
        $vis trait $name<$l> {
            async fn expr(&self, x: &$l $t) -> $t {
                *x + $e + $lit
            }
            async fn pattern(&self, $p: ($t, $t)) -> $t {
                $pe
            }
            async fn block(&self) -> $t $b
            async fn stmt(&self) -> $t {
                $s;
                $se
            }
            async fn path(&self) -> $path {
                <$path>::default()
            }
            async fn tt(&self) -> $t {
                $tt
            }
            async fn item(&self) -> $t {
                $item
                nested()
            }
        }

        #[corvane]
        impl<$l> $name<$l> for $t {}
    };
}

fragments!(pub, allow(dead_code), Fragments, 'a, u32, Option<u32>, 1 + 2, 4, (a, b), a * b, { 7 }, let y = 8, y, 9,
    fn nested() -> u32 { 10 });

mod empty_vis {
    use super::{block_on, corvane};
    fragments!(, doc = "x", Quiet, 'q, u64, Vec<u8>, 1u8 as u64, 0x10, (a, b @ _), a - b, { u64::MAX }, let y = 2,
        y * 3, (3), const fn nested() -> u64 { 4 });

    #[test]
    fn an_empty_visibility_fragment_passes_through() {
        assert_eq!(block_on(0u64.expr(&1)), 1 + 1 + 0x10);
        assert_eq!(block_on(0u64.pattern((5, 3))), 2);
        assert_eq!(block_on(0u64.block()), u64::MAX);
        assert_eq!(block_on(0u64.stmt()), 6);
        assert_eq!(block_on(0u64.path()), Vec::<u8>::new());
        assert_eq!(block_on(0u64.tt()), 3);
        assert_eq!(block_on(0u64.item()), 4);
    }
}

#[test]
fn fragments_of_every_kind_pass_as_invisible_groups() {
    assert_eq!(block_on(0u32.expr(&1)), 8);
    assert_eq!(block_on(0u32.pattern((2, 3))), 6);
    assert_eq!(block_on(0u32.block()), 7);
    assert_eq!(block_on(0u32.stmt()), 8);
    assert_eq!(block_on(0u32.path()), None);
    assert_eq!(block_on(0u32.tt()), 9);
    assert_eq!(block_on(0u32.item()), 10);
}

// Expressions of every shape through `$e:expr`.
macro_rules! returns {
    ($($name:ident => $e:expr;)*) => {
        #[corvane]
        trait Returns {
            $(async fn $name(&self) -> i64 { $e })*
        }
        #[corvane]
        impl Returns for () {}
    };
}

returns! {
    closure => (|x: i64| x * 2)(3);
    block => { let v = 4; v };
    matched => match 5 { n @ 0..=9 => n, _ => 0 };
    negative => -6;
    looped => 'outer: loop { loop { break 'outer 7; } };
    method => "eight".len() as i64;
}

#[test]
fn expression_fragments_keep_their_meaning() {
    assert_eq!(block_on(().closure()), 6);
    assert_eq!(block_on(().block()), 4);
    assert_eq!(block_on(().matched()), 5);
    assert_eq!(block_on(().negative()), -6);
    assert_eq!(block_on(().looped()), 7);
    assert_eq!(block_on(().method()), 5);
}

pub struct Token;

// `$crate` is an identifier no one but the compiler can make.
macro_rules! with_crate_path {
    () => {
        #[corvane]
        trait CratePath {
            async fn token(&self) -> $crate::Token {
                $crate::Token
            }
        }
        #[corvane]
        impl CratePath for Token {}
    };
}

with_crate_path!();

#[test]
fn crate_paths_pass_through() {
    let Token = block_on(Token.token());
}

#[corvane]
trait RawAndUnicode {
    async fn r#async(&self, r#in: u8, r#fn: u8) -> u8 {
        r#in + r#fn
    }
    async fn größe(&self, naïve: u32) -> u32 {
        let ñ = naïve * 2;
        ñ
    }
    async fn r#try(&self) -> &'static str {
        "try"
    }
    /// The shortest raw identifier, next to the same name written plainly.
    async fn r(&self, r#r: u8) -> u8 {
        r + 1
    }
}

struct Ωmega;

#[corvane]
impl RawAndUnicode for Ωmega {
    async fn größe(&self, 変数: u32) -> u32 {
        変数 + 1
    }
}

#[test]
fn raw_and_non_ascii_identifiers_pass_through() {
    assert_eq!(block_on(Ωmega.r#async(1, 2)), 3);
    assert_eq!(block_on(Ωmega.größe(4)), 5);
    assert_eq!(block_on(Ωmega.r#try()), "try");
    assert_eq!(block_on(Ωmega.r#r(1)), 2);
}

/** A block doc comment with "quotes", a \ backslash and a */
/// line doc with `code` and "quotes" \n
#[doc = r#"a raw "doc" attribute"#]
#[corvane]
trait Literals {
    #[allow(clippy::type_complexity, clippy::approx_constant)]
    async fn all(
        &self,
    ) -> (&'static str, &'static str, &'static [u8], &'static [u8], char, char, u8, u32, i128, f32, f64, f64) {
        (
            "tab\t, quote \", nul \0, unicode \u{1F600} ünï\
             continued",
            r##"raw "# with hashes"##,
            b"bytes \xff \x00 \n",
            br#"raw bytes "\n""#,
            '\u{10FFFF}',
            '\'',
            b'\\',
            0b1010_1010 + 0o17 + 0xdead_u32,
            -170141183460469231731687303715884105728i128,
            1.5e-3f32,
            2f64,
            1_000.000_1,
        )
    }
}

#[corvane]
impl Literals for () {}

#[test]
fn literals_of_every_kind_pass_through() {
    let all = block_on(().all());
    assert_eq!(all.0, "tab\t, quote \", nul \0, unicode \u{1F600} ünïcontinued");
    assert_eq!(all.1, "raw \"# with hashes");
    assert_eq!(all.2, b"bytes \xff \x00 \n");
    assert_eq!(all.3, b"raw bytes \"\\n\"");
    assert_eq!((all.4, all.5, all.6), ('\u{10FFFF}', '\'', b'\\'));
    assert_eq!(all.7, 170 + 15 + 0xdead);
    assert_eq!(all.8, i128::MIN);
    assert_eq!((all.9, all.10, all.11), (1.5e-3, 2.0, 1000.0001));
}

// A literal fragment, negative numbers included, is one literal token.
macro_rules! literal_fragments {
    ($($name:ident: $t:ty = $lit:literal;)*) => {
        #[corvane]
        trait LiteralFragments {
            $(async fn $name(&self) -> $t { $lit })*
        }
        #[corvane]
        impl LiteralFragments for () {}
    };
}

literal_fragments! {
    negative_int: i8 = -128;
    negative_float: f64 = -0.5e1;
    text: &'static str = "s";
    character: char = 'c';
    boolean: bool = true;
}

#[test]
fn literal_fragments_pass_through() {
    assert_eq!(block_on(().negative_int()), -128);
    assert_eq!(block_on(().negative_float()), -5.0);
    assert_eq!(block_on(().text()), "s");
    assert_eq!(block_on(().character()), 'c');
    assert!(block_on(().boolean()));
}

// Punctuation of every length next to groups and lifetimes.
#[corvane]
trait Punctuation {
    async fn ops<'a, T: PartialOrd + Copy + Send + Sync + 'a>(&'a self, v: &'a [T], x: T) -> usize
    where
        T: std::fmt::Debug,
    {
        let mut n = 0usize;
        n <<= 1;
        n |= v.iter().filter(|&&y| y >= x && !(y < x)).count();
        for i in 0..=n {
            n ^= i & !0;
        }
        n
    }
}

#[corvane]
impl Punctuation for () {}

#[test]
fn punctuation_passes_through() {
    assert_eq!(block_on(().ops(&[1, 5, 7], 5)), 2 ^ 0 ^ 1 ^ 2);
}

