//! Async methods in traits that can be used as trait objects.
//!
//! Put `#[corvane]` on a trait definition and on each implementation of it.
//! Every `async fn` in them becomes a plain `fn` that returns a pinned,
//! boxed future. A trait whose methods return such futures can be used as
//! `dyn Trait` — in a `Box`, an `Arc` or behind a reference — and its
//! futures are `Send`, so they can run on any thread.
//!
//! ```
//! use corvane::corvane;
//! # use std::future::Future;
//! # use std::sync::Arc;
//! # use std::task::{Context, Poll, Wake, Waker};
//!
//! #[corvane]
//! trait Store: Send + Sync {
//!     async fn get(&self, key: &str) -> Option<String>;
//!
//!     /// A default method that awaits another one.
//!     async fn get_or(&self, key: &str, fallback: &str) -> String {
//!         self.get(key).await.unwrap_or_else(|| fallback.to_string())
//!     }
//! }
//!
//! struct Upper;
//!
//! #[corvane]
//! impl Store for Upper {
//!     async fn get(&self, key: &str) -> Option<String> {
//!         Some(key.to_uppercase())
//!     }
//! }
//!
//! struct Empty;
//!
//! #[corvane]
//! impl Store for Empty {
//!     async fn get(&self, _key: &str) -> Option<String> {
//!         None
//!     }
//! }
//!
//! /// Runs a future to completion on this thread: a minimal executor, so
//! /// that the examples need no other crate.
//! fn block_on<F: Future>(future: F) -> F::Output {
//!     struct Unpark(std::thread::Thread);
//!     impl Wake for Unpark {
//!         fn wake(self: Arc<Self>) {
//!             self.0.unpark();
//!         }
//!     }
//!     let waker = Waker::from(Arc::new(Unpark(std::thread::current())));
//!     let mut cx = Context::from_waker(&waker);
//!     let mut future = Box::pin(future);
//!     loop {
//!         match future.as_mut().poll(&mut cx) {
//!             Poll::Ready(output) => return output,
//!             Poll::Pending => std::thread::park(),
//!         }
//!     }
//! }
//!
//! let stores: Vec<Box<dyn Store>> = vec![Box::new(Upper), Box::new(Empty)];
//! let answers: Vec<String> = stores.iter().map(|s| block_on(s.get_or("key", "none"))).collect();
//! assert_eq!(answers, ["KEY", "none"]);
//!
//! // The futures are `Send`: another thread can drive them.
//! let shared: Arc<dyn Store> = Arc::new(Upper);
//! let worker = std::thread::spawn(move || block_on(shared.get("abc")));
//! assert_eq!(worker.join().unwrap().as_deref(), Some("ABC"));
//! ```
//!
//! The macro is written in C++ and compiled by the crate's build script; the
//! crate itself has no dependencies. It runs inside the compiler and never
//! panics: input it does not accept becomes a compile error at the place
//! that caused it.
//!
//! # What the macro writes
//!
//! For each `async fn` of the annotated trait or implementation, the macro
//! writes a plain `fn` with the same name, parameters and attributes:
//!
//! ```text
//! async fn get(&self, key: &str) -> Option<String>;
//! ```
//!
//! becomes (with the lint list shortened)
//!
//! ```text
//! #[must_use]
//! #[allow(clippy::type_complexity, ...)]
//! fn get<'life0, 'life1, 'corvane>(
//!     &'life0 self,
//!     key: &'life1 str,
//! ) -> ::core::pin::Pin<
//!     Box<dyn ::core::future::Future<Output = Option<String>> + ::core::marker::Send + 'corvane>,
//! >
//! where
//!     'life0: 'corvane,
//!     'life1: 'corvane,
//!     Self: 'corvane;
//! ```
//!
//! In detail:
//!
//! - The return type becomes
//!   `Pin<Box<dyn Future<Output = RET> + Send + 'corvane>>`, written with
//!   full paths so that no import is needed. A missing return type means
//!   `Output = ()`.
//! - Each lifetime that the parameters leave out — in `&self`, `&str`,
//!   `Wrapper<'_>` — is given a name: `'life0`, `'life1`, … in order.
//! - A new lifetime parameter `'corvane` is the lifetime of the future. Every
//!   lifetime in the parameters, each type parameter of the function and
//!   `Self`, when the method uses it, must outlive it: the future may hold on
//!   to every argument. Lifetimes of the enclosing trait or implementation
//!   that the parameters name get the same requirement.
//! - Arguments of `impl Trait` type get the bound `'corvane` too
//!   (`impl 'corvane + Display`).
//! - The body becomes `Box::pin(async move { ... })`. The arguments are moved
//!   into the future before the first statement runs; `self` is moved in as
//!   well and still reads `self` in the body. Destructuring patterns in the
//!   parameter list are bound inside the future, so they run when it is
//!   first polled.
//! - Trait methods are marked `#[must_use]`: a future does nothing until it
//!   is awaited. Every rewritten method gets an `#[allow(...)]` for the
//!   lints that the generated code would otherwise trip (among them
//!   `clippy::type_complexity`).
//! - Everything else — associated types and consts, methods that are not
//!   `async`, macros, the item's attributes and docs — passes through
//!   unchanged.
//!
//! Callers do not see a difference: `store.get("key").await` works as it
//! would with a native `async fn`.
//!
//! A type can also implement such a trait without the macro, by writing the
//! same shape by hand, lifetimes and bounds included:
//!
//! ```
//! use corvane::corvane;
//! use std::future::Future;
//! use std::pin::Pin;
//!
//! #[corvane]
//! pub trait Store {
//!     async fn get(&self, key: &str) -> Option<String>;
//! }
//!
//! pub struct Upper;
//!
//! impl Store for Upper {
//!     fn get<'a, 'b, 'fut>(&'a self, key: &'b str) -> Pin<Box<dyn Future<Output = Option<String>> + Send + 'fut>>
//!     where
//!         'a: 'fut,
//!         'b: 'fut,
//!         Self: 'fut,
//!     {
//!         Box::pin(async move { Some(key.to_uppercase()) })
//!     }
//! }
//! ```
//!
//! # Default methods: `Send` and `Sync` on `Self`
//!
//! The future of a default method holds `self`, and is `Send` only if what
//! it holds is. The macro therefore adds a requirement on `Self` to each
//! default method of a trait, chosen by the method's receiver:
//!
//! | Receiver | Added to the method's `where` clause |
//! |---|---|
//! | `&self`, `self: &Self` | `Self: Sync` |
//! | `self: Arc<Self>` | `Self: Sync + Send` |
//! | `&mut self`, `self`, `self: Box<Self>`, `self: Pin<&mut Self>`, any other | `Self: Send` |
//! | none, but the method mentions `Self` | `Self: Send` |
//!
//! A bound that the trait already names among its supertraits is not added:
//! with `trait Store: Send + Sync` (also spelled `std::marker::Sync` or
//! `core::marker::Sync`) nothing is. Only the supertrait list is read, not
//! `where Self: ...` clauses or the supertraits' own supertraits. Methods
//! without a default body and methods of implementations get no such
//! requirement: there the future's concrete types decide.
//!
//! A type that is not `Sync` may still implement the trait, but it cannot
//! call a default method that needs `Self: Sync`:
//!
//! ```compile_fail,E0277
//! use corvane::corvane;
//! use std::cell::Cell;
//!
//! #[corvane]
//! trait Counter {
//!     async fn get(&self) -> u32;
//!     async fn next(&self) -> u32 {
//!         self.get().await + 1
//!     }
//! }
//!
//! struct Local(Cell<u32>);
//!
//! #[corvane]
//! impl Counter for Local {
//!     async fn get(&self) -> u32 {
//!         self.0.get()
//!     }
//! }
//!
//! fn call(c: &Local) {
//!     let _ = c.next(); // error: `Cell<u32>` cannot be shared between threads safely
//! }
//! ```
//!
//! Declaring the supertraits (`trait Counter: Send + Sync`) moves the
//! requirement to the implementations, where it is checked once; for state
//! that is not `Sync`, use `?Send` (below).
//!
//! # Futures that are not `Send`: `#[corvane(?Send)]`
//!
//! `#[corvane(?Send)]` leaves the `Send` bound out of every returned future
//! and adds no `Send` or `Sync` requirement to `Self`. Such futures can hold
//! `Rc`, `RefCell` borrows and other single-threaded state across `.await`.
//! The trait and all its implementations must use the same form: the
//! signatures have to agree.
//!
//! ```
//! use corvane::corvane;
//! use std::cell::RefCell;
//! use std::rc::Rc;
//! # use std::future::Future;
//! # use std::sync::Arc;
//! # use std::task::{Context, Poll, Wake, Waker};
//! # fn block_on<F: Future>(future: F) -> F::Output {
//! #     struct Unpark(std::thread::Thread);
//! #     impl Wake for Unpark {
//! #         fn wake(self: Arc<Self>) {
//! #             self.0.unpark();
//! #         }
//! #     }
//! #     let waker = Waker::from(Arc::new(Unpark(std::thread::current())));
//! #     let mut cx = Context::from_waker(&waker);
//! #     let mut future = Box::pin(future);
//! #     loop {
//! #         match future.as_mut().poll(&mut cx) {
//! #             Poll::Ready(output) => return output,
//! #             Poll::Pending => std::thread::park(),
//! #         }
//! #     }
//! # }
//!
//! #[corvane(?Send)]
//! trait Journal {
//!     async fn record(&self, entry: &str) -> usize;
//!     async fn record_twice(&self, entry: &str) -> usize {
//!         self.record(entry).await;
//!         self.record(entry).await
//!     }
//! }
//!
//! struct Shared(Rc<RefCell<Vec<String>>>);
//!
//! #[corvane(?Send)]
//! impl Journal for Shared {
//!     async fn record(&self, entry: &str) -> usize {
//!         let mut entries = self.0.borrow_mut();
//!         entries.push(entry.to_string());
//!         entries.len()
//!     }
//! }
//!
//! let journal: Box<dyn Journal> = Box::new(Shared(Rc::new(RefCell::new(Vec::new()))));
//! assert_eq!(block_on(journal.record_twice("a")), 2);
//! ```
//!
//! # Generic methods and `impl Trait` arguments
//!
//! Generic traits can be used as trait objects like any other. A method with
//! type parameters or `impl Trait` arguments is generic, and, as without the
//! macro, a trait object cannot call it: mark such a method
//! `where Self: Sized` to keep the rest of the trait usable as `dyn Trait`.
//! Since the future may hold the arguments, a `Send` future needs them to be
//! `Send`; the macro adds only the `'corvane` bound.
//!
//! ```
//! use corvane::corvane;
//! use std::collections::HashMap;
//! use std::fmt::Display;
//! use std::hash::Hash;
//! # use std::future::Future;
//! # use std::sync::Arc;
//! # use std::task::{Context, Poll, Wake, Waker};
//! # fn block_on<F: Future>(future: F) -> F::Output {
//! #     struct Unpark(std::thread::Thread);
//! #     impl Wake for Unpark {
//! #         fn wake(self: Arc<Self>) {
//! #             self.0.unpark();
//! #         }
//! #     }
//! #     let waker = Waker::from(Arc::new(Unpark(std::thread::current())));
//! #     let mut cx = Context::from_waker(&waker);
//! #     let mut future = Box::pin(future);
//! #     loop {
//! #         match future.as_mut().poll(&mut cx) {
//! #             Poll::Ready(output) => return output,
//! #             Poll::Pending => std::thread::park(),
//! #         }
//! #     }
//! # }
//!
//! #[corvane]
//! trait Repository<K: Eq + Hash + Send + Sync, V: Clone + Send>: Send + Sync {
//!     async fn get(&self, key: &K) -> Option<V>;
//!
//!     /// Generic over the keys: not callable on a trait object.
//!     async fn get_all<I>(&self, keys: I) -> Vec<Option<V>>
//!     where
//!         Self: Sized,
//!         I: IntoIterator<Item = K> + Send,
//!         I::IntoIter: Send,
//!     {
//!         let mut out = Vec::new();
//!         for key in keys {
//!             out.push(self.get(&key).await);
//!         }
//!         out
//!     }
//!
//!     /// An `impl Trait` argument makes the method generic as well.
//!     async fn describe(&self, key: &K, label: impl Display + Send) -> String
//!     where
//!         Self: Sized,
//!     {
//!         match self.get(key).await {
//!             Some(_) => format!("{}: present", label),
//!             None => format!("{}: missing", label),
//!         }
//!     }
//! }
//!
//! struct Map<K, V>(HashMap<K, V>);
//!
//! #[corvane]
//! impl<K: Eq + Hash + Send + Sync, V: Clone + Send + Sync> Repository<K, V> for Map<K, V> {
//!     async fn get(&self, key: &K) -> Option<V> {
//!         self.0.get(key).cloned()
//!     }
//! }
//!
//! let mut entries = HashMap::new();
//! entries.insert(1, "one");
//! let map = Map(entries);
//! assert_eq!(block_on(map.get_all(vec![1, 2])), [Some("one"), None]);
//! assert_eq!(block_on(map.describe(&2, 'x')), "x: missing");
//!
//! let object: &dyn Repository<i32, &str> = &map;
//! assert_eq!(block_on(object.get(&1)), Some("one"));
//! ```
//!
//! # Lifetimes
//!
//! Elided lifetimes (`&self`, `&str`, `Wrapper<'_>`), named lifetimes of the
//! method and lifetimes of the enclosing trait or implementation all work;
//! the returned future borrows from every argument, so it cannot outlive
//! them.
//!
//! ```
//! use corvane::corvane;
//! # use std::future::Future;
//! # use std::sync::Arc;
//! # use std::task::{Context, Poll, Wake, Waker};
//! # fn block_on<F: Future>(future: F) -> F::Output {
//! #     struct Unpark(std::thread::Thread);
//! #     impl Wake for Unpark {
//! #         fn wake(self: Arc<Self>) {
//! #             self.0.unpark();
//! #         }
//! #     }
//! #     let waker = Waker::from(Arc::new(Unpark(std::thread::current())));
//! #     let mut cx = Context::from_waker(&waker);
//! #     let mut future = Box::pin(future);
//! #     loop {
//! #         match future.as_mut().poll(&mut cx) {
//! #             Poll::Ready(output) => return output,
//! #             Poll::Pending => std::thread::park(),
//! #         }
//! #     }
//! # }
//!
//! pub struct Words<'t>(pub &'t str);
//!
//! #[corvane]
//! pub trait Lookup<'a>: Sync {
//!     /// A lifetime of the trait.
//!     async fn find(&self, word: &'a str) -> Option<&'a str>;
//!     /// Elided lifetimes: the result borrows from `self`.
//!     async fn first(&self, skip: usize, words: Words<'_>) -> &str;
//!     /// A lifetime of the method.
//!     async fn longest<'b>(&self, a: &'b str, b: &'b str) -> &'b str {
//!         if a.len() >= b.len() {
//!             a
//!         } else {
//!             b
//!         }
//!     }
//! }
//!
//! pub struct Dict<'d>(Vec<&'d str>);
//!
//! #[corvane]
//! impl<'a, 'd: 'a> Lookup<'a> for Dict<'d> {
//!     async fn find(&self, word: &'a str) -> Option<&'a str> {
//!         self.0.iter().copied().find(|w| *w == word)
//!     }
//!     async fn first(&self, skip: usize, words: Words<'_>) -> &str {
//!         let _ = words.0;
//!         self.0.get(skip).copied().unwrap_or("")
//!     }
//! }
//!
//! let dict = Dict(vec!["apple", "banana"]);
//! let query = String::from("banana");
//! assert_eq!(block_on(dict.find(&query)), Some("banana"));
//! assert_eq!(block_on(dict.first(1, Words("unused"))), "banana");
//! assert_eq!(block_on(dict.longest("ab", "abc")), "abc");
//! ```
//!
//! # Limitations
//!
//! - Only trait definitions and trait implementations are accepted; on an
//!   inherent `impl`, a function or any other item the macro reports
//!   "expected one of: `unsafe`, `pub`, `trait`, `impl`".
//! - Each call allocates its future on the heap and polls it through a
//!   pointer: the price of a type that a trait object can name.
//! - `?Send` applies to a whole trait or implementation, not to single
//!   methods.
//! - The future holds every argument for as long as it lives, so each
//!   argument type must outlive `'corvane`: a `Send` future needs `Send`
//!   arguments, and borrowed arguments must outlive the await.
//! - Elided lifetimes inside function-pointer types and `Fn(&T)` bounds of a
//!   parameter are named like all others, which makes such a callback
//!   accept one lifetime only. Write `for<'x> fn(&'x T)` to keep it
//!   higher-ranked.
//! - The inferred `Send`/`Sync` requirements look only at the supertrait
//!   list, by name (see above).
//! - Older compilers, 1.63 among them, warn with the future-compatibility
//!   lint `where_clauses_object_safety` about a default method that gets a
//!   `Self: Sync` or `Self: Send` requirement; declaring the trait's
//!   `Send`/`Sync` supertraits avoids both the requirement and the warning.
//!   The same compilers count a temporary borrow of `self` as held across
//!   the `.await` that ends its statement (`self.get().await` in a method
//!   taking `self: Box<Self>` then needs `Self: Sync`); binding the future
//!   first (`let f = self.get(); f.await`) avoids that. Current compilers
//!   need neither.
//!
//! # Items written by `macro_rules!` macros
//!
//! An item stamped out by a `macro_rules!` macro works as if written out:
//! a substituted `$e:expr`, `$t:ty` or `$p:pat` keeps its grouping, so
//! `$x * 2` with `$x = 1 + 1` is 4 in a rewritten method too. The compiler
//! keeps such a fragment's grouping only in tokens the macro hands back
//! untouched; where the macro rebuilds the tokens around one (the body of
//! a rewritten method, a renamed `self` nearby), it writes the fragment in
//! parentheses wherever they are needed to keep that grouping.
//! Rust 1.63 warns `unused_parens` about the one case this needs in a type,
//! `x as $t < y`; later compilers know those parentheses are needed.
//!
//! # Rust versions and editions
//!
//! The minimum supported Rust version is 1.63. The macro works in crates of
//! editions 2018, 2021 and 2024, and the user's own code in a body keeps the
//! meaning of its edition. Edition 2015 has no `async fn`: the compiler
//! rejects the annotated item itself (error E0670).
//!
//! # Seeing what the macro writes
//!
//! `corvane-expand`, built from this repository with CMake, prints the
//! expansion of a file or of one item without the compiler; see the README.

