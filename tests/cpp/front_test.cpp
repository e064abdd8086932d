// The macro's front end: attribute arguments, the annotated item, bodiless
// implementation functions, and the entry that ties them together.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "platform/syntax/error.h"
#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "src/args.h"
#include "src/expand.h"
#include "src/lib.h"
#include "src/parse.h"
#include "src/verbatim.h"
#include "tests/cpp/test_util.h"

namespace corvane {

// Readable spans in failure messages.
inline void PrintTo(const Span& s, std::ostream* os) {
  switch (s.kind) {
    case SpanKind::CallSite: *os << "call_site"; break;
    case SpanKind::MixedSite: *os << "mixed_site"; break;
    case SpanKind::Input: *os << "input(" << s.lo << ".." << s.hi << ")"; break;
  }
  if (s.mixed) *os << "@mixed";
}

namespace {

using syntax::Error;

// ---- helpers ---------------------------------------------------------------

// Source text as tokens with input spans, so that spans can be told apart.
TokenStream input(std::string_view src) {
  SourceMap map;
  return testing::lex(src, &map);
}

// Whether every token of `a` has the span of its counterpart in `b`; groups
// compare their open, close and whole spans. Shapes must already agree.
bool same_spans(const TokenStream& a, const TokenStream& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Group* ga = a[i].group();
    const Group* gb = b[i].group();
    if (ga && gb) {
      if (ga->span.open != gb->span.open || ga->span.close != gb->span.close || ga->span.whole != gb->span.whole ||
          !same_spans(ga->stream, gb->stream))
        return false;
    } else if (a[i].span() != b[i].span()) {
      return false;
    }
  }
  return true;
}

// The span of the `nth` token (depth first) whose text is `text`.
bool find_span(const TokenStream& ts, std::string_view text, int& nth, Span& out) {
  for (const TokenTree& t : ts) {
    if (const Group* g = t.group()) {
      if (find_span(g->stream, text, nth, out)) return true;
      continue;
    }
    std::string s = t.ident() ? t.ident()->text.str() : t.punct() ? std::string(1, t.punct()->ch) : t.literal()->text.str();
    if (s == text && nth-- == 0) {
      out = t.span();
      return true;
    }
  }
  return false;
}

Span span_of(const TokenStream& ts, std::string_view text, int nth = 0) {
  Span s;
  EXPECT_TRUE(find_span(ts, text, nth, s)) << "no token " << text;
  return s;
}

// Exactly one compile-error invocation of `message`, every token at `span`.
void expect_compile_error(const TokenStream& out, const std::string& message, Span span) {
  TokenStream want = Error(message, span).to_compile_error();
  EXPECT_EQ(to_string(out), to_string(want));
  EXPECT_TRUE(same_tokens(out, want, true));
  EXPECT_TRUE(same_spans(out, want)) << "compile error at the wrong span";
}

// The input back, token for token and span for span. The spacing of a
// lone punctuation character such as the `#` of `#!` may differ; that of
// operators is the printer's own concern.
void expect_unchanged(const TokenStream& out, const TokenStream& in) {
  EXPECT_TRUE(same_tokens(out, in)) << to_string(out) << "\n  instead of\n" << to_string(in);
  EXPECT_TRUE(same_spans(out, in));
}

const char kArgError[] = "expected #[corvane] or #[corvane(?Send)]";
const char kFourNames[] = "expected one of: `unsafe`, `pub`, `trait`, `impl`";
const char kThreeNames[] = "expected one of: `pub`, `trait`, `impl`";

// ---- arguments -------------------------------------------------------------

struct ArgsCase {
  const char* args;
  bool ok;
  bool local;
};

// An error moves as one pointer to its messages: moving it into results,
// between results and back out, and assigning it, keeps every message of a
// combined error, in order, with its span.
TEST(Error, MovedAndCombinedErrorsKeepEveryMessage) {
  Error first("first", Span::call_site());
  first.combine(Error("second", Span::mixed_site()));
  syntax::Result<int> r = std::move(first);
  syntax::Result<int> moved = std::move(r);
  ASSERT_FALSE(moved.ok());
  Error out("replaced", Span::call_site());
  out = std::move(moved).error();
  const auto& m = out.messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].text, "first");
  EXPECT_EQ(m[0].span, Span::call_site());
  EXPECT_EQ(m[1].text, "second");
  EXPECT_EQ(m[1].span, Span::mixed_site());
  EXPECT_EQ(out.message(), "first");
}

