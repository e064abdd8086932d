// Invisible groups through the whole entry: what the compiler reads of the
// output. It keeps an invisible group's grouping only inside a tree that it
// gets back as its own (an Unchanged record); a group it builds anew it reads
// as if the delimiters were not there.
#include <gtest/gtest.h>

#include <string>

#include "platform/syntax/parsers.h"
#include "platform/wire/wire.h"
#include "src/lib.h"
#include "tests/cpp/invisible_groups.h"
#include "tests/cpp/test_util.h"
#include "tests/reliability/entry_util.h"

namespace corvane {
namespace {

using testing::lex;
using testing::make_invisible_groups;

void append_token(std::string& out, const std::string& text, bool joint) {
  out += text;
  if (!joint) out += ' ';
}

// An input tree as the compiler keeps it: nested invisible groups grouped,
// shown as `⟦ ⟧`.
void render_kept(const TokenTree& t, std::string& out) {
  if (const Group* g = t.group()) {
    static const char* const kOpen[] = {"( ", "{ ", "[ ", "\u27e6 "};
    static const char* const kClose[] = {") ", "} ", "] ", "\u27e7 "};
    out += kOpen[static_cast<int>(g->delimiter)];
    for (const TokenTree& c : g->stream) render_kept(c, out);
    out += kClose[static_cast<int>(g->delimiter)];
    return;
  }
  const Punct* p = t.punct();
  append_token(out, to_string(TokenStream{t}), p && p->spacing == Spacing::Joint);
}

// The output records as the compiler reads them: an Unchanged tree as kept,
// except that an invisible group handed back as a tree of its own loses its
// grouping like one built anew (its delimiters print as nothing).
std::string compiler_view(const wire::Buffer& b, const std::vector<const TokenTree*>& inputs) {
  std::string out;
  std::vector<std::pair<std::size_t, Delimiter>> open;  // end record, delimiter
  static const char* const kOpen[] = {"( ", "{ ", "[ ", ""};
  static const char* const kClose[] = {") ", "} ", "] ", ""};
  for (std::size_t i = 0; i <= b.records.size(); ++i) {
    for (; !open.empty() && open.back().first == i; open.pop_back()) {
      out += kClose[static_cast<int>(open.back().second)];
    }
    if (i == b.records.size()) break;
    const wire::Record& r = b.records[i];
    std::string text = b.text.substr(r.a, r.b);
    switch (static_cast<wire::RecordKind>(r.kind)) {
      case wire::RecordKind::Group:
        out += kOpen[r.flags];
        open.push_back({i + 1 + r.a, static_cast<Delimiter>(r.flags)});
        break;
      case wire::RecordKind::Unchanged: {
        const TokenTree& t = *inputs[r.a];
        if (t.group() && t.group()->delimiter == Delimiter::None) {
          for (const TokenTree& c : t.group()->stream) render_kept(c, out);
        } else {
          render_kept(t, out);
        }
        break;
      }
      case wire::RecordKind::Ident: append_token(out, (r.flags ? "r#" : "") + text, false); break;
      case wire::RecordKind::Punct: append_token(out, std::string(1, static_cast<char>(r.a)), r.flags != 0); break;
      case wire::RecordKind::Literal:
      case wire::RecordKind::Text: append_token(out, text, false); break;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Expands `item` (with `$( )` groups) as the bridge does and returns what the
// compiler reads of the output.
std::string expand_view(const std::string& item_text) {
  TokenStream item = lex(item_text);
  make_invisible_groups(item);
  wire::Buffer in;
  std::uint32_t count = wire::encode_input(item, 0, in);
  wire::Decoded decoded;
  wire::DecodeError error;
  EXPECT_TRUE(wire::decode(in.records.data(), in.records.size(), in.text, 0, decoded, error)) << error.message;
  TokenStream out = macro_entry({}, decoded.tokens);
  wire::InputIndex index(in.records.data(), in.records.size(), in.text, count);
  return compiler_view(wire::encode(out, index, wire::CallSiteRuns::AsTokens),
                       reliability::input_trees({}, decoded.tokens, count));
}

// The body of the one async method `f` of an impl, as the compiler reads it:
// the user's statements inside the generated frame.
std::string async_body(const std::string& body, const std::string& params = "") {
  std::string view = expand_view("impl T for S { async fn f(&self" + params + ") { " + body + " } }");
  std::string open = "let ( ) = { ";
  std::size_t begin = view.find(open);
  if (begin == std::string::npos) return view;
  begin += open.size();
  std::size_t end = view.rfind(" } ; } ) }");
  return view.substr(begin, end - begin);
}

std::string render_kept(const TokenStream& ts) {
  std::string out;
  for (const TokenTree& t : ts) render_kept(t, out);
  return out;
}

// Tokens that the tree keeps as they were written (the operands of `become`
// and `do yeet`) keep every invisible group they cover whole: without it,
// `as $(u8) < x` prints as `as u8 < x`, which reads as generic arguments.
TEST(InvisibleGroups, TokensKeptAsWrittenKeepTheGroupsTheyCover) {
  for (const char* body : {"let y = become a as $(u8) < x;", "do yeet $(a) * 2;", "become $($(1 + 1) * 2) - 3"}) {
    TokenStream file = lex(std::string("fn f() { ") + body + " }");
    make_invisible_groups(file);
    auto parsed = syntax::parse_all(file, syntax::parse_file);
    ASSERT_TRUE(parsed.ok()) << body << ": " << parsed.error().message();
    EXPECT_EQ(render_kept(syntax::tokens_of(*parsed)), render_kept(file)) << body;
  }
}

TEST(InvisibleGroups, ExpressionsKeepTheirGroupingWhereverTheirStreamIsRebuilt) {
  struct Case {
    const char* body;
    const char* read;
  } cases[] = {
      {"$(1 + 1) * 2", "( 1 + 1 ) * 2"},
      {"-$(a + b)", "- ( a + b )"},
      {"$(a + b) as u8", "( a + b ) as u8"},
      {"$(|s: &S| s.0)(self)", "( | s : & S | s . 0 ) ( __self )"},
      {"$(a + b).pow(2)", "( a + b ) . pow ( 2 )"},
      {"$(a + b)[0]", "( a + b ) [ 0 ]"},
      {"$(r.ok())?", "( r . ok ( ) ) ?"},
      {"$(-1).abs()", "( - 1 ) . abs ( )"},
      // The contents changed: `self` is renamed inside the group.
      {"$(self.0 + 1) * 2", "( __self . 0 + 1 ) * 2"},
      // In an unchanged tree the compiler keeps the group itself.
      {"f(($(1 + 1)))", "f ( ( \u27e6 1 + 1 \u27e7 ) )"},
      // A fragment substituted into another: both rebuilt, or both kept.
      {"$($(1 + 1) * 2) - 3", "( ( 1 + 1 ) * 2 ) - 3"},
      {"f(($($(1 + 1) * 2)))", "f ( ( \u27e6 \u27e6 1 + 1 \u27e7 * 2 \u27e7 ) )"},
      {"$($(self.a) * 2) - 3", "( ( __self . a ) * 2 ) - 3"},
      // Block-like expressions read the same ungrouped, at a statement
      // boundary too, where parentheses would let `- 1` continue them.
      {"$(if a { b } else { c }) - 1", "if a { b } else { c } - 1"},
      {"let x = $({ 3 }) * 2;", "let x = { 3 } * 2 ;"},
  };
  for (const Case& c : cases) EXPECT_EQ(async_body(c.body), c.read) << c.body;
}

TEST(InvisibleGroups, TypesArePutInParenthesesOnlyWhereTheirBoundsWouldRunOn) {
  struct Case {
    const char* params;
    const char* read;
  } cases[] = {
      {", f: &$(dyn Fn() + Send)", "f : & 'life1 ( dyn Fn ( ) + Send )"},
      {", f: &$(impl Fn())", "f : & 'life1 ( impl 'corvane + Fn ( ) )"},
      {", v: $(&u8)", "v : & 'life1 u8"},
      {", v: $(Vec<u8>)", "v : Vec < u8 >"},
  };
  for (const Case& c : cases) {
    std::string view = expand_view(std::string("impl T for S { async fn f(&self") + c.params + ") {} }");
    EXPECT_NE(view.find(c.read), std::string::npos) << c.params << "\n" << view;
  }
  // A cast's type before `<`: `<` compares, it does not open arguments.
  EXPECT_EQ(async_body("x as $(u8) < y"), "x as ( u8 ) < y");
  EXPECT_EQ(async_body("x as $(u8)"), "x as u8");
}

TEST(InvisibleGroups, PatternsKeepTheirGroupingExceptRestPatterns) {
  struct Case {
    const char* body;
    const char* read;
  } cases[] = {
      {"let &$(mut x) = &5;", "let & ( mut x ) = & 5 ;"},
      {"match v { $(A | B) => self.a, _ => 0 }", "match v { ( A | B ) => __self . a , _ => 0 }"},
      // Patterns never change, so a slice or tuple around one is mostly
      // the compiler's own tree.
      {"let [a, $(Some(1..=2))] = v;", "let [ a , \u27e6 Some ( 1 ..= 2 ) \u27e7 ] = v ;"},
      // A substituted path or literal that the pattern goes on after.
      {"let $(a::B)(x) = v;", "let a :: B ( x ) = v ;"},
      {"match v { $(1)..=5 => self.a }", "match v { 1 ..= 5 => __self . a }"},
  };
  for (const Case& c : cases) EXPECT_EQ(async_body(c.body), c.read) << c.body;
}

TEST(InvisibleGroups, RestPatternsAreNeverParenthesized) {
  // `(..)` would be a tuple pattern, `(rest @ ..)` an error.
  struct Case {
    const char* pat;
    bool grouped;
  } cases[] = {{"$(..)", false}, {"$(rest @ ..)", false}, {"$(x @ Some(_))", true}, {"$(mut x)", true}};
  for (const Case& c : cases) {
    TokenStream tokens = lex(c.pat);
    make_invisible_groups(tokens);
    auto pat = syntax::parse_all(tokens, syntax::parse_pat);
    ASSERT_TRUE(pat.ok()) << c.pat;
    TokenStream printed = syntax::tokens_of(*pat);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].group()->needs_grouping, c.grouped) << c.pat;
  }
}

TEST(InvisibleGroups, ParametersAreBoundFromWhatTheirGroupHolds) {
  // A grouped name stays a name: a function without a body may have no
  // other pattern. A grouped tuple is destructured in the body.
  std::string trait_fn = expand_view("trait T { async fn f(&self, $(mut x): u8, $((a, b)): (u8, u8)); }");
  EXPECT_NE(trait_fn.find("( & 'life0 self , x : u8 , __arg2 : ( u8 , u8 ) )"), std::string::npos) << trait_fn;
  std::string body = expand_view("impl T for S { async fn f(&self, $(mut x): u8) {} }");
  EXPECT_NE(body.find("x : u8 )"), std::string::npos) << body;
  EXPECT_NE(body.find("let mut x = x ;"), std::string::npos) << body;
  std::string whole = expand_view("impl T for S { async fn f(&self, $((a, b)): (u8, u8)) {} }");
  EXPECT_NE(whole.find("let ( a , b ) = { let __arg1 = __arg1 ; __arg1 } ;"), std::string::npos) << whole;
}

TEST(InvisibleGroups, MacroTokensRebuiltAroundAnExpressionGroupIt) {
  // `self` is renamed in the call's tokens, so they are built anew; an
  // expression next to an operator is grouped, one between commas is not.
  EXPECT_EQ(async_body("m!(self.a + $(1 + 1) * 2, $(3 + 4))"), "m ! ( __self . a + ( 1 + 1 ) * 2 , 3 + 4 )");
  // Tokens that are not an expression are left as they are.
  EXPECT_EQ(async_body("m!(self, & $(mut x))"), "m ! ( __self , & mut x )");
  // Without a renaming the call's tokens go back as the compiler's own.
  EXPECT_EQ(async_body("m!($(1 + 1) * 2)"), "m ! ( \u27e6 1 + 1 \u27e7 * 2 )");
}

TEST(InvisibleGroups, MethodsLeftAloneKeepTheirGroupsAsTheCompilerGaveThem) {
  std::string view = expand_view("impl T for S { async fn f(&self) {} fn g(&self) -> i32 { $(1 + 1) * 2 } }");
  EXPECT_NE(view.find("fn g ( & self ) -> i32 { \u27e6 1 + 1 \u27e7 * 2 }"), std::string::npos) << view;
  // A whole body substituted as a block.
  std::string block = expand_view("impl T for S { async fn f(&self) -> u8 $({ 1 }) }");
  EXPECT_NE(block.find("let __ret : u8 = { 1 } ;"), std::string::npos) << block;
}

}  // namespace
}  // namespace corvane
