// Writing a tree back as tokens: what the syntax library's printer gives
// for the same source (tokens, spacing, spans, groups), and edits.
#include <gtest/gtest.h>

#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "platform/tree/write.h"
#include "tests/cpp/tree_test_util.h"

namespace corvane::tree {
namespace {

using corvane::testing::lex;

// The source as a file, parsed and printed by the syntax library, and
// parsed and written from the tree: "" when both give the same tokens.
std::string compare_with_printer(std::string_view src) {
  ScopedArena arena;
  TokenStream input = lex(src);
  auto file = syntax::parse_all(input, syntax::parse_file);
  if (!file.ok()) return "the syntax library rejects it: " + file.error().message();
  TokenStream printed;
  syntax::to_tokens(*file, printed);
  syntax::TokenBuffer tokens(input);
  Tree tree(tokens);
  if (std::optional<Error> e = parse_all(tokens, tree, source_file)) return "the tree rejects it: " + e->message();
  Writer writer(tree);
  TokenStream written = writer.written(NodeRef::root(tree));
  return token_difference(printed, written);
}

TEST(TreeWrite, WritesWhatThePrinterPrints) {
  const char* cases[] = {
      "fn f() {}",
      "struct S<'a> { x: &'a u8 }",
      "macro_rules! m { ($a:expr) => { $a >> 1 }; }",
      "#[derive(Debug)] pub(crate) enum E { A = 1, B(u8) }",
      "impl<T> Tr for S<T> where T: Clone { type X = u8; }",
      "trait Tr { fn f(&self, (a, b): (u8, u8)) -> u8; }",
      "trait Foo where {} struct Bax where; impl<> Foo<> for Bar<> where {}",
  };
  for (const char* src : cases) EXPECT_EQ(compare_with_printer(src), "") << src;
}

// Parses `src` as a file and returns the tree and the writer over it.
struct Written {
  ScopedArena arena;
  syntax::TokenBuffer tokens;
  Tree tree;
  Writer writer;
  explicit Written(std::string_view src) : tokens(lex(src)), tree(tokens), writer((parse(), tree)) {}
  void parse() { EXPECT_FALSE(parse_all(tokens, tree, source_file).has_value()); }
  NodeRef root() const { return NodeRef::root(tree); }
  std::string text() const { return to_string(writer.written(root())); }
};

// The begin entry of the last brace group, or null.
const Entry* last_brace_group(const Tree& tree) {
  const Entry* found = nullptr;
  for (std::uint32_t e = 0; e < tree.flags_size(); ++e) {
    const Entry* x = tree.entry(e);
    if (x->kind == Entry::kBegin && x->token.group.delimiter == Delimiter::Brace) found = x;
  }
  return found;
}

TEST(TreeWrite, EditsReplaceRemoveAndInsert) {
  Written w("fn f(a: u8) { g(a) }");
  std::uint32_t fn_at = 0;  // the `fn` keyword comes first
  TokenStream pub;
  push_ident(pub, Text::borrow("pub"), Span::call_site());
  w.writer.insert(fn_at, pub);
  TokenStream unsafe_kw;
  push_ident(unsafe_kw, Text::borrow("unsafe"), Span::call_site());
  w.writer.insert(fn_at, unsafe_kw);
  TokenStream name;
  push_ident(name, Text::borrow("h"), Span::call_site());
  w.writer.replace(fn_at + 1, fn_at + 2, name);
  EXPECT_EQ(w.text(), "pub unsafe fn h ( a : u8 ) { g ( a ) }");
}

TEST(TreeWrite, EditsInsideGroupsAndAtTheirEnd) {
  Written w("fn f(a: u8) { g(a) }");
  const Entry* body = last_brace_group(w.tree);
  ASSERT_NE(body, nullptr);
  std::uint32_t open = w.tree.index_of(body);
  std::uint32_t close = open + static_cast<std::uint32_t>(body->link);
  TokenStream semi;
  semi.emplace_back(Punct{';', Spacing::Alone, Span::call_site()});
  w.writer.insert(close, semi);
  w.writer.remove(open + 1, open + 2);  // `g`
  EXPECT_EQ(w.text(), "fn f ( a : u8 ) { ( a ) ; }");
}

// A hole in an edit's tokens is filled with its range as written, edits
// inside it included, at any depth of the edit's groups, each time the edit
// is written.
TEST(TreeWrite, HolesAreFilledWithTheirRange) {
  Written w("fn f(a: u8) { g(a); h() }");
  const Entry* body = last_brace_group(w.tree);
  ASSERT_NE(body, nullptr);
  std::uint32_t open = w.tree.index_of(body);
  std::uint32_t close = open + static_cast<std::uint32_t>(body->link);
  TokenStream name;
  push_ident(name, Text::borrow("k"), Span::call_site());
  w.writer.replace(open + 1, open + 2, name);  // `g`, inside the hole
  TokenStream inner;
  push_ident(inner, Text::borrow("run"), Span::call_site());
  TokenStream call_args;
  call_args.push_back(Writer::hole(open + 1, close));
  push_group(inner, Delimiter::Parenthesis, std::move(call_args), Span::call_site());
  TokenStream frame;
  frame.push_back(Writer::hole(open + 1, open + 2));  // at the top, as well
  push_group(frame, Delimiter::Brace, std::move(inner), Span::call_site());
  w.writer.replace_around(open, close + 1, std::move(frame));
  EXPECT_EQ(w.text(), "fn f ( a : u8 ) k { run ( k ( a ) ; h ( ) ) }");
  EXPECT_EQ(w.text(), "fn f ( a : u8 ) k { run ( k ( a ) ; h ( ) ) }");  // written again, the same
}

}  // namespace
}  // namespace corvane::tree

namespace corvane::tree {
namespace {

// A lifetime that a macro_rules substitution left in an invisible group is
// written as one: the apostrophe joint to the name, the group read through.
TEST(TreeWrite, LifetimesInInvisibleGroupsStayJoint) {
  ScopedArena arena;
  TokenStream input = corvane::testing::lex("trait T<");
  input.emplace_back(Group{Delimiter::None, corvane::testing::lex("'a"), DelimSpan::uniform(Span::call_site())});
  append(input, corvane::testing::lex("> {}"));
  syntax::TokenBuffer tokens(input);
  Tree tree(tokens);
  ASSERT_FALSE(parse_all(tokens, tree, source_file).has_value());
  Writer writer(tree);
  TokenStream written = writer.written(NodeRef::root(tree));
  auto file = syntax::parse_all(input, syntax::parse_file);
  ASSERT_TRUE(file.ok());
  TokenStream printed;
  syntax::to_tokens(*file, printed);
  EXPECT_EQ(token_difference(printed, written), "");
  EXPECT_EQ(to_string(written), "trait T < 'a > { }");
}

}  // namespace
}  // namespace corvane::tree
