//! Traits and implementations with `async fn`, annotated with `#[corvane]`
//! and `#[corvane(?Send)]`, used as trait objects and generics and driven by
//! the executor in `support/executor.rs`.

#[path = "../support/executor.rs"]
mod executor;

use corvane::corvane;
use executor::{assert_send, block_on, yield_now};

mod objects {
    use super::{corvane, yield_now};

    #[corvane]
    pub trait Animal: Send + Sync {
        async fn name(&self) -> String;
        async fn sound(&self) -> String;
        /// A default body calling the other methods.
        async fn speak(&self) -> String {
            let name = self.name().await;
            format!("{} says {}", name, self.sound().await)
        }
    }

    pub struct Dog;
    pub struct Cat {
        pub lives: u8,
    }

    #[corvane]
    impl Animal for Dog {
        async fn name(&self) -> String {
            yield_now().await;
            "dog".to_string()
        }
        async fn sound(&self) -> String {
            "woof".into()
        }
    }

    #[corvane]
    impl Animal for Cat {
        async fn name(&self) -> String {
            "cat".to_string()
        }
        async fn sound(&self) -> String {
            yield_now().await;
            "meow".into()
        }
        async fn speak(&self) -> String {
            format!("{} with {} lives is silent", self.name().await, self.lives)
        }
    }

    pub async fn speak_through_reference(animal: &dyn Animal) -> String {
        animal.speak().await
    }
}

#[test]
fn trait_objects_in_boxes_references_arcs_and_collections() {
    use objects::{speak_through_reference, Animal, Cat, Dog};
    use std::collections::BTreeMap;
    use std::sync::Arc;

    let boxed: Vec<Box<dyn Animal>> = vec![Box::new(Dog), Box::new(Cat { lives: 9 })];
    let spoken = block_on(async {
        let mut out = Vec::new();
        for animal in &boxed {
            out.push(animal.speak().await);
        }
        out
    });
    assert_eq!(spoken, ["dog says woof", "cat with 9 lives is silent"]);

    assert_eq!(block_on(speak_through_reference(&Dog)), "dog says woof");

    let shared: Arc<dyn Animal> = Arc::new(Cat { lives: 3 });
    let other = Arc::clone(&shared);
    let handle = std::thread::spawn(move || block_on(other.sound()));
    assert_eq!(handle.join().unwrap(), "meow");
    assert_eq!(block_on(shared.name()), "cat");

    let mut by_name: BTreeMap<&str, Box<dyn Animal>> = BTreeMap::new();
    by_name.insert("rex", Box::new(Dog));
    by_name.insert("tom", Box::new(Cat { lives: 1 }));
    let sounds: Vec<String> = by_name.values().map(|a| block_on(a.sound())).collect();
    assert_eq!(sounds, ["woof", "meow"]);
}

#[test]
fn futures_of_the_send_variant_are_send() {
    use objects::{Animal, Dog};

    // A default method called through a generic parameter.
    fn generic_speak<A: Animal>(a: &A) -> impl std::future::Future<Output = String> + Send + '_ {
        a.speak()
    }

    let animal: Box<dyn Animal> = Box::new(Dog);
    let future = assert_send(animal.speak());
    assert_eq!(block_on(future), "dog says woof");
    assert_eq!(block_on(assert_send(generic_speak(&Dog))), "dog says woof");
}

mod receivers {
    use super::corvane;
    use std::convert::TryFrom;
    use std::pin::Pin;
    use std::rc::Rc;
    use std::sync::Arc;

