// Positional argument names, the expansion context's lifetimes and the lint
// attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/expand.h"
#include "tests/cpp/analysis_util.h"

namespace corvane {
namespace {

using syntax::Attribute;
using testing::spaced;
using testing::printed;
using testing::Source;

// Each pattern is parsed from its own one-line source, so the name's span can be read back as
// columns. Take `(a, b)`: the tokens start at column 1 and the closing `)` sits at column 6, so
// the span must run from 1 to 6.
TEST(PositionalArg, NamesByIndexAtThePatternsLocationWithMixedSiteHygiene) {
  struct ArgCase {
    std::size_t index;
    const char* pat;
    const char* name;
    std::uint32_t last_col;  // where the pattern's last token starts
  };
  // The indexes are out of order and include a two-digit one, so the number in the name has to
  // come from the argument and not from a count of calls. `Some(x) | None` ends at column 11,
  // where `None` starts, not where it stops.
  const ArgCase cases[] = {
      {0, "_", "__arg0", 1},
      {1, "(a, b)", "__arg1", 6},
      {2, "Point { x, y: mut z }", "__arg2", 21},
      {12, "[first, .., last]", "__arg12", 17},
      {3, "&(a, b)", "__arg3", 7},
      {4, "Some(x) | None", "__arg4", 11},
  };
  for (const ArgCase& c : cases) {
    SCOPED_TRACE(c.pat);
    Source src(c.pat);
    const syntax::Pat pat = src.parse(syntax::parse_pat_multi);
    const Ident name = positional_arg(c.index, pat);
    EXPECT_EQ(name.text, c.name);
    EXPECT_FALSE(name.raw);
    // The whole pattern, from its first token to its last (a closing
    // delimiter included), resolved at the mixed site.
    EXPECT_EQ(name.span.kind, SpanKind::Input);
    // The mixed flag is separate from the kind: the span stays an input span, which lets the
    // source map still locate it, while hygiene is resolved at the mixed site.
    EXPECT_TRUE(name.span.mixed);
    EXPECT_EQ(src.map().first(name.span), (SourcePos{1, 1}));
    EXPECT_EQ(src.map().last(name.span), (SourcePos{1, c.last_col}));

    // Both rewrites ask for the same parameter and must agree.
    const Ident again = positional_arg(c.index, pat);
    EXPECT_EQ(again.text, name.text);
    // Spans must agree as well as texts, because under Rust's hygiene two identifiers spelled
    // alike but resolved at different sites are different names.
    EXPECT_EQ(again.span, name.span);
  }
}

// The names of the lifetime parameters that `lifetimes` yields.
std::string yielded(const Context& context, const char* used_text) {
  // The used lifetimes come from other tokens than the parameters: spans
  // play no part in the match.
  const syntax::Type used_type = Source(used_text).parse(syntax::parse_type);
  Vec<syntax::Lifetime> used;
  // Only a tuple type supplies lifetimes, so a single reference needs its trailing comma, as in
  // `(&'b u8,)`. `()` is an empty tuple and leaves the list empty.
  if (const auto* tuple = used_type.get<syntax::TypeTuple>()) {
    for (const syntax::Type& elem : tuple->elems) {
      const auto* reference = elem.get<syntax::TypeReference>();
      // Only a lifetime written directly on an element's reference counts; elided ones are
      // skipped.
      if (reference && reference->lifetime) used.push_back(*reference->lifetime);
    }
  }
  std::string out;
  for (const syntax::LifetimeParam* param : context.lifetimes(used)) {
    if (!out.empty()) out += ' ';
    // Just the parameter's lifetime is printed, not its bounds: `'b: 'a` contributes `'b`.
    out += printed(param->lifetime);
  }
  return out;
}

TEST(ContextLifetimes, YieldsTheEnclosingParametersThatTheInputsName) {
  const syntax::ItemTrait trait_def =
      Source("trait Tr<'a, T, 'b: 'a, const N: usize, 'c> {}").parse(syntax::parse_item_trait);
  // The context is given pointers into `trait_def`, which therefore has to outlive it.
  const Context trait_context{Context::Trait{&trait_def.generics, &trait_def.supertraits}};
  struct UsedCase {
    const char* used;
    const char* yielded;
  };
  // The second case names `'c` before `'a`, and `'a` twice, yet expects `'a 'c`: declaration
  // order, without repeats. `'static` and the undeclared `'x` drop out, and `'T` and `'N` must not
  // match the type and const parameters spelled alike.
  const UsedCase cases[] = {
      {"()", ""},
      {"(&'c u8, &'a u8, &'a u8, &'static u8, &'x u8)", "'a 'c"},
      {"(&'b u8,)", "'b"},
      {"(&'T u8, &'N u8)", ""},
  };
  for (const UsedCase& c : cases) {
    SCOPED_TRACE(c.used);
    EXPECT_EQ(yielded(trait_context, c.used), spaced(c.yielded));
  }

  // The parameters are the enclosing item's own, not copies.
  Vec<syntax::Lifetime> used{syntax::Lifetime{Span::call_site(), Ident("b", Span::call_site())}};
  const auto params = trait_context.lifetimes(used);
  ASSERT_EQ(params.size(), 1u);
  // Comparing addresses proves identity. Index 2 is `'b`, since the type parameter `T` takes a
  // place in the same list.
  EXPECT_EQ(params[0], trait_def.generics.params[2].get<syntax::LifetimeParam>());
}

TEST(ContextLifetimes, ReadsTheImplementationsParameters) {
  const syntax::ItemImpl impl_def = Source("impl<'a, 'b> Tr<'b> for S<'a> {}").parse(syntax::parse_item_impl);
  const std::vector<std::string> no_types;
  const Context impl_context{Context::Impl{&impl_def.generics, &no_types}};
  // `'a` is declared but not used and `'life0` is used but not declared, so neither is yielded.
  EXPECT_EQ(yielded(impl_context, "(&'b u8, &'life0 u8)"), spaced("'b"));

  const syntax::ItemTrait bare = Source("trait Tr {}").parse(syntax::parse_item_trait);
  const Context bare_context{Context::Trait{&bare.generics, &bare.supertraits}};
  EXPECT_EQ(yielded(bare_context, "(&'a u8,)"), "");
}

// Recurses into groups and checks their open, close and whole spans one by one, since a group
// carries three.
void expect_call_site_everywhere(const TokenStream& ts) {
  for (const TokenTree& tree : ts) {
    if (const Group* group = tree.group()) {
      EXPECT_EQ(group->span.open, Span::call_site());
      EXPECT_EQ(group->span.close, Span::call_site());
      EXPECT_EQ(group->span.whole, Span::call_site());
      expect_call_site_everywhere(group->stream);
    } else {
      EXPECT_EQ(tree.span(), Span::call_site()) << to_string({tree});
    }
  }
}

TEST(LintSuppression, BuildsTheTwoAllowAttributes) {
  struct LintCase {
    Attribute (*build)();
    const char* text;
  };
  // The second list is a subset of the first: its three lints also appear in the attribute for
  // functions with a body.
  const LintCase cases[] = {
      {lint_suppress_with_body,
       "#[allow(elided_named_lifetimes, clippy::async_yields_async, clippy::diverging_sub_expression, "
       "clippy::let_unit_value, clippy::needless_arbitrary_self_type, clippy::no_effect_underscore_binding, "
       "clippy::shadow_same, clippy::type_complexity, clippy::type_repetition_in_bounds, "
       "clippy::used_underscore_binding)]"},
      {lint_suppress_without_body,
       "#[allow(elided_named_lifetimes, clippy::type_complexity, clippy::type_repetition_in_bounds)]"},
  };
  for (const LintCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Attribute attr = c.build();
    EXPECT_EQ(attr.style(), syntax::AttrStyle::Outer);
    EXPECT_TRUE(attr.path().is_ident("allow"));
    const TokenStream tokens = syntax::tokens_of(attr);
    EXPECT_TRUE(same_tokens(tokens, lex(c.text).tokens, /*compare_spacing=*/true)) << to_string(tokens);
    // Spans need this walk of their own, because the expected tokens are lexed from text and the
    // comparison above covers only tokens and spacing.
    expect_call_site_everywhere(tokens);
  }
}

TEST(LintSuppression, EveryCallGivesAnAttributeOfItsOwn) {
  Attribute first = lint_suppress_with_body();
  const std::string text = printed(first);
  // Emptying the first attribute's tokens would show up in the next call's result if the two
  // shared storage; the text to compare with is printed beforehand.
  corvane::get<syntax::MetaList>(first.meta.v).tokens.clear();
  EXPECT_EQ(printed(lint_suppress_with_body()), text);
}

}  // namespace
}  // namespace corvane
