/*
 * Feeds short Rust sources to `lex` and checks the token trees, errors and source positions that
 * come back. The tables of valid input, and the edition table with its mix of results, go through
 * `lexed`, which flattens a result to one string, so a row is just source and expected text. What
 * that string can't show is checked on the `LexResult` itself: raw flags, spacing, error messages
 * and spans. The source map tests pass a `SourceMap` to `lex` and look token spans up in it; the
 * map outlives a single call, so there the order of the calls decides the indices.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/token/lexer.h"

namespace corvane {
namespace {

std::string lexed(std::string_view src, Edition ed = Edition::E2021) {
  LexResult r = lex(src, ed);
  if (!r.ok()) return "error " + std::to_string(r.error->pos.line) + ":" + std::to_string(r.error->pos.col);
  return to_string(r.tokens);
}

struct TextCase {
  const char* src;
  const char* tokens;  // to_string of the result: no space after joint punctuation
};

TEST(Lexer, TokensAsTheCompilerHandsThemOver) {
  const TextCase cases[] = {
      // Identifiers, raw identifiers, non-ASCII identifiers.
      {"r#fn _ r#match café ñ_1", "r#fn _ r#match café ñ_1"},
      // Every string kind, with suffixes kept on the literal.
      {R"(r#"a"b"# r"x" b"y" br#"z"# c"w" cr"v" "s"suf b'a' 'c'u8)",
       R"(r#"a"b"# r"x" b"y" br#"z"# c"w" cr"v" "s"suf b'a' 'c'u8)"},
      {R"(r##"a"#b"## r#"x"##)", R"(r##"a"#b"## r#"x"# #)"},
      {"\"a\\\"b\\\\\" '\\'' '\\u{1F600}' b'\\xff' \"\\\n  x\"", "\"a\\\"b\\\\\" '\\'' '\\u{1F600}' b'\\xff' \"\\\n  x\""},
      // Lifetimes versus character literals.
      {"'a' 'a 'static '\\'' '_ 'é' 'é", "'a' 'a 'static '\\'' '_ 'é' 'é"},
      {"&'a T", "& 'a T"},
      // Numbers: where a float ends and a field access or range begins.
      {"1. 1..2 1.foo() 1.0.1 x.0.1", "1. 1 .. 2 1 . foo ( ) 1.0 . 1 x . 0.1"},
      {"1e10 2.5E-3f64 0x1F_u8 0b1010 0o17i64 1_000usize 0u8 1f32 0.5", "1e10 2.5E-3f64 0x1F_u8 0b1010 0o17i64 1_000usize 0u8 1f32 0.5"},
      {"1.e3", "1 . e3"},
      // Operators are runs of punctuation, joint while punctuation follows.
      {"a::b->c<<=d..=e!=f", "a :: b -> c <<= d ..= e != f"},
      {"a+ +b", "a + + b"},
      {",;", ",;"},
      {"x+/*c*/=y", "x + = y"},
      {"x+//c\n=y", "x + = y"},
      {"$x $ #", "$ x $ #"},
      {"##", "##"},
      // Comments, nested block comments, non-doc forms.
      {"a /* x /* y */ z */ b // c\nd", "a b d"},
      {"/**/ /***/ //// x\n/***** y */ a", "a"},
      // Doc comments become attributes with debug-escaped text.
      {"/// a \"b\" 'c' \\\n", "# [ doc = \" a \\\"b\\\" \\'c\\' \\\\\" ]"},
      {"//! inner", "# ! [ doc = \" inner\" ]"},
      {"/** x\n * y */", "# [ doc = \" x\\n * y \" ]"},
      {"/*! x */", "# ! [ doc = \" x \" ]"},
      {"///\tt\x01 e\xCC\x81", "# [ doc = \"\\tt\\u{1} e\\u{301}\" ]"},
      {"x+/// d\n", "x + # [ doc = \" d\" ]"},
      // Shebang lines, but not an inner attribute.
      {"#!/usr/bin/env run\nfn main", "fn main"},
      {"#![allow(x)]", "#! [ allow ( x ) ]"},
      {"#!  // c\n [x]", "#! [ x ]"},
      // A byte order mark is skipped and CR LF reads as LF.
      {"\xEF\xBB\xBF" "a\r\n\"x\r\ny\"\r\n/// d\r\n", "a \"x\ny\" # [ doc = \" d\" ]"},
      // Delimiters and every whitespace character.
      {"f(a[b]{c})\t\v\f\r\xC2\x85\xE2\x80\x8E", "f ( a [ b ] { c } )"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(lexed(c.src), c.tokens) << "source: " << c.src;
}

