// The body rewrite and the `Self`/`self` analyses over the tree, each
// against the syntax library's on the same tokens: the same answers, and
// the same written block token for token, spacing and spans included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "src/expand.h"
#include "src/on_tree/expand.h"
#include "src/on_tree/receiver.h"
#include "src/receiver.h"
#include "tests/cpp/analysis_util.h"
#include "tests/cpp/invisible_groups.h"
#include "tests/cpp/tree_test_util.h"

namespace corvane {
namespace {

using testing::Source;
using testing::grouping_difference;
using testing::token_difference;
using tree::NodeKind;
using tree::NodeRef;

// One item parsed by both libraries from the same tokens.
class Both {
 public:
  // The members are initialised in declaration order, each from the one before: the text is lexed,
  // the groups are marked, the buffer is made over the marked tokens and the tree over the buffer.
  // Both parsers then run on the same tokens. A parse failure is recorded without stopping the
  // test, so callers still get an object and check what they take from it for null.
  explicit Both(std::string_view text) : src_(text), tokens_(grouped(src_.tokens())), buffer_(tokens_), tree_(buffer_) {
    syntax::Result<syntax::Item> old = syntax::parse_all(tokens_, syntax::parse_item);
    if (old.ok()) {
      item_ = *std::move(old);
    } else {
      ADD_FAILURE() << "`" << text << "` does not parse: " << old.error().message();
    }
    // Success is an empty optional here, the reverse of the `ok()` test above. The nodes go into
    // `tree_`, which `first` searches later.
    std::optional<syntax::Error> error = tree::parse_all(buffer_, tree_, [](tree::Parser& p) { return tree::item(p); });
    if (error) ADD_FAILURE() << "`" << text << "` does not parse as a tree: " << error->message();
  }

  const tree::Tree& tree() const { return tree_; }
  // Not const, because the old library's `transform_block` rewrites the signature and block inside
  // this item in place.
  syntax::Item& item() { return item_; }

  // The first node of kind `k` in the tree, in source order of its start.
  NodeRef first(NodeKind k) const {
    NodeRef found;
    // Indices run downwards and `<=` lets a later visit win a tie, so among nodes with the same
    // start the lowest index is returned. With matches at index 7 starting at 4, index 5 starting
    // at 9 and index 3 starting at 4, the search takes 7, passes over 5 and ends on 3. No match
    // leaves the null reference.
    for (std::uint32_t i = static_cast<std::uint32_t>(tree_.nodes().size()); i-- > 0;) {
      if (tree_.node(i).kind == k && (!found || tree_.node(i).first <= found.first())) found = NodeRef(tree_, i);
    }
    return found;
  }

  // The old library's first function of the impl or trait.
  syntax::ImplItemFn* impl_fn() {
    // Null when the item is not an impl, has no members or has something other than a function as
    // its first member. Tests that use this must therefore write the function first.
    syntax::ItemImpl* impl = item_.get<syntax::ItemImpl>();
    return impl && !impl->items.empty() ? impl->items[0].get<syntax::ImplItemFn>() : nullptr;
  }
  syntax::TraitItemFn* trait_fn() {
    syntax::ItemTrait* trait = item_.get<syntax::ItemTrait>();
    return trait && !trait->items.empty() ? trait->items[0].get<syntax::TraitItemFn>() : nullptr;
  }

 private:
  static TokenStream grouped(TokenStream tokens) {
    // Done before the buffer is built, so both parsers see the invisible groups. Marking them
    // later would leave the buffer with the plain `$( .. )` tokens.
    testing::make_invisible_groups(tokens);
    return tokens;
  }