    #[corvane]
    pub trait Receivers {
        async fn shared(&self) -> u32;
        async fn exclusive(&mut self) -> u32;
        async fn by_value(self) -> u32
        where
            Self: Sized;
        async fn by_value_mut(mut self) -> u32
        where
            Self: Sized + Clone,
        {
            let copy = self.clone();
            self = copy;
            self.by_value().await + 1
        }
        async fn boxed(self: Box<Self>) -> u32 {
            // The borrow of `*self` ends with the statement: older compilers
            // (1.63 among them) would otherwise count it as held across the
            // `.await` and ask for `Self: Sync`.
            let shared = self.shared();
            shared.await + 10
        }
        async fn arc(self: Arc<Self>) -> u32 {
            self.shared().await + 20
        }
        async fn pinned(self: Pin<&mut Self>) -> u32;
        async fn named<'a>(&'a self, extra: &'a u32) -> u32 {
            self.shared().await + *extra
        }
        async fn typed_ref(self: &Self) -> u32 {
            self.shared().await * 2
        }
    }

    #[derive(Clone)]
    pub struct Counter(pub u32);

    #[corvane]
    impl Receivers for Counter {
        async fn shared(&self) -> u32 {
            self.0
        }
        async fn exclusive(&mut self) -> u32 {
            self.0 += 1;
            self.0
        }
        async fn by_value(self) -> u32 {
            self.0
        }
        async fn pinned(mut self: Pin<&mut Self>) -> u32 {
            self.0 += 100;
            self.0
        }
    }

    #[corvane(?Send)]
    pub trait RcReceiver {
        async fn rc(self: Rc<Self>) -> u32;
    }

    #[corvane(?Send)]
    impl RcReceiver for Counter {
        async fn rc(self: Rc<Self>) -> u32 {
            self.0 + u32::try_from(Rc::strong_count(&self)).unwrap_or(0)
        }
    }
}

#[test]
fn every_receiver_form() {
    use receivers::{Counter, RcReceiver, Receivers};
    use std::pin::Pin;
    use std::rc::Rc;
    use std::sync::Arc;

    let mut c = Counter(1);
    assert_eq!(block_on(c.shared()), 1);
    assert_eq!(block_on(c.exclusive()), 2);
    assert_eq!(block_on(c.clone().by_value()), 2);
    assert_eq!(block_on(c.clone().by_value_mut()), 3);
    assert_eq!(block_on(Box::new(c.clone()).boxed()), 12);
    assert_eq!(block_on(Arc::new(c.clone()).arc()), 22);
    assert_eq!(block_on(Pin::new(&mut c).pinned()), 102);
    assert_eq!(block_on(c.named(&5)), 107);
    assert_eq!(block_on(c.typed_ref()), 204);
    assert_eq!(block_on(Rc::new(Counter(7)).rc()), 8);

    let dynamic: Box<dyn Receivers + Send + Sync> = Box::new(Counter(4));
    assert_eq!(block_on(dynamic.shared()), 4);
    assert_eq!(block_on(dynamic.boxed()), 14);
}

mod generics {
    use super::corvane;
    use std::collections::HashMap;
    use std::fmt::{Debug, Display};
    use std::hash::Hash;

    #[corvane]
    pub trait Repository<K, V>: Send + Sync
    where
        K: Eq + Hash + Send + Sync + 'static,
        V: Clone + Send + 'static,
    {
        async fn get(&self, key: &K) -> Option<V>;
        async fn get_or(&self, key: &K, fallback: V) -> V {
            self.get(key).await.unwrap_or(fallback)
        }
        async fn get_many<I>(&self, keys: I) -> Vec<Option<V>>
        where
            Self: Sized,
            I: IntoIterator<Item = K> + Send,
            I::IntoIter: Send,
        {
            let mut out = Vec::new();
            for key in keys {
                out.push(self.get(&key).await);
            }
            out
        }
        async fn describe<T: Debug + Send + Sync>(&self, label: &T, n: usize) -> String
        where
            Self: Sized,
        {
            format!("{label:?}: {n}")
        }
    }

    pub struct Map<K, V>(pub HashMap<K, V>);

    #[corvane]
    impl<K, V> Repository<K, V> for Map<K, V>
    where
        K: Eq + Hash + Send + Sync + 'static,
        V: Clone + Send + Sync + 'static,
    {
        async fn get(&self, key: &K) -> Option<V> {
            self.0.get(key).cloned()
        }
    }

