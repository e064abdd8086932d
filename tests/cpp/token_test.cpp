/*
 * Checks token streams that are built by hand, without the lexer: how they print, how their spans
 * combine and how they are copied. The streams are filled by the push helpers or by emplacing
 * trees, then read back through `to_string` and the tree accessors. Each test builds its own
 * streams, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include "platform/token/token.h"

namespace corvane {
namespace {

// The raw flag prints as `r#`, and the `None` group prints only its content, `'a`, with no
// delimiters around it.
TEST(TokenText, SpacingDelimitersAndRawIdentifiers) {
  TokenStream ts;
  push_op(ts, "::", Span::call_site());
  push_ident(ts, "core", Span::call_site());
  TokenStream inner;
  inner.emplace_back(Ident("fn", Span::call_site(), true));
  inner.emplace_back(Literal{"\"x\"", Span::call_site()});
  push_group(ts, Delimiter::Parenthesis, std::move(inner), Span::call_site());
  TokenStream none;
  push_lifetime(none, "a", Span::call_site());
  push_group(ts, Delimiter::None, std::move(none), Span::call_site());
  EXPECT_EQ(to_string(ts), ":: core ( r#fn \"x\" ) 'a");
}

// Joining input spans 3 and 7 gives the range from 3 to 7, while a call-site span joined with an
// input span stays call-site.
TEST(TokenSpan, JoinAndResolution) {
  Span a = Span::input(3), b = Span::input(7);
  Span j = a.join(b);
  EXPECT_EQ(j.lo, 3u);
  EXPECT_EQ(j.hi, 7u);
  EXPECT_EQ(Span::call_site().join(b), Span::call_site());
  EXPECT_TRUE(a.resolved_at(Span::mixed_site()).mixed);
  EXPECT_EQ(Span::call_site().resolved_at(Span::mixed_site()), Span::mixed_site());
}

// Appending a copy copies runs of leaves as bytes and remakes each group:
// the copy has every tree, span, spacing and grouping flag, and its groups
// own streams of their own.
TEST(TokenCopy, AppendCopiesLeavesAndNestedGroupsApart) {
  TokenStream inner;
  inner.emplace_back(Ident("x", Span::input(5), true));
  push_op(inner, "::", Span::input(6));
  TokenStream ts;
  ts.emplace_back(Literal{"1u8", Span::input(1)});
  Group group{Delimiter::None, std::move(inner), DelimSpan::uniform(Span::input(2))};
  group.needs_grouping = true;
  ts.emplace_back(std::move(group));
  push_ident(ts, "y", Span::mixed_site());

  TokenStream out;
  push_ident(out, "first", Span::call_site());
  append(out, ts);
  TokenStream copy = copy_of(ts);
  for (const TokenStream* c : {&copy, &out}) {
    // `out` starts with the extra `first`, so its copied trees sit one index later than those in
    // `copy`.
    std::size_t at = c == &out ? 1 : 0;
    ASSERT_EQ(c->size(), at + 3);
    const Group& g = *(*c)[at + 1].group();
    EXPECT_TRUE(g.needs_grouping);
    EXPECT_EQ(g.span.whole, Span::input(2));
    EXPECT_EQ(g.stream[0].span(), Span::input(5));
    EXPECT_TRUE(g.stream[0].ident()->raw);
    EXPECT_EQ(g.stream[1].punct()->spacing, Spacing::Joint);
    EXPECT_EQ((*c)[at + 2].span(), Span::mixed_site());
    // Differing data pointers show that the group's stream was remade and is not shared with `ts`.
    EXPECT_NE(g.stream.data(), ts[1].group()->stream.data());
  }
  EXPECT_TRUE(same_tokens(copy, ts, true));
  EXPECT_EQ(to_string(out), "first 1u8 r#x :: y");

  // A stream appended to itself doubles.
  append(copy, copy);
  EXPECT_EQ(to_string(copy), "1u8 r#x :: y 1u8 r#x :: y");
}

}  // namespace
}  // namespace corvane