  // Keep this order of declaration: each member down to `tree_` is constructed from the one above
  // it, and moving one up would make it read an unconstructed member.
  Source src_;
  TokenStream tokens_;  // `$( .. )` made invisible groups
  syntax::TokenBuffer buffer_;
  tree::Tree tree_;
  syntax::Item item_;
};


// Makes one function a whole item: `fn f() {}` becomes `impl X for Y { fn f() {} }`, with the
// function as the first member, where `impl_fn` looks for it.
std::string in_impl(std::string_view fn) { return "impl X for Y { " + std::string(fn) + " }"; }

// ---- Self, fn and mut --------------------------------------------------------------

struct SelfCase {
  const char* text;
  // The answer is written out and both libraries are held to it, so a mistake they share fails as
  // well.
  bool has_self;
};

// A receiver such as `&self` counts although `Self` is not written, while the path `self::T` does
// not. Macro tokens are searched at any depth, as in `m!([{ Self }])`, but not when they contain
// `fn`, as in `m!(fn() -> Self)`.
TEST(OnTreeHasSelf, InSignaturesAsTheSyntaxLibrary) {
  const SelfCase cases[] = {
      {"fn f(&self)", true},
      {"fn f(&'a mut self)", true},
      {"fn f(self: Box<Self>)", true},
      {"fn f(#[attr] self: Pin<&mut Self>)", true},
      {"fn f(x: u8) -> u8", false},
      {"fn f(x: u8) where Self: Sized", true},
      {"fn f() -> Option<Self::Item>", true},
      {"fn f(x: &[(u8, Self)])", true},
      {"fn f(x: <Self as Tr>::X)", true},
      {"fn f(x: <Vec<Self>>::Item)", true},
      {"fn f(x: <T as Self>::X)", true},
      {"fn f<T: Into<Self>>(t: T)", true},
      {"fn f<T = Self>()", true},
      {"fn f<T>() where T: Fn(&Self) -> u8", true},
      {"fn f(x: impl Iterator<Item = Self>)", true},
      {"fn f(x: [u8; Self::N])", true},
      {"fn f(x: m!([{ Self }]))", true},
      {"fn f(x: m!(fn() -> Self))", false},
      {"fn f(x: self::T)", false},
      {"fn f(x: T::Self2, y: Selfish, z: SELF)", false},
      {"fn f(x: <T as Tr>::Out)", false},
      {"fn f(x: dyn Self)", false},
  };
  for (const SelfCase& c : cases) {
    SCOPED_TRACE(c.text);
    // These signatures have no body, so each is closed with `;` and put in a trait, where
    // `trait_fn` finds it as the first member.
    Both both("trait T { " + std::string(c.text) + "; }");
    syntax::TraitItemFn* old = both.trait_fn();
    // Stops the whole test, not just this case, because the next line dereferences the pointer.
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(has_self_in_sig(old->sig), c.has_self);
    EXPECT_EQ(on_tree::has_self_in_sig(both.first(NodeKind::Signature)), c.has_self);
  }
}

// Here lowercase `self` does not count. Neither does the name of a struct expression or pattern:
// `Self { a: 1 }` is false, while `Self { a: Self::A }` is true for its field value. Nested items
// are not searched.
TEST(OnTreeHasSelf, InBodiesAsTheSyntaxLibrary) {
  const SelfCase cases[] = {
      {"{ self.x + 1 }", false},
      {"{ Self::make() }", true},
      {"{ Self }", true},
      {"{ Self(1) }", true},
      {"{ match x { Self::A => 1, _ => 0 } }", true},
      {"{ match x { 0..=Self::MAX => 1, _ => 0 } }", true},
      {"{ let v: Vec<Self> = Vec::new(); }", true},
      {"{ 1 as Self }", true},
      {"{ x.into::<Self>() }", true},
      {"{ let f = |x: Self| x; }", true},
      {"{ <Self as Default>::default() }", true},
      {"{ <Self>::default() }", true},
      {"{ async move { let _x: &Self = todo!(); } }", true},
      {"{ Self { a: 1 } }", false},
      {"{ let Self { a, .. } = x; }", false},
      {"{ let Self(a) = x; }", false},
      {"{ Self { a: Self::A } }", true},
      {"{ let Self(a, Self::B) = x; }", true},
      {"{ fn g() -> Self { loop {} } }", false},
      {"{ impl Foo { fn g(&self) -> Self { todo!() } } }", false},
      {"{ struct S(Self); trait T: Into<Self> {} }", false},
      {"{ macro_rules! m { () => { Self } } }", false},
      {"{ m! name { Self } }", false},
      {"{ m!([{ (x, [Self]) }]) }", true},
      {"{ let x: m!(Self) = 1; }", true},
      {"{ let m!(Self) = 1; }", true},
      {"{ m! { Self } let x = 1; }", true},
      {"{ m!(fn g() {} Self) }", false},
      {"{ Self!() }", false},
      {"{ m!(self) }", false},
      {"{ Self::f(); m!(fn g() {}) }", true},
      {"{ #[a(Self)] x }", false},
      {"{ #[doc = Self::X] x }", true},
      {"{ <T as Self>::f() }", true},
      {"{ let f = || { fn g() -> Self {} }; }", false},
      {"{ type A = Self; }", false},
  };
  for (const SelfCase& c : cases) {
    SCOPED_TRACE(c.text);
    Both both(in_impl("fn f() " + std::string(c.text)));
    syntax::ImplItemFn* old = both.impl_fn();
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(has_self_in_block(old->block), c.has_self);
    // The function's own block starts before any block nested in it, so the first by start is the
    // whole body even for a case like `{ async move { .. } }`.
    EXPECT_EQ(on_tree::has_self_in_block(both.first(NodeKind::Block)), c.has_self);
  }
}

// The table alone gives the answers here; the old library is not asked. Raw `r#fn`, the string
// literal and longer names such as `Selfish` must not match, since a whole identifier is compared.
TEST(OnTreeHasSelf, TokenQuestionsAtAnyDepth) {
  struct SearchCase {
    const char* tokens;
    bool self_found;
    bool fn_found;
  };
  const SearchCase cases[] = {
      {"", false, false},
      {"Self", true, false},
      {"self SELF \"Self\" r#Self2 Selfish", false, false},
      {"a (b [c { d Self }])", true, false},
      {"{ fn }", false, true},
      {"r#fn", false, false},
      {"fn Self", true, true},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.tokens);
    // As a macro's arguments the tokens need not form an expression, so `{ fn }` and the empty
    // stream can be tried too.
    Both both(in_impl("fn f() { m!(" + std::string(c.tokens) + ") }"));
    NodeRef tokens = both.first(NodeKind::TokenTrees);
    EXPECT_EQ(on_tree::has_self_in_tokens(tokens), c.self_found);
    EXPECT_EQ(on_tree::contains_fn(tokens), c.fn_found);
  }
}

TEST(OnTreeMutPat, TheMutOfTheLastMutableBindingAsTheSyntaxLibrary) {
  const char* cases[] = {
      "(mut a, b)",          "(mut a, mut b)", "(a, b)",       "_",
      "&mut a",              "&mut (mut a, b)", "ref mut a",   "mut a @ (mut b, _)",
      "a @ (mut b, c)",      "S { x: mut a, ref mut b, c }",   "[mut a, .., mut b, c]",
      "((mut a))",           "m!(mut a)",      "[mut a @ (mut b, mut c), d]",
  };
  for (const char* pat : cases) {
    SCOPED_TRACE(pat);
    Both both(in_impl("fn f(" + std::string(pat) + ": T) {}"));
    syntax::ImplItemFn* old = both.impl_fn();
    ASSERT_NE(old, nullptr);
    // The parameter is written with `: T`, so it is a typed parameter and not a receiver, which
    // makes the cast to `PatType` valid.
    const Opt<syntax::TokenSpan> expected = mut_pat(*old->sig.inputs[0].get<syntax::PatType>()->pat);
    // No attributes are written before the pattern, so it is the first child of its parameter.
    const tree::Entry* found = on_tree::mut_pat(both.first(NodeKind::PatType).children().front());
    // Must come before the spans are compared: if just one side found a `mut`, `*expected` could
    // read an empty optional.
    ASSERT_EQ(found != nullptr, expected.has_value());
    if (found) {
      // The span tells which `mut` was found. In `(mut a, mut b)` both tokens read the same, so
      // comparing their text could not show that the wrong one was picked.
      EXPECT_EQ(found->span(), *expected);
    }
  }
}

TEST(OnTreePositional, NameAndSpanAsTheSyntaxLibrary) {
  struct Case {
    std::size_t index;
    const char* pat;
  };
  // The index is simply passed to both functions; it is not the parameter's place, as each
  // function here has one parameter. Index 10 covers a number of two digits.
  const Case cases[] = {{0, "_"}, {1, "(a, b)"}, {2, "[x, ..]"}, {3, "S { a, .. }"}, {10, "&(a, b)"}, {4, "((x))"}, {5, "$((a, b))"}, {6, "($(a), $(b))"}, {7, "$($((a, b)))"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pat);
    Both both(in_impl("fn f(" + std::string(c.pat) + ": T) {}"));
    syntax::ImplItemFn* old = both.impl_fn();
    ASSERT_NE(old, nullptr);
    const Ident expected = positional_arg(c.index, *old->sig.inputs[0].get<syntax::PatType>()->pat);
    const Ident found = on_tree::positional_arg(c.index, both.first(NodeKind::PatType).children().front());
    // Each identifier is wrapped in a stream of one token so that `token_difference` compares its
    // span along with its text.
    EXPECT_EQ(token_difference(TokenStream{TokenTree(found)}, TokenStream{TokenTree(expected)}), "");
  }
}

// ---- The body rewrite ----------------------------------------------------------------

// The associated types that an impl defines as impl-trait types, by name.
std::vector<std::string> old_impl_traits(const syntax::ItemImpl& impl) {
  std::vector<std::string> names;
  for (const syntax::ImplItem& item : impl.items) {
    const syntax::ImplItemType* type = item.get<syntax::ImplItemType>();
    // The type itself must be an impl-trait type; one nested deeper is not listed. From `type Fut
    // = impl Future; type Other = u8;` the result is `Fut` alone.
    if (type && type->ty->is<syntax::TypeImplTrait>()) names.push_back(type->ident.text.str());
  }
  return names;
}

// The functions of the item's body that have a block, in order: the
// tree's nodes and the syntax library's nodes.
struct Fns {
  // The three lists run in parallel: index k is the same function in each. The pointers lead into
  // the item held by `Both`, so they last no longer than it does and break if its member list is
  // resized.
  std::vector<NodeRef> nodes;
  std::vector<syntax::Signature*> sigs;
  std::vector<syntax::Block*> blocks;
};

Fns functions(Both& both, NodeRef item) {
  Fns fns;
  for (NodeRef n : item.children()) {
    bool member = n.is(NodeKind::ImplItemFn) || n.is(NodeKind::TraitItemFn);
    // Drops trait functions that end in `;`, matching the `default_body` test on the old side. If
    // one side kept them, every later index would pair two different functions.
    if (member && n.child(NodeKind::Block)) fns.nodes.push_back(n);
  }
  if (syntax::ItemImpl* impl = both.item().get<syntax::ItemImpl>()) {
    for (syntax::ImplItem& i : impl->items) {
      if (syntax::ImplItemFn* f = i.get<syntax::ImplItemFn>()) {
        fns.sigs.push_back(&f->sig);
        fns.blocks.push_back(&f->block);
      }
    }
  } else if (syntax::ItemTrait* trait = both.item().get<syntax::ItemTrait>()) {
    for (syntax::TraitItem& i : trait->items) {
      syntax::TraitItemFn* f = i.get<syntax::TraitItemFn>();
      if (f && f->default_body) {
        fns.sigs.push_back(&f->sig);
        fns.blocks.push_back(&*f->default_body);
      }
    }
  }
  return fns;
}

// Every function's block rewritten by both, each only when it is async if
// `async_only`, and the bodies written out by both: where they part, or "".
// The rest of each function is the writer's and the signature rewrite's.
std::string rewrite_difference(std::string_view text, bool async_only = false) {
  Both both(text);
  NodeRef item = both.first(NodeKind::ItemImpl);
  // A null node tests false, so an input without an impl falls back to its trait, and one with
  // neither is reported as a difference.
  if (!item) item = both.first(NodeKind::ItemTrait);
  if (!item) return "no impl or trait";
  Fns fns = functions(both, item);
  // The loops below index all the lists with one k, so unequal lengths have to be caught before
  // that.
  if (fns.nodes.size() != fns.sigs.size()) return "the libraries see different functions";

  // Declared before both contexts because they refer to it: the old one holds its address, and
  // `names` holds views of its strings. It must not change once those views are taken.
  std::vector<std::string> old_names;
  Vec<std::string_view> names;
  std::unique_ptr<Context> old_context;
  syntax::ItemImpl* impl = both.item().get<syntax::ItemImpl>();
  if (impl) {
    old_names = old_impl_traits(*impl);
    old_context.reset(new Context{Context::Impl{&impl->generics, &old_names}});
  } else {
    syntax::ItemTrait* trait = both.item().get<syntax::ItemTrait>();
    old_context.reset(new Context{Context::Trait{&trait->generics, &trait->supertraits}});
  }
  for (const std::string& n : old_names) names.push_back(n);
  // The trait context gets a null second node where the old one gets the supertraits. Just the
  // bodies are compared below.
  on_tree::Context context = impl ? on_tree::Context{on_tree::Context::Impl{item.child(NodeKind::Generics), &names}}
                                  : on_tree::Context{on_tree::Context::Trait{item.child(NodeKind::Generics), NodeRef()}};

  // The tree is handed out const, so edits on this side are kept outside it and show up when the
  // writer writes a node. The old library changes its nodes directly.
  tree::Writer writer(both.tree());
  std::vector<std::size_t> rewritten;
  for (std::size_t k = 0; k < fns.nodes.size(); ++k) {
    NodeRef sig = fns.nodes[k].child(NodeKind::Signature);
    if (async_only && !fns.sigs[k]->async_token) continue;
    // Asked before `transform_block` runs, since that changes the old nodes and the answers would
    // then describe the rewritten function.
    bool old_self = has_self_in_sig(*fns.sigs[k]) || has_self_in_block(*fns.blocks[k]);
    bool new_self = on_tree::has_self_in_sig(sig) || on_tree::has_self_in_block(fns.nodes[k].child(NodeKind::Block));
    if (old_self != new_self) return "function " + std::to_string(k) + ": has_self differs";
    transform_block(*old_context, *fns.sigs[k], *fns.blocks[k]);
    on_tree::transform_block(context, writer, sig, fns.nodes[k].child(NodeKind::Block));
    rewritten.push_back(k);
  }
  // Written out after all the rewrites and not in the loop above, so an edit that lands in the
  // wrong function shows up as a difference there.
  for (std::size_t k : rewritten) {
    TokenStream written = writer.written(fns.nodes[k]);
    TokenStream expected;
    if (impl) {
      // Counts functions, not members, to match the index in `Fns`. For members `type`, `fn a`,
      // `fn b` and k = 1, `type` leaves the count at 0, `a` compares 0 and raises it to 1, and `b`
      // compares 1 and is printed.
      std::size_t seen = 0;
      for (syntax::ImplItem& i : impl->items) {
        syntax::ImplItemFn* f = i.get<syntax::ImplItemFn>();
        if (f && seen++ == k) syntax::to_tokens(*f, expected);
      }
    } else {
      std::size_t seen = 0;
      for (syntax::TraitItem& i : both.item().get<syntax::ItemTrait>()->items) {
        syntax::TraitItemFn* f = i.get<syntax::TraitItemFn>();
        // The body test stands before `seen++`, so a function without a body does not advance the
        // count, just as `functions` leaves it out.
        if (f && f->default_body && seen++ == k) syntax::to_tokens(*f, expected);
      }
    }
    std::string where = "function " + std::to_string(k) + ": ";
    // Guards the calls to `back()` below, which are undefined on an empty stream.
    if (written.empty() || expected.empty()) return where + "nothing written";
    // The body is the last tree of a function, one brace group. Everything before it is cut off
    // because the signature has not been rewritten here and is no part of the comparison.
    const TokenStream body{written.back()};
    const TokenStream expected_body{expected.back()};
    std::string difference = token_difference(body, expected_body);
    // Looked at once the tokens agree, so a plain token difference is reported first.
    if (difference.empty()) difference = grouping_difference(body, expected_body);
    if (!difference.empty()) return where + difference;
  }
  return "";
}

// No expected output is written in these tables. The old library's rewrite of the same text is the
// expectation, so a new case needs just its source.
TEST(OnTreeTransformBlock, BindingsAsTheSyntaxLibrary) {
  const char* cases[] = {
      // receivers: `mut` directly before `self`, by reference or by value
      "async fn f(self) {}",
      "async fn f(mut self) { self.x = 1; }",
      "async fn f(&self) { self.x }",
      "async fn f(&'a mut self) { self.x += 1; }",
      "async fn f(mut self: Box<Self>) { drop(self) }",
      // identifier patterns bind by value whatever `ref` says
      "async fn f(x: u8, mut y: u8, ref z: u8, ref mut w: String, r#type: u8) {}",
      // references are not moved in
      "async fn f(x: &u8, y: &mut String, (a, b): &(u8, u8)) {}",
      // other patterns: positional names, destructured again in the future
      "async fn f(_: u8, (a, mut b): (u8, u8), S { x, .. }: S, [c, d]: [u8; 2], (_): u8) {}",
      "async fn f(x @ 1..=2: u8, &y: &u8, (x,): (u8,)) {}",
      // `cfg` attributes go with the binding, others stay behind
      "async fn f(#[cfg(a)] x: u8, #[cfg(b)] #[allow(x)] _: u8, #[cfg_attr(c, d)] y: u8, #[cfg(e)] z: &u8) {}",
      "async fn f(#[cfg(a)] #[cfg(not(b))] (a, b): (u8, u8)) {}",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(rewrite_difference(in_impl(c)), "");
  }
}

TEST(OnTreeTransformBlock, FramesAsTheSyntaxLibrary) {
  const char* cases[] = {
      // without a return type: `let () = { .. };`
      "async fn f() {}",
      "async fn f() { 1 }",
      "async fn f(x: u8) { let y = x; y; }",
      // the typed frame with `__ret`
      "async fn f() -> u8 { 1 }",
      "async fn f(x: u8) -> Result<Vec<u8>, E> { Ok(vec![x]) }",
      "async fn f() -> impl Trait { S }",
      "async fn f() -> &'static str { \"x\" }",
      "async fn f() -> Self::Item { loop {} }",
      // inner attributes stay first in the body
      "async fn f() -> u8 { #![allow(unused)] #![deny(x)] let x = 1; x }",
      "async fn f() { #![allow(unused)] }",
      // the block as written: nested blocks, closures, trailing items
      "async fn f(x: u8) -> u8 { let g = |y: u8| { y + 1 }; if x > 0 { g(x) } else { 0 } }",
      "async fn f() { fn inner() {} struct S; inner() }",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(rewrite_difference(in_impl(c)), "");
  }
}

// An associated type defined as an impl-trait type cannot be named in the
// future, so its frame writes no return type, and none at all without
// parameters.
TEST(OnTreeTransformBlock, FramesOfAssociatedImplTraitTypes) {
  // These are whole items, because the associated type has to stand beside the function. It may
  // follow the function, as the names are collected from the entire impl before any block is
  // rewritten.
  const char* cases[] = {
      "impl X for Y { async fn f() -> Self::Fut { 1 } type Fut = impl Future; }",
      "impl X for Y { async fn f(&self, x: u8) -> Self::Fut { x } type Fut = impl Future; }",
      "impl X for Y { async fn f(x: u8) -> Option<Self::Fut> { None } type Fut = impl Future; }",
      // another associated type, a qualified one or a longer path use the typed frame
      "impl X for Y { async fn f() -> Self::Other { 1 } type Fut = impl Future; type Other = u8; }",
      "impl X for Y { async fn f() -> <Self as X>::Fut { 1 } type Fut = impl Future; }",
      "impl X for Y { async fn f() -> Self::Fut::Out { 1 } type Fut = impl Future; }",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(rewrite_difference(c), "");
  }
}

// Invisible groups, as a macro_rules macro substituting fragments makes
// them: around parameters' patterns and types, and inside the body.
TEST(OnTreeTransformBlock, InvisibleGroupsAsTheSyntaxLibrary) {
  // `$((a, b))` is an invisible group around a parenthesised tuple, so the outer parentheses
  // vanish and the inner ones stay.
  const char* cases[] = {
      "async fn f($(x): u8, $(mut y): u8) {}",
      "async fn f($((a, b)): (u8, u8), $(_): u8, $([a, ..]): T, ($(a), $(rest @ ..)): T) {}",
      "async fn f(x: $(&u8), y: $(u8)) -> $(u8) { 1 }",
      "async fn f(&self) { $(self).x; $(self.x).y; $(self.g()) + 1; }",
      "async fn f(&self) { m!($(self.x) . y, $(a) + 1); m!($(a) . b); }",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(rewrite_difference(in_impl(c)), "");
  }
}

// Every golden input's async functions with bodies.
TEST(OnTreeTransformBlock, GoldenInputsAsTheSyntaxLibrary) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(CORVANE_SOURCE_DIR) / "tests" / "golden";
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // `rfind` with position 0 can match at the start alone, so this skips `fail_x.rs` but would
    // keep `x_fail_.rs`.
    if (entry.path().extension() == ".rs" && entry.path().stem().string().rfind("fail_", 0) != 0) {
      inputs.push_back(entry.path());
    }
  }
  // Directory iteration has no specified order; sorting makes failures appear in the same order on
  // each run.
  std::sort(inputs.begin(), inputs.end());
  // Without this, a wrong directory path that happens to exist would pass with nothing checked.
  ASSERT_FALSE(inputs.empty());
  for (const fs::path& path : inputs) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The flag leaves out functions that are not async. They are neither rewritten nor compared.
    EXPECT_EQ(rewrite_difference(text.str(), true), "");
  }
}