// A raw identifier holds its name without the `r#`, which only the flag records. A lifetime is two
// trees, a joint `'` and an identifier, whereas `'d'` is a single literal with its quotes in the
// text.
TEST(Lexer, TokenKindsAndRawFlags) {
  LexResult r = lex("r#a 'r#b 'c 1 'd'");
  ASSERT_TRUE(r.ok());
  const TokenStream& t = r.tokens;
  // One tree for `r#a`, two each for `'r#b` and `'c`, one each for `1` and `'d'`. It is an ASSERT
  // because the lines below index up to 6.
  ASSERT_EQ(t.size(), 7u);
  EXPECT_TRUE(t[0].ident()->raw);
  EXPECT_EQ(t[0].ident()->text, "a");
  EXPECT_EQ(t[1].punct()->ch, '\'');
  EXPECT_EQ(t[1].punct()->spacing, Spacing::Joint);
  EXPECT_TRUE(t[2].ident()->raw);
  EXPECT_EQ(t[2].ident()->text, "b");
  EXPECT_EQ(t[3].punct()->spacing, Spacing::Joint);
  EXPECT_FALSE(t[4].ident()->raw);
  EXPECT_NE(t[5].literal(), nullptr);
  EXPECT_EQ(t[6].literal()->text, "'d'");
}

// Spellings that are canonically equivalent must give the same identifier, with or without `r#`.
// In the reordered row the dot below sorts before the dot above, so it is the one that merges with
// `a`, and the dot above stays a separate mark.
TEST(Lexer, IdentifiersAreInNormalizationFormC) {
  const TextCase cases[] = {
      {"e\xCC\x81 r#e\xCC\x81", "\xC3\xA9 r#\xC3\xA9"},                  // e + acute
      {"\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},                     // Hangul L + V
      {"a\xCC\x87\xCC\xA3", "\xE1\xBA\xA1\xCC\x87"},                    // reordered marks
      {"\xE2\x84\xAB", "\xC3\x85"},                                     // singleton
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},                        // already NFC
  };
  for (const TextCase& c : cases) EXPECT_EQ(lexed(c.src), c.tokens) << "source: " << c.src;
}

struct EditionCase {
  const char* src;
  Edition edition;
  const char* tokens;
};

// The same source can lex, split differently or fail depending on the edition. `'r#a` is the
// lifetime `'r`, a `#` and an `a` in 2015, but one raw lifetime in 2021. In 2024 `##` and `#"` are
// errors, yet the hashes of `r#"x"#` belong to the literal and still pass.
TEST(Lexer, EditionRules) {
  const EditionCase cases[] = {
      {"c\"x\" cr\"y\"", Edition::E2015, "c \"x\" cr \"y\""},
      {"c\"x\"", Edition::E2021, "c\"x\""},
      {"k#x f\"s\" p'c'", Edition::E2018, "k # x f \"s\" p 'c'"},
      {"k#x", Edition::E2021, "error 1:1"},
      {"f\"s\"", Edition::E2021, "error 1:1"},
      {"'r#a", Edition::E2015, "'r # a"},
      {"'r#a", Edition::E2021, "'r#a"},
      {"'a#", Edition::E2015, "'a #"},
      {"'a#", Edition::E2021, "error 1:1"},
      {"#\"x\"#", Edition::E2021, "# \"x\" #"},
      {"#\"x\"#", Edition::E2024, "error 1:1"},
      {"x ##", Edition::E2024, "error 1:3"},
      {"r#\"x\"#", Edition::E2024, "r#\"x\"#"},
  };
  for (const EditionCase& c : cases) {
    // Several sources appear under more than one edition, so the source alone would not identify
    // the failing row.
    EXPECT_EQ(lexed(c.src, c.edition), c.tokens) << "source: " << c.src << " edition " << int(c.edition);
  }
}

// `src` is a `string_view` because one row has a NUL inside it: built with length 3, it reaches
// the lexer whole, where a plain C string would end after `a`.
struct ErrorCase {
  std::string_view src;
  const char* where;    // line:col of the error
  const char* message;  // part of the message
};

