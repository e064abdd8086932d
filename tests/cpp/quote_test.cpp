/*
 * Checks that a Template expands its text into the expected TokenStream: punctuation spacing,
 * agreement with the lexer, spans, placeholder arguments and error reasons. Expected results are
 * mostly written as text, through `to_string` or through `spaced` where joint and alone
 * punctuation must be told apart. Arguments are usually streams lexed in the test and passed by
 * pointer, so they have to outlive the call to `expand`. Failures are reported through the
 * optional error string, which stays empty on success.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/token/lexer.h"
#include "platform/quote/quote.h"

namespace corvane {
namespace {

// Punctuation with its spacing (`:J`, `:A`), identifiers and literals as
// written, groups as their delimiters.
std::string spaced(const TokenStream& ts) {
  std::string out;
  for (const TokenTree& t : ts) {
    // Each nested call starts with its own empty `out`, so a group's content has no leading space
    // and an empty group gives `()`.
    if (!out.empty()) out += ' ';
    if (const Punct* p = t.punct()) {
      out += p->ch;
      out += p->spacing == Spacing::Joint ? 'J' : 'A';
    } else if (const Group* g = t.group()) {
      out += "(" + spaced(g->stream) + ")";
    } else {
      // Wraps the single tree in a stream of its own, since `to_string` is used on streams here.
      out += to_string(TokenStream{t});
    }
  }
  return out;
}

TEST(Quote, OperatorsAreJointUpToTheirLastCharacter) {
  struct Case {
    const char* text;
    const char* spacing;
  };
  // A character is joint when another operator character follows directly: `<<=` gives `<J <J =A`,
  // while the space in `x: ::y` leaves the first colon alone. A lifetime's quote is joint with its
  // name, yet does not make a preceding `&` joint.
  const Case cases[] = {
      {"::core::pin::Pin", ":J :A core :J :A pin :J :A Pin"},
      {"Box<dyn X>>", "Box <A dyn X >J >A"},
      {"a::<T>()", "a :J :A <A T >A ()"},
      {"x: ::y", "x :A :J :A y"},
      {"a<<=b>>=c", "a <J <J =A b >J >J =A c"},
      {"a&&=b", "a &J &A =A b"},
      {"..=...", ".J .J =A .J .J .A"},
      {"-> => <- != ==", "-J >A =J >A <J -A !J =A =J =A"},
      {"'corvane: 'a", "'J corvane :A 'J a"},
      {"&'a T", "&A 'J a T"},
      {"#[must_use]", "#A (must_use)"},
  };
  for (const Case& c : cases) {
    std::string error;
    // The temporary Template lives to the end of the full expression, so `spaced` has copied the
    // text out before the tokens that view it lose it.
    EXPECT_EQ(spaced(Template(c.text).expand(Span::call_site(), {}, &error)), c.spacing) << c.text;
    EXPECT_EQ(error, "");
  }
}

// The template's own reader gives the tokens the lexer gives for the same
// text (spacing aside, which the test above covers).
TEST(Quote, ReadsTextAsTheLexerDoes) {
  // The slashes are kept apart from a following `*` or `/`, which would begin a comment.
  const char* texts[] = {
      "#[allow(elided_named_lifetimes, clippy::type_complexity)]",
      "if let ::core::option::Option::Some(__ret) = ::core::option::Option::None::<T> {\n  return __ret; }",
      "::core::pin::Pin<Box<dyn ::core::future::Future<Output = ()> + 'corvane> >",
      "r#type r#async _ x1 _y",
      "a/b a /= b a/ *b",
      "&&'a 'b: 'c",
      "[{()}]",
      "",
  };
  for (const char* text : texts) {
    std::string error;
    const Template t(text);  // the tokens view its text
    TokenStream read = t.expand(Span::call_site(), {}, &error);
    EXPECT_EQ(error, "") << text;
    EXPECT_TRUE(same_tokens(read, lex(text).tokens)) << text << ": " << to_string(read);
  }
}

TEST(Quote, WrittenTokensTakeTheGivenSpanAndInterpolatedOnesKeepTheirs) {
  SourceMap map;
  TokenStream body = lex("x (y)", Edition::E2021, &map).tokens;
  // Offset 40 lies outside the spans 0 to 4 that lexing `x (y)` hands out, so a mix-up between
  // written and interpolated tokens shows.
  Span written = Span::input(40).resolved_at(Span::mixed_site());
  static const Template t("Box::pin(async move { $body })");
  std::string error;
  TokenStream out = t.expand(written, {{"body", &body}}, &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(to_string(out), "Box :: pin ( async move { x ( y ) } )");

  EXPECT_EQ(out[0].span(), written);
  EXPECT_EQ(out[1].span(), written);
  // `::` is two punctuation trees, so `Box`, `:`, `:`, `pin` fill indexes 0 to 3 and the
  // parenthesised group is at 4.
  const Group& call = *out[4].group();
  EXPECT_EQ(call.span.open, written);
  EXPECT_EQ(call.span.close, written);
  EXPECT_EQ(call.span.whole, written);
  const Group& block = *call.stream[2].group();
  EXPECT_EQ(block.span.whole, written);
  // The interpolated tokens, group included, are the input's own.
  EXPECT_EQ(block.stream[0].span(), Span::input(0));
  // Spans are numbered in order: `x` is 0, the group takes 1 for the whole, 2 for its opening and
  // 3 for its closing delimiter, and `y` is 4.
  const Group& inner = *block.stream[1].group();
  EXPECT_EQ(inner.span.whole, Span::input(1));
  EXPECT_EQ(inner.span.open, Span::input(2));
  EXPECT_EQ(inner.span.close, Span::input(3));
  EXPECT_EQ(inner.stream[0].span(), Span::input(4));
}

TEST(Quote, PlaceholdersAnywhereATokenTreeMayStand) {
  TokenStream a = lex("1").tokens, b = lex("p::q").tokens, empty;
  // `$$` stands for a literal `$`. An empty argument such as `$e` leaves nothing between its
  // braces, and a longer one such as `$b` is spliced in without a group around it.
  static const Template t("f($a, [$b; $a], { $e }) $b $$ $a");
  std::string error;
  TokenStream out = t.expand(Span::call_site(), {{"a", &a}, {"b", &b}, {"e", &empty}}, &error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(to_string(out), "f ( 1 , [ p :: q ; 1 ] , { } ) p :: q $ 1");
  // The same template expands again with other arguments.
  TokenStream c = lex("'x").tokens;
  EXPECT_EQ(to_string(t.expand(Span::call_site(), {{"a", &c}, {"b", &c}, {"e", &c}}, &error)),
            "f ( 'x , [ 'x ; 'x ] , { 'x } ) 'x $ 'x");
}

// A moved argument is copied where its placeholder comes again later and
// taken at its last use, which leaves the caller's stream empty.
TEST(Quote, MovedArgumentIsTakenAtItsLastUse) {
  static const Template t("f($x, $x) + $y");
  TokenStream x = lex("a . b").tokens, y = lex("[c]").tokens;
  // `y` is passed by pointer and so keeps its tokens, unlike `x`.
  TokenStream out = t.expand(Span::call_site(), {QuoteArg::moved("x", std::move(x)), {"y", &y}});
  EXPECT_EQ(to_string(out), "f ( a . b , a . b ) + [ c ]");
  EXPECT_TRUE(x.empty());
  EXPECT_EQ(to_string(y), "[ c ]");
}

TEST(Quote, ProgrammingErrorsGiveAnEmptyStreamAndAReason) {
  TokenStream x = lex("x").tokens;
  struct Case {
    const char* text;
    std::vector<QuoteArg> args;
    const char* reason;
  };
  // Positions are line and column, both from 1: in `f($a) "` the quote is the seventh character.
  // An unclosed delimiter is reported at the end of the text, so `f(a` gives 1:4. A null stream
  // counts as a missing argument.
  const Case cases[] = {
      {"f($a)", {}, "no argument for placeholder `$a`"},
      {"f($a)", {{"a", nullptr}}, "no argument for placeholder `$a`"},
      {"f()", {{"a", &x}}, "argument `a` matches no placeholder"},
      {"f($a) \"", {{"a", &x}}, "template does not lex at 1:7: string literals"},
      {"f(1)", {}, "template does not lex at 1:3: number literals"},
      {"a\n  'x' b", {}, "template does not lex at 2:3: character literals"},
      {"a // b", {}, "template does not lex at 1:3: comments"},
      {"f(\xc3\xa9)", {}, "template does not lex at 1:3: this character"},
      {"f(a]", {}, "template does not lex at 1:4: unexpected closing delimiter"},
      {"f(a", {}, "template does not lex at 1:4: unclosed delimiter"},
  };
  for (const Case& c : cases) {
    std::string error;
    // Text that does not lex is reported by `expand`, not by the constructor.
    EXPECT_TRUE(Template(c.text).expand(Span::call_site(), c.args, &error).empty()) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
  }
}

}  // namespace
}  // namespace corvane