TEST(Args, AcceptsEmptyOrQuestionSendOnly) {
  const ArgsCase cases[] = {
      {"", true, false},          // #[corvane] and #[corvane()]
      {"?Send", true, true},      //
      {"? Send", true, true},     // white space does not matter
      {"Send", false, false},     // no `?`
      {"?Sync", false, false},    // another trait
      {"?", false, false},        // `Send` missing
      {"?Send,", false, false},   // trailing comma
      {"?Send ?Send", false, false},
      {"?r#Send", false, false},  // a raw identifier is not the keyword
      {"(?Send)", false, false},  // nested group
      {"? ? Send", false, false},
      {"local", false, false},
  };
  for (const ArgsCase& c : cases) {
    SCOPED_TRACE(c.args);
    TokenStream ts = input(c.args);
    syntax::Result<Args> r = syntax::parse_all(ts, parse_args);
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value().local, c.local);
    } else {
      EXPECT_EQ(r.error().messages().size(), 1u);
      EXPECT_EQ(r.error().message(), kArgError);
      EXPECT_EQ(r.error().span(), Span::call_site());
    }
  }
}

TEST(Args, TryParseReadsOnlyAnOptionalQuestionSend) {
  // Without `?` nothing is consumed and the flag stays off.
  TokenStream send = input("Send");
  syntax::TokenBuffer buffer(send);
  syntax::ParseState state;
  syntax::ParseStream in(syntax::Cursor(buffer.begin(), buffer.end()), &state);
  syntax::Result<Args> r = try_parse(in);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().local);
  EXPECT_FALSE(in.is_empty());

  // After `?`, the keyword's own error names `Send` at the token that did
  // not fit; the whole-argument parse replaces it.
  TokenStream sync = input("?Sync");
  syntax::Result<Args> bad = syntax::parse_all(sync, try_parse);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "expected `Send`");
  EXPECT_EQ(bad.error().span(), span_of(sync, "Sync"));
}

TEST(Args, SendKeywordRecordsItsSpan) {
  TokenStream ts = input("Send");
  syntax::Result<kw::Send> r = syntax::parse_all(ts, kw::parse_send);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().span, span_of(ts, "Send"));
}

// ---- the annotated item ----------------------------------------------------

struct RejectCase {
  const char* item;
  const char* message;
  const char* at;  // the token the error points at; null for the call site
};

TEST(ParseItem, RejectsOtherItemsWithTheLookaheadMessage) {
  const RejectCase cases[] = {
      {"struct S;", kFourNames, "struct"},
      {"fn f() {}", kFourNames, "fn"},
      {"mod m {}", kFourNames, "mod"},
      {"#[inline] enum E {}", kFourNames, "enum"},
      {"unsafe fn f() {}", kThreeNames, "fn"},
      {"unsafe extern \"C\" {}", kThreeNames, "extern"},
      {"unsafe struct S;", kThreeNames, "struct"},
      // Only `pub` and `trait` select the trait grammar.
      {"auto trait T {}", kFourNames, "auto"},
      {"unsafe auto trait T {}", kThreeNames, "auto"},
      {"default impl<T> Tr for T {}", kFourNames, "default"},
      // Nothing where the item should start.
      {"", "unexpected end of input, expected one of: `unsafe`, `pub`, `trait`, `impl`", nullptr},
      {"#[doc = \"x\"]", "unexpected end of input, expected one of: `unsafe`, `pub`, `trait`, `impl`", nullptr},
      {"unsafe", "unexpected end of input, expected one of: `pub`, `trait`, `impl`", nullptr},
      // A trait implementation is required; checked after the whole parse.
      {"impl S { async fn f(&self) {} }", "expected a trait impl", nullptr},
      {"unsafe impl<T> S<T> {}", "expected a trait impl", nullptr},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.item);
    TokenStream ts = input(c.item);
    syntax::Result<Item> r = syntax::parse_all(ts, parse_item);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(r.error().span(), c.at ? span_of(ts, c.at) : Span::call_site());
  }
}

// Errors inside the item come from its grammar, unchanged: an inherent
// implementation with a syntax error reports that error rather than the
// missing trait, and `pub auto trait` reaches the trait grammar.
template <class T>
syntax::Result<syntax::Unit> discard(syntax::Result<T> r) {
  if (!r.ok()) return std::move(r).error();
  return syntax::Unit{};
}

struct GrammarErrorCase {
  const char* item;
  syntax::Result<syntax::Unit> (*grammar)(syntax::ParseStream&);
};