// The bridge runs unoptimised in a user's dev build, where every function is
// a call of its own: the small helpers of the per-token loops are marked
// `#[inline(always)]`, the one inlining an unoptimised build does.
mod wire;

// The README's Rust examples, the expander's before-and-after included, are
// compiled as documentation tests too.
#[cfg(doctest)]
#[doc = include_str!("../README.md")]
struct ReadmeExamples;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::CStr;
use std::fmt::Display;
use std::mem::ManuallyDrop;
use std::os::raw::{c_char, c_void};
use std::panic::{catch_unwind, AssertUnwindSafe};
use std::sync::atomic::{AtomicU8, Ordering};

use wire::{Delim, Malformed, Record, SpanRef};

/// Turns the `async fn`s of a trait definition or trait implementation into
/// methods that return pinned, boxed futures: `#[corvane]` for `Send`
/// futures, `#[corvane(?Send)]` for futures that need not be. See the
/// [crate documentation](crate) for what it writes.
#[proc_macro_attribute]
pub fn corvane(args: TokenStream, item: TokenStream) -> TokenStream {
    match catch_unwind(AssertUnwindSafe(|| expand(args, item))) {
        Ok(tokens) => tokens,
        Err(_) => compile_error("corvane: internal error: the bridge panicked"),
    }
}