    #[corvane]
    pub trait Render {
        async fn render(&self, value: impl Display + Send) -> String;
        async fn render_ref(&self, value: &(impl Display + Sync)) -> String {
            self.render(value.to_string()).await
        }
        async fn render_all(&self, values: Vec<impl Display + Send>) -> Vec<String>
        where
            Self: Sync,
        {
            let mut out = Vec::new();
            for v in values {
                out.push(self.render(v).await);
            }
            out
        }
    }

    pub struct Brackets;

    #[corvane]
    impl Render for Brackets {
        async fn render(&self, value: impl Display + Send) -> String {
            format!("[{value}]")
        }
    }
}

#[test]
fn generic_traits_methods_and_where_clauses() {
    use generics::{Brackets, Map, Render, Repository};
    use std::collections::HashMap;

    let repo = Map(HashMap::from([(1u8, "one"), (2, "two")]));
    assert_eq!(block_on(repo.get(&1)), Some("one"));
    assert_eq!(block_on(repo.get_or(&3, "none")), "none");
    assert_eq!(block_on(repo.get_many(vec![2, 3])), [Some("two"), None]);
    assert_eq!(block_on(repo.describe(&"label", 2)), "\"label\": 2");

    let dynamic: &dyn Repository<u8, &str> = &repo;
    assert_eq!(block_on(assert_send(dynamic.get_or(&2, "none"))), "two");

    assert_eq!(block_on(Brackets.render(5)), "[5]");
    assert_eq!(block_on(Brackets.render_ref(&"x")), "[x]");
    assert_eq!(block_on(Brackets.render_all(vec![1, 2])), ["[1]", "[2]"]);
}

mod lifetimes {
    use super::corvane;

    pub struct Wrapper<'w>(pub &'w str);

    #[corvane]
    pub trait Lookup<'a> {
        async fn find(&self, key: &'a str) -> Option<&'a str>;
        async fn longest<'b>(&self, a: &'b str, b: &'b str) -> &'b str {
            if a.len() >= b.len() {
                a
            } else {
                b
            }
        }
        async fn first(&self, items: &'_ [u8]) -> Option<u8>;
        async fn unwrap(&self, w: Wrapper<'_>) -> usize;
        async fn own(&self) -> &str;
    }

    pub struct Dict<'d> {
        pub entries: Vec<(&'d str, &'d str)>,
    }

    #[corvane]
    impl<'a, 'd: 'a> Lookup<'a> for Dict<'d> {
        async fn find(&self, key: &'a str) -> Option<&'a str> {
            self.entries.iter().find(|(k, _)| *k == key).map(|(_, v)| *v)
        }
        async fn first(&self, items: &[u8]) -> Option<u8> {
            items.first().copied()
        }
        async fn unwrap(&self, w: Wrapper<'_>) -> usize {
            w.0.len()
        }
        async fn own(&self) -> &str {
            self.entries.first().map_or("", |(k, _)| *k)
        }
    }
}

#[test]
fn enclosing_elided_and_placeholder_lifetimes() {
    use lifetimes::{Dict, Lookup, Wrapper};
    let dict = Dict { entries: vec![("a", "apple"), ("b", "banana")] };
    let key = String::from("b");
    assert_eq!(block_on(dict.find(&key)), Some("banana"));
    assert_eq!(block_on(dict.longest("ab", "abc")), "abc");
    assert_eq!(block_on(dict.first(&[7, 8])), Some(7));
    assert_eq!(block_on(dict.unwrap(Wrapper("four"))), 4);
    assert_eq!(block_on(dict.own()), "a");
}

mod patterns {
    use super::corvane;

    pub struct Point {
        pub x: i32,
        pub y: i32,
    }

    #[corvane]
    pub trait Patterns {
        async fn destructure(&self, (a, b): (i32, i32), Point { x, y }: Point, [c, d]: [i32; 2]) -> i32 {
            a + b + x + y + c + d
        }
        async fn wildcard(&self, _: i32, kept: i32) -> i32 {
            kept
        }
        async fn mutable(&self, mut n: i32, (mut a, b): (i32, i32)) -> i32 {
            n += 1;
            a *= 10;
            n + a + b
        }
        async fn by_ref_pattern(&self, &(a, b): &(i32, i32), ref c: i32) -> i32 {
            // `ref` parameters are bound by value inside the future.
            a + b + c
        }
        async fn configured(&self, #[cfg(any())] removed: i32, #[cfg(not(any()))] kept: i32) -> i32 {
            kept
        }
        async fn hygiene(&self, (a, b): (i32, i32)) -> i32 {
            // Not the positional name the macro gives the tuple parameter.
            let __arg1 = 100;
            a + b + __arg1
        }
    }

