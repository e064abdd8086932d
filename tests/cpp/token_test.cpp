/*
 * Checks how token trees print as text, and how spans combine by joining and by taking over
 * another span's resolution.
 */
#include <gtest/gtest.h>

#include "platform/token/token.h"

namespace corvane {
namespace {

TEST(TokenText, SpacingDelimitersAndRawIdentifiers) {
  TokenStream ts;
  push_op(ts, "::", Span::call_site());
  push_ident(ts, "core", Span::call_site());
  TokenStream inner;
  inner.emplace_back(Ident("fn", Span::call_site(), true));
  inner.emplace_back(Literal{"\"x\"", Span::call_site()});
  push_group(ts, Delimiter::Parenthesis, std::move(inner), Span::call_site());
  // An invisible group prints no delimiters, so only its content `'a` shows in the expected text.
  TokenStream none;
  push_lifetime(none, "a", Span::call_site());
  push_group(ts, Delimiter::None, std::move(none), Span::call_site());
  EXPECT_EQ(to_string(ts), ":: core ( r#fn \"x\" ) 'a");
}

TEST(TokenSpan, JoinAndResolution) {
  Span a = Span::input(3), b = Span::input(7);
  Span j = a.join(b);
  EXPECT_EQ(j.lo, 3u);
  EXPECT_EQ(j.hi, 7u);
  // A join with the call site has no input range and stays the call site.
  EXPECT_EQ(Span::call_site().join(b), Span::call_site());
  EXPECT_TRUE(a.resolved_at(Span::mixed_site()).mixed);
  EXPECT_EQ(Span::call_site().resolved_at(Span::mixed_site()), Span::mixed_site());
}

}  // namespace
}  // namespace corvane