TEST(ParseItem, ErrorsInsideTheItemAreTheGrammars) {
  auto impl_grammar = [](syntax::ParseStream& in) { return discard(syntax::parse_item_impl(in)); };
  auto trait_grammar = [](syntax::ParseStream& in) { return discard(syntax::parse_item_trait(in)); };
  auto attrs_grammar = [](syntax::ParseStream& in) { return discard(syntax::parse_outer_attrs(in)); };
  const GrammarErrorCase cases[] = {
      {"impl S { fn f() -> {} }", impl_grammar},
      {"unsafe impl S { fn f(&self) }", impl_grammar},
      {"pub auto trait T { fn }", trait_grammar},
      {"pub(crate) unsafe auto trait T { x }", trait_grammar},
      {"trait T { fn f() -> ; }", trait_grammar},
      {"#[x = ] trait T {}", attrs_grammar},
  };
  for (const GrammarErrorCase& c : cases) {
    SCOPED_TRACE(c.item);
    TokenStream ts = input(c.item);
    syntax::Result<Item> r = syntax::parse_all(ts, parse_item);
    syntax::Result<syntax::Unit> want = syntax::parse_all(ts, c.grammar);
    ASSERT_FALSE(r.ok());
    ASSERT_FALSE(want.ok());
    EXPECT_EQ(r.error().message(), want.error().message());
    EXPECT_EQ(r.error().span(), want.error().span());
    EXPECT_NE(r.error().span(), Span::call_site());
  }
}

TEST(ParseItem, LeftoverTokensAreAnUnexpectedToken) {
  TokenStream ts = input("trait T {} struct S;");
  syntax::Result<Item> r = syntax::parse_all(ts, parse_item);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "unexpected token");
  EXPECT_EQ(r.error().span(), span_of(ts, "struct"));
}

struct AcceptCase {
  const char* item;
  bool is_trait;
};

TEST(ParseItem, AcceptsTraitsAndTraitImplsAndPrintsThemBack) {
  const AcceptCase cases[] = {
      {"trait Tr {}", true},
      {"pub(crate) trait Tr: Send + 'static { type A; const N: u8; fn f(&self); }", true},
      {"unsafe trait Tr {}", true},
      {"pub auto trait Tr {}", true},
      {"pub unsafe auto trait Tr {}", true},
      {"trait Tr<'a, T: ?Sized> where T: 'a { fn f(&self) -> &'a T { loop {} } }", true},
      {"impl Tr for S {}", false},
      {"unsafe impl Tr for S {}", false},
      {"impl<T> !Tr for S<T> {}", false},
      {"impl<'a, T> Tr<'a> for &'a T where T: Clone { fn f(&self) {} type A = u8; }", false},
      {"impl Tr for S { fn g(&self); }", false},
      {"#[a] #[doc = \"one\"] #[b(c)] #[doc = \"two\"] pub trait Tr {}", true},
      {"#[cfg(all())] #[doc = \"x\"] impl Tr for S {}", false},
  };
  for (const AcceptCase& c : cases) {
    SCOPED_TRACE(c.item);
    TokenStream ts = input(c.item);
    syntax::Result<Item> r = syntax::parse_all(ts, parse_item);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->trait_def() != nullptr, c.is_trait);
    TokenStream out;
    to_tokens(r.value(), out);
    expect_unchanged(out, ts);
  }
}

// Inner attributes of the body survive, printed inside the body, while the
// outer attributes stand in front of the item in their order.
TEST(ParseItem, KeepsInnerAttributesInTheBody) {
  const char* cases[] = {
      "#[a] trait Tr { #![allow(unused)] #![doc = \"inner\"] fn f(&self); }",
      "#[a] #[b] impl Tr for S { #![allow(dead_code)] fn f(&self) {} }",
      "pub trait Tr { #![deny(missing_docs)] }",
  };
  for (const char* item : cases) {
    SCOPED_TRACE(item);
    TokenStream ts = input(item);
    syntax::Result<Item> r = syntax::parse_all(ts, parse_item);
    ASSERT_TRUE(r.ok()) << r.error().message();
    TokenStream out;
    to_tokens(r.value(), out);
    expect_unchanged(out, ts);
  }
}

// ---- bodiless implementation functions ------------------------------------