#[repr(C)]
struct WireInput {
    records: *const Record,
    args_len: usize,
    item_len: usize,
    text: *const u8,
    text_len: usize,
}

#[repr(C)]
struct WireOutput {
    records: *const Record,
    len: usize,
    text: *const u8,
    text_len: usize,
    error: *const c_char,
    owner: *mut c_void,
}

extern "C" {
    fn corvane_expand(input: *const WireInput, output: *mut WireOutput);
    fn corvane_free_output(owner: *mut c_void);
}

/// Releases the core's output buffer when dropped.
struct OwnedOutput(WireOutput);

impl Drop for OwnedOutput {
    fn drop(&mut self) {
        // SAFETY: `owner` came from corvane_expand and is released once.
        unsafe { corvane_free_output(self.0.owner) }
    }
}

fn expand(args: TokenStream, item: TokenStream) -> TokenStream {
    let (mut input, args_len) = match Input::from_streams(args, item) {
        Ok(flat) => flat,
        Err(TooLarge) => return compile_error("corvane: internal error: the item is too large"),
    };
    let raw = WireInput {
        records: input.records.as_ptr(),
        args_len,
        item_len: input.records.len() - args_len,
        text: input.text.0.as_ptr(),
        text_len: input.text.0.len(),
    };
    let mut out = WireOutput {
        records: std::ptr::null(),
        len: 0,
        text: std::ptr::null(),
        text_len: 0,
        error: std::ptr::null(),
        owner: std::ptr::null_mut(),
    };
    // SAFETY: both pointers are valid for the call; the input buffers outlive it.
    unsafe { corvane_expand(&raw, &mut out) };
    let out = OwnedOutput(out);
    match rebuild(&out.0, &mut input.slots) {
        Ok(tokens) => tokens,
        Err(Malformed(message)) => compile_error(&format!("corvane: internal error: {}", message)),
    }
}

