// Spans of the tokens that the expansion generates, checked on the entry's
// output through the source positions of the lexed input.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "src/lib.h"
#include "tests/cpp/test_util.h"

namespace corvane {
namespace {

// One output token per entry, as `corvane-expand --spans` lists them: a
// group contributes its opening and its closing delimiter, each with the
// group's whole span.
struct Listed {
  std::string text;
  std::string span;
};

class Expansion {
 public:
  Expansion(std::string_view item, std::string_view args = "") {
    TokenStream arg_tokens = testing::lex(args);
    TokenStream item_tokens = testing::lex(item, &map_);
    output_ = macro_entry(arg_tokens, item_tokens);
    list(output_);
  }

  const TokenStream& output() const { return output_; }

  // The spans of the first run of output tokens spelled `pattern` (texts
  // separated by spaces), joined by spaces; "not found" when there is none.
  std::string spans(const std::string& pattern, std::size_t occurrence = 0) const {
    std::vector<std::string> want;
    std::istringstream words(pattern);
    for (std::string w; words >> w;) want.push_back(w);
    for (std::size_t i = 0; i + want.size() <= listed_.size(); ++i) {
      bool match = true;
      for (std::size_t k = 0; k < want.size() && match; ++k) match = listed_[i + k].text == want[k];
      if (!match) continue;
      if (occurrence-- != 0) continue;
      std::string out;
      for (std::size_t k = 0; k < want.size(); ++k) out += (k ? " " : "") + listed_[i + k].span;
      return out;
    }
    return "not found: " + pattern + " in " + to_string(output_);
  }

 private:
  std::string span_text(Span s) const {
    std::string out;
    if (s.kind == SpanKind::CallSite) {
      out = "call_site";
    } else if (s.kind == SpanKind::MixedSite) {
      out = "mixed_site";
    } else {
      SourcePos first = map_.first(s);
      SourcePos last = map_.last(s);
      auto pos = [](SourcePos p) { return std::to_string(p.line) + ":" + std::to_string(p.col); };
      out = pos(first);
      if (last != first) out += ".." + pos(last);
    }
    if (s.mixed) out += "@mixed";
    return out;
  }

  void list(const TokenStream& ts) {
    static const char* const open[] = {"(", "{", "[", "<none>"};
    static const char* const close[] = {")", "}", "]", "</none>"};
    for (const TokenTree& t : ts) {
      std::string span = span_text(t.span());
      if (const Ident* id = t.ident()) listed_.push_back({id->raw ? "r#" + id->text : id->text.str(), span});
      if (const Punct* p = t.punct()) listed_.push_back({std::string(1, p->ch), span});
      if (const Literal* l = t.literal()) listed_.push_back({l->text.str(), span});
      if (const Group* g = t.group()) {
        auto d = static_cast<std::size_t>(g->delimiter);
        listed_.push_back({open[d], span});
        list(g->stream);
        listed_.push_back({close[d], span});
      }
    }
  }

