/*
 * A small token stream built by hand is parsed piece by piece, with numbered spans that tell which
 * token a result or an error refers to. parse_all runs a callback over the stream and also fails
 * when tokens are left unread. The lookahead tests set up the buffer, state and stream themselves
 * and read just the error. A Lookahead1 remembers the kinds it was asked about and turns them into
 * one message.
 */
#include <gtest/gtest.h>

#include "platform/syntax/parse.h"

namespace corvane::syntax {
namespace {

Span at(std::uint32_t i) { return Span::input(i); }

// `x :: ( y ) >>` with input spans, plus an invisible group around `z`.
TokenStream sample() {
  // Spans follow the order whole, open, close, contents, while DelimSpan is filled as open, close,
  // whole. The parentheses therefore have open 4, close 5 and whole 3, and `y` inside them has 6.
  TokenStream ts;
  ts.emplace_back(Ident("x", at(0)));
  ts.emplace_back(Punct{':', Spacing::Joint, at(1)});
  ts.emplace_back(Punct{':', Spacing::Alone, at(2)});
  TokenStream inner;
  inner.emplace_back(Ident("y", at(6)));
  ts.emplace_back(Group{Delimiter::Parenthesis, inner, DelimSpan{at(4), at(5), at(3)}});
  TokenStream none;
  none.emplace_back(Ident("z", at(10)));
  ts.emplace_back(Group{Delimiter::None, none, DelimSpan{at(8), at(9), at(7)}});
  ts.emplace_back(Punct{'>', Spacing::Joint, at(11)});
  ts.emplace_back(Punct{'>', Spacing::Alone, at(12)});
  return ts;
}

TEST(ParseStream, PeeksSplitsAndSeesThroughInvisibleGroups) {
  TokenStream ts = sample();
  auto r = parse_all(ts, [](ParseStream& in) -> Result<Unit> {
    CV_TRY(Ident x, in.parse_ident());
    EXPECT_EQ(x.text, "x");
    EXPECT_TRUE(in.peek_punct(Punc::PathSep));
    // Starting at the second colon, the next token is the parenthesis, so no `::` can begin there.
    EXPECT_FALSE(in.cursor().next().is_punct(Punc::PathSep));  // the second `:` is alone
    CV_TRY(Op<2> colons, in.parse_op<Punc::PathSep>());
    // The operator keeps one span per character, so index 1 is the second colon.
    EXPECT_EQ(colons[1], at(2));
    CV_TRY(Delimited paren, in.parse_group(Delimiter::Parenthesis));
    EXPECT_EQ(paren.span.whole, at(3));
    CV_TRY(Ident y, paren.content.parse_ident());
    EXPECT_EQ(y.span, at(6));
    // The contents are a stream of their own, so whether they were used up is checked here and not
    // on `in`.
    CV_CHECK(paren.content.check_empty());
    EXPECT_EQ(paren.content.span(), at(5));  // end of a group: its close span
    EXPECT_TRUE(in.cursor().none_group());
    CV_TRY(Ident z, in.parse_ident());  // seen through the invisible group
    EXPECT_EQ(z.text, "z");
    // `>>` splits into two single `>` tokens.
    CV_TRY(TokenSpan g1, in.parse_punct(Punc::Gt));
    // The first read takes half of the joint `>>` and leaves the other half for this one.
    CV_TRY(TokenSpan g2, in.parse_punct(Punc::Gt));
    EXPECT_EQ(g1, at(11));
    EXPECT_EQ(g2, at(12));
    return Unit{};
  });
  ASSERT_TRUE(r.ok()) << r.error().message();
}

TEST(ParseStream, LeftoverTokensAreUnexpected) {
  TokenStream ts = sample();
  auto r = parse_all(ts, [](ParseStream& in) -> Result<Unit> {
    // Reading just `x` succeeds, so the error comes from parse_all and points at the first unread
    // token, the colon with span 1.
    CV_CHECK(in.parse_ident());
    return Unit{};
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "unexpected token");
  EXPECT_EQ(r.error().span(), at(1));
}

TEST(Lookahead, MessagesInAskingOrder) {
  TokenStream ts = sample();
  struct Case {
    std::vector<Kw> asked;
    std::string message;
  };
  std::vector<Case> cases = {
      {{Kw::Fn}, "expected `fn`"},
      {{Kw::Fn, Kw::Impl}, "expected `fn` or `impl`"},
      {{Kw::Unsafe, Kw::Pub, Kw::Trait, Kw::Impl}, "expected one of: `unsafe`, `pub`, `trait`, `impl`"},
  };
  for (const Case& c : cases) {
    TokenBuffer buf(ts);
    ParseState st;
    ParseStream in(Cursor(buf.begin(), buf.end()), &st);
    Lookahead1 la = in.lookahead1();
    // The stream starts with `x`, so each peek misses, and a miss is what adds a kind to the
    // message.
    for (const auto& kw : c.asked) EXPECT_FALSE(la.peek_keyword(kw));
    EXPECT_EQ(la.error().message(), c.message);
    EXPECT_EQ(la.error().span(), at(0));
  }
  TokenStream empty;
  TokenBuffer buf(empty);
  ParseState st;
  ParseStream in(Cursor(buf.begin(), buf.end()), &st);
  Lookahead1 la = in.lookahead1();
  la.peek_keyword(Kw::Trait);
  la.peek_keyword(Kw::Impl);
  EXPECT_EQ(la.error().message(), "unexpected end of input, expected `trait` or `impl`");
  // An empty stream has no token to point at, so the error falls back to the call site.
  EXPECT_EQ(la.error().span(), Span::call_site());
}

// Punctuation kinds show their spellings, and a failed read names the kind
// it wanted.
TEST(Lookahead, PunctuationSpellings) {
  TokenStream ts = sample();
  TokenBuffer buf(ts);
  ParseState st;
  ParseStream in(Cursor(buf.begin(), buf.end()), &st);
  Lookahead1 la = in.lookahead1();
  EXPECT_FALSE(la.peek_punct(Punc::FatArrow));
  EXPECT_FALSE(la.peek_punct(Punc::Comma));
  EXPECT_FALSE(la.peek_keyword(Kw::SelfType));
  EXPECT_FALSE(la.peek_punct(Punc::ShrEq));
  EXPECT_EQ(la.error().message(), "expected one of: `=>`, `,`, `Self`, `>>=`");
  // Peeking consumed nothing, so this read still meets `x`. Its message names one kind, without
  // those asked of the lookahead.
  EXPECT_EQ(in.parse_punct(Punc::Semi).error().message(), "expected `;`");
  EXPECT_EQ(in.parse_op<Punc::DotDotEq>().error().message(), "expected `..=`");
  EXPECT_EQ(in.parse_keyword(Kw::MacroRules).error().message(), "expected `macro_rules`");
}

// Contextual words stay usable as identifiers, even `macro_rules`, which has a Kw value of its
// own.
TEST(Keywords, StrictAndReservedOnly) {
  for (const char* kw : {"fn", "Self", "self", "yield", "async", "dyn", "abstract", "try"}) EXPECT_TRUE(is_keyword(kw)) << kw;
  for (const char* id : {"union", "auto", "default", "macro_rules", "safe", "raw", "gen", "x"}) EXPECT_FALSE(is_keyword(id)) << id;
}

// The message becomes a string literal inside the tokens, so its quotes are escaped while its
// backticks stay as they are.
TEST(ErrorValue, CompileErrorTokens) {
  Error e("expected `\"x\"`", at(4));
  EXPECT_EQ(to_string(e.to_compile_error()), ":: core :: compile_error ! { \"expected `\\\"x\\\"`\" }");
}

}  // namespace
}  // namespace corvane::syntax