/// One input span, and the input tree whose own span it is. The trees no
/// output record takes are left to the compiler, which frees every stream
/// of a call when the call returns, rather than dropped one call each.
struct Slot {
    span: Span,
    tree: ManuallyDrop<Option<TokenTree>>,
}

/// Both input streams as records, with the compiler's spans and trees.
#[derive(Default)]
struct Input {
    records: Vec<Record>,
    text: TextBuffer,
    slots: Vec<Slot>,
}

/// The input is too large for 32-bit offsets.
struct TooLarge;

/// No group: the top level of a stream.
const NO_GROUP: usize = usize::MAX;

impl Input {
    /// The argument records followed by the item records, and how many of
    /// them are argument records.
    fn from_streams(args: TokenStream, item: TokenStream) -> Result<(Input, usize), TooLarge> {
        let mut input = Input::default();
        input.flatten(args);
        let args_len = input.records.len();
        input.flatten(item);
        // Offsets, lengths and span indices are stored in 32 bits; each is
        // at most one of these totals, so none was cut short if they fit.
        let limit = u32::MAX as usize;
        if input.text.0.len() > limit || input.slots.len() > limit || input.records.len() > limit {
            return Err(TooLarge);
        }
        Ok((input, args_len))
    }

    /// Appends the records of `stream`, depth-first, with an explicit stack
    /// of the enclosing levels: their trees still to read and their group's
    /// record. The level being read is kept out of the stack, as the crate
    /// runs unoptimised in dev builds, where each access is a call.
    fn flatten(&mut self, stream: TokenStream) {
        let mut stack = Vec::new();
        let mut trees = stream.into_iter();
        let mut group = NO_GROUP;
        loop {
            match trees.next() {
                Some(TokenTree::Group(g)) => {
                    let inner = self.push_group(g);
                    stack.push((std::mem::replace(&mut trees, inner), group));
                    group = self.records.len() - 1;
                }
                Some(TokenTree::Ident(ident)) => self.push_ident(ident),
                Some(TokenTree::Punct(punct)) => self.push_punct(punct),
                Some(TokenTree::Literal(literal)) => self.push_literal(literal),
                None => {
                    if group != NO_GROUP {
                        self.records[group].a = (self.records.len() - group - 1) as u32;
                    }
                    match stack.pop() {
                        Some((outer, outer_group)) => {
                            trees = outer;
                            group = outer_group;
                        }
                        None => return,
                    }
                }
            }
        }
    }