    pub struct P;

    #[corvane]
    impl Patterns for P {
        async fn wildcard(&self, _: i32, kept: i32) -> i32 {
            kept * 2
        }
    }
}

#[test]
fn destructuring_wildcard_mut_cfg_parameters_and_hygiene() {
    use patterns::{Patterns, Point, P};
    assert_eq!(block_on(P.destructure((1, 2), Point { x: 3, y: 4 }, [5, 6])), 21);
    assert_eq!(block_on(P.wildcard(1, 2)), 4);
    assert_eq!(block_on(P.mutable(1, (2, 3))), 25);
    assert_eq!(block_on(P.by_ref_pattern(&(1, 2), 3)), 6);
    assert_eq!(block_on(P.configured(7)), 7);
    assert_eq!(block_on(P.hygiene((1, 2))), 103);
}

mod associated {
    use super::corvane;

    #[corvane]
    pub trait Container {
        type Item: Clone + Send + Sync;
        const CAPACITY: usize;
        async fn items(&self) -> Vec<Self::Item>;
        async fn capacity(&self) -> usize {
            Self::CAPACITY
        }
        async fn first(&self) -> Option<Self::Item> {
            self.items().await.first().cloned()
        }
        async fn make() -> Self
        where
            Self: Sized;
    }

    pub struct Bag(pub Vec<char>);

    #[corvane]
    impl Container for Bag {
        type Item = char;
        const CAPACITY: usize = 4;
        async fn items(&self) -> Vec<char> {
            self.0.clone()
        }
        async fn make() -> Self {
            Bag(vec!['m'; Self::CAPACITY])
        }
    }
}

#[test]
fn associated_types_and_consts() {
    use associated::{Bag, Container};
    let bag = Bag(vec!['x', 'y']);
    assert_eq!(block_on(bag.capacity()), 4);
    assert_eq!(block_on(bag.first()), Some('x'));
    assert_eq!(block_on(Bag::make()).0, ['m'; 4]);
    assert_eq!(block_on(bag.items()), ['x', 'y']);
}

mod bodies {
    use super::{corvane, yield_now};

    pub struct State {
        pub values: Vec<u32>,
    }

    impl State {
        fn helper() -> u32 {
            1000
        }
    }

    #[corvane]
    pub trait Bodies {
        async fn closures(&self) -> u32;
        async fn async_blocks(&self) -> u32;
        async fn macros(&self) -> String;
        async fn parse(&self, text: &str) -> Result<u32, String>;
        async fn depth(&self, n: u32) -> u32;
    }

    #[corvane]
    impl Bodies for State {
        async fn closures(&self) -> u32 {
            let sum = || self.values.iter().sum::<u32>();
            let make = |offset: u32| Self::helper() + offset;
            sum() + make(0)
        }
        async fn async_blocks(&self) -> u32 {
            let inner = async { self.values[1] };
            let moved = async move { Self::helper() + self.values[0] };
            yield_now().await;
            inner.await + moved.await
        }
        async fn macros(&self) -> String {
            macro_rules! first {
                () => {
                    self.values[0]
                };
            }
            macro_rules! double {
                ($e:expr) => {
                    $e * 2
                };
            }
            assert!(!self.values.is_empty(), "values: {:?}", self.values);
            let repeated = vec![first!(); 2];
            format!("{:?} {} {}", repeated, double!(self.values[1]), self.values.len())
        }
        async fn parse(&self, text: &str) -> Result<u32, String> {
            if text.is_empty() {
                return Err("empty".to_string());
            }
            let n: u32 = text.parse().map_err(|e| format!("{text}: {e}"))?;
            yield_now().await;
            Ok(n + self.values[0])
        }
        async fn depth(&self, n: u32) -> u32 {
            if n == 0 {
                return 0;
            }
            1 + self.depth(n - 1).await
        }
    }
}

