/*
 * Checks the item parsers, the token printer and the mutable visitor against tables of short Rust
 * sources. The usual path is source text through `parse_str` to a node, then a look at the node's
 * kind or fields, then `printed(node)` compared with `normalized(source)`. Both sides of that
 * comparison end in `spaced`, so they differ only when the tokens differ, not when the layout
 * does. The position tests lex for themselves because they need the source map, and the nesting
 * tests because the lexer may refuse their input. The tests share no state, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stack/large_stack.h"
#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "platform/syntax/visit.h"
#include "tests/cpp/test_util.h"

namespace corvane::syntax {
namespace {

using corvane::testing::parse_str;
using corvane::testing::pos;

// Text of tokens with every punctuation alone: printing does not keep the
// spacing of single characters, which round trips do not compare.
std::string spaced(TokenStream ts) {
  // Works through nested groups with an explicit list of pending streams instead of recursion, so
  // a source such as the 1000 nested use groups in `DeepNesting` costs no call depth here. The
  // stored pointers stay valid because the loop changes punctuation in place and never adds or
  // removes a token. Streams are handled last in, first out, which does not affect the result
  // since each token is changed independently of the others.
  std::vector<TokenStream*> stack{&ts};
  while (!stack.empty()) {
    TokenStream* s = stack.back();
    stack.pop_back();
    for (TokenTree& t : *s) {
      if (Punct* p = t.punct()) p->spacing = Spacing::Alone;
      if (Group* g = t.group()) stack.push_back(&g->stream);
    }
  }
  // Prints after the whole tree has been changed, so `::` gives the same text whether its two
  // characters were stored as joined or alone.
  return to_string(ts);
}

// The expected side of a round trip. The source is lexed but not parsed, so a token that the
// parser drops or the printer moves shows up as a difference from `printed`.
std::string normalized(const std::string& src) { return spaced(corvane::testing::lex(src)); }

// The actual side of a round trip. It accepts whatever node type `tokens_of` accepts, so the same
// helper serves whole files, single items, signatures and visibilities.
template <class T>
std::string printed(const T& node) {
  return spaced(tokens_of(node));
}

// Turns the active alternative of a variant into a label by position. The names must therefore be
// listed in the order in which the variant declares its alternatives: swapping two alternatives
// without swapping their names would label both wrongly. An alternative past the end of the list
// makes `at` throw, which fails the test instead of reading outside the vector.
template <class V>
std::string kind_name(const V& v, const std::vector<std::string>& names) {
  return names.at(v.index());
}

// Sixteen labels in declaration order, index 0 being `ItemConst` and index 15 `ItemVerbatim`. A
// new item kind needs its name inserted at the same place as in the variant.
std::string kind(const Item& item) {
  return kind_name(item.v, {"ItemConst", "ItemEnum", "ItemExternCrate", "ItemFn", "ItemForeignMod", "ItemImpl",
                            "ItemMacro", "ItemMod", "ItemStatic", "ItemStruct", "ItemTrait", "ItemTraitAlias",
                            "ItemType", "ItemUnion", "ItemUse", "ItemVerbatim"});
}

// Has the same labels as the impl member overload below but belongs to a separate variant, so a
// change to one variant's order must not be copied blindly to the other list.
std::string kind(const TraitItem& item) {
  return kind_name(item.v, {"Const", "Fn", "Type", "Macro", "Verbatim"});
}

std::string kind(const ImplItem& item) {
  return kind_name(item.v, {"Const", "Fn", "Type", "Macro", "Verbatim"});
}

// Foreign items have their own order, starting with `Fn` and `Static`, so index 0 means something
// else here than in the trait and impl overloads.
std::string kind(const ForeignItem& item) {
  return kind_name(item.v, {"Fn", "Static", "Type", "Macro", "Verbatim"});
}

// One row of a round-trip table. In the member tests `src` is the member alone and the loop wraps
// it in a trait, impl or extern block; `kind` must match a label from the `kind` overload for that
// member type.
struct KindCase {
  std::string src;
  std::string kind;
};

// Every item form: the node it becomes and an exact round trip.
TEST(SyntaxItem, EveryItemKindRoundTrips) {
  // A row ending in `ItemVerbatim` still has to parse successfully: the parser accepts the form
  // but keeps it as raw tokens. For example `fn f() {}` becomes `ItemFn`, while `fn f();`, which
  // has no body, becomes `ItemVerbatim` and must still print back in full.
  std::vector<KindCase> cases = {
      {"fn f() {}", "ItemFn"},
      {"pub async unsafe extern \"C\" fn f<T>(x: T) -> u8 where T: Copy { 0 }", "ItemFn"},
      {"const fn f() {}", "ItemFn"},
      {"safe fn f() {}", "ItemFn"},
      {"fn f();", "ItemVerbatim"},
      {"#[a] pub fn f(x: u8);", "ItemVerbatim"},
      {"default fn f() {}", "ItemFn"},
      {"unsafe extern \"C\" fn f(x: u8, ..., y: u8) {}", "ItemVerbatim"},
      {"struct S;", "ItemStruct"},
      {"struct S<T> where T: X;", "ItemStruct"},
      {"pub struct S<T>(pub T, u8) where T: X;", "ItemStruct"},
      {"struct S<'a, T: 'a> where T: X { pub a: &'a T, pub(crate) b: u8, }", "ItemStruct"},
      {"struct S { a: u8 = 1, b: u8 }", "ItemStruct"},
      {"struct S { _: union { a: u8 }, }", "ItemStruct"},
      {"enum E {}", "ItemEnum"},
      {"enum E<T> where T: X { A, B(T), C { x: u8 } = 3, #[a] D = -1, }", "ItemEnum"},
      {"union U<T> where T: Copy { a: T, b: u8 }", "ItemUnion"},
      {"trait T {}", "ItemTrait"},
      {"pub unsafe auto trait T<A>: Send + 'static where A: X { #![a] }", "ItemTrait"},
      {"auto trait T {}", "ItemTrait"},
      {"trait T = Send + Sync where Self: Sized;", "ItemTraitAlias"},
      {"impl S {}", "ItemImpl"},
      {"unsafe impl<T: X> Send for S<T> where T: Y { #![a] }", "ItemImpl"},
      {"impl<T> !Send for S<T> {}", "ItemImpl"},
      {"impl ! {}", "ItemImpl"},
      {"default unsafe impl<T> X for T {}", "ItemImpl"},
      {"impl <T> ::X<T> for S {}", "ItemImpl"},
      {"impl <T as Tr>::A {}", "ItemImpl"},
      {"impl<T> const Tr for T {}", "ItemVerbatim"},
      {"impl const Tr for S {}", "ItemVerbatim"},
      {"pub impl S {}", "ItemVerbatim"},
      {"impl (dyn A) for S {}", "ItemVerbatim"},
      {"const trait T {}", "ItemVerbatim"},
      {"pub const unsafe trait T {}", "ItemVerbatim"},
      {"const impl T for S {}", "ItemVerbatim"},
      {"mod m;", "ItemMod"},
      {"pub mod m { #![a] fn f() {} }", "ItemMod"},
      {"unsafe mod m {}", "ItemMod"},
      {"use a;", "ItemUse"},
      {"pub use ::a::b::{self, c as _, d as e, f::*, {g, h}, super::i, crate::j,};", "ItemUse"},
      {"use *;", "ItemUse"},
      {"use {::a, b};", "ItemVerbatim"},
      {"use a::{b, ::c};", "ItemVerbatim"},
      {"use Self::f;", "ItemUse"},
      {"const X: u8 = 1;", "ItemConst"},
      {"const _: () = ();", "ItemConst"},
      {"const X: u8;", "ItemConst"},
      {"const X<T>: u8 = 1 where T: Y;", "ItemConst"},
      {"static X: u8 = 1;", "ItemStatic"},
      {"pub static mut X: &str = \"\";", "ItemStatic"},
      {"static X = 1;", "ItemVerbatim"},
      {"type A = u8;", "ItemType"},
      {"type A<T> where T: X = B<T>;", "ItemType"},
      {"type A<T> = B<T> where T: X;", "ItemType"},
      {"type A: X = u8;", "ItemVerbatim"},
      {"type A;", "ItemVerbatim"},
      {"type A<T> where T: X = B<T> where T: Y;", "ItemVerbatim"},
      {"extern crate a;", "ItemExternCrate"},
      {"pub extern crate self as b;", "ItemExternCrate"},
      {"extern crate a as _;", "ItemExternCrate"},
      {"extern {}", "ItemForeignMod"},
      {"extern \"C\" { #![a] }", "ItemForeignMod"},
      {"unsafe extern \"C\" {}", "ItemForeignMod"},
      {"pub extern \"C\" {}", "ItemVerbatim"},
      {"macro_rules! m { () => {} }", "ItemMacro"},
      {"macro_rules! m ( () => {} );", "ItemMacro"},
      {"m!();", "ItemMacro"},
      {"a::b! [x];", "ItemMacro"},
      {"m! { x }", "ItemMacro"},
      {"macro m($x:expr) { $x }", "ItemVerbatim"},
      {"pub macro m { () => {} }", "ItemVerbatim"},
  };
  for (const KindCase& c : cases) {
    auto r = parse_str(c.src, parse_item);
    // A failed parse ends the whole test here, because the lines below dereference the result. A
    // wrong kind or a wrong round trip is only recorded, and the remaining rows still run.
    ASSERT_TRUE(r.ok()) << c.src << ": " << r.error().message();
    EXPECT_EQ(kind(*r), c.kind) << c.src;
    EXPECT_EQ(printed(*r), normalized(c.src)) << c.src;
  }
}

// Trait members, inside `trait T { ... }`.
TEST(SyntaxItem, TraitItemsRoundTrip) {
  // What counts as a typed member depends on the container: `fn f(&self) -> u8;` is an `Fn` here,
  // whereas a function without a body in an impl is `Verbatim`. In the other direction, `pub` or
  // `default` in front of a trait function makes it `Verbatim`.
  std::vector<KindCase> cases = {
      {"const X: u8;", "Const"},
      {"const X: u8 = 1;", "Const"},
      {"const _: u8;", "Const"},
      {"const X<T>: u8 = 1 where T: Y;", "Const"},
      {"fn f(&self) -> u8;", "Fn"},
      {"#[a] fn f(self) { #![b] }", "Fn"},
      {"async unsafe fn f<T>(x: T) -> u8 where T: X { 0 }", "Fn"},
      {"type A;", "Type"},
      {"type A: Clone + 'static = u8;", "Type"},
      {"type A<'a>: X where Self: 'a;", "Type"},
      {"type A<'a> = &'a u8 where Self: 'a;", "Type"},
      {"m!();", "Macro"},
      {"m! {}", "Macro"},
      {"pub fn f();", "Verbatim"},
      {"default fn f() {}", "Verbatim"},
      {"type A where Self: X = u8 where Self: Y;", "Verbatim"},
      {"fn f(x: u8, ..., y: u8);", "Verbatim"},
  };
  for (const KindCase& c : cases) {
    std::string src = "trait T { " + c.src + " }";
    auto r = parse_str(src, parse_item_trait);
    ASSERT_TRUE(r.ok()) << src << ": " << r.error().message();
    // Guards the `items[0]` below, and also catches a member that was split in two or swallowed.
    ASSERT_EQ(r->items.size(), 1u) << src;
    EXPECT_EQ(kind(r->items[0]), c.kind) << src;
    EXPECT_EQ(printed(*r), normalized(src)) << src;
  }
}

// Impl members; the forms kept as tokens hold exactly the member's tokens,
// from its first attribute through the `;`.
TEST(SyntaxItem, ImplItemsRoundTrip) {
  // `default!();` is here to show that `default` followed by `!` is read as a macro path and not
  // as the modifier seen in `pub default async fn`.
  std::vector<KindCase> cases = {
      {"const X: u8 = 1;", "Const"},
      {"pub(crate) default const X: u8 = 1;", "Const"},
      {"fn f(&self) {}", "Fn"},
      {"#[a] pub default async fn f(self: Box<Self>) -> u8 { #![b] 0 }", "Fn"},
      {"type A = u8;", "Type"},
      {"default type A<'a> = &'a u8 where Self: 'a;", "Type"},
      {"m!();", "Macro"},
      {"default!();", "Macro"},
      {"#[a] #[b] pub fn f(&self) -> u8;", "Verbatim"},
      {"fn f<T>(x: T) where T: X;", "Verbatim"},
      {"#[a] const X: u8;", "Verbatim"},
      {"type A;", "Verbatim"},
      {"type A: X = u8;", "Verbatim"},
      {"#[a] fn f(..., ...) {}", "Verbatim"},
  };
  for (const KindCase& c : cases) {
    std::string src = "impl S { " + c.src + " }";
    auto r = parse_str(src, parse_item_impl);
    ASSERT_TRUE(r.ok()) << src << ": " << r.error().message();
    ASSERT_EQ(r->items.size(), 1u) << src;
    EXPECT_EQ(kind(r->items[0]), c.kind) << src;
    EXPECT_EQ(printed(*r), normalized(src)) << src;
    // The round trip of the whole impl cannot tell where the tokens are stored. This looks inside
    // the node: for `#[a] const X: u8;` its tokens must run from `#` to `;`, with the attribute
    // included.
    if (const ImplItemVerbatim* v = r->items[0].get<ImplItemVerbatim>()) {
      EXPECT_EQ(spaced(v->tokens), normalized(c.src)) << src;
    }
  }
}

TEST(SyntaxItem, ForeignItemsRoundTrip) {
  // The typed forms are the reverse of the impl ones: `fn f(...);` without a body is an `Fn`, and
  // a body, a static's value or a type's `= u8` makes the member `Verbatim`.
  std::vector<KindCase> cases = {
      {"fn f(x: *const u8, ...) -> i32;", "Fn"},
      {"pub safe fn f();", "Fn"},
      {"unsafe fn f();", "Fn"},
      {"static X: u8;", "Static"},
      {"pub static mut X: u8;", "Static"},
      {"safe static X: u8;", "Static"},
      {"unsafe static X: u8;", "Static"},
      {"type T;", "Type"},
      {"m!();", "Macro"},
      {"fn f() {}", "Verbatim"},
      {"static X: u8 = 1;", "Verbatim"},
      {"type T = u8;", "Verbatim"},
      {"fn f(x: u8, ..., y: u8);", "Verbatim"},
  };
  for (const KindCase& c : cases) {
    std::string src = "unsafe extern \"C\" { " + c.src + " }";
    auto r = parse_str(src, parse_item);
    ASSERT_TRUE(r.ok()) << src << ": " << r.error().message();
    // This goes through the general item parser, so the result must first be narrowed to the
    // extern block. Asserting on the pointer keeps a wrongly classified block from being
    // dereferenced.
    const ItemForeignMod* m = r->get<ItemForeignMod>();
    ASSERT_NE(m, nullptr) << src;
    ASSERT_EQ(m->items.size(), 1u) << src;
    EXPECT_EQ(kind(m->items[0]), c.kind) << src;
    EXPECT_EQ(printed(*r), normalized(src)) << src;
  }
  // The label `Static` does not show which qualifier was stored, so the three possibilities are
  // checked on the nodes: `safe`, `unsafe`, and none, which must stay empty and not take a
  // default.
  auto r = parse_str("extern { safe static A: u8; unsafe static B: u8; static C: u8; }", parse_item);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const auto& items = r->get<ItemForeignMod>()->items;
  const Opt<Safety>& safe = items[0].get<ForeignItemStatic>()->safety;
  const Opt<Safety>& unsafe = items[1].get<ForeignItemStatic>()->safety;
  // Both must be present before their `kind` is read through `->` below.
  ASSERT_TRUE(safe && unsafe);
  EXPECT_EQ(safe->kind, SafetyKind::Safe);
  EXPECT_EQ(unsafe->kind, SafetyKind::Unsafe);
  EXPECT_FALSE(items[2].get<ForeignItemStatic>()->safety);
}

// The self parameter in all its forms; parameters that only look alike are
// patterns.
TEST(SyntaxItem, Receivers) {
  // The expected shape of the first parameter. The last four flags are looked at only when
  // `receiver` is true. `reference` stands for the `&` shorthand, so `self: Box<Self>` sets
  // `typed` and leaves `reference` false. `mut` covers both `mut self` and `&mut self`.
  struct Case {
    std::string param;
    bool receiver;
    bool reference;
    bool lifetime;
    bool mut;
    bool typed;
  };
  std::vector<Case> cases = {
      {"self", true, false, false, false, false},
      {"mut self", true, false, false, true, false},
      {"&self", true, true, false, false, false},
      {"&mut self", true, true, false, true, false},
      {"&'a self", true, true, true, false, false},
      {"&'a mut self", true, true, true, true, false},
      {"self: Box<Self>", true, false, false, false, true},
      {"mut self: Pin<&mut Self>", true, false, false, true, true},
      {"#[a] self", true, false, false, false, false},
      {"self_: u8", false, false, false, false, false},
      {"&self_: &u8", false, false, false, false, false},
      {"mut x: u8", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    std::string src = "fn f(" + c.param + ")";
    auto r = parse_str(src, parse_signature);
    ASSERT_TRUE(r.ok()) << src << ": " << r.error().message();
    EXPECT_EQ(printed(*r), normalized(src)) << src;
    const Receiver* recv = r->receiver();
    ASSERT_EQ(recv != nullptr, c.receiver) << src;
    // `self_` is an ordinary identifier that merely begins like the keyword, so these rows must
    // give a typed pattern. The `continue` is needed because `recv` is null here and the checks
    // below dereference it.
    if (!recv) {
      EXPECT_NE(r->inputs[0].get<PatType>(), nullptr) << src;
      continue;
    }
    EXPECT_EQ(recv->reference.has_value(), c.reference) << src;
    // The left operand has to come first: without a `&` there is no reference to ask for a
    // lifetime. For `&self` the left side holds and the right does not, so the result is false, as
    // it is for plain `self`.
    EXPECT_EQ(recv->reference && recv->reference->lifetime, c.lifetime) << src;
    EXPECT_EQ(recv->mut_token.has_value(), c.mut) << src;
    EXPECT_EQ(recv->typed.has_value(), c.typed) << src;
  }
}

// Uses one signature carrying nearly all optional parts at once, then smaller ones for the
// variants that cannot occur together with it, such as a named variadic or `safe` in place of
// `unsafe`.
TEST(SyntaxItem, SignatureParts) {
  auto r = parse_str("const async unsafe extern \"C\" fn f<'a, T>(#[a] x: &'a T, (a, b): (u8, u8), ...) -> T where T: Copy",
                     parse_signature);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(r->const_token && r->async_token && r->safety && r->abi);
  EXPECT_EQ(r->safety->kind, SafetyKind::Unsafe);
  // Two and not three: the closing `...` is stored in `variadic` and is not counted among the
  // inputs. Code that walks `inputs` therefore does not meet it.
  EXPECT_EQ(r->inputs.size(), 2u);
  EXPECT_EQ(r->inputs[0].get<PatType>()->attrs.size(), 1u);
  ASSERT_TRUE(r->variadic);
  EXPECT_FALSE(r->variadic->pat);
  // The clause is written after the return type but stored with the generics, which is why its
  // printed position is checked separately.
  ASSERT_TRUE(r->generics.where_clause.has_value());
  // The where clause prints after the return type.
  EXPECT_EQ(printed(*r),
            normalized("const async unsafe extern \"C\" fn f<'a, T>(#[a] x: &'a T, (a, b): (u8, u8), ...) -> T "
                       "where T: Copy"));

  auto named = parse_str("fn f(x: u8, args: ...,)", parse_signature);
  ASSERT_TRUE(named.ok()) << named.error().message();
  ASSERT_TRUE(named->variadic);
  // The trailing comma after `args: ...` belongs to the variadic and not to the list of inputs. If
  // it were not stored there, the round trip below would lose it.
  EXPECT_TRUE(named->variadic->pat && named->variadic->comma_token);
  EXPECT_EQ(printed(*named), normalized("fn f(x: u8, args: ...,)"));

  // Parameters after the variadic, which only an item's tokens can keep.
  auto late = parse_str("fn f(..., a: u8)", parse_signature);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), "unexpected token");

  auto safe = parse_str("safe fn f()", parse_signature);
  ASSERT_TRUE(safe.ok()) << safe.error().message();
  ASSERT_TRUE(safe->safety.has_value());
  EXPECT_EQ(safe->safety->kind, SafetyKind::Safe);
}

// What follows `pub`: a restriction only when the parentheses hold exactly
// `crate`, `self`, `super` or `in path`.
TEST(SyntaxItem, Visibility) {
  // `vis` and `rest` together must account for all of `src`. An empty `vis` means that no
  // visibility was written and that nothing was consumed.
  struct Case {
    std::string src;
    std::string vis;   // the visibility as printed
    std::string rest;  // what is left after it
  };
  std::vector<Case> cases = {
      {"x", "", "x"},
      {"pub x", "pub", "x"},
      {"pub(crate) x", "pub(crate)", "x"},
      {"pub(self) x", "pub(self)", "x"},
      {"pub(super) x", "pub(super)", "x"},
      {"pub(in crate::a::b) x", "pub(in crate::a::b)", "x"},
      {"pub(in super) x", "pub(in super)", "x"},
      {"pub (A, B)", "pub", "(A, B)"},
      {"pub (crate::A, B)", "pub", "(crate::A, B)"},
      {"pub (crate, B)", "pub", "(crate, B)"},
      {"pub ()", "pub", "()"},
  };
  for (const Case& c : cases) {
    // Returns the visibility together with whatever follows it. The order matters: the visibility
    // has to be parsed before `parse_rest` takes all remaining tokens. For `pub (crate, B)` the
    // result is `pub` and `(crate, B)`, which shows that seeing `crate` after the parenthesis is
    // not enough to commit to a restriction.
    auto r = parse_str(c.src, [](ParseStream& in) -> Result<std::pair<Visibility, TokenStream>> {
      CV_TRY(Visibility vis, parse_visibility(in));
      return std::make_pair(std::move(vis), in.parse_rest());
    });
    ASSERT_TRUE(r.ok()) << c.src << ": " << r.error().message();
    EXPECT_EQ(printed(r->first), normalized(c.vis)) << c.src;
    EXPECT_EQ(spaced(r->second), normalized(c.rest)) << c.src;
  }
  // In a tuple struct, `pub (A, B)` is a public field of tuple type.
  auto s = parse_str("struct S(pub (A, B), pub(crate) u8);", parse_item);
  ASSERT_TRUE(s.ok()) << s.error().message();
  const auto& fields = s->get<ItemStruct>()->fields.get<FieldsUnnamed>()->unnamed;
  // Field 0 must be plainly public with a tuple type. Reading `(A, B)` as a restriction would
  // leave that field without a type. Field 1 shows that a real restriction is still recognised in
  // the same list.
  EXPECT_TRUE(fields[0].vis.is<VisPublic>());
  EXPECT_TRUE(fields[0].ty->is<TypeTuple>());
  EXPECT_TRUE(fields[1].vis.is<VisRestricted>());
}

// Inner attributes live in the owner's attribute list and print at the head
// of the body, outer ones in front, whatever their order in the list.
TEST(SyntaxItem, InnerAttributesPrintInsideTheBody) {
  std::vector<std::string> cases = {
      "#[a] fn f() { #![b] x }",
      "#[a] mod m { #![b] fn f() {} }",
      "#[a] trait T { #![b] fn f(); }",
      "#[a] impl S { #![b] fn f() {} }",
      "#[a] extern \"C\" { #![b] fn f(); }",
  };
  for (const std::string& src : cases) {
    auto r = parse_str(src, parse_item);
    ASSERT_TRUE(r.ok()) << src << ": " << r.error().message();
    Attrs* attrs = nullptr;
    // Finds the attribute list whatever item kind the source produced. The `if constexpr` removes
    // the assignment for `ItemVerbatim`, so that kind need not have an `attrs` member; it would
    // leave the pointer null and fail the assertion below.
    corvane::visit(
        [&](auto& node) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(node)>, ItemVerbatim>) attrs = &node.attrs;
        },
        r->v);
    ASSERT_NE(attrs, nullptr) << src;
    ASSERT_EQ(attrs->size(), 2u) << src;
    EXPECT_EQ((*attrs)[0].style(), AttrStyle::Outer) << src;
    EXPECT_EQ((*attrs)[1].style(), AttrStyle::Inner) << src;
    // `attrs` points into the parsed item, so this changes the tree itself. The list now holds
    // `#![b]` before `#[a]`, yet the text must still have `#[a]` in front and `#![b]` inside the
    // body. A printer that simply followed list order would fail here.
    std::swap((*attrs)[0], (*attrs)[1]);
    EXPECT_EQ(printed(*r), normalized(src)) << src;
  }
  // `src` is a copy because the loop body wraps it in an impl. The two rows differ in whether
  // anything follows the inner attribute, so an otherwise empty body is covered too.
  for (std::string src : {"#[a] fn f() { #![b] }", "#[a] fn f() { #![b] x }"}) {
    src = "impl S { " + src + " }";
    auto r = parse_str(src, parse_item_impl);
    ASSERT_TRUE(r.ok()) << src << ": " << r.error().message();
    EXPECT_EQ(r->items[0].get<ImplItemFn>()->attrs.size(), 2u);
    EXPECT_EQ(printed(*r), normalized(src));
  }
  // A file has no outer position, so both inner attributes must go to the file and neither to the
  // function after them.
  auto file = parse_str("#![a] #![b] fn f() {}", parse_file);
  ASSERT_TRUE(file.ok()) << file.error().message();
  EXPECT_EQ(file->attrs.size(), 2u);
  EXPECT_EQ(file->items.size(), 1u);
}

// Built nodes print the tokens their form needs even where none were
// stored, and the where clause of a type alias prints in its position.
TEST(SyntaxItem, TypeAliasWherePosition) {
  // The flag is the expected `where_after_ty`: false when the clause stands before `=`, true when
  // it follows the type. Without it the two forms would hold the same parts and could not be
  // printed back differently.
  std::vector<std::pair<std::string, bool>> cases = {
      {"type A<T> where T: X = B<T>;", false},
      {"type A<T> = B<T> where T: X;", true},
  };
  for (const auto& c : cases) {
    auto r = parse_str(c.first, parse_item);
    ASSERT_TRUE(r.ok()) << c.first << ": " << r.error().message();
    EXPECT_EQ(r->get<ItemType>()->where_after_ty, c.second);
    EXPECT_EQ(printed(*r), normalized(c.first));
  }
  auto t = parse_str("trait T { type A<'a>: X = &'a u8 where Self: 'a; }", parse_item_trait);
  ASSERT_TRUE(t.ok()) << t.error().message();
  EXPECT_TRUE(t->items[0].get<TraitItemType>()->where_after_ty);
}

TEST(SyntaxItem, PeekItem) {
  // Pairs a source with whether it starts an item, and sets items against expressions that open
  // with the same keyword: `unsafe fn` against `unsafe {}`, `static X` against `static || {}`. `m!
  // {}` is false here although `parse_item` accepts it as an `ItemMacro`; a macro call counts only
  // when a name follows the `!`, as in `a::b! c {}`.
  std::vector<std::pair<std::string, bool>> cases = {
      {"fn f() {}", true},
      {"pub x", true},
      {"unsafe fn f() {}", true},
      {"unsafe {}", false},
      {"unsafe impl X for Y {}", true},
      {"async fn f() {}", true},
      {"async move {}", false},
      {"async {}", false},
      {"async unsafe fn f() {}", true},
      {"const X: u8 = 1;", true},
      {"const {}", false},
      {"const fn f() {}", true},
      {"const async fn f() {}", true},
      {"const async {}", false},
      {"const move || {}", false},
      {"const || {}", false},
      {"static X: u8 = 1;", true},
      {"static mut X: u8 = 1;", true},
      {"static || {}", false},
      {"static move || {}", false},
      {"union U {}", true},
      {"union", false},
      {"union.x", false},
      {"auto trait T {}", true},
      {"auto", false},
      {"trait T {}", true},
      {"impl X {}", true},
      {"default impl X {}", true},
      {"default unsafe impl X {}", true},
      {"default", false},
      {"extern crate a;", true},
      {"use a;", true},
      {"mod m;", true},
      {"type A = u8;", true},
      {"struct S;", true},
      {"enum E {}", true},
      {"macro m() {}", true},
      {"macro_rules! m {}", true},
      {"a::b! c {}", true},
      {"m! {}", false},
      {"m!();", false},
      {"crate::f()", false},
      {"x + 1", false},
      {"let x = 1;", false},
  };
  for (const auto& c : cases) {
    auto r = parse_str(c.first, [](ParseStream& in) -> Result<bool> {
      // The answer must be taken before the stream is drained, since afterwards there is nothing
      // left to peek at. Draining lets sources that are not complete items, such as `pub x`, pass
      // through the same helper.
      bool item = peek_item(in);
      in.parse_rest();
      return item;
    });
    ASSERT_TRUE(r.ok()) << c.first;
    EXPECT_EQ(*r, c.second) << c.first;
  }
}

// Bad input: message and position, as the file parser reports them.
TEST(SyntaxItem, Errors) {
  // `at` is line and column, counted from 1: in `struct fn;` the keyword `fn` starts at `1:8`.
  // Input that ends at the top level has no token to point to and gives `call_site`, while input
  // that ends inside a group points to the closing delimiter, so `trait T { fn f() }` gives
  // `1:18`. An empty `message` means that the outcome is not checked.
  struct Case {
    std::string src;
    std::string message;
    std::string at;
  };
  std::vector<Case> cases = {
      {"struct", "unexpected end of input, expected identifier", "call_site"},
      {"struct fn;", "expected identifier, found keyword `fn`", "1:8"},
      {"let x = 1;",
       "expected one of: `fn`, `extern`, `use`, `static`, `const`, `unsafe`, `mod`, `type`, `struct`, `enum`, "
       "`union`, `trait`, `auto`, `impl`, `default`, `macro`, identifier, `self`, `super`, `crate`, `::`",
       "1:1"},
      {"pub m!();",
       "expected one of: `fn`, `extern`, `use`, `static`, `const`, `unsafe`, `mod`, `type`, `struct`, `enum`, "
       "`union`, `trait`, `auto`, `impl`, `default`, `macro`",
       "1:5"},
      {"fn f(&self, self) {}", "unexpected second method receiver", "1:13"},
      {"fn f(a: u8, &self) {}", "unexpected method receiver", "1:14"},
      {"impl !X {}", "inherent impls cannot be negative", "1:6"},
      {"struct S<T> where T: X [u8];", "expected curly braces or `;`", "1:24"},
      {"struct S(u8)", "unexpected end of input, expected `where` or `;`", "call_site"},
      {"struct S { a: u8 b: u8 }", "expected `,`", "1:18"},
      {"mod m", "unexpected end of input, expected `;` or curly braces", "call_site"},
      {"mod m {", "", ""},
      {"use a::{b as 1};", "expected identifier or underscore", "1:14"},
      {"use a::;", "expected one of: identifier, `self`, `super`, `crate`, `try`, `Self`, `*`, curly braces", "1:8"},
      {"extern \"C\" static X: u8;", "expected curly braces", "1:12"},
      {"extern 1;", "expected one of: `crate`, curly braces, string literal", "1:8"},
      {"trait T for X {}", "expected one of: curly braces, `:`, `where`, `=`", "1:9"},
      {"unsafe trait T = X;", "expected curly braces", "1:16"},
      {"unsafe struct S;", "expected one of: `trait`, `auto`, `impl`, `extern`, `mod`", "1:8"},
      {"const 1: u8 = 1;", "expected identifier or `_`", "1:7"},
      {"trait T { fn f() }", "unexpected end of input, expected curly braces or `;`", "1:18"},
      {"trait T { pub m!(); }", "expected one of: `fn`, `const`, `type`", "1:15"},
      {"impl S { x }", "unexpected end of input, expected `!`", "1:12"},
      {"impl S { 1 }",
       "expected one of: `default`, `fn`, `const`, `type`, identifier, `self`, `super`, `crate`, `::`", "1:10"},
      {"impl S { default m!(); }", "expected one of: `fn`, `const`, `type`", "1:18"},
      {"extern { let x; }", "expected one of: `fn`, `static`, `type`, identifier, `self`, `super`, `crate`, `::`",
       "1:10"},
      {"impl (dyn A) for S {}", "", ""},
      {"macro_rules! m;", "expected delimiter", "1:15"},
      {"macro m;", "expected parentheses or curly braces", "1:8"},
  };
  for (const Case& c : cases) {
    // Lexing fills the map, and `pos` needs that same map to turn the error's span into a line and
    // column, so it has to live until the last check of the case.
    SourceMap map;
    TokenStream tokens = corvane::lex(c.src, Edition::E2021, &map).tokens;
    auto r = parse_all(tokens, parse_file);
    if (c.message.empty()) {
      // Lexes but parsing is someone else's concern here: it must not crash.
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.src;
    EXPECT_EQ(r.error().message(), c.message) << c.src;
    EXPECT_EQ(pos(map, r.error().span()), c.at) << c.src;
  }
  // The trait impl parser proper rejects what the item parser keeps as tokens.
  auto impl = parse_str("impl (dyn A) for S {}", parse_item_impl);
  ASSERT_FALSE(impl.ok());
  EXPECT_EQ(impl.error().message(), "expected trait path");
}

// Returns `n` copies of `s` in a row, or an empty string for zero. Reserving first avoids repeated
// reallocation at the 100000 copies used below.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Deep nesting gives an error, never a crash: past the lexer's bound on
// group nesting, or past the parser's depth bound. A thousand nested modules
// parse; shapes that nest an item, a body and a statement per level parse
// to a depth that fits the stack of a sanitized debug build. At the deepest
// nesting the lexer allows, the parse (on a large stack, as the macro runs)
// either succeeds and prints back the same tokens or stops at its depth
// bound.
TEST(SyntaxItem, DeepNesting) {
  // `close` must close exactly what one `open` leaves open. A shape with two braces per repetition
  // nests two groups each time, so 300 repetitions of the trait shape are 600 groups deep.
  struct Case {
    std::string open, close;
    std::size_t parses;  // a depth that must parse
  };
  std::vector<Case> shapes = {
      {"mod a { ", "} ", 1000},
      {"mod a { pub(in a) struct S; ", "} ", 1000},
      {"trait T { fn f() { ", "} } ", 300},
      {"impl S { fn f() { ", "} } ", 300},
      {"fn f() { ", "} ", 300},
      {"extern \"C\" { } mod a { ", "} ", 1000},
  };
  for (const Case& s : shapes) {
    // Tries a depth that has to work, one at the lexer's limit and one far beyond it. `n` counts
    // repetitions, so shapes with two open braces reach the lexer's group limit at half as many.
    for (std::size_t n : {s.parses, kMaxTokenNesting, std::size_t{100000}}) {
      std::string src = repeat(s.open, n) + repeat(s.close, n);
      LexResult lexed = corvane::lex(src);
      if (!lexed.ok()) {
        // The lexer may refuse the larger depths, but not the one declared as parseable. With no
        // usable tokens there is nothing to parse, so the case ends here.
        EXPECT_NE(n, s.parses) << s.open;
        EXPECT_EQ(lexed.error->message, "delimiters nested too deeply") << s.open << n;
        continue;
      }
      run_on_large_stack([&] {
        auto r = parse_all(lexed.tokens, parse_file);
        // Three ranges apply: at `s.parses` success is required, above `kMaxParseDepth` failure is
        // required, and in between either is accepted. The assertion returns from the lambda only,
        // so the outer loops carry on with the next depth.
        if (n == s.parses) {
          ASSERT_TRUE(r.ok()) << s.open << n << ": " << r.error().message();
        } else if (n > kMaxParseDepth) {
          EXPECT_FALSE(r.ok()) << s.open << n;
        }
        if (r.ok()) {
          EXPECT_TRUE(same_tokens(tokens_of(*r), lexed.tokens)) << s.open << n;
        } else {
          // `rfind` with position 0 can match only at the start, so this is a prefix test and any
          // detail after the phrase is left open.
          EXPECT_EQ(r.error().message().rfind("nesting too deep", 0), 0u) << s.open << n;
        }
      });
    }
  }
  // Long use paths and deep use groups recurse without nesting tokens.
  for (std::size_t n : {std::size_t{1000}, std::size_t{100000}}) {
    std::string src = "use " + repeat("a::", n) + "b;";
    auto r = parse_str(src, parse_file);
    // Each `a::` adds a path step without a delimiter, so the lexer's group limit does not apply
    // and the parser itself has to stop the long path. A thousand steps must parse and a hundred
    // thousand must be refused.
    EXPECT_EQ(r.ok(), n == 1000) << n;
    if (r.ok()) {
      EXPECT_EQ(printed(*r), normalized(src));
    }
  }
  std::string groups = "use " + repeat("a::{", 1000) + "b" + repeat("}", 1000) + ";";
  auto g = parse_str(groups, parse_file);
  ASSERT_TRUE(g.ok()) << g.error().message();
  EXPECT_EQ(printed(*g), normalized(groups));
}

// The default traversal reaches every child in source order through the
// hooks of its kind.
TEST(SyntaxItem, VisitsChildrenInSourceOrder) {
  // Writes down what the traversal meets. A hook that overrides the default replaces it, so the
  // receiver and rename hooks add their marker and then call the default to go on to the children;
  // without that call `Box` and `Self` would be missing after `<self>`. The verbatim hook does not
  // descend.
  struct Recorder : VisitMut {
    std::vector<std::string> seen;
    void visit_ident(Ident& i) override { seen.push_back(i.text.str()); }
    void visit_receiver(Receiver& r) override {
      seen.push_back("<self>");
      visit_receiver_default(*this, r);
    }
    void visit_impl_item_verbatim(ImplItemVerbatim&) override { seen.push_back("<verbatim>"); }
    void visit_use_rename(UseRename& u) override {
      seen.push_back("<rename>");
      visit_use_rename_default(*this, u);
    }
  };
  struct Case {
    std::string src;
    std::string seen;
  };
  // In the impl row `g` does not appear, because a function without a body is kept as tokens and
  // yields just `<verbatim>`. The `x` inside `macro_rules! m` is likewise absent: macro contents
  // are not visited as identifiers. Literals such as the `1` in the enum leave no entry.
  std::vector<Case> cases = {
      {"struct S<T> { a: A, b: T }", "S T a A b T"},
      {"enum E { X(u8) = 1, Y { y: Z } }", "E X u8 Y y Z"},
      {"impl<T> Tr for S { fn f(self: Box<Self>, x: u8) -> R { } fn g(&self); }",
       "T Tr S f <self> Box Self x u8 R <verbatim>"},
      {"use a::{b as c, d::*};", "a <rename> b c d"},
      {"macro_rules! m { (x) => {} }", "macro_rules m"},
      {"pub(in p) static X: u8 = y;", "p X u8 y"},
      {"trait Tr: Sup { type A: B = C; const K: u8; }", "Tr Sup A B C K u8"},
  };
  for (const Case& c : cases) {
    auto r = parse_str(c.src, parse_file);
    ASSERT_TRUE(r.ok()) << c.src << ": " << r.error().message();
    // A new recorder per row, since `seen` is only ever appended to.
    Recorder rec;
    rec.visit_file(*r);
    std::string joined;
    for (const std::string& s : rec.seen) joined += (joined.empty() ? "" : " ") + s;
    EXPECT_EQ(joined, c.seen) << c.src;
  }
}

}  // namespace
}  // namespace corvane::syntax