    /// Appends the record of a group; returns its stream to read. A
    /// group's spans: whole (with the tree), open, close.
    fn push_group(&mut self, group: Group) -> proc_macro::token_stream::IntoIter {
        let flags = delim_of(group.delimiter()).code();
        self.records.push(input_record(wire::GROUP, flags, 0, 0, self.slots.len()));
        let inner = group.stream().into_iter();
        let (span, open, close) = (group.span(), group.span_open(), group.span_close());
        self.slots.push(Slot { span, tree: ManuallyDrop::new(Some(TokenTree::Group(group))) });
        self.slots.push(Slot { span: open, tree: ManuallyDrop::new(None) });
        self.slots.push(Slot { span: close, tree: ManuallyDrop::new(None) });
        inner
    }

    fn push_ident(&mut self, ident: Ident) {
        let (start, len) = self.text.append(&ident);
        let record = if self.text.is_raw_at(start) {
            // The record holds the name; the prefix stays in the buffer, unused.
            input_record(wire::IDENT, wire::FLAG_RAW, start + 2, len - 2, self.slots.len())
        } else {
            input_record(wire::IDENT, 0, start, len, self.slots.len())
        };
        self.push_leaf(record, ident.span(), TokenTree::Ident(ident));
    }

    fn push_punct(&mut self, punct: Punct) {
        let joint = if punct.spacing() == Spacing::Joint { wire::FLAG_JOINT } else { 0 };
        let record = input_record(wire::PUNCT, joint, punct.as_char() as u32, 0, self.slots.len());
        self.push_leaf(record, punct.span(), TokenTree::Punct(punct));
    }

    fn push_literal(&mut self, literal: Literal) {
        let (start, len) = self.text.append(&literal);
        let record = input_record(wire::LITERAL, 0, start, len, self.slots.len());
        self.push_leaf(record, literal.span(), TokenTree::Literal(literal));
    }

    #[inline(always)]
    fn push_leaf(&mut self, record: Record, span: Span, tree: TokenTree) {
        self.records.push(record);
        self.slots.push(Slot { span, tree: ManuallyDrop::new(Some(tree)) });
    }
}

/// The record of an input token whose own span is `index`; an index that
/// does not fit 32 bits makes the whole input too large.
#[inline(always)]
fn input_record(kind: u8, flags: u8, a: u32, b: u32, index: usize) -> Record {
    let index = index as u32;
    Record { kind, flags, span_kind: wire::SPAN_INPUT, span_mixed: 0, a, b, lo: index, hi: index }
}

