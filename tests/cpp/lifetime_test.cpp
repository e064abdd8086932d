/*
 * Two rewrites of syntax trees run here on short pieces of source, and the printed tree is
 * compared with expected text passed through spaced(). CollectLifetimes names elided lifetimes
 * life0, life1 and so on, and keeps the new names in one list and those already written in
 * another. AddLifetimeToImplTrait puts `'corvane` in front of the bounds of `impl` types and adds
 * parentheses where the type follows an operator. Both edit the tree in place, so the tests parse,
 * visit and then inspect the same object. Spans do not show in printed text and have tests of
 * their own.
 */
#include "src/lifetime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cpp/analysis_util.h"

namespace corvane {
namespace {

using syntax::FnArg;
using syntax::PatType;
using syntax::Receiver;
using syntax::Signature;
using syntax::Type;
using testing::spaced;
using testing::printed;
using testing::Source;

// An empty list gives an empty string, which matches the empty columns of the table below.
std::string names(const Vec<syntax::Lifetime>& lifetimes) {
  std::string out;
  for (const syntax::Lifetime& lifetime : lifetimes) {
    if (!out.empty()) out += ' ';
    out += printed(lifetime);
  }
  return out;
}

// Feeds a signature's inputs to a collector the way the signature rewrite
// does: the receiver through its hook, each typed parameter's type only.
void collect(Signature& sig, CollectLifetimes& collector) {
  // One collector sees the inputs in order, so numbering runs on from the receiver into the
  // parameters: `&self, x: &str` gives life0 and then life1. Patterns are not passed on, which is
  // why `&x: &u8` changes only after the colon.
  for (FnArg& arg : sig.inputs) {
    // The pointer leads into the signature itself, so what the collector writes shows when the
    // caller prints `sig`.
    if (Receiver* receiver = arg.get<Receiver>()) {
      collector.visit_receiver(*receiver);
    } else if (PatType* typed = arg.get<PatType>()) {
      collector.visit_type(*typed->ty);
    }
  }
}

// The first two fields hold just the text between the parentheses, and the test adds `fn f(` and
// `)` around them. The last two list lifetimes in the order they are met, with repeats kept, so
// two uses of `'a` give `'a 'a`.
struct CollectCase {
  const char* params;
  const char* renamed;
  const char* elided;
  const char* explicit_lifetimes;
};

// An outer reference is numbered before what it points to, so `&&T` becomes `&'life0 &'life1 T`.
// Position decides what happens to a lifetime: `'_` as a generic argument is renamed, but as a
// bound after `+` it stays. A named bound is not recorded either, so `dyn Trait<'_> + 'a` lists
// life0 and no `'a`. In `for<'a> fn(&'a u8, ...)` the use of `'a` is recorded and its declaration
// is not, which gives one entry.
TEST(CollectLifetimes, NamesElidedLifetimesAndRecordsNamedOnes) {
  const CollectCase cases[] = {
      // receivers
      {"&self", "&'life0 self", "'life0", ""},
      {"&mut self", "&'life0 mut self", "'life0", ""},
      {"&'a self", "&'a self", "", "'a"},
      {"&'_ mut self", "&'life0 mut self", "'life0", ""},
      {"self", "self", "", ""},
      {"mut self", "mut self", "", ""},
      {"self: Box<Self>", "self: Box<Self>", "", ""},
      {"self: &Self", "self: &'life0 Self", "'life0", ""},
      {"self: Pin<&mut Self>", "self: Pin<&'life0 mut Self>", "'life0", ""},
      {"self: &'a Self", "self: &'a Self", "", "'a"},
      // numbering runs over the whole parameter list
      {"&self, x: &str, y: &'a T, z: Path<'_>", "&'life0 self, x: &'life1 str, y: &'a T, z: Path<'life2>",
       "'life0 'life1 'life2", "'a"},
      {"x: &&T", "x: &'life0 &'life1 T", "'life0 'life1", ""},
      {"x: &'a T, y: &'a U", "x: &'a T, y: &'a U", "", "'a 'a"},
      {"x: &'static str", "x: &'static str", "", "'static"},
      {"x: &'_ T", "x: &'life0 T", "'life0", ""},
      {"x: Foo<'a, '_, &'b u8>", "x: Foo<'a, 'life0, &'b u8>", "'life0", "'a 'b"},
      // generic arguments, tuples, arrays, slices, raw pointers
      {"x: HashMap<&str, Vec<&'_ u8>>", "x: HashMap<&'life0 str, Vec<&'life1 u8>>", "'life0 'life1", ""},
      {"x: (&u8, [&u16; 4], &[&u32])", "x: (&'life0 u8, [&'life1 u16; 4], &'life2 [&'life3 u32])",
       "'life0 'life1 'life2 'life3", ""},
      {"x: *const &u8, y: *mut Vec<&u8>", "x: *const &'life0 u8, y: *mut Vec<&'life1 u8>", "'life0 'life1", ""},
      {"x: Option<<&T as Trait<'_>>::Out>", "x: Option<<&'life0 T as Trait<'life1>>::Out>", "'life0 'life1", ""},
      // bounds: associated-type bindings, constraints, `Fn` sugar
      {"x: impl Iterator<Item = &u8>", "x: impl Iterator<Item = &'life0 u8>", "'life0", ""},
      {"x: impl Iterator<Item: Trait<'_>>", "x: impl Iterator<Item: Trait<'life0>>", "'life0", ""},
      {"x: impl Lend<Item<'_> = &u8>", "x: impl Lend<Item<'life0> = &'life1 u8>", "'life0 'life1", ""},
      {"x: Box<dyn Trait<'_> + 'a>", "x: Box<dyn Trait<'life0> + 'a>", "'life0", ""},
      // bare function types and `Fn` sugar are walked like any other type
      {"f: fn(&u8) -> &u8", "f: fn(&'life0 u8) -> &'life1 u8", "'life0 'life1", ""},
      {"f: for<'a> fn(&'a u8, &u8, Ref<'_>)", "f: for<'a> fn(&'a u8, &'life0 u8, Ref<'life1>)", "'life0 'life1", "'a"},
      {"f: &dyn Fn(&T) -> &U", "f: &'life0 dyn Fn(&'life1 T) -> &'life2 U", "'life0 'life1 'life2", ""},
      {"f: impl Fn(&'a u8, Ref<'_>) -> Vec<&'b u8>", "f: impl Fn(&'a u8, Ref<'life0>) -> Vec<&'b u8>", "'life0",
       "'a 'b"},
      {"f: &fn(&u8), g: Box<dyn Fn(&str) + '_>, h: &[u8]",
       "f: &'life0 fn(&'life1 u8), g: Box<dyn Fn(&'life2 str) + '_>, h: &'life3 [u8]", "'life0 'life1 'life2 'life3", ""},
      // left alone: lifetime bounds, bare paths, macro tokens
      {"x: Box<dyn Trait + '_>", "x: Box<dyn Trait + '_>", "", ""},
      {"x: impl Trait + '_ + 'a", "x: impl Trait + '_ + 'a", "", ""},
      {"x: Ref", "x: Ref", "", ""},
      {"x: m!(&u8)", "x: m!(&u8)", "", ""},
      // expressions within types are walked too
      {"x: [u8; size_of::<&u8>()]", "x: [u8; size_of::<&'life0 u8>()]", "'life0", ""},
      {"x: Foo<{ size_of::<&'_ u8>() }>", "x: Foo<{ size_of::<&'life0 u8>() }>", "'life0", ""},
      // patterns are not the collector's business
      {"&x: &u8", "&x: &'life0 u8", "'life0", ""},
  };
  for (const CollectCase& c : cases) {
    SCOPED_TRACE(c.params);
    Signature sig = Source(std::string("fn f(") + c.params + ")").parse(syntax::parse_signature);
    // The counter lives in the collector, so each row needs a new one to start again at life0.
    CollectLifetimes collector;
    collect(sig, collector);
    // The tree and the lists are checked separately because a name could be written into the type
    // without being recorded, or recorded without being written.
    EXPECT_EQ(printed(sig), spaced(std::string("fn f(") + c.renamed + ")"));
    EXPECT_EQ(names(collector.elided), spaced(c.elided));
    EXPECT_EQ(names(collector.explicit_lifetimes), spaced(c.explicit_lifetimes));
  }
}

// A new lifetime takes the span of the `&` it follows, or of the whole `'_`
// it replaces, on both of its tokens; the list entry is the same lifetime.
TEST(CollectLifetimes, NewLifetimesCarryTheSpanOfWhatTheyName) {
  // The parameters cover three places a new lifetime can go: a reference with none, a reference
  // with `'_`, and a `'_` among generic arguments.
  Source src("fn f(&self, x: &'_ u8, y: Path<'_>)");
  Signature sig = src.parse(syntax::parse_signature);
  CollectLifetimes collector;
  collect(sig, collector);
  ASSERT_EQ(collector.elided.size(), 3u);

  const Span amp = src.span_of("&");
  // The second argument of span_of picks the occurrence, counted from 0. `'_` is two tokens, so
  // its span has to be joined from both: occurrence 0 belongs to `x` and occurrence 1 to `y`.
  const Span placeholder = src.span_of("'", 0).join(src.span_of("_", 0));
  const Span argument = src.span_of("'", 1).join(src.span_of("_", 1));
  // These references point into `sig`, which was rewritten above, so they see the lifetimes the
  // collector put there.
  const syntax::Lifetime& receiver = *sig.inputs[0].get<Receiver>()->reference->lifetime;
  const syntax::Lifetime& reference = *sig.inputs[1].get<PatType>()->ty->get<syntax::TypeReference>()->lifetime;
  const auto* path = sig.inputs[2].get<PatType>()->ty->get<syntax::TypePath>();
  ASSERT_NE(path, nullptr);
  const auto& args = corvane::get<syntax::AngleBracketedGenericArguments>(path->path.segments[0].arguments.v);
  const syntax::Lifetime& generic = *args.args[0].get<syntax::Lifetime>();

  // The entries follow source order, which is also numbering order, so index i selects the
  // matching list entry and the name `life` plus i.
  const std::pair<const syntax::Lifetime*, Span> expected[] = {
      {&receiver, amp}, {&reference, placeholder}, {&generic, argument}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& [lifetime, span] = expected[i];
    EXPECT_EQ(lifetime->apostrophe_token, span);
    EXPECT_EQ(lifetime->ident.span, span);
    EXPECT_EQ(collector.elided[i].apostrophe_token, span);
    EXPECT_EQ(collector.elided[i].ident.text, "life" + std::to_string(i));
  }
  // Without this check, the comparisons above would also pass if join() merely returned its left
  // span.
  EXPECT_NE(placeholder, src.span_of("'", 0));  // a joined span, not the apostrophe's
}

// Eleven calls give life0 to life10. The returned lifetime can be dropped because next_lifetime
// also adds it to the list, and that is what is checked.
TEST(CollectLifetimes, NumberingPastNineIsDecimal) {
  CollectLifetimes collector;
  for (int i = 0; i < 11; ++i) (void)collector.next_lifetime(Span::call_site());
  EXPECT_EQ(collector.elided[10].ident.text, "life10");
  EXPECT_EQ(collector.elided[10].ident.span, Span::call_site());
}

struct ImplTraitCase {
  const char* type;
  const char* bounded;
};

// The visitor changes `ty` in place, so the same object is printed afterwards.
std::string bound_type(const char* text) {
  Type ty = Source(text).parse(syntax::parse_type);
  AddLifetimeToImplTrait().visit_type(ty);
  return printed(ty);
}

// Behind `&`, `*` or `->` a bare `+` would be ambiguous in Rust, hence the parentheses. Generic
// arguments, tuples and arrays already delimit the type and need none, and parentheses already in
// the source are not doubled. The pass does not look for its own bound, so running it on `impl
// 'corvane + Trait` adds a second one. Unlike CollectLifetimes, it leaves expressions within types
// alone, as the `f::<impl Sized>()` row shows.
TEST(AddLifetimeToImplTrait, BoundsEveryImplTraitTypeAndParenthesizesBehindOperators) {
  const ImplTraitCase cases[] = {
      {"impl Trait", "impl 'corvane + Trait"},
      {"impl Trait + 'a", "impl 'corvane + Trait + 'a"},
      {"impl Trait + Send", "impl 'corvane + Trait + Send"},
      {"impl 'corvane + Trait", "impl 'corvane + 'corvane + Trait"},
      {"&impl Trait", "&(impl 'corvane + Trait)"},
      {"&mut impl Trait", "&mut (impl 'corvane + Trait)"},
      {"&'a impl Trait", "&'a (impl 'corvane + Trait)"},
      {"&&impl Trait", "&&(impl 'corvane + Trait)"},
      {"&(impl Trait)", "&(impl 'corvane + Trait)"},
      {"*const impl Trait", "*const (impl 'corvane + Trait)"},
      {"*mut impl Trait", "*mut (impl 'corvane + Trait)"},
      {"fn() -> impl Trait", "fn() -> (impl 'corvane + Trait)"},
      {"fn(u8) -> &impl Trait", "fn(u8) -> &(impl 'corvane + Trait)"},
      // other positions take the bound without parentheses
      {"Vec<impl Trait>", "Vec<impl 'corvane + Trait>"},
      {"(impl A, [impl B; 2], &[impl C])", "(impl 'corvane + A, [impl 'corvane + B; 2], &[impl 'corvane + C])"},
      {"impl Iterator<Item = impl Display>", "impl 'corvane + Iterator<Item = impl 'corvane + Display>"},
      // nothing to bound
      {"u8", "u8"},
      {"&'a mut [u8]", "&'a mut [u8]"},
      {"Box<dyn Trait + Send>", "Box<dyn Trait + Send>"},
      {"m!(impl Trait)", "m!(impl Trait)"},
      {"Foo<{ f::<impl Sized>() }>", "Foo<{ f::<impl Sized>() }>"},
      {"[impl Trait; N]", "[impl 'corvane + Trait; N]"},
  };
  for (const ImplTraitCase& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(bound_type(c.type), spaced(c.bounded));
  }
}

// `'corvane` and its `+` carry the span of `impl`; the parentheses carry
// the span of `&`, `*` or the `-` of `->`.
TEST(AddLifetimeToImplTrait, GeneratedTokensCarryTheSpansOfTheirOperators) {
  struct SpanCase {
    // A null paren_at means that no parentheses are expected.
    const char* type;
    const char* paren_at;  // the token whose span the parentheses take
  };
  const SpanCase cases[] = {
      {"impl Trait", nullptr}, {"&impl Trait", "&"}, {"*const impl Trait", "*"}, {"fn() -> impl Trait", "-"}};
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.type);
    Source src(c.type);
    Type ty = src.parse(syntax::parse_type);
    AddLifetimeToImplTrait().visit_type(ty);
    TokenStream out = syntax::tokens_of(ty);
    const Span impl_span = src.span_of("impl");
    // The printed form: ... [`(`] `impl` `'` `corvane` `+` `Trait` [`)`].
    const TokenStream* inner = &out;
    if (c.paren_at) {
      // The operator is printed before the type it applies to, so the parenthesized group is the
      // last token.
      const Group* paren = out.back().group();
      ASSERT_NE(paren, nullptr);
      EXPECT_EQ(paren->delimiter, Delimiter::Parenthesis);
      const Span at = src.span_of(c.paren_at);
      EXPECT_EQ(paren->span.open, at);
      EXPECT_EQ(paren->span.close, at);
      EXPECT_EQ(paren->span.whole, at);
      inner = &paren->stream;
    }
    // The apostrophe and the name are separate tokens, so `impl 'corvane + Trait` counts five.
    ASSERT_EQ(inner->size(), 5u);
    // Tokens 1 to 3 are the generated ones. `impl` at 0 and `Trait` at 4 come from the source and
    // keep their own spans.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ((*inner)[i].span(), impl_span) << "token " << i;
    // The apostrophe must be joint with the name after it for the pair to read as a lifetime.
    EXPECT_EQ((*inner)[1].punct()->spacing, Spacing::Joint);
  }
}