// These take the trait branch throughout: a trait context, `default_body` instead of `block`, and
// no names of impl-trait types.
TEST(OnTreeTransformBlock, TraitDefaultBodies) {
  const char* cases[] = {
      "trait T { async fn f(&self) -> u8 { self.g() } }",
      "trait T { async fn f(x: u8, _: u8) where Self: Sized { let _ = x; } }",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(rewrite_difference(c), "");
  }
}

// Each case also compares the two answers on `Self` before the rewrite, so a difference in either
// step fails here.
TEST(OnTreeTransformBlock, SelfReplacedAsTheSyntaxLibrary) {
  const char* cases[] = {
      // expressions and lone paths; `self::x` names the module
      "async fn f(&self) -> u8 { self.x + self.g(self) }",
      "async fn f(self) { self; }",
      "async fn f(&self) { self::helper(self); <self::T>::x; <T as self::U>::y; }",
      "async fn f(&self) { <T as self>::f(); <self>::g(); <self as T>::h(); }",
      "async fn f(&self) { let g = |self| self; }",
      "async fn f(&self) { #[cfg(x)] let y = self.y; match self { S { a } => a, _ => 0 }; }",
      // without a receiver nothing is renamed
      "async fn f(x: u8) { self::helper(x) }",
      // nested items keep theirs
      "async fn f(&self) { fn g(&self) { self.h() } impl S { fn h(self) {} } self.h() }",
      // macro tokens at any depth, unless they contain `fn`
      "async fn f(&self) { println!(\"{}\", self.x); m!([(self)], { self }); }",
      "async fn f(&self) -> u8 { m!(self.x) + m![self] }",
      "async fn f(&self) { m!(fn g(&self) {} self); m!(self); }",
      "async fn f(&self) { let x: m!(self) = 1; let m!(self) = 2; }",
      "async fn f(&self) { self!(); s::self!(self); }",
      // macro definitions and `select!`-style items are expanded here
      "async fn f(&self) { macro_rules! m { () => { self.x } } m!() }",
      "async fn f(&self) { macro_rules! m { () => { fn g(self) {} } } }",
      "async fn f(&self) { tokio::select! name { self.x } other! name { self } }",
      "async fn f(&self) { ::macro_rules! m { self } }",
      // attributes: a lone path is a path, tokens are tokens
      "async fn f(&self) { #[self] #[doc = self] #[a(self)] let x = 1; }",
      // everywhere an expression goes
      "async fn f(&self) -> u8 { return self.x; }",
      "async fn f(&self) { let _ = async { self.x }; let g = move || self.y; #[allow(x)] self.f(); }",
      "async fn f(&self) { let Some(x) = self.x else { return }; match x { y if self.ok(y) => {} _ => {} } }",
      "async fn f(mut self: Pin<&mut Self>) { S { x: self.x, y: Self::Y }; (self, [self; 2], &mut self); }",
      "async fn f(&self) { 'outer: for x in self.iter() { while self.g(x) { break 'outer; } } }",
      "async fn f(&self) {}",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(rewrite_difference(in_impl(c)), "");
  }
}

