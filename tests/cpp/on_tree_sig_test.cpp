// The signature rewrite over the tree against the one over the syntax
// library's nodes: each item is parsed by both, the first async function's
// signature rewritten by both, and the tree's signature as the writer
// writes it compared token by token, spans included, with the old
// signature as the printer prints it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/syntax/print.h"
#include "platform/tree/grammar.h"
#include "src/expand.h"
#include "src/on_tree/bound.h"
#include "src/on_tree/expand.h"
#include "src/parse.h"
#include "src/receiver.h"
#include "tests/cpp/invisible_groups.h"
#include "tests/cpp/tree_test_util.h"

namespace corvane::on_tree {

namespace {

using testing::grouping_difference;

using corvane::testing::lex;
using corvane::testing::token_difference;

// One async function as the old rewrite saw it: what it was told, and the
// signature it printed.
struct OldFn {
  // Found by the old scan of the signature and body, and handed to the tree's rewrite as it is, so
  // a difference in how `Self` is detected would not show in these tests.
  bool has_self = false;
  // True only for a trait function with a default body. Functions of an impl get false although
  // they have a body.
  bool has_default = false;
  TokenStream sig;
};


// Every async function of the old item rewritten, as the old driver does.
std::vector<OldFn> rewrite_old(corvane::Item& item, bool is_local) {
  // Functions are added in item order. async_signatures keeps the same order and filter, because
  // sig_difference pairs the two lists by index.
  std::vector<OldFn> out;
  auto rewrite = [&](const corvane::Context& context, syntax::Signature& sig, bool has_self, bool has_default) {
    OldFn f{has_self, has_default, {}};
    // The rewrite changes the signature in place, so the printing has to come after it. The flags
    // were worked out by the caller beforehand, on the signature as it was parsed.
    corvane::transform_sig(context, sig, has_self, has_default, is_local);
    syntax::to_tokens(sig, f.sig);
    out.push_back(std::move(f));
  };
  if (syntax::ItemTrait* trait = item.trait_def()) {
    // The context holds pointers into the trait being walked, so the item must outlive it.
    corvane::Context context{corvane::Context::Trait{&trait->generics, &trait->supertraits}};
    for (syntax::TraitItem& i : trait->items) {
      syntax::TraitItemFn* f = i.get<syntax::TraitItemFn>();
      if (!f || !f->sig.async_token) continue;
      // The signature is looked at first and the body only if that finds nothing. A function
      // without a default body, such as `async fn f(x: u8);`, is judged by its signature alone.
      bool has_self =
          corvane::has_self_in_sig(f->sig) || (f->default_body && corvane::has_self_in_block(*f->default_body));
      rewrite(context, f->sig, has_self, f->default_body.has_value());
    }
  } else if (syntax::ItemImpl* impl = item.impl_def()) {
    // Lives outside the loop because the context keeps its address: one list serves all functions
    // of the impl.
    std::vector<std::string> impl_traits;
    corvane::Context context{corvane::Context::Impl{&impl->generics, &impl_traits}};
    for (syntax::ImplItem& i : impl->items) {
      syntax::ImplItemFn* f = i.get<syntax::ImplItemFn>();
      if (!f || !f->sig.async_token) continue;
      rewrite(context, f->sig, corvane::has_self_in_sig(f->sig) || corvane::has_self_in_block(f->block), false);
    }
  }
  // Stays empty for an item that is neither a trait nor an impl, or that has no async functions.
  // sig_difference then reports the counts instead of comparing.
  return out;
}

// The signatures of the item's own async functions (not those nested in
// bodies), in order.
std::vector<NodeRef> async_signatures(NodeRef item) {
  std::vector<NodeRef> out;
  for (NodeRef member : item.children()) {
    if (!member.is(NodeKind::TraitItemFn) && !member.is(NodeKind::ImplItemFn)) continue;
    // The child may be missing, so the reference is tested before its `async` token is asked for.
    NodeRef sig = member.child(NodeKind::Signature);
    if (sig && sig.token(Kw::Async)) out.push_back(sig);
  }
  return out;
}

// "" when both rewrites give the same signatures, else where the first
// difference is and both signatures as text.
std::string sig_difference(const std::string& src, bool is_local = false) {
  // Declared first so that it is destroyed last, after the tokens, both parse results and the
  // writer.
  ScopedArena arena;
  SourceMap map;
  TokenStream ts = lex(src, &map);
  // Must come before the token buffer is built. Both parsers then read the same groups, made from
  // the `$(...)` written in the test items, as in `x: $(&u8)`.
  corvane::testing::make_invisible_groups(ts);
  syntax::TokenBuffer tokens(ts);

  // Both parsers read the one token buffer, which is what lets spans be compared as well as text.
  // The old rewrite changes its own parsed item and not the tokens, so it can run before the tree
  // is parsed.
  syntax::Result<corvane::Item> old_item = syntax::parse_all(tokens, corvane::parse_item);
  if (!old_item.ok()) return "old parse: " + old_item.error().message();
  std::vector<OldFn> old_fns = rewrite_old(*old_item, is_local);

  Tree tree(tokens);
  // The sense is the reverse of the old parser's result: a value here means that the parse failed.
  std::optional<syntax::Error> parse_error = tree::parse_all(tokens, tree, [](tree::Parser& p) { tree::item(p); });
  if (parse_error) return "tree parse: " + parse_error->message();
  NodeRef item = NodeRef::root(tree);
  std::vector<NodeRef> sigs = async_signatures(item);
  // An item without async functions is reported too, as "0 async functions against 0". Otherwise a
  // test item that was mistyped would pass without comparing anything. Past this check the two
  // lists can be indexed together.
  if (sigs.size() != old_fns.size() || sigs.empty()) {
    return std::to_string(sigs.size()) + " async functions against " + std::to_string(old_fns.size());
  }
  Vec<std::string_view> impl_traits;
  // For a trait the item itself is passed when it has a `:`, and a null reference when it has no
  // supertraits. Any other item here is an impl, since at least one async function was found among
  // its members.
  Context context = item.is(NodeKind::ItemTrait)
                        ? Context{Context::Trait{item.child(NodeKind::Generics), item.punct(':') ? item : NodeRef()}}
                        : Context{Context::Impl{item.child(NodeKind::Generics), &impl_traits}};
  // One writer serves all signatures of the item. Each is read back right after its own rewrite,
  // before the next one is touched.
  Writer writer(tree);
  for (std::size_t i = 0; i < sigs.size(); ++i) {
    transform_sig(context, writer, sigs[i], old_fns[i].has_self, old_fns[i].has_default, is_local);
    TokenStream new_sig = writer.written(sigs[i]);
    // Tokens are compared first and grouping only when they agree, so a report is about one kind
    // of difference. The first signature that differs ends the comparison, and later ones in the
    // item are not looked at.
    std::string diff = token_difference(new_sig, old_fns[i].sig);
    if (diff.empty()) diff = grouping_difference(new_sig, old_fns[i].sig);
    if (!diff.empty()) return diff + "\n  new: " + to_string(new_sig) + "\n  old: " + to_string(old_fns[i].sig);
  }
  return "";
}

// No expected text is written down: what the old rewrite prints is the expectation. The items need
// only parse, so names such as `Foo` or `'a` may be undeclared. A failing item does not stop the
// rest, and the trace names it.
void expect_same(const std::vector<std::string>& items, bool is_local = false) {
  for (const std::string& item : items) {
    SCOPED_TRACE(item);
    EXPECT_EQ(sig_difference(item, is_local), "");
  }
}

// Gives a trait without generics or supertraits. The function text must bring its own `;` or body.
std::string trait_fn(const std::string& fn) { return "trait T { " + fn + " }"; }

TEST(OnTreeSig, AsyncAndReturnType) {
  expect_same({
      trait_fn("async fn f();"),
      trait_fn("async fn f() -> u8;"),
      trait_fn("async unsafe extern \"C\" fn f() -> Vec<u8>;"),
      trait_fn("async fn f() -> impl Iterator<Item = &'static u8>;"),
      trait_fn("async fn f() -> $(Option<u8>);"),
      trait_fn("async fn f() -> (u8, u16) where u8: Copy;"),
      "impl X for Y { async fn f() -> () {} }",
  });
  // The same two return forms again with is_local set, the flag that the golden inputs turn on
  // with `?Send`.
  expect_same({trait_fn("async fn f() -> u8;"), trait_fn("async fn f();")}, true);
}

TEST(OnTreeSig, ElidedLifetimesInInputs) {
  expect_same({
      trait_fn("async fn f(&self);"),
      trait_fn("async fn f(&mut self, x: &u8);"),
      trait_fn("async fn f(&'_ self, x: &'_ mut u8);"),
      trait_fn("async fn f(&'a self);"),
      trait_fn("async fn f(self: &Self);"),
      trait_fn("async fn f(self: Pin<&mut Self>, x: Foo<'_, &u8, 'static>);"),
      trait_fn("async fn f(x: &&u8, y: &[&u32], z: *const &u8);"),
      trait_fn("async fn f(x: Option<<&T as Trait<'_>>::Out>);"),
      trait_fn("async fn f(x: <Self as Tr>::Assoc<'_>, y: Tr::<&u8>::Out);"),
      trait_fn("async fn f(x: impl Lend<Item<'_> = &u8>, y: impl Iterator<Item: Trait<'_>>);"),
      trait_fn("async fn f(f: fn(&u8) -> &u8, g: for<'a> fn(&'a u8, &u8), h: &dyn Fn(&T) -> &U);"),
      // left alone: lifetime bounds, binders, captures, macro tokens
      trait_fn("async fn f(x: Box<dyn Trait + '_>, y: impl Trait + use<'_>, z: m!(&u8));"),
      // grouped types are walked through
      trait_fn("async fn f(x: $(&u8), y: Vec<$(&'_ str)>);"),
      // the numbering is decimal past nine
      trait_fn("async fn f(a: &u8, b: &u8, c: &u8, d: &u8, e: &u8, f: &u8, g: &u8, h: &u8, i: &u8, j: &u8, "
               "k: &u8, l: &u8);"),
      // expressions within types are walked too
      trait_fn("async fn f(x: [u8; size_of::<&u8>()], y: Foo<{ size_of::<&'_ u8>() }>);"),
      trait_fn("async fn f(x: [u8; { let f = |x: &u8| x.g::<&u8>(); 0 }]);"),
      trait_fn("async fn f(x: [u8; { struct S; impl S { fn g(&self, y: &u8) {} } 0 }]);"),
      // a where clause is walked with the generic parameters
      trait_fn("async fn f(x: [u8; { fn g<T: Tr<'_>>(x: &u8) -> &u8 where T: Tr<&u8> { x } 0 }]);"),
      trait_fn("async fn f(x: [u8; { impl<T> Tr<&u8> for S<'_> where T: Tr<&u8> {} impl Tr for &u8 where &u8: A {} 0 }]);"),
      trait_fn("async fn f(x: [u8; { struct S<'a>(&'a u8, &'static u8) where &'static u8: A<'_>; 0 }]);"),
      // patterns are not walked
      trait_fn("async fn f(&x: &u8);"),
      trait_fn("async fn f(#[attr] &self, #[attr] x: &u8);"),
      trait_fn("async fn f(self: &'_ Self, x: Foo<'_>);"),
      // a C variadic is not an input
      trait_fn("async fn f(x: &u8, ...);"),
      trait_fn("async fn f(x: &u8, y: ...);"),
  });
}

// Deeply nested parameter types are walked in one pass each, without
// recursion of the rewrite's own.
TEST(OnTreeSig, DeeplyNestedParameterTypes) {
  // Each of the 60 rounds opens two angle brackets, `Vec<` and `Tr<`, and so closes two. The
  // second item thus names 120 elided lifetimes, 60 as `&` and 60 as `'_`, which takes the
  // numbering into three digits.
  const std::size_t depth = 60;
  std::string refs, opens, closes;
  for (std::size_t i = 0; i < depth; ++i) {
    refs += "&";
    opens += "Vec<&impl Tr<'_, ";
    closes += ">>";
  }
  expect_same({
      trait_fn("async fn f(x: " + refs + "u8);"),
      trait_fn("async fn f(x: " + opens + "u8" + closes + ");"),
  });
}

// Besides plain bounds these cover empty ones (`U: =`, `V:`), a trailing `+`, defaults,
// attributes, raw identifiers, and a where clause that is already there, with or without a
// trailing comma or with nothing in it.
TEST(OnTreeSig, OwnBoundsMoveIntoTheWhereClause) {
  expect_same({
      trait_fn("async fn f<T: Clone + Send, 'a: 'b + 'c, U, 'd, const N: usize>(x: T);"),
      trait_fn("async fn f<T: Clone = u8, U: = u8, V:>();"),
      trait_fn("async fn f<T: A +, 'a: 'b +>();"),
      trait_fn("async fn f<#[attr] T: ?Sized + for<'x> Tr<'x>, #[attr] 'a>(x: &'a T);"),
      trait_fn("async fn f<T: Copy>() where T: Send;"),
      trait_fn("async fn f<T: Copy>() where T: Send,;"),
      trait_fn("async fn f<T>() where;"),
      trait_fn("async fn f<$(T): $(Copy)>();"),
      trait_fn("async fn r#f<r#T: r#Tr, 'r#a>(r#x: r#T);"),
      trait_fn("async fn f<T: ~const Clone + ?Sized, U: (Tr) + Tr2<'static>>();"),
  });
}

// The list may be missing, empty, or end with or without a comma. A lifetime added to `<T>` needs
// a separator before it, while one added to `<T,>` must not get a second.
TEST(OnTreeSig, GenericsDelimitedAndLifetimesAppended) {
  expect_same({
      trait_fn("async fn f();"),
      trait_fn("async fn f(&self, x: &u8);"),
      trait_fn("async fn f<T>(&self);"),
      trait_fn("async fn f<T,>(&self);"),
      trait_fn("async fn f<'a,>(&self);"),
      trait_fn("async fn f<'a>(&self);"),
      trait_fn("async fn f<>(&self);"),
      "impl<> X for Y { async fn f<>(&self) where {} }",
      trait_fn("async fn f<'a, T, const N: u8>(x: &'a T, y: &T);"),
      // lifetimes are written first, the rest after them
      trait_fn("async fn f<T, 'a>(x: &T);"),
      trait_fn("async fn f<T, 'a,>(x: &T);"),
      trait_fn("async fn f<const N: u8, T, 'a, U, 'b>();"),
  });
}

// The edges are a lifetime declared but not named (`'c`), one named but not declared (`'d`),
// `'static`, one declared by the function itself, and one named by two parameters, as `'a` is in
// the last item.
TEST(OnTreeSig, EnclosingLifetimesNamedInInputsAreBounded) {
  expect_same({
      "impl<'a, 'b, 'c> X<'a> for Y<'b> { async fn f(&self, x: &'b u8, y: Foo<'a, 'b>) {} }",
      "impl<'a, T> X for Y<'a, T> { async fn f(x: &'static u8, y: &'d u8) {} }",
      "trait T<'a, 'b> { async fn f(&'b self, x: &'a u8); }",
      "trait T<'a> { async fn f<'b>(x: &'b u8); }",
      "trait T<'a: 'b, 'b, T: 'a> { async fn f(x: &'a u8, y: &'b u8, z: &'a u8); }",
  });
}

TEST(OnTreeSig, SelfPredicateWithInferredBounds) {
  // The last entry is no receiver at all, so there `Self` can come only from the body.
  const std::vector<std::string> receivers = {
      "&self",          "&mut self",        "self",           "mut self",
      "self: Box<Self>", "self: &Self",     "self: &mut Self", "self: Arc<Self>",
      "self: std::sync::Arc<Self>", "self: $(&Self)", "self: Pin<&mut Self>", "x: u8",
  };
  // Mixes full paths, raw identifiers, parentheses and generic arguments with near misses such as
  // `?Send` and `std::Sync`. Each spelling meets 12 receivers, with and without a body, which
  // makes 24 items, and these run once for each value of is_local.
  for (const char* supertraits : {"", ": Send", ": Sync", ": ::core::marker::Sync + std::marker::Send",
                                  ": Send<> + core::marker::Sync<u8>", ": r#Sync + ?Send",
                                  ": (Send) + for<'a> Sync + 'static", ": marker::Send + std::Sync + ~const Sync"}) {
    std::vector<std::string> items;
    for (const std::string& receiver : receivers) {
      std::string head = std::string("trait T") + supertraits + " { async fn f(" + receiver + ")";
      // The body names `Self`, so has_self is true here whatever the receiver is. In the variant
      // without a body it depends on the signature.
      items.push_back(head + " { Self::g() } }");
      items.push_back(head + "; }");
    }
    expect_same(items);
    expect_same(items, true);
  }
  // An impl has no supertraits to look at, and its functions count as having no default even
  // though they have bodies.
  expect_same({
      "impl X for Y { async fn f(&self) {} }",
      "impl X for Y { async fn f() { Self::g() } }",
      "impl X for Y { async fn f(x: u8) {} }",
  });
}

// Has `mut` and `ref` both on a plain name and deep inside a destructuring pattern, and patterns
// wrapped in one or two invisible groups.
TEST(OnTreeSig, ParametersSimplified) {
  expect_same({
      trait_fn("async fn f(mut self, mut x: u8, ref y: u8, ref mut z: u8);"),
      trait_fn("async fn f(mut self: Box<Self>);"),
      trait_fn("async fn f(&mut self, mut x: &u8, (a, b): &(u8, u8));"),
      trait_fn("async fn f((a, b): (u8, u8), _: u8, Foo { mut a, b: (mut c, d) }: Foo);"),
      trait_fn("async fn f(x @ _: u8, ref mut y @ Some(_): Option<u8>);"),
      trait_fn("async fn f(#[attr] mut self: Self, #[attr] mut x: u8);"),
      trait_fn("async fn f($(mut x): u8, $($(ref y)): u8, $((a, mut b)): (u8, u8));"),
      trait_fn("async fn f(mut x: $(&u8), $(mut y): $(u8));"),
  });
}

// After `&`, `*const` or a function type's `->`, Rust takes no bare `+`. An `impl A` there that
// gains a bound has to be grouped, whereas inside `Vec<...>` or as a whole parameter type it does
// not.
TEST(OnTreeSig, ImplTraitParametersBounded) {
  expect_same({
      trait_fn("async fn f(x: impl A, y: impl A + Send + 'static);"),
      trait_fn("async fn f(x: &impl A, y: &mut impl A, z: &'a impl C);"),
      trait_fn("async fn f(x: *const impl A, y: *mut impl B, z: fn() -> impl C, w: fn(u8) -> &impl D);"),
      trait_fn("async fn f(x: &&impl A, y: &(impl A), z: &$(impl A));"),
      // a group where no `+` is taken, holding one now, must stay grouped
      trait_fn("async fn f(x: &$($(impl A)), y: *const $(impl A), z: fn() -> $(impl A), w: &$(impl A + B));"),
      trait_fn("async fn f(x: Vec<$(impl A)>, y: $(impl A), z: &$(dyn A + B), w: &$(Vec<impl A>));"),
      trait_fn("async fn f(x: Vec<impl A>, y: (impl A, [impl B; 2], &[impl C]));"),
      trait_fn("async fn f(x: impl Iterator<Item = impl Display>, y: &impl Iterator<Item = &impl Display>);"),
      trait_fn("async fn f(x: impl Fn() -> impl A, y: impl Iterator<Item = &u8>);"),
      trait_fn("async fn f(x: m!(impl A), y: Foo<3, N = 4>, z: [u8; 4]);"),
      // impl-trait types inside expressions are left alone
      trait_fn("async fn f(x: [impl A; N], y: Foo<{ f::<impl Sized>() }>, z: [u8; { let x: &impl A; 0 }]);"),
      trait_fn("async fn f(self: &impl A);"),
      trait_fn("async fn f(x: impl for<'a> Fn(&'a u8) -> &'a u8, y: &dyn for<'a> Tr<'a>, z: Box<impl Tr<'_>>);"),
  });
}

// The clause may be absent, empty, or end with or without a comma, and it may follow a return type
// or come straight after the parameters.
TEST(OnTreeSig, WhereClauseMadeOrExtended) {
  expect_same({
      trait_fn("async fn f<T>();"),
      trait_fn("async fn f<T>() -> T;"),
      trait_fn("async fn f<T>() -> T where T: A;"),
      trait_fn("async fn f<T>() -> T where T: A, U: B,;"),
      trait_fn("async fn f() where Self: Sized;"),
      trait_fn("async fn f() where;"),
      "impl X for Y { async fn f() where {} }",
      "impl X for Y { async fn f<'a>(x: &'a u8) -> &'a u8 where 'a: 'static {} }",
  });
}

// Every golden input's signatures. The judge of the whole expansion covers
// them too; here a difference is reported at the signature it is in.
TEST(OnTreeSig, GoldenInputs) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(fs::path(CORVANE_SOURCE_DIR) / "tests" / "golden")) {
    std::string name = entry.path().filename().string();
    // The rfind from position 0 is a prefix test, so files whose names begin with `fail_` are left
    // out.
    if (entry.path().extension() == ".rs" && name.rfind("fail_", 0) != 0) inputs.push_back(entry.path());
  }
  // Without this an empty or wrong directory would let the test pass with nothing compared.
  ASSERT_FALSE(inputs.empty());
  for (const fs::path& path : inputs) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Takes the rest of the first line after the 8 characters of `// args:`. For `// args: ?Send`
    // the newline is at 14, so 6 characters are taken, " ?Send", and dropping the spaces leaves
    // "?Send".
    std::string args = text.rfind("// args:", 0) == 0 ? text.substr(8, text.find('\n') - 8) : "";
    args.erase(std::remove(args.begin(), args.end(), ' '), args.end());
    bool is_local = args == "?Send";
    std::string difference = sig_difference(text, is_local);
    // Relies on the wording of the count message in sig_difference, so the two must be changed
    // together.
    if (difference.find(" async functions against 0") != std::string::npos) continue;  // nothing to rewrite
    EXPECT_EQ(difference, "");
  }
}

}  // namespace
}  // namespace corvane::on_tree