/// The text of the input's identifiers and literals, one after another.
#[derive(Default)]
struct TextBuffer(Vec<u8>);

impl TextBuffer {
    /// Writes the text of `token` at the end; returns where it starts and
    /// how long it is. Formatting into a string of its own first would cost
    /// an allocation and a copy, and `String`'s own writer a few calls more
    /// per token in an unoptimised build.
    fn append(&mut self, token: &dyn Display) -> (u32, u32) {
        let start = self.0.len();
        // Writing into memory cannot fail.
        let _ = std::fmt::write(self, format_args!("{}", token));
        (start as u32, (self.0.len() - start) as u32)
    }

    /// Whether the identifier text at `start`, the end of the buffer, is
    /// raw (`r#name`); an identifier contains `#` in no other case.
    #[inline(always)]
    fn is_raw_at(&self, start: u32) -> bool {
        let start = start as usize;
        let bytes = &self.0;
        bytes.len() > start + 2 && bytes[start] == b'r' && bytes[start + 1] == b'#'
    }
}

impl std::fmt::Write for TextBuffer {
    /// One plain copy: `extend_from_slice` is a dozen calls unoptimised,
    /// and `copy_nonoverlapping` checks for overlap in a debug build.
    fn write_str(&mut self, s: &str) -> std::fmt::Result {
        let len = self.0.len();
        if self.0.capacity() - len < s.len() {
            self.0.reserve(s.len());
        }
        // SAFETY: the buffer has room for `s` after its `len` bytes.
        unsafe {
            std::ptr::copy(s.as_ptr(), self.0.as_mut_ptr().add(len), s.len());
            self.0.set_len(len + s.len());
        }
        Ok(())
    }
}

/// Turns the core's output into the compiler's tokens.
fn rebuild(out: &WireOutput, slots: &mut [Slot]) -> Result<TokenStream, Malformed> {
    if !out.error.is_null() {
        // SAFETY: the core's error messages are NUL-terminated static strings.
        let message = unsafe { CStr::from_ptr(out.error) }.to_string_lossy().into_owned();
        return Ok(compile_error(&message));
    }
    // SAFETY: the core keeps `len` records and `text_len` bytes alive at these
    // pointers until corvane_free_output.
    let records = unsafe { slice_or_empty(out.records, out.len) }?;
    let text = unsafe { slice_or_empty(out.text, out.text_len) }?;
    let text = std::str::from_utf8(text).map_err(|_| Malformed("output text is not UTF-8".to_string()))?;
    let mut builder = Rebuild::new(slots, records.len());
    let top = wire::decode(records, text, &mut builder)?;
    Ok(builder.finish(top))
}

unsafe fn slice_or_empty<'a, T>(ptr: *const T, len: usize) -> Result<&'a [T], Malformed> {
    if len == 0 {
        Ok(&[])
    } else if ptr.is_null() {
        Err(Malformed("null output buffer".to_string()))
    } else {
        Ok(std::slice::from_raw_parts(ptr, len))
    }
}

/// A stream being rebuilt: where its part of the builder's stacks starts.
/// The decoder closes a group before going on with its parent, so the
/// stream of the innermost open group always holds the tops of both stacks.
struct Pending {
    trees: usize,
    streams: usize,
}

/// Builds the compiler's tokens, evaluating span handles on the input spans.
struct Rebuild<'a, 't> {
    slots: &'a mut [Slot],
    call_site: Span,
    mixed_site: Span,
    /// The trees of every open stream not yet handed to the compiler,
    /// outermost first. Trees go over in one call per run between texts.
    trees: Vec<TokenTree>,
    /// The streams made so far (texts, and runs of trees between them) of
    /// every open stream, outermost first.
    streams: Vec<TokenStream>,
    /// Texts parsed so far, with their streams: the same frame and
    /// attribute texts recur in every function of an item, and cloning a
    /// stream is one call into the compiler where parsing its text again
    /// is far more. At most `TEXT_CACHE` of them, so a lookup stays cheap.
    /// The compiler frees every stream of a call when the call returns, so
    /// they are left to it rather than dropped one call each.
    texts: Vec<(&'t str, ManuallyDrop<TokenStream>)>,
}

/// How many distinct texts one rebuild remembers.
const TEXT_CACHE: usize = 32;

impl<'a, 't> Rebuild<'a, 't> {
    /// A builder for `records` output records, each of which adds at most
    /// one tree to the stack of trees: it never grows.
    fn new(slots: &'a mut [Slot], records: usize) -> Self {
        Rebuild {
            slots,
            call_site: Span::call_site(),
            mixed_site: Span::mixed_site(),
            trees: Vec::with_capacity(records),
            streams: Vec::new(),
            texts: Vec::new(),
        }
    }

    /// Hands the trees of `seq` gathered since its last text to the
    /// compiler as one stream.
    fn flush_trees(&mut self, seq: &Pending) {
        if self.trees.len() > seq.trees {
            let stream = Tail::new(&mut self.trees, seq.trees).collect();
            self.streams.push(stream);
        }
    }

    /// The stream `seq`, taken off the stacks.
    fn finish(&mut self, seq: Pending) -> TokenStream {
        if self.streams.len() == seq.streams {
            return Tail::new(&mut self.trees, seq.trees).collect();
        }
        self.flush_trees(&seq);
        self.streams.drain(seq.streams..).collect()
    }

