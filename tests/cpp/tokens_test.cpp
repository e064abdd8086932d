#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "platform/syntax/parse.h"
#include "platform/token/tokens.h"

namespace corvane {
namespace {

TEST(TokenTable, EveryKeywordSpellingClassifiesAsItsKind) {
  for (std::size_t k = 1; k < kKwCount; ++k) {
    auto kw = static_cast<Kw>(k);
    EXPECT_EQ(keyword_kind(spelling(kw)), kw) << spelling(kw);
  }
}

TEST(TokenTable, OtherTextIsNoKeyword) {
  // Prefixes and extensions of keywords, other cases, the longest keyword
  // plus one character, and words that only look like keywords.
  for (const char* text : {"", "x", "f", "fnn", "selfish", "Fn", "SELF", "self_", "_x", "__", "macro_rule",
                           "macro_rulesx", "continuex", "gen", "std", "r#fn"}) {
    EXPECT_EQ(keyword_kind(text), Kw::None) << text;
  }
}

TEST(TokenTable, OperatorPrefixesAreOperatorsOrCharacters) {
  // quasi-quotation splits runs of punctuation by the longest match, which
  // needs every proper prefix of an operator to be a token itself.
  for (const std::string_view* op = operators_begin(); op != operators_end(); ++op) {
    ASSERT_GE(op->size(), 2u) << *op;
    for (char c : *op) EXPECT_NE(kPunctChars.find(c), std::string_view::npos) << *op;
    for (std::size_t len = 2; len < op->size(); ++len) {
      bool found = false;
      for (const std::string_view* p = operators_begin(); p != operators_end(); ++p)
        found = found || *p == op->substr(0, len);
      EXPECT_TRUE(found) << *op;
    }
  }
  EXPECT_EQ(kPunctChars, "=<>!~+-*/%^&|@.,;:#$?'");
}

TEST(TokenTable, PunctCharTableMatchesTheCharacters) {
  for (std::uint32_t c = 0; c < 300; ++c) {
    bool listed = c != 0 && c < 128 && kPunctChars.find(static_cast<char>(c)) != std::string_view::npos;
    EXPECT_EQ(is_punct_char(c), listed) << c;
  }
  EXPECT_FALSE(is_punct_char(0x2217));  // a mathematical asterisk
}

TEST(TokenTable, OperatorSpansFollowTheSpelling) {
  static_assert(length(Punc::Comma) == 1 && length(Punc::PathSep) == 2 && length(Punc::DotDotEq) == 3, "");
  static_assert(std::is_same_v<decltype(std::declval<syntax::ParseStream&>().parse_op<Punc::ShlEq>()),
                               syntax::Result<syntax::Op<3>>>,
                "parse_op's spans follow the spelling");
}

// The keyword classification stored in the token buffer: weak keywords are
// identifiers too, raw identifiers are never keywords, `_` is no identifier.
TEST(TokenTable, CursorKeywordQuestions) {
  struct Case {
    Ident ident;
    Kw kw;
    bool is_ident;
  };
  const Case cases[] = {
      {Ident("fn", Span{}), Kw::Fn, false},        {Ident("union", Span{}), Kw::Union, true},
      {Ident("fn", Span{}, true), Kw::None, true}, {Ident("union", Span{}, true), Kw::None, true},
      {Ident("_", Span{}), Kw::Underscore, false}, {Ident("std", Span{}), Kw::None, true},
  };
  for (const Case& c : cases) {
    TokenStream ts{TokenTree(c.ident)};
    syntax::TokenBuffer buffer(ts);
    syntax::Cursor cursor(buffer.begin(), buffer.end());
    EXPECT_EQ(cursor.keyword(), c.kw) << c.ident.text.view();
    EXPECT_EQ(cursor.is_ident(), c.is_ident) << c.ident.text.view();
    EXPECT_EQ(cursor.is_keyword(Kw::Fn), c.kw == Kw::Fn) << c.ident.text.view();
  }
  TokenStream punct{TokenTree(Punct{'+', Spacing::Alone, Span{}})};
  syntax::TokenBuffer buffer(punct);
  EXPECT_EQ(syntax::Cursor(buffer.begin(), buffer.end()).keyword(), Kw::None);
}

}  // namespace
}  // namespace corvane