// The trees of a renamed macro level are marked for grouping again, as the
// syntax library does when it rebuilds them.
TEST(OnTreeReplaceSelf, RenamedTokensAsTheSyntaxLibrary) {
  // These streams go straight to the renaming without a parser, so they can be empty or hold
  // fragments that are no valid Rust.
  const char* cases[] = {"self . x + self . y", "[ ( self ) ] , { self }", "self :: CONST", "Self :: new ( ) , r#type",
                         "", "$(self . x) . y , $(a) + 1", "[ $(a) . b , ( self ) ]", "$(a) . b"};
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    TokenStream expected = testing::lex(c);
    testing::make_invisible_groups(expected);
    // Copied after the groups are made and before either side renames, so both start from the same
    // marked tokens.
    TokenStream found = expected;
    // Both calls edit their stream in place and report a result. The results are compared here,
    // the edited streams below.
    EXPECT_EQ(on_tree::replace_self_in_tokens(found), ReplaceSelf().visit_token_stream(expected));
    EXPECT_EQ(token_difference(found, expected), "");
    EXPECT_EQ(grouping_difference(found, expected), "");
  }
}

// A walk that recursed once for each group would need 100000 frames here. The finished stream is
// also destroyed at that depth when the test ends.
TEST(OnTreeReplaceSelf, DeepNestingNeedsNoStack) {
  TokenStream tokens;
  push_ident(tokens, "self", Span::call_site());
  // Each round moves the stream into a new pair of parentheses, adding one level without copying
  // what is inside. The single `self` ends up innermost.
  for (std::size_t i = 0; i < 100000; ++i) {
    TokenStream outer;
    push_group(outer, Delimiter::Parenthesis, std::move(tokens), Span::call_site());
    tokens = std::move(outer);
  }
  // True can come just from the innermost token, so this also shows that the search reached the
  // bottom and did not give up at some depth.
  EXPECT_TRUE(on_tree::replace_self_in_tokens(tokens));
}

}  // namespace
}  // namespace corvane