  SourceMap map_;
  TokenStream output_;
  std::vector<Listed> listed_;
};

TEST(ExpandSpans, TypicalCallComesOutAsDocumented) {
  Expansion e(
      "impl Tr for S { async fn f(&self, x: &str) -> Vec<String> { vec![self.a.clone(), x.to_owned()] } }");
  TokenStream expected = testing::lex(
      "impl Tr for S { #[allow(elided_named_lifetimes, clippy::async_yields_async, "
      "clippy::diverging_sub_expression, clippy::let_unit_value, clippy::needless_arbitrary_self_type, "
      "clippy::no_effect_underscore_binding, clippy::shadow_same, clippy::type_complexity, "
      "clippy::type_repetition_in_bounds, clippy::used_underscore_binding)] "
      "fn f<'life0, 'life1, 'corvane>(&'life0 self, x: &'life1 str) -> ::core::pin::Pin<Box<dyn "
      "::core::future::Future<Output = Vec<String>> + ::core::marker::Send + 'corvane>> where 'life0: "
      "'corvane, 'life1: 'corvane, Self: 'corvane { Box::pin(async move { if let "
      "::core::option::Option::Some(__ret) = ::core::option::Option::None::<Vec<String>> { "
      "#[allow(unreachable_code)] return __ret; } let __self = self; let __ret: Vec<String> = { "
      "vec![__self.a.clone(), x.to_owned()] }; #[allow(unreachable_code)] __ret }) } }");
  EXPECT_TRUE(same_tokens(e.output(), expected)) << to_string(e.output());
}

// The inputs are one line; columns count from 1:
//        1         2         3         4         5
// 345678901234567890123456789012345678901234567890123456

TEST(ExpandSpans, SignatureTokens) {
  Expansion e("trait Tr { async fn f<T: Clone, U>(&self, t: T, u: U); }");
  // `fn` takes the span of the removed `async`.
  EXPECT_EQ(e.spans("fn f <"), "1:12 1:21 1:22");
  // A moved bound's predicate sits at the parameter's `:`, or at its name.
  EXPECT_EQ(e.spans("T : ' corvane + Clone"), "1:23 1:24 1:24 1:24 1:24 1:26");
  EXPECT_EQ(e.spans("U : ' corvane +"), "1:33 1:33 1:33 1:33 1:33");
  // `'life0` takes the span of its `&`, and so does its predicate.
  EXPECT_EQ(e.spans("& ' life0 self"), "1:36 1:36 1:36 1:37");
  EXPECT_EQ(e.spans("' life0 : ' corvane ,"), "1:36 1:36 1:36 1:36 1:36 call_site");
  EXPECT_EQ(e.spans("Self : ' corvane"), "call_site call_site call_site call_site");
}

TEST(ExpandSpans, AddedAngleBracketsAndTheSelfPredicate) {
  Expansion e("trait Tr { async fn f(&self) {} }");
  EXPECT_EQ(e.spans("f <"), "1:21 1:21");
  // The added `>` covers the parentheses, from `(` to `)`.
  EXPECT_EQ(e.spans("> ("), "1:22..1:28 1:22..1:28");
  EXPECT_EQ(e.spans(", ' corvane >"), "call_site call_site call_site 1:22..1:28");
  EXPECT_EQ(e.spans("Self : : : core : : marker : : Sync + ' corvane"),
            "call_site call_site call_site call_site call_site call_site call_site call_site call_site "
            "call_site call_site call_site call_site call_site");
}

TEST(ExpandSpans, EnclosingLifetimeReturnTypeAndTypedFrame) {
  Expansion e("impl<'a> Tr for S<'a> { async fn f(&self, x: &'a u8) -> u8 { self.x } }");
  // A lifetime's apostrophe and name both start at the apostrophe.
  EXPECT_EQ(e.spans("where ' a : ' corvane ,"), "call_site 1:6 1:6 1:6 1:6 1:6 call_site");
  // The written `->` and the type keep their spans; the template is at the
  // call site.
  EXPECT_EQ(e.spans("- > : : core : : pin : : Pin < Box < dyn"),
            "1:54 1:55 call_site call_site call_site call_site call_site call_site call_site call_site "
            "call_site call_site call_site call_site call_site");
  EXPECT_EQ(e.spans("Output = u8 > + : : core : : marker : : Send + ' corvane > >"),
            "call_site call_site 1:57 call_site call_site call_site call_site call_site call_site call_site "
            "call_site call_site call_site call_site call_site call_site call_site call_site call_site");
  // The wrapper covers the body as written, from `{` to `}`.
  EXPECT_EQ(e.spans("Box : : pin ( async move {"),
            "1:60..1:69 1:60..1:69 1:60..1:69 1:60..1:69 1:60..1:69 1:60..1:69 1:60..1:69 1:60..1:69");
  EXPECT_EQ(e.spans("if let : : core"), "call_site call_site call_site call_site call_site");
  EXPECT_EQ(e.spans("None : : < u8 > {"), "call_site call_site call_site call_site 1:57 call_site call_site");
  EXPECT_EQ(e.spans("let __self = self ;"), "call_site 1:37 call_site 1:37 call_site");
  // The block around the user's statements covers the body as written, so
  // that it has the edition of the user's code.
  EXPECT_EQ(e.spans("let __ret : u8 = {"), "call_site call_site call_site 1:57 call_site 1:60..1:69");
  EXPECT_EQ(e.spans("} ; # [ allow"), "1:60..1:69 call_site call_site call_site call_site");
  EXPECT_EQ(e.spans("__self . x"), "1:62 1:66 1:67");
}

TEST(ExpandSpans, UnitFrameAndMutableReceiver) {
  Expansion e("trait Tr { async fn f(mut self) { self; m!(self); } }");
  // `mut self` loses its `mut` in the signature, not in the binding.
  EXPECT_EQ(e.spans("f < ' corvane > ( self )"),
            "1:21 1:21 call_site call_site 1:22..1:31 1:22..1:31 1:27 1:22..1:31");
  EXPECT_EQ(e.spans("let mut __self = self ;"), "call_site 1:23 1:27 call_site 1:27 call_site");
  EXPECT_EQ(e.spans("let ( ) = {"), "1:33..1:51 1:33..1:51 1:33..1:51 1:33..1:51 1:33..1:51");
  EXPECT_EQ(e.spans("__self ;"), "1:35 1:39");
  // Inside macro tokens too, the replacement keeps the replaced span.
  EXPECT_EQ(e.spans("m ! ( __self )"), "1:41 1:42 1:43..1:48 1:44 1:43..1:48");
  EXPECT_EQ(e.spans("} ; } )"), "1:33..1:51 1:33..1:51 1:33..1:51 1:33..1:51");
}

TEST(ExpandSpans, PositionalNamesResolveAtTheMixedSite) {
  Expansion e("impl Tr for S { async fn f(_: u8) {} }");
  EXPECT_EQ(e.spans("( __arg0 : u8 )"), "1:27..1:33 1:28@mixed 1:29 1:31 1:27..1:33");
  EXPECT_EQ(e.spans("let __arg0 = __arg0 ;"), "call_site 1:28@mixed call_site 1:28@mixed call_site");
}

TEST(ExpandSpans, MissingReturnTypeAndUntypedFrame) {
  Expansion unit("trait Tr { async fn f(); }");
  EXPECT_EQ(unit.spans("- > : :"), "call_site call_site call_site call_site");
  EXPECT_EQ(unit.spans("Output = ( ) >"), "call_site call_site call_site call_site call_site");

  Expansion untyped("impl Tr for S { type Fut = impl Sized; async fn f(&self) -> Self::Fut { make() } }");
  // The wrapper and the block around the user's statements take the body's
  // span, so the statements keep the user's edition; the bindings between
  // them are generated.
  EXPECT_EQ(untyped.spans("async move { let"), "1:71..1:80 1:71..1:80 1:71..1:80 call_site");
  EXPECT_EQ(untyped.spans("; { make"), "call_site 1:71..1:80 1:73");
  EXPECT_EQ(untyped.spans("( ) } } )"), "1:77..1:78 1:77..1:78 1:71..1:80 1:71..1:80 1:71..1:80");
}

TEST(ExpandSpans, CfgAttributesKeepTheirSpans) {
  Expansion e("impl Tr for S { async fn f(#[cfg(x)] a: u8) {} }");
  EXPECT_EQ(e.spans("# [ cfg ( x ) ] let a = a ;"),
            "1:28 1:29..1:36 1:30 1:33..1:35 1:34 1:33..1:35 1:29..1:36 call_site 1:38 call_site 1:38 call_site");
}

}  // namespace
}  // namespace corvane