TEST(VerbatimFn, ParsesEveryPartAndPrintsItBack) {
  TokenStream ts =
      input("#[a] #[doc = \"d\"] pub(crate) default const async unsafe extern \"C\" "
          "fn f<'a, T>(&'a self, x: T) -> u8 where T: Copy;");
  syntax::Result<VerbatimFn> r = syntax::parse_all(ts, parse_verbatim_fn);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const VerbatimFn& f = r.value();
  EXPECT_EQ(f.attributes.size(), 2u);
  EXPECT_FALSE(f.visibility.is_inherited());
  ASSERT_TRUE(f.default_marker.has_value());
  EXPECT_EQ(*f.default_marker, span_of(ts, "default"));
  EXPECT_EQ(f.signature.ident.text, "f");
  EXPECT_TRUE(f.signature.async_token.has_value());
  EXPECT_EQ(f.semicolon, span_of(ts, ";"));
  TokenStream out;
  to_tokens(f, out);
  expect_unchanged(out, ts);
}

TEST(VerbatimFn, MinimalFormRoundTrips) {
  TokenStream ts = input("fn f();");
  syntax::Result<VerbatimFn> r = syntax::parse_all(ts, parse_verbatim_fn);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(r->attributes.empty());
  EXPECT_TRUE(r->visibility.is_inherited());
  EXPECT_FALSE(r->default_marker.has_value());
  TokenStream out;
  to_tokens(r.value(), out);
  expect_unchanged(out, ts);
}

TEST(VerbatimFn, RejectsOtherRawItems) {
  const char* cases[] = {
      "fn f() {}",         // a body, not `;`
      "fn f()",            // no `;`
      "const N: u8;",      // not a function
      "type A;",           //
      "m!();",             //
      "default default fn f();",
      "fn f(); fn g();",   // more than one item
  };
  for (const char* item : cases) {
    SCOPED_TRACE(item);
    TokenStream ts = input(item);
    EXPECT_FALSE(syntax::parse_all(ts, parse_verbatim_fn).ok());
  }
}

// ---- the entry -------------------------------------------------------------

TEST(MacroEntry, BadArgumentsAreReportedAloneAtTheCallSite) {
  // Both wrong: only the argument error; the item is not emitted.
  const char* items[] = {"trait Tr {}", "struct S;", "impl S {}", ""};
  const char* args[] = {"Send", "?Sync", "?", "?Send,", "?Send ?Send"};
  for (const char* a : args) {
    for (const char* i : items) {
      SCOPED_TRACE(std::string(a) + " / " + i);
      expect_compile_error(macro_entry(input(a), input(i)), kArgError, Span::call_site());
    }
  }
}

TEST(MacroEntry, ItemErrorsReplaceTheItem) {
  TokenStream s = input("struct S;");
  expect_compile_error(macro_entry(input("?Send"), s), kFourNames, span_of(s, "struct"));
  TokenStream f = input("unsafe fn f() {}");
  expect_compile_error(macro_entry(input(""), f), kThreeNames, span_of(f, "fn"));
  expect_compile_error(macro_entry(input(""), input("impl S { async fn f(&self) {} }")), "expected a trait impl",
                       Span::call_site());
  TokenStream rest = input("impl Tr for S {} ;");
  expect_compile_error(macro_entry(input(""), rest), "unexpected token", span_of(rest, ";"));
}

TEST(MacroEntry, AcceptedItemsWithoutAsyncFunctionsComeBackUnchanged) {
  const char* items[] = {
      "#[doc = \"a trait\"] #[allow(unused)] pub trait Tr: Send { #![allow(dead_code)] fn f(&self) -> u8; "
      "fn g(&self) -> u8 { self.f() } }",
      "#[cfg(all())] impl<'a> Tr for &'a S where S: Sync { fn f(&self) -> u8 { 1 } fn h(); }",
  };
  for (const char* args : {"", "?Send"}) {
    for (const char* item : items) {
      SCOPED_TRACE(item);
      TokenStream ts = input(item);
      expect_unchanged(macro_entry(input(args), ts), ts);
    }
  }
}

// A macro_rules `$item` reaches the macro inside an invisible group.
TEST(MacroEntry, ItemInsideAnInvisibleGroupIsAccepted) {
  TokenStream inner = input("#[a] impl Tr for S { fn f(&self) {} }");
  TokenStream wrapped;
  wrapped.emplace_back(Group{Delimiter::None, inner, DelimSpan::uniform(Span::call_site())});
  expect_unchanged(macro_entry(TokenStream{}, wrapped), inner);
}

}  // namespace
}  // namespace corvane
