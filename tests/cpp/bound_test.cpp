/*
 * Checks how an inferred `Send` or `Sync` bound is printed, how it compares with an identifier,
 * and whether a trait's supertrait list already names it. The printing and comparison tests build
 * tokens by hand, while the last test parses whole trait definitions from a table.
 */
#include "src/bound.h"

#include <gtest/gtest.h>

#include "tests/cpp/analysis_util.h"

namespace corvane {
namespace {

using testing::Source;

TEST(InferredBound, PrintsTheFullPathAtTheCallSite) {
  EXPECT_STREQ(as_str(InferredBound::Send), "Send");
  EXPECT_STREQ(as_str(InferredBound::Sync), "Sync");

  // The stream starts with a token that has an input span, so the checks below can tell appended
  // tokens from existing ones.
  TokenStream out;
  push_ident(out, "Self", Span::input(0));
  to_tokens(InferredBound::Sync, out);
  to_tokens(InferredBound::Send, out);
  const TokenStream expected = lex("Self ::core::marker::Sync ::core::marker::Send").tokens;
  EXPECT_TRUE(same_tokens(out, expected, /*compare_spacing=*/true)) << to_string(out);
  // One token for `Self`, then nine per bound: three `::` of two colons each and three
  // identifiers, so 1 + 2 * 9 = 19.
  ASSERT_EQ(out.size(), 19u);
  EXPECT_EQ(out[0].span(), Span::input(0));  // what was there stays
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i].span(), Span::call_site()) << "token " << i;
}

// The first case has an input span and still matches; the others show that case and the whole
// spelling count.
TEST(InferredBound, ComparesWithIdentifiersByTextOnly) {
  EXPECT_TRUE(Ident("Send", Span::input(4)) == InferredBound::Send);
  EXPECT_FALSE(Ident("Send", Span::call_site()) == InferredBound::Sync);
  EXPECT_FALSE(Ident("send", Span::call_site()) == InferredBound::Send);
  EXPECT_FALSE(Ident("SendX", Span::call_site()) == InferredBound::Send);
}

TEST(HasBound, RecognisesSendAndSyncInTheSupertraitList) {
  struct BoundCase {
    const char* trait_def;
    bool send;
    bool sync;
  };
  // A match is either the lone identifier without arguments or a three-segment path through `core`
  // or `std`, with or without a leading `::`. Empty arguments are accepted on the long path but
  // not on the bare name. Bounds in a where clause or on a type parameter are not supertraits.
  const BoundCase cases[] = {
      {"trait Tr {}", false, false},
      {"trait Tr: Send {}", true, false},
      {"trait Tr: Sync + Send {}", true, true},
      {"trait Tr: 'static + Send {}", true, false},
      {"trait Tr: Clone + Sync + 'static {}", false, true},
      {"trait Tr: ::core::marker::Sync {}", false, true},
      {"trait Tr: core::marker::Sync {}", false, true},
      {"trait Tr: std::marker::Sync {}", false, true},
      {"trait Tr: ::std::marker::Send + Sync {}", true, true},
      {"trait Tr: core::marker::Send<> {}", true, false},
      {"trait Tr: (Send) {}", true, false},
      {"trait Tr: for<'a> Sync {}", false, true},
      // not the marker traits as this check knows them
      {"trait Tr: marker::Send {}", false, false},
      {"trait Tr: ::Send {}", false, false},
      {"trait Tr: alloc::marker::Send {}", false, false},
      {"trait Tr: std::sync::marker::Send {}", false, false},
      {"trait Tr: Send<> {}", false, false},
      {"trait Tr: Sendable + MySync {}", false, false},
      {"trait Tr: Clone where Self: Send {}", false, false},
      {"trait Tr<T: Send> {}", false, false},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.trait_def);
    // Text that does not parse fails the test and yields a default node, so the remaining cases
    // still run.
    const syntax::ItemTrait trait_def = Source(c.trait_def).parse(syntax::parse_item_trait);
    EXPECT_EQ(has_bound(trait_def.supertraits, InferredBound::Send), c.send);
    EXPECT_EQ(has_bound(trait_def.supertraits, InferredBound::Sync), c.sync);
  }
}

}  // namespace
}  // namespace corvane