#[test]
fn self_in_closures_async_blocks_macros_and_control_flow() {
    use bodies::{Bodies, State};
    let state = State { values: vec![3, 4] };
    assert_eq!(block_on(state.closures()), 1007);
    assert_eq!(block_on(state.async_blocks()), 1007);
    assert_eq!(block_on(state.macros()), "[3, 3] 8 2");
    assert_eq!(block_on(state.parse("5")), Ok(8));
    assert_eq!(block_on(state.parse("")), Err("empty".to_string()));
    assert_eq!(block_on(state.parse("x")), Err("x: invalid digit found in string".to_string()));
    assert_eq!(block_on(state.depth(50)), 50);
}

mod tree {
    use super::corvane;

    #[corvane]
    pub trait Node: Send + Sync {
        async fn sum(&self) -> u64;
        async fn count(&self) -> usize {
            1
        }
    }

    pub struct Leaf(pub u64);
    pub struct Branch(pub Vec<Box<dyn Node>>);

    #[corvane]
    impl Node for Leaf {
        async fn sum(&self) -> u64 {
            self.0
        }
    }

    #[corvane]
    impl Node for Branch {
        async fn sum(&self) -> u64 {
            let mut total = 0;
            for child in &self.0 {
                total += child.sum().await;
            }
            total
        }
        async fn count(&self) -> usize {
            let mut n = 1;
            for child in &self.0 {
                n += child.count().await;
            }
            n
        }
    }
}

#[test]
fn recursion_through_boxed_trait_objects() {
    use tree::{Branch, Leaf, Node};
    let tree = Branch(vec![
        Box::new(Leaf(1)),
        Box::new(Branch(vec![Box::new(Leaf(2)), Box::new(Leaf(3))])),
        Box::new(Branch(Vec::new())),
    ]);
    assert_eq!(block_on(assert_send(tree.sum())), 6);
    assert_eq!(block_on(tree.count()), 6);
}

mod local {
    use super::{corvane, yield_now};
    use std::cell::RefCell;
    use std::rc::Rc;

    #[corvane(?Send)]
    pub trait Journal {
        async fn record(&self, entry: &str) -> usize;
        async fn record_twice(&self, entry: &str) -> usize {
            self.record(entry).await;
            self.record(entry).await
        }
        async fn take(self) -> Vec<String>
        where
            Self: Sized;
    }

    pub struct Shared(pub Rc<RefCell<Vec<String>>>);

    #[corvane(?Send)]
    impl Journal for Shared {
        async fn record(&self, entry: &str) -> usize {
            let state = Rc::clone(&self.0);
            yield_now().await;
            let mut entries = state.borrow_mut();
            entries.push(entry.to_string());
            entries.len()
        }
        async fn take(self) -> Vec<String> {
            self.0.borrow().clone()
        }
    }
}

#[test]
fn the_local_variant_accepts_rc_and_refcell_state() {
    use local::{Journal, Shared};
    use std::cell::RefCell;
    use std::rc::Rc;
    let state = Rc::new(RefCell::new(Vec::new()));
    let journal: Box<dyn Journal> = Box::new(Shared(Rc::clone(&state)));
    assert_eq!(block_on(journal.record("a")), 1);
    assert_eq!(block_on(journal.record_twice("b")), 3);
    assert_eq!(block_on(Shared(state).take()), ["a", "b", "b"]);
}

mod passthrough {
    use super::corvane;

    #[corvane]
    pub trait Plain {
        /// Not async: passes through untouched.
        fn plain(&self) -> u8 {
            1
        }
        async fn asynchronous(&self) -> u8 {
            self.plain() + 1
        }
    }

    pub struct Unit;

    #[corvane]
    impl Plain for Unit {}
}

#[test]
fn non_async_items_pass_through() {
    use passthrough::{Plain, Unit};
    assert_eq!(Unit.plain(), 1);
    assert_eq!(block_on(Unit.asynchronous()), 2);
}