TEST(Lexer, BadInputIsAnErrorWithItsPosition) {
  const ErrorCase cases[] = {
      {"x \"abc", "1:3", "unterminated double quote string"},
      {"b\"abc", "1:1", "unterminated double quote byte string"},
      {"r#\"abc\"", "1:1", "unterminated raw string"},
      {"r#~", "1:1", "only `#` is allowed"},
      {"a\n  /* x /* y */", "2:3", "unterminated block comment"},
      {"/** x", "1:1", "unterminated block doc-comment"},
      {"'\\n", "1:1", "unterminated character literal"},
      {"b'", "1:1", "unterminated byte constant"},
      {"''", "1:2", "empty character literal"},
      {"'ab'", "1:1", "one codepoint"},
      {"'\t'", "1:2", "must be escaped"},
      {"'1a", "1:1", "cannot start with a number"},
      {"(]", "1:2", "mismatched closing delimiter: `]`"},
      {"a\n)", "2:1", "unexpected closing delimiter: `)`"},
      {"{ (\n", "1:3", "unclosed delimiter `(`"},
      {"a\\b", "1:2", "unknown start of token"},
      {"a`", "1:2", "unknown start of token"},
      {std::string_view("a\0b", 3), "1:2", "unknown start of token"},
      {"é€", "1:2", "unknown start of token"},
      {"\"é\\q\"", "1:3", "unknown character escape"},
      {"\"\\x80\"", "1:2", "out of range hex escape"},
      {"b\"\\u{41}\"", "1:3", "unicode escape in byte string"},
      {"b\"é\"", "1:3", "non-ASCII character"},
      {"\"\\u{D800}\"", "1:2", "invalid unicode character escape"},
      {"\"\\u{1234567}\"", "1:2", "overlong unicode escape"},
      {"\"\\u{12\"", "1:2", "unterminated unicode escape"},
      {"c\"a\\0\"", "1:4", "null characters"},
      {"\"a\rb\"", "1:3", "bare CR"},
      {"/// a\rb", "1:6", "bare CR not allowed in doc-comment"},
      {"0b102", "1:5", "invalid digit for a base 2 literal"},
      {"0o8", "1:3", "invalid digit for a base 8 literal"},
      {"0x", "1:1", "no valid digits"},
      {"1e+", "1:1", "expected at least one digit in exponent"},
      {"0x1.5", "1:1", "hexadecimal float"},
      {"0b1.0", "1:1", "binary float"},
      {"\"x\"_", "1:4", "underscore literal suffix"},
      {"r#self r#crate", "1:1", "cannot be a raw identifier"},
      {"a \xff", "1:3", "UTF-8"},
  };
  for (const ErrorCase& c : cases) {
    LexResult r = lex(c.src);
    // Must stop the test rather than carry on, since the lines below read `r.error`, which is set
    // only on failure.
    ASSERT_FALSE(r.ok()) << "source: " << c.src;
    EXPECT_EQ(std::to_string(r.error->pos.line) + ":" + std::to_string(r.error->pos.col), c.where)
        << "source: " << c.src << " message: " << r.error->message;
    EXPECT_NE(r.error->message.find(c.message), std::string::npos) << "source: " << c.src << ": " << r.error->message;
    // Tokens read before the error are not handed out: `x "abc` fails at column 3, after a
    // complete `x`, and still returns an empty stream.
    EXPECT_TRUE(r.tokens.empty());
  }
}

// The limit is inclusive: exactly `kMaxTokenNesting` groups inside one another lex, one more does
// not.
TEST(Lexer, NestingIsBounded) {
  std::string deepest = std::string(kMaxTokenNesting, '(') + std::string(kMaxTokenNesting, ')');
  LexResult ok = lex(deepest);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(nesting_depth(ok.tokens), kMaxTokenNesting);

  std::string too_deep = "(" + deepest + ")";
  LexResult r = lex(too_deep);
  ASSERT_FALSE(r.ok());
  // The input is a single line of opening parentheses up to that point, so this column is that of
  // the first one beyond the limit.
  EXPECT_EQ(r.error->pos.col, kMaxTokenNesting + 1);

  // A doc comment is a bracket group of its own.
  LexResult doc = lex(std::string(kMaxTokenNesting, '{') + "/// d\n" + std::string(kMaxTokenNesting, '}'));
  // Here the braces already use up the whole limit, so the doc comment's brackets are one level
  // too many.
  EXPECT_FALSE(doc.ok());
}

std::string pos(SourcePos p) { return std::to_string(p.line) + ":" + std::to_string(p.col); }

