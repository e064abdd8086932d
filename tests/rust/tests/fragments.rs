//! Items stamped out by `macro_rules!` macros: every fragment that a
//! substitution leaves in a rewritten method keeps the meaning it has in a
//! method the macro leaves alone. Each trait has an async method and a
//! plain twin with the same signature and body, and each case compares the
//! two results; where a fragment lost its grouping the values differ or the
//! method does not compile.

// The cases' own code, which is the same in both twins.
#![allow(
    clippy::cast_possible_truncation,
    clippy::cast_possible_wrap,
    clippy::if_same_then_else,
    clippy::needless_else
)]

#[path = "../support/executor.rs"]
mod executor;

use corvane::corvane;
use executor::block_on;

pub struct S(pub i64);

/// `run` (async) and `twin` (plain) with the given parameters, return type
/// and body, in a trait and its implementation for `S`. The receiver's
/// `self` comes from the caller, so that a `self` inside a fragment is the
/// method's own.
macro_rules! twins {
    ($tr:ident, $this:ident, ($($arg:ident: $ty:ty),*) -> $ret:ty { $($body:tt)* }) => {
        #[corvane]
        pub trait $tr {
            async fn run(&$this $(, $arg: $ty)*) -> $ret;
            fn twin(&$this $(, $arg: $ty)*) -> $ret;
        }

        #[corvane]
        impl $tr for S {
            async fn run(&$this $(, $arg: $ty)*) -> $ret { $($body)* }
            fn twin(&$this $(, $arg: $ty)*) -> $ret { $($body)* }
        }
    };
}

/// Calls both twins of `$tr` on `S($n)` with the arguments and compares.
macro_rules! assert_twins {
    ($tr:ident, $n:expr $(, $arg:expr)*) => {{
        let s = S($n);
        let twin = $tr::twin(&s $(, $arg)*);
        assert_eq!(block_on($tr::run(&s $(, $arg)*)), twin);
        twin
    }};
}

mod expressions {
    use super::*;

    macro_rules! positions {
        ($this:ident, $x:expr, $lit:literal, $read:expr, $arr:expr, $tuple:expr, $res:expr, $own:expr) => {
            twins!(Positions, $this, () -> Vec<i64> {
                let within = |v: i64| -> Result<i64, ()> { Ok($res? * v) };
                vec![
                    $x * 2,
                    -$x,
                    $x as i64 * 3,
                    $x.pow(2),
                    $lit.abs(),
                    $read($this),
                    $arr[1],
                    ($x..$x * 2).count() as i64,
                    $tuple.0,
                    within(3).unwrap_or(0),
                    $own * 2,
                    $own.pow(2),
                    -$own,
                ]
            });
        };
    }

    // `self` in the last fragment comes from here, like the receiver, so
    // it is renamed inside the group.
    positions!(
        self,
        1i64 + 1,
        -1i64,
        |s: &S| s.0 + 1,
        if true { [1, 2] } else { [3, 4] },
        &(5i64, 6),
        Ok::<i64, ()>(1).map(|v| v + 1),
        self.0 + 1
    );

    #[test]
    fn keep_their_grouping_in_every_position() {
        assert_eq!(assert_twins!(Positions, 4), [4, -2, 6, 4, 1, 5, 2, 2, 5, 6, 10, 25, -5]);
    }

    macro_rules! statement_start {
        ($this:ident, $block_like:expr, $x:expr) => {
            twins!(StatementStart, $this, () -> i64 {
                let mut total = $this.0;
                // A substituted block-like expression ends its statement:
                // `- 1` is a statement of its own, as without the attribute.
                #[allow(unused_must_use, clippy::no_effect)]
                {
                    $block_like - 1;
                }
                total += $x;
                total
            });
        };
    }

    statement_start!(
        self,
        if true {
        } else {
        },
        2 * 3
    );

    #[test]
    fn block_like_fragments_end_a_statement() {
        assert_eq!(assert_twins!(StatementStart, 1), 7);
    }
}

mod types {
    use super::*;

    macro_rules! positions {
        ($this:ident, $cb:ty, $r:ty, $boxed:ty, $num:ty, $imp:ty) => {
            twins!(TypePositions, $this, (f: &$cb, r: $r, b: $boxed, g: $imp, h: &(dyn Fn($num) -> $num + Sync)) -> (u8, bool, i64, $num, Vec<$num>) {
                let small = 3u8 as $num < 4;
                (f(r.len() as u8) + b(1), small, $this.0, g(2), vec![h(5)])
            });
        };
    }

    // A `+` inside the group behind `&`, an elided lifetime named inside a
    // group, types as generic arguments and in a bound, a cast followed by
    // `<`, and an impl-trait type given its lifetime bound inside a group.
    positions!(
        self,
        dyn Fn(u8) -> u8 + Send + Sync,
        &[u8],
        Box<dyn Fn(u8) -> u8 + Send + Sync>,
        u8,
        impl Fn(u8) -> u8 + Send
    );