    /// The span a handle stands for; the decoder has checked its indices.
    #[inline(always)]
    fn span(&self, span: SpanRef) -> Span {
        match span {
            SpanRef::CallSite => self.call_site,
            SpanRef::MixedSite => self.mixed_site,
            // Joining spans needs an unstable API: a joined span is its first.
            SpanRef::Input { lo, mixed: false, .. } => self.slots[lo as usize].span,
            SpanRef::Input { lo, mixed: true, .. } => self.slots[lo as usize].span.resolved_at(self.mixed_site),
        }
    }

    /// An identifier, checked first so that `Ident::new` cannot panic. The
    /// input tree whose span starts `span_ref` is only looked up for text
    /// that `Ident::new` cannot take.
    fn ident_at(&self, text: &str, raw: bool, span_ref: SpanRef) -> Result<Ident, Malformed> {
        let span = self.span(span_ref);
        if wire::is_ascii_ident(text) {
            if !raw {
                return Ok(Ident::new(text, span));
            }
            if !wire::cannot_be_raw(text) {
                return Ok(Ident::new_raw(text, span));
            }
            return Err(not_an_ident(text, raw));
        }
        let copied_from = match span_ref {
            SpanRef::Input { lo, .. } => self.slots[lo as usize].tree.as_ref(),
            _ => None,
        };
        copy_or_lex_ident(text, raw, span, copied_from)
    }

    /// The stream of `text`, parsed once per rebuild while there is room to
    /// remember it.
    fn text_stream(&mut self, text: &'t str) -> Result<TokenStream, Malformed> {
        let mut i = 0;
        while i < self.texts.len() {
            if self.texts[i].0 == text {
                return Ok(TokenStream::clone(&self.texts[i].1));
            }
            i += 1;
        }
        let stream = parse_text(text)?;
        if self.texts.len() < TEXT_CACHE {
            self.texts.push((text, ManuallyDrop::new(stream.clone())));
        }
        Ok(stream)
    }
}

impl<'t> wire::Builder<'t> for Rebuild<'_, 't> {
    type Seq = Pending;

    fn span_count(&self) -> usize {
        self.slots.len()
    }

    #[inline(always)]
    fn seq(&mut self) -> Pending {
        Pending { trees: self.trees.len(), streams: self.streams.len() }
    }

    #[inline(always)]
    fn unchanged(&mut self, _: &mut Pending, index: u32, last: bool) -> bool {
        let index = index as usize;
        if index >= self.slots.len() {
            return false;
        }
        // Moving the tree out spares copying a group's stream and dropping
        // the input's copy, each a call into the compiler.
        let tree = &mut self.slots[index].tree;
        let tree = if last { tree.take() } else { Option::clone(tree) };
        match tree {
            Some(tree) => {
                self.trees.push(tree);
                true
            }
            None => false,
        }
    }

    fn ident(&mut self, _: &mut Pending, text: &'t str, raw: bool, span: SpanRef) -> Result<(), Malformed> {
        let ident = self.ident_at(text, raw, span)?;
        self.trees.push(TokenTree::Ident(ident));
        Ok(())
    }

    #[inline(always)]
    fn punct(&mut self, _: &mut Pending, ch: char, joint: bool, span: SpanRef) {
        let mut punct = Punct::new(ch, if joint { Spacing::Joint } else { Spacing::Alone });
        punct.set_span(self.span(span));
        self.trees.push(TokenTree::Punct(punct));
    }

    fn literal(&mut self, _: &mut Pending, text: &'t str, span: SpanRef) -> Result<(), Malformed> {
        match text.parse::<Literal>() {
            Ok(mut literal) => {
                literal.set_span(self.span(span));
                self.trees.push(TokenTree::Literal(literal));
                Ok(())
            }
            Err(_) => Err(Malformed(format!("`{}` is not a literal", text))),
        }
    }

    fn text(&mut self, seq: &mut Pending, text: &'t str) -> Result<(), Malformed> {
        let stream = self.text_stream(text)?;
        self.flush_trees(seq);
        self.streams.push(stream);
        Ok(())
    }

    fn group(&mut self, _: &mut Pending, delim: Delim, inner: Pending, span: SpanRef) {
        let mut group = Group::new(delimiter_of(delim), self.finish(inner));
        group.set_span(self.span(span));
        self.trees.push(TokenTree::Group(group));
    }
}

/// The trees of a vector from `start` on, moved out in order as the vector
/// is cut back to `start`: `drain` spends more on its range checks and its
/// end than on a run's few trees in an unoptimised build.
struct Tail<'v> {
    trees: &'v mut Vec<TokenTree>,
    next: usize,
    end: usize,
}

impl<'v> Tail<'v> {
    fn new(trees: &'v mut Vec<TokenTree>, start: usize) -> Self {
        let end = trees.len();
        let start = start.min(end);
        // SAFETY: the trees from `start` to `end` stay in the buffer; from
        // here on this iterator moves or drops each of them exactly once.
        unsafe { trees.set_len(start) };
        Tail { trees, next: start, end }
    }
}