TEST(AddLifetimeToImplTrait, AnImplWithoutBoundsGainsTheLifetimeAlone) {
  const Span at = Span::input(7);
  // The type is built by hand with an empty list of bounds, so there is nothing for a `+` to
  // separate.
  Type ty = syntax::TypeImplTrait{at, {}};
  AddLifetimeToImplTrait().visit_type(ty);
  const auto* impl_trait = ty.get<syntax::TypeImplTrait>();
  ASSERT_NE(impl_trait, nullptr);
  ASSERT_EQ(impl_trait->bounds.size(), 1u);
  // A separator left behind the only bound would print as `impl 'corvane +`.
  EXPECT_FALSE(impl_trait->bounds.trailing());
  EXPECT_EQ(printed(ty), spaced("impl 'corvane"));
}

// Unlike the visitor above, this function adds no bound. It replaces the type with a parenthesized
// one in place and gives the parentheses the span it is passed.
TEST(ParenthesizeImplTrait, WrapsOnlyImplTraitTypes) {
  Type impl_trait = Source("impl Trait").parse(syntax::parse_type);
  parenthesize_impl_trait(impl_trait, Span::input(3));
  ASSERT_TRUE(impl_trait.is<syntax::TypeParen>());
  EXPECT_EQ(impl_trait.get<syntax::TypeParen>()->paren_token.whole, Span::input(3));
  EXPECT_EQ(printed(impl_trait), spaced("(impl Trait)"));

  // An `impl` already in parentheses is a different kind of type and is not wrapped again, and
  // `dyn Trait` stays bare although it has bounds too.
  for (const char* text : {"(impl Trait)", "dyn Trait", "u8"}) {
    Type ty = Source(text).parse(syntax::parse_type);
    parenthesize_impl_trait(ty, Span::input(3));
    EXPECT_EQ(printed(ty), spaced(text));
  }
}

}  // namespace
}  // namespace corvane