    #[test]
    fn keep_their_grouping_in_every_position() {
        let f = |x: u8| x * 2;
        let result =
            assert_twins!(TypePositions, 7, &f, &[1, 2, 3][..], Box::new(|x: u8| x + 10), |x: u8| x + 1, &|x: u8| x
                * 3);
        assert_eq!(result, (17, true, 7, 3, vec![15]));
    }
}

mod patterns {
    use super::*;

    // Each binding is used by an expression from the same caller: the names
    // a pattern fragment binds are the caller's.
    macro_rules! positions {
        ($this:ident, $param:pat_param => $p:expr, $bound:pat_param => $b:expr, $arm:pat_param, $rest:pat_param => $r:expr) => {
            twins!(PatternPositions, $this, (pair: (i64, i64)) -> i64 {
                let from_param = {
                    let $param = pair;
                    $p
                };
                // `&$bound` with `$bound = mut x` binds `x` by value, where
                // `&mut x` would ask for a mutable reference.
                let from_bound = {
                    let &$bound = &$this.0;
                    $b
                };
                let from_arm = match Some($this.0) {
                    $arm => 100,
                    _ => 0,
                };
                let from_rest = {
                    let [_, $rest] = [1i64, 2, 3];
                    $r
                };
                from_param + from_bound + from_arm + from_rest
            });
        };
    }

    positions!(
        self,
        (a, b) => a * 10 + b,
        mut x => {
            x += 1;
            x
        },
        Some(1..=9),
        rest @ .. => rest.len() as i64
    );

    #[test]
    fn keep_their_grouping_in_every_position() {
        assert_eq!(assert_twins!(PatternPositions, 4, (1, 2)), 12 + 5 + 100 + 2);
    }

    macro_rules! parameters {
        ($this:ident, $pair:pat, $name:pat, $wild:pat, $body:expr) => {
            #[corvane]
            pub trait Parameters {
                async fn run(&$this, pair: (i64, i64), $name: i64, $wild: i64) -> i64;
            }

            #[corvane]
            impl Parameters for S {
                async fn run(&$this, $pair: (i64, i64), $name: i64, $wild: i64) -> i64 {
                    $body
                }
            }
        };
    }

    // Without a body the trait's method may have no pattern but a name, so
    // a substituted name must come out of its group there.
    parameters!(self, (a, b), c, _, a * 100 + b * 10 + c);

    #[test]
    fn in_parameters() {
        assert_eq!(block_on(Parameters::run(&S(0), (1, 2), 3, 4)), 123);
    }
}

mod other_fragments {
    use super::*;

    macro_rules! kinds {
        ($this:ident, $stmt:stmt => $bound:expr, $block:block, $path:path, $item:item, $meta:meta, $lit:literal) => {
            twins!(OtherKinds, $this, () -> i64 {
                $stmt;
                $item
                #[$meta]
                let unused = $lit;
                let from_block = $block * 2;
                $path(-3) + $bound + from_block + helper() + $this.0
            });
        };
    }

    kinds!(self, let y = 2 => y, { 3 }, i64::abs, fn helper() -> i64 { 7 }, allow(unused_variables), 1);

    #[test]
    fn statements_blocks_paths_items_and_attributes() {
        assert_eq!(assert_twins!(OtherKinds, 100), 3 + 2 + 6 + 7 + 100);
    }

    macro_rules! block_bodies {
        ($this:ident, $body:block) => {
            #[corvane]
            pub trait BlockBody {
                async fn run(&$this) -> i64;
                fn twin(&$this) -> i64;
            }

            #[corvane]
            impl BlockBody for S {
                async fn run(&$this) -> i64 $body
                fn twin(&$this) -> i64 $body
            }
        };
    }

    block_bodies!(self, {
        let n = self.0 + 1;
        n * 2
    });

    #[test]
    fn a_whole_body_from_a_block_fragment() {
        assert_eq!(assert_twins!(BlockBody, 20), 42);
    }

    macro_rules! in_macro_calls {
        ($this:ident, $x:expr) => {
            twins!(InMacroCalls, $this, () -> String {
                // `self` inside the call's tokens is renamed, so the tokens
                // around the fragment are built anew.
                format!("{} {}", $this.0 * 0 + $x * 2, $x)
            });
        };
    }

    in_macro_calls!(self, 1 + 1);

    #[test]
    fn inside_macro_calls_with_self() {
        assert_eq!(assert_twins!(InMacroCalls, 9), "4 2");
    }
}

mod trait_defaults {
    use super::*;

    macro_rules! defaults {
        ($this:ident, $x:expr, $own:expr) => {
            #[corvane]
            pub trait Defaults {
                fn base(&$this) -> i64;
                async fn run(&$this) -> i64 {
                    $x * 2 + $own * 2
                }
                fn twin(&$this) -> i64 {
                    $x * 2 + $own * 2
                }
            }

            #[corvane]
            impl Defaults for S {
                fn base(&$this) -> i64 {
                    $this.0
                }
            }
        };
    }

    defaults!(self, 1 + 1, self.base() + 1);

    #[test]
    fn in_default_bodies() {
        assert_eq!(assert_twins!(Defaults, 2), 4 + 6);
    }
}