impl Iterator for Tail<'_> {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        if self.next == self.end {
            return None;
        }
        self.next += 1;
        // SAFETY: `next - 1` is below `end`, within the buffer, and was
        // neither read before nor is it read again.
        Some(unsafe { std::ptr::read(self.trees.as_ptr().add(self.next - 1)) })
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        let left = self.end - self.next;
        (left, Some(left))
    }

    fn fold<B, F: FnMut(B, TokenTree) -> B>(mut self, init: B, mut f: F) -> B {
        let mut acc = init;
        let base = self.trees.as_ptr();
        while self.next < self.end {
            self.next += 1;
            // SAFETY: as in `next`.
            acc = f(acc, unsafe { std::ptr::read(base.add(self.next - 1)) });
        }
        acc
    }
}

impl Drop for Tail<'_> {
    fn drop(&mut self) {
        for tree in self {
            drop(tree);
        }
    }
}

/// The tokens of the core's text, every one at the call site.
fn parse_text(text: &str) -> Result<TokenStream, Malformed> {
    let stream = text.parse::<TokenStream>().map_err(|_| Malformed(format!("`{}` is not token text", text)))?;
    Ok(if parses_at_call_site() { stream } else { respan_call_site(stream) })
}

/// Whether `TokenStream::from_str` gives every token the call-site span, as
/// the compiler does. rust-analyzer's proc-macro server gives them the call
/// site's anchor and context but ranges taken from their offsets in the
/// text, which would put an editor's diagnostics and hovers on unrelated
/// code. `Span` has no stable equality; its `Debug` form shows the range,
/// and two tokens at different offsets cannot both have the call site's.
/// The answer is the server's, the same for every call of the process, so
/// it is found out once.
fn parses_at_call_site() -> bool {
    const UNKNOWN: u8 = 0;
    const YES: u8 = 1;
    const NO: u8 = 2;
    static ANSWER: AtomicU8 = AtomicU8::new(UNKNOWN);
    match ANSWER.load(Ordering::Relaxed) {
        YES => true,
        NO => false,
        _ => {
            let yes = text_gets_call_site();
            ANSWER.store(if yes { YES } else { NO }, Ordering::Relaxed);
            yes
        }
    }
}

fn text_gets_call_site() -> bool {
    let site = format!("{:?}", Span::call_site());
    match "a  b".parse::<TokenStream>() {
        Ok(stream) => stream.into_iter().all(|tree| format!("{:?}", tree.span()) == site),
        Err(_) => false,
    }
}

/// `stream` with the call-site span on every token, in groups too. Only
/// the core's own text comes here, whose nesting is a few levels at most.
fn respan_call_site(stream: TokenStream) -> TokenStream {
    stream
        .into_iter()
        .map(|tree| {
            let mut tree = match tree {
                TokenTree::Group(group) => {
                    TokenTree::Group(Group::new(group.delimiter(), respan_call_site(group.stream())))
                }
                leaf => leaf,
            };
            tree.set_span(Span::call_site());
            tree
        })
        .collect()
}

/// An identifier that is not plain ASCII text (`$crate`, or beyond ASCII).
fn copy_or_lex_ident(text: &str, raw: bool, span: Span, copied_from: Option<&TokenTree>) -> Result<Ident, Malformed> {
    let source = if raw { format!("r#{}", text) } else { text.to_string() };
    // `$crate` cannot be made anew, and non-ASCII text needs checking: reuse
    // the input identifier whose span this one carries when it is the same.
    if let Some(TokenTree::Ident(ident)) = copied_from {
        if ident.to_string() == source {
            let mut ident = ident.clone();
            ident.set_span(span);
            return Ok(ident);
        }
    }
    if text.is_ascii() {
        return Err(not_an_ident(text, raw));
    }
    // Beyond ASCII, the compiler's own lexer decides what an identifier is.
    let mut trees = source.parse::<TokenStream>().map_err(|_| not_an_ident(text, raw))?.into_iter();
    match (trees.next(), trees.next()) {
        (Some(TokenTree::Ident(mut ident)), None) if ident.to_string() == source => {
            ident.set_span(span);
            Ok(ident)
        }
        _ => Err(not_an_ident(text, raw)),
    }
}

fn not_an_ident(text: &str, raw: bool) -> Malformed {
    Malformed(format!("`{}{}` is not an identifier", if raw { "r#" } else { "" }, text))
}

#[inline(always)]
fn delim_of(d: Delimiter) -> Delim {
    match d {
        Delimiter::Parenthesis => Delim::Parenthesis,
        Delimiter::Brace => Delim::Brace,
        Delimiter::Bracket => Delim::Bracket,
        Delimiter::None => Delim::None,
    }
}

#[inline(always)]
fn delimiter_of(d: Delim) -> Delimiter {
    match d {
        Delim::Parenthesis => Delimiter::Parenthesis,
        Delim::Brace => Delimiter::Brace,
        Delim::Bracket => Delimiter::Bracket,
        Delim::None => Delimiter::None,
    }
}

/// `::core::compile_error! { "message" }` at the call site.
fn compile_error(message: &str) -> TokenStream {
    let punct = |ch, spacing| TokenTree::Punct(Punct::new(ch, spacing));
    let ident = |name| TokenTree::Ident(Ident::new(name, Span::call_site()));
    let message = TokenTree::Literal(Literal::string(message));
    vec![
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        ident("core"),
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        ident("compile_error"),
        punct('!', Spacing::Alone),
        TokenTree::Group(Group::new(Delimiter::Brace, message.into())),
    ]
    .into_iter()
    .collect()
}