// A group takes its whole, open and close indices before its contents get theirs, so the `)` is 4
// although the `x` in front of it is 5. Code that walks tokens to match indices has to follow this
// order, not source order.
TEST(LexerSourceMap, IndicesAreDepthFirstWithThreePerGroup) {
  SourceMap map;
  LexResult r = lex("fn f(x) {\n  \"é\" y\n}", Edition::E2021, &map);
  ASSERT_TRUE(r.ok());
  // fn=0 f=1 (=2,3,4 x=5 {=6,7,8 "é"=9 y=10
  ASSERT_EQ(map.entries.size(), 11u);
  const TokenStream& t = r.tokens;
  EXPECT_EQ(t[0].span(), Span::input(0));
  EXPECT_EQ(t[1].span(), Span::input(1));
  const Group& parens = *t[2].group();
  EXPECT_EQ(parens.span.whole, Span::input(2));
  EXPECT_EQ(parens.span.open, Span::input(3));
  EXPECT_EQ(parens.span.close, Span::input(4));
  EXPECT_EQ(parens.stream[0].span(), Span::input(5));
  const Group& braces = *t[3].group();
  EXPECT_EQ(braces.span.whole, Span::input(6));
  EXPECT_EQ(braces.stream[1].span(), Span::input(10));

  // A group's whole span covers two places, its opening delimiter for `first` and its closing one
  // for `last`: here 1:5 and 1:7.
  EXPECT_EQ(pos(map.first(Span::input(2))), "1:5");
  EXPECT_EQ(pos(map.last(Span::input(2))), "1:7");
  EXPECT_EQ(pos(map.first(Span::input(4))), "1:7");
  EXPECT_EQ(pos(map.last(Span::input(6))), "3:1");
  EXPECT_EQ(pos(map.first(Span::input(8))), "3:1");
  EXPECT_EQ(pos(map.first(Span::input(9))), "2:3");
  // `é` is two bytes in UTF-8, so a byte count would put `y` at 2:8.
  EXPECT_EQ(pos(map.first(Span::input(10))), "2:7");  // columns count characters
  // A joined span runs from its first token's start to its last one's.
  EXPECT_EQ(pos(map.first(Span::input(1).join(Span::input(6)))), "1:4");
  EXPECT_EQ(pos(map.last(Span::input(1).join(Span::input(6)))), "3:1");
}

// Indices continue from one call to the next on the same map, while line and column start again at
// 1:1 for each source.
TEST(LexerSourceMap, DocCommentTokensShareThePositionAndMapsAppend) {
  SourceMap map;
  ASSERT_TRUE(lex("a", Edition::E2021, &map).ok());
  LexResult r = lex("\n  //! d", Edition::E2021, &map);
  ASSERT_TRUE(r.ok());
  // # ! [=whole,open,close doc = "d"], numbered after the earlier `a`.
  ASSERT_EQ(map.entries.size(), 1u + 8u);
  EXPECT_EQ(r.tokens[0].span(), Span::input(1));
  // Starts at 1 to pass over the entry of the earlier `a`.
  for (std::size_t k = 1; k < map.entries.size(); ++k) EXPECT_EQ(pos(map.entries[k]), "2:3");
  EXPECT_EQ(r.tokens[2].group()->stream[2].span(), Span::input(8));

  // A failed lex leaves the map as it was, its groups too: the whole span
  // of a group lexed after it ends at that group's closing delimiter.
  EXPECT_FALSE(lex("b \"", Edition::E2021, &map).ok());
  // Fails with a group still open, whose whole span would have had index 9. That index goes to `c`
  // in the next call, which must not inherit the group's end.
  EXPECT_FALSE(lex("(b", Edition::E2021, &map).ok());
  EXPECT_EQ(map.entries.size(), 9u);
  ASSERT_TRUE(lex("c (d)", Edition::E2021, &map).ok());
  EXPECT_EQ(pos(map.last(Span::input(9))), "1:1");
  EXPECT_EQ(pos(map.first(Span::input(10))), "1:3");
  EXPECT_EQ(pos(map.last(Span::input(10))), "1:5");
}

// The map is optional, and input indices are handed out only with one, so tokens lexed without it
// can't be told apart by span.
TEST(LexerSourceMap, WithoutAMapEverySpanIsTheCallSite) {
  LexResult r = lex("a (b)");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.tokens[0].span(), Span::call_site());
  EXPECT_EQ(r.tokens[1].group()->span.open, Span::call_site());
  EXPECT_EQ(r.tokens[1].group()->stream[0].span(), Span::call_site());
}

}  // namespace
}  // namespace corvane
