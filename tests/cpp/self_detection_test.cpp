/*
 * Checks three read-only searches over Rust source: whether a signature or block mentions a
 * receiver or `Self`, whether raw tokens contain `Self` or `fn`, and which `mut` belongs to the
 * last mutable binding of a pattern. Table rows hold source text that `Source` parses or lexes
 * before the search runs, with the expected answer beside it. Signature and block searches also
 * look into macro invocations, where they go by tokens: a macro holding `fn` counts as having no
 * `Self`. Trees are printed before and after a search to show that it leaves them unchanged.
 */
#include <gtest/gtest.h>

#include "platform/stack/large_stack.h"
#include "src/receiver.h"
#include "tests/cpp/analysis_util.h"

namespace corvane {
namespace {

using testing::printed;
using testing::Source;

struct SelfCase {
  const char* text;
  bool has_self;
};

// A receiver counts even when `Self` is not written, as in `fn f(&self)`. Lowercase `self` as the
// start of a module path, as in `x: self::T`, does not, and neither does an identifier that merely
// contains the word, such as `Selfish`.
TEST(HasSelf, InSignatures) {
  const SelfCase cases[] = {
      {"fn f(&self)", true},
      {"fn f(&'a mut self)", true},
      {"fn f(self)", true},
      {"fn f(self: Box<Self>)", true},
      {"fn f(#[attr] self: Pin<&mut Self>)", true},
      {"fn f(x: u8) -> u8", false},
      {"fn f(x: u8) where Self: Sized", true},
      {"fn f() -> Self", true},
      {"fn f() -> Option<Self::Item>", true},
      {"fn f(x: Vec<Self>)", true},
      {"fn f(x: &[(u8, Self)])", true},
      {"fn f(x: <Self as Tr>::X)", true},
      {"fn f(x: <Vec<Self>>::Item)", true},
      {"fn f<T: Into<Self>>(t: T)", true},
      {"fn f<T = Self>()", true},
      {"fn f<T>() where T: Fn(&Self) -> u8", true},
      {"fn f(x: impl Iterator<Item = Self>)", true},
      {"fn f(x: [u8; Self::N])", true},
      {"fn f(x: m!(Self))", true},
      {"fn f(x: m!([{ Self }]))", true},
      {"fn f(x: m!(fn() -> Self))", false},
      {"fn f(x: self::T)", false},
      {"fn f(x: T::Self2, y: Selfish, z: SELF)", false},
      {"fn f(x: <T as Tr>::Out)", false},
  };
  for (const SelfCase& c : cases) {
    SCOPED_TRACE(c.text);
    syntax::Signature sig = Source(c.text).parse(syntax::parse_signature);
    EXPECT_EQ(has_self_in_sig(sig), c.has_self);
  }
}

// Bodies differ from signatures in that lowercase `self` gives false. In `{ Self::f(); m!(fn g()
// {}) }` the answer is true: the `fn` rules out the tokens of its own macro, not a `Self` found
// elsewhere.
TEST(HasSelf, InBodies) {
  const SelfCase cases[] = {
      // lowercase `self` is not `Self`
      {"{ self.x + 1 }", false},
      {"{ let s = SELF; }", false},
      // path expressions, callees, path patterns
      {"{ Self::make() }", true},
      {"{ Self }", true},
      {"{ Self(1) }", true},
      {"{ match x { Self::A => 1, _ => 0 } }", true},
      {"{ if let Self::B(y) | Self::C(y) = x { y } else { 0 } }", false},
      {"{ match x { 0..=Self::MAX => 1, _ => 0 } }", true},
      // types in statements and expressions
      {"{ let v: Vec<Self> = Vec::new(); }", true},
      {"{ 1 as Self }", true},
      {"{ Vec::<Self>::new() }", true},
      {"{ x.into::<Self>() }", true},
      {"{ size_of::<[Self; 2]>() }", true},
      {"{ let f = |x: Self| x; }", true},
      {"{ let f = || -> Option<Self> { None }; }", true},
      {"{ <Self as Default>::default() }", true},
      {"{ <Self>::default() }", true},
      {"{ async move { let _x: &Self = todo!(); } }", true},
      // struct literals and struct patterns use plain paths
      {"{ Self { a: 1 } }", false},
      {"{ let Self { a, .. } = x; }", false},
      {"{ let Self(a) = x; }", false},
      {"{ Self { a: Self::A } }", true},
      {"{ let Self(a, Self::B) = x; }", true},
      // nested items have their own `Self`
      {"{ fn g() -> Self { loop {} } }", false},
      {"{ impl Foo { fn g(&self) -> Self { todo!() } } }", false},
      {"{ struct S(Self); trait T: Into<Self> {} }", false},
      {"{ macro_rules! m { () => { Self } } }", false},
      {"{ m! name { Self } }", false},
      // macro tokens at any depth, unless they contain `fn`
      {"{ m!(Self::NAME) }", true},
      {"{ m!((Self)) }", true},
      {"{ m!([{ (x, [Self]) }]) }", true},
      {"{ assert!(Self::OK); }", true},
      {"{ let x: m!(Self) = 1; }", true},
      {"{ let m!(Self) = 1; }", true},
      {"{ m! { Self } }", true},
      {"{ m! { Self } let x = 1; }", true},
      {"{ m!(fn g() {} Self) }", false},
      {"{ m!(Self (fn)) }", false},
      {"{ m!(self) }", false},
      {"{ Self::f(); m!(fn g() {}) }", true},
  };
  for (const SelfCase& c : cases) {
    SCOPED_TRACE(c.text);
    syntax::Block block = Source(c.text).parse(syntax::parse_block);
    EXPECT_EQ(has_self_in_block(block), c.has_self);
  }
}

TEST(HasSelf, LeavesTheTreeAsItWas) {
  // The text holds a type, a macro and a nested method, so a search that edited or moved out one
  // of them would show up in the printed comparison.
  Source src("{ let v: Vec<Self> = m!(Self); fn g(&self) {} }");
  syntax::Block block = src.parse(syntax::parse_block);
  const std::string before = printed(block);
  EXPECT_TRUE(has_self_in_block(block));
  EXPECT_EQ(printed(block), before);
}

// The two searches are independent, so `fn Self` satisfies both. Matching is on whole identifiers:
// the raw `r#fn` and a string literal holding Self are no match.
TEST(TokenSearch, FindsIdentifiersAtAnyDepth) {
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
    const TokenStream tokens = Source(c.tokens).tokens();
    EXPECT_EQ(has_self_in_token_stream(tokens), c.self_found);
    EXPECT_EQ(contains_fn(tokens), c.fn_found);
  }
}

// On a large stack, as the macro runs: destroying the nest recurses.
TEST(TokenSearch, SurvivesTheDeepestNesting) {
  run_on_large_stack([] {
    TokenStream tokens;
    push_ident(tokens, "Self", Span::call_site());
    // Each round wraps the previous stream in one more pair of parentheses, leaving `Self` at the
    // bottom of kMaxTokenNesting groups. Both searches have to go all the way down, since no level
    // above holds anything but a group.
    for (std::size_t i = 0; i < kMaxTokenNesting; ++i) {
      TokenStream outer;
      push_group(outer, Delimiter::Parenthesis, std::move(tokens), Span::call_site());
      tokens = std::move(outer);
    }
    EXPECT_TRUE(has_self_in_token_stream(tokens));
    EXPECT_FALSE(contains_fn(tokens));
  });
}

TEST(MutPat, ReturnsTheMutOfTheLastMutableBinding) {
  struct MutCase {
    const char* pat;
    // Counts from zero over the `mut` tokens of the text, including those that bind nothing: in
    // `&mut (mut a, b)` index 0 belongs to the reference, so the binding has index 1.
    int mut_index;  // which `mut` of the text is found, -1 for none
  };
  const MutCase cases[] = {
      {"(mut a, b)", 0},
      {"(mut a, mut b)", 1},
      {"(a, b)", -1},
      {"_", -1},
      {"&mut a", -1},
      {"&mut (mut a, b)", 1},
      {"ref mut a", 0},
      {"mut a @ (mut b, _)", 0},
      {"a @ (mut b, c)", 0},
      {"S { x: mut a, ref mut b, c }", 1},
      {"[mut a, .., mut b, c]", 1},
      {"((mut a))", 0},
      {"Ok(mut a) | Err(mut a)", 1},
      {"m!(mut a)", -1},
  };
  for (const MutCase& c : cases) {
    SCOPED_TRACE(c.pat);
    Source src(c.pat);
    syntax::Pat pat = src.parse(syntax::parse_pat_multi);
    const std::string before = printed(pat);
    const Opt<syntax::TokenSpan> found = mut_pat(pat);
    if (c.mut_index < 0) {
      EXPECT_FALSE(found.has_value());
    } else {
      ASSERT_TRUE(found.has_value());
      // Comparing spans rather than text tells equal `mut` tokens apart: for `(mut a, mut b)` just
      // the second one passes.
      EXPECT_EQ(*found, src.span_of("mut", static_cast<std::size_t>(c.mut_index)));
    }
    EXPECT_EQ(printed(pat), before);
  }
}

}  // namespace
}  // namespace corvane
