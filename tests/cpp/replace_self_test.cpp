// Token-level renaming of `self` inside macro invocations.
#include <gtest/gtest.h>

#include "src/receiver.h"
#include "tests/cpp/test_util.h"

namespace corvane {
namespace {

// Each input is lexed afresh and edited in place, and the return value says whether a token
// changed. Matching is on the whole identifier `self`, so `Self`, a string holding self and the
// lifetime `'self_` leave the stream as it was and give false.
TEST(ReplaceSelfTokens, RenamesEveryIdentifierSelfAtAnyDepth) {
  struct Case {
    const char* input;
    bool modified;
    const char* output;
  };
  const Case cases[] = {
      {"self . x + self . y", true, "__self . x + __self . y"},
      {"[ ( self ) ] , { self }", true, "[ ( __self ) ] , { __self }"},
      // Tokens carry no path structure: a module path is renamed too.
      {"self :: CONST", true, "__self :: CONST"},
      {"Self :: new ( ) , other , \"self\" , 'self_", false, "Self :: new ( ) , other , \"self\" , 'self_"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TokenStream tokens = testing::lex(c.input);
    EXPECT_EQ(ReplaceSelf().visit_token_stream(tokens), c.modified);
    EXPECT_EQ(to_string(tokens), c.output);
  }
}

TEST(ReplaceSelfTokens, KeepsSpansAndGroupDelimiters) {
  SourceMap map;
  TokenStream tokens = testing::lex("m ( [ self ] ) other", &map);
  // The visit below edits `tokens` in place, so this copy keeps the original spans to compare
  // with.
  TokenStream before = tokens;
  ASSERT_TRUE(ReplaceSelf().visit_token_stream(tokens));
  const Group& paren = *tokens[1].group();
  const Group& bracket = *paren.stream[0].group();
  const Group& old_paren = *before[1].group();
  const Group& old_bracket = *old_paren.stream[0].group();
  EXPECT_EQ(paren.span.whole, old_paren.span.whole);
  EXPECT_EQ(paren.span.open, old_paren.span.open);
  EXPECT_EQ(bracket.span.close, old_bracket.span.close);
  EXPECT_EQ(bracket.delimiter, Delimiter::Bracket);
  EXPECT_EQ(bracket.stream[0].ident()->text, "__self");
  // Just the text may change: a renamed identifier keeps the span of the `self` it replaced, here
  // two groups deep.
  EXPECT_EQ(bracket.stream[0].span(), old_bracket.stream[0].span());
}

TEST(ReplaceSelfTokens, PrependsUnderscoresOnlyToSelf) {
  Ident self_ident("self", Span::input(3));
  EXPECT_TRUE(prepend_underscore_to_self(self_ident));
  EXPECT_EQ(self_ident.text, "__self");
  EXPECT_EQ(self_ident.span, Span::input(3));
  // `__self` is in this list because a second pass over renamed tokens must not add more
  // underscores. Near matches in case or suffix stay too.
  for (const char* text : {"Self", "__self", "self_", "SELF"}) {
    Ident other(Text::borrow(text), Span::input(1));
    EXPECT_FALSE(prepend_underscore_to_self(other)) << text;
    EXPECT_EQ(other.text, text);
  }
}

}  // namespace
}  // namespace corvane
