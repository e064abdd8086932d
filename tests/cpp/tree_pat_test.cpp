// The rules of attributes, visibility, names, literals, macro invocations
// and patterns: the trees they make, and their errors, which are the
// syntax library's for the same input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/syntax/parsers.h"
#include "tests/cpp/invisible_groups.h"
#include "tests/cpp/tree_test_util.h"

namespace corvane::tree {
namespace {

using corvane::testing::tree_of;

struct Case {
  std::string_view src;
  std::string_view want;
};

// The rules under test, with a root around the ones that make several
// nodes or none.
void attrs(Parser& p) {
  // Attributes come out as siblings, so they need one node above them. With empty input both rules
  // add nothing and the tree is a bare SourceFile.
  Marker m = p.start();
  inner_attrs(p);
  outer_attrs(p);
  p.complete(m, NodeKind::SourceFile);
}

// A visibility and, as a tuple field's type would be, any group after it.
void vis_then_group(Parser& p) {
  Marker m = p.start();
  visibility(p);
  // Runs when visibility has left something unread. For `pub(a)` the tree then shows where the
  // visibility stopped: `(Visibility pub)` followed by a separate TokenTrees.
  if (!p.at_end()) token_trees(p);
  p.complete(m, NodeKind::SourceFile);
}

// Gives the rule the plain function type that expect_trees takes; pat_type below does the same for
// typed patterns.
void pat(Parser& p) { pattern_multi(p); }
void pat_type(Parser& p) { pattern_type(p); }

// The path is read first and handed on as a completed node, which the rule then puts inside the
// MacroCall. This is the order a caller is in when it has read a path and only then meets `!`.
void macro_call(Parser& p) { macro_call_after_path(p, path(p, PathStyle::Mod)); }

// `src` with `$( ... )` made invisible groups, parsed with `rule`, as
// tree_of shows it.
template <class Rule>
std::string grouped_tree_of(std::string_view src, Rule&& rule) {
  // Declared first and therefore destroyed last, after the tokens and the tree that are built
  // while it is in force.
  ScopedArena arena;
  SourceMap map;
  TokenStream ts = testing::lex(src, &map);
  // Changes the stream in place, so it has to come before the token buffer is built from it.
  testing::make_invisible_groups(ts);
  syntax::TokenBuffer tokens(ts);
  Tree out(tokens);
  std::optional<Error> error = parse_all(tokens, out, rule);
  if (error) return "error: " + error->message() + " at " + testing::pos(map, error->span());
  // A parse without errors can still leave a badly shaped tree, so the shape is checked up to the
  // end of the tokens before anything is dumped. An empty string means nothing was found.
  std::string bad = out.check(out.index_of(tokens.end()));
  if (!bad.empty()) return "bad tree: " + bad;
  return out.dump();
}

// The syntax library's error for `src`, as tree_of shows errors, or "ok".
template <class F>
std::string old_error(std::string_view src, F&& parser) {
  ScopedArena arena;
  SourceMap map;
  TokenStream ts = testing::lex(src, &map);
  // Runs the parser over the whole stream, so tokens it leaves behind are an error here too. That
  // is what makes the text comparable with tree_of, which also demands all of the input.
  auto r = syntax::parse_all(ts, parser);
  if (r.ok()) return "ok";
  return "error: " + r.error().message() + " at " + testing::pos(map, r.error().span());
}

void expect_trees(const std::vector<Case>& cases, void (*rule)(Parser&)) {
  for (const Case& c : cases) EXPECT_EQ(tree_of(c.src, rule), c.want) << c.src;
}

// ---- Attributes ------------------------------------------------------------------

TEST(TreePat, AttributesAndTheirMeta) {
  // What follows the path chooses the meta: nothing gives MetaPath, a delimited group of any of
  // the three kinds gives MetaList with its tokens unparsed, and `=` gives MetaNameValue with an
  // expression. The dump writes each punctuation character apart, so `::` shows as `: :`.
  expect_trees(
      {
          {"#[a]", "(SourceFile (Attr # [ (MetaPath (Path (PathSegment (NameRef a)))) ]))"},
          {"#[a::b(c, d)]",
           "(SourceFile (Attr # [ (MetaList (Path (PathSegment (NameRef a)) : : (PathSegment (NameRef b))) "
           "(TokenTrees ( c , d ))) ]))"},
          {"#[a{}] #[b[]]",
           "(SourceFile (Attr # [ (MetaList (Path (PathSegment (NameRef a))) (TokenTrees { })) ]) "
           "(Attr # [ (MetaList (Path (PathSegment (NameRef b))) (TokenTrees [ ])) ]))"},
          {"#[doc = \"x\"]",
           "(SourceFile (Attr # [ (MetaNameValue (Path (PathSegment (NameRef doc))) = (ExprLit (Literal \"x\"))) ]))"},
          // Keywords are path segments; a leading `::` is kept.
          {"#[::crate::self]",
           "(SourceFile (Attr # [ (MetaPath (Path : : (PathSegment (NameRef crate)) : : "
           "(PathSegment (NameRef self)))) ]))"},
          {"#[unsafe(no_mangle)]",
           "(SourceFile (Attr # [ unsafe ( (MetaPath (Path (PathSegment (NameRef no_mangle)))) ) ]))"},
          // `unsafe` without parentheses is the path.
          {"#[unsafe]", "(SourceFile (Attr # [ (MetaPath (Path (PathSegment (NameRef unsafe)))) ]))"},
          {"#![a] #![b] #[c]",
           "(SourceFile (InnerAttr # ! [ (MetaPath (Path (PathSegment (NameRef a)))) ]) "
           "(InnerAttr # ! [ (MetaPath (Path (PathSegment (NameRef b)))) ]) "
           "(Attr # [ (MetaPath (Path (PathSegment (NameRef c)))) ]))"},
          {"", "(SourceFile)"},
      },
      attrs);
}

TEST(TreePat, AttributeErrorsAreTheSyntaxLibrarys) {
  // Input that runs out inside brackets is reported at the closing bracket, as column 3 for `#[]`.
  // In `#[a == b]` the `==` is not taken for the `=` of a name and value, so the path ends the
  // meta and column 5 is left over.
  const std::vector<Case> cases = {
      {"#[]", "error: unexpected end of input, expected nested attribute at 1:3"},
      {"#[\"a\"]", "error: unexpected literal in nested attribute, expected ident at 1:3"},
      {"#[=]", "error: unexpected token in nested attribute, expected ident at 1:3"},
      {"#[a b]", "error: unexpected token at 1:5"},
      {"#[a == b]", "error: unexpected token at 1:5"},
      {"#[a::]", "error: unexpected end of input, expected identifier at 1:6"},
      {"#[a = #[b]]", "error: unexpected attribute inside of attribute at 1:7"},
      {"#[unsafe(a) b]", "error: unexpected token at 1:13"},
      {"#[unsafe(a b)]", "error: unexpected token at 1:12"},
      // Every `#` starts an attribute.
      {"#(a)", "error: expected square brackets at 1:2"},
      {"#a", "error: expected square brackets at 1:2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tree_of(c.src, attrs), c.want) << c.src;
    // Both parsers are held to the same written text and not just to each other, so a change made
    // to both at once still fails.
    EXPECT_EQ(old_error(c.src, syntax::parse_outer_attrs), c.want) << c.src;
  }
  // After inner attributes, `#!` is an outer attribute's error.
  EXPECT_EQ(tree_of("#[a] #![b]", attrs), "error: expected square brackets at 1:7");
}

// ---- Visibility, names, macros ------------------------------------------------------

TEST(TreePat, Visibility) {
  // The parentheses belong to the visibility when they hold `crate`, `self` or `super` and nothing
  // more, or when they start with `in`. `pub (crate::A, B)` begins with `crate` but goes on, so
  // the group has to stay whole for the caller, as in a tuple field with a tuple type.
  expect_trees(
      {
          {"pub", "(SourceFile (Visibility pub))"},
          {"pub(crate)", "(SourceFile (Visibility pub ( (Path (PathSegment (NameRef crate))) )))"},
          {"pub(self)", "(SourceFile (Visibility pub ( (Path (PathSegment (NameRef self))) )))"},
          {"pub(super)", "(SourceFile (Visibility pub ( (Path (PathSegment (NameRef super))) )))"},
          {"pub(in a)", "(SourceFile (Visibility pub ( in (Path (PathSegment (NameRef a))) )))"},
          // Anything else in the parentheses is not a restriction: the
          // visibility is `pub` and the group is left to the caller.
          {"pub (crate::A, B)", "(SourceFile (Visibility pub) (TokenTrees ( crate : : A , B )))"},
          {"pub(crate u8)", "(SourceFile (Visibility pub) (TokenTrees ( crate u8 )))"},
          {"pub(a)", "(SourceFile (Visibility pub) (TokenTrees ( a )))"},
          {"pub()", "(SourceFile (Visibility pub) (TokenTrees ( )))"},
          {"", "(SourceFile)"},
          {"(a)", "(SourceFile (TokenTrees ( a )))"},
      },
      vis_then_group);
  // After `in` the rule is committed: a missing path or extra tokens inside the group are errors,
  // not a reason to leave the group alone. `pub(a)` fails differently, through the group left over
  // at column 4.
  const std::vector<Case> errors = {
      {"pub(in)", "error: unexpected end of input, expected identifier at 1:7"},
      {"pub(in a b)", "error: unexpected token at 1:10"},
      {"pub(a)", "error: unexpected token at 1:4"},
  };
  for (const Case& c : errors) {
    // The rule is used bare here, without the token_trees step of vis_then_group, so a group that
    // visibility leaves unread turns into an error.
    EXPECT_EQ(tree_of(c.src, [](Parser& p) { visibility(p); }), c.want) << c.src;
    EXPECT_EQ(old_error(c.src, syntax::parse_visibility), c.want) << c.src;
  }
}

TEST(TreePat, NamesLifetimesLiteralsAndTokenTrees) {
  auto names = [](Parser& p) {
    // Five rules in a row, each needing its own kind of token. The failing inputs below each stop
    // one rule further on than the one before, and the rules that still run after a failure must
    // leave the first error as it is.
    Marker m = p.start();
    name(p);
    name_ref(p);
    lifetime(p);
    literal(p);
    token_trees(p);
    p.complete(m, NodeKind::SourceFile);
  };
  // A raw identifier passes as a Name where a bare keyword would not, and name_ref accepts `self`,
  // which name refuses in the next check. A lifetime is two tokens in the dump, the quote and the
  // name.
  EXPECT_EQ(tree_of("r#fn self 'a 1u8 [x]", names),
                    "(SourceFile (Name r#fn) (NameRef self) (Lifetime ' a) (Literal 1u8) (TokenTrees [ x ]))");
  EXPECT_EQ(tree_of("self", names), "error: expected identifier, found keyword `self` at 1:1");
  EXPECT_EQ(tree_of("a 'b", names), "error: expected identifier at 1:3");
  EXPECT_EQ(tree_of("a b c", names), "error: expected lifetime at 1:5");
  // literal does not accept `true`. The pattern rule takes the boolean words itself, which is why
  // they appear below as `(PatLit true)` with no Literal node inside.
  EXPECT_EQ(tree_of("a b 'c true", names), "error: expected literal at 1:8");
  EXPECT_EQ(tree_of("a b 'c 1 x", names), "error: expected delimiter at 1:10");
}

TEST(TreePat, MacroCalls) {
  // The delimiter decides nothing about the kind of node, and the content stays plain tokens. Once
  // `!` has been read a group must follow, so `m!x` fails at column 3, while a missing `!` at the
  // end of the input is reported at call_site.
  expect_trees(
      {
          {"m!(a)", "(MacroCall (Path (PathSegment (NameRef m))) ! (TokenTrees ( a )))"},
          {"m! {}", "(MacroCall (Path (PathSegment (NameRef m))) ! (TokenTrees { }))"},
          {"m![]", "(MacroCall (Path (PathSegment (NameRef m))) ! (TokenTrees [ ]))"},
          {"m!x", "error: expected delimiter at 1:3"},
          {"m", "error: unexpected end of input, expected `!` at call_site"},
      },
      macro_call);
}

// ---- Patterns -------------------------------------------------------------------------

TEST(TreePat, BindingsWildcardsLiterals) {
  // `ref` and `mut` are tokens of the PatIdent, not nodes, and `self` is allowed as the bound
  // name. A minus sign sits in the PatLit beside its Literal, so `-1.5` is a sign and a positive
  // literal.
  expect_trees(
      {
          {"x", "(PatIdent (Name x))"},
          {"r#x", "(PatIdent (Name r#x))"},
          {"ref mut x", "(PatIdent ref mut (Name x))"},
          {"self", "(PatIdent (Name self))"},
          {"mut self", "(PatIdent mut (Name self))"},
          {"x @ Some(_)",
           "(PatIdent (Name x) @ (PatTupleStruct (Path (PathSegment (NameRef Some))) ( (PatWild _) )))"},
          {"_", "(PatWild _)"},
          {"1", "(PatLit (Literal 1))"},
          {"-1.5", "(PatLit - (Literal 1.5))"},
          {"\"s\"", "(PatLit (Literal \"s\"))"},
          {"b'a'", "(PatLit (Literal b'a'))"},
          {"true", "(PatLit true)"},
          {"false", "(PatLit false)"},
      },
      pat);
}

TEST(TreePat, Ranges) {
  // A side of a range that is a lone name is a PatPath, not a binding: compare `A..` with plain
  // `x`, which is a PatIdent. Either side may be missing with `..`, but `..` with neither side is
  // a PatRest.
  expect_trees(
      {
          {"1..=5", "(PatRange (PatLit (Literal 1)) . . = (PatLit (Literal 5)))"},
          {"0...9", "(PatRange (PatLit (Literal 0)) . . . (PatLit (Literal 9)))"},
          {"-5..-1", "(PatRange (PatLit - (Literal 5)) . . (PatLit - (Literal 1)))"},
          {"'a'..", "(PatRange (PatLit (Literal 'a')) . .)"},
          {"..=9", "(PatRange . . = (PatLit (Literal 9)))"},
          {"..9", "(PatRange . . (PatLit (Literal 9)))"},
          {"..", "(PatRest . .)"},
          {"MIN..=b", "(PatRange (PatPath (Path (PathSegment (NameRef MIN)))) . . = (PatPath (Path (PathSegment (NameRef b)))))"},
          {"::A...::B",
           "(PatRange (PatPath (Path : : (PathSegment (NameRef A)))) . . . (PatPath (Path : : (PathSegment (NameRef B)))))"},
          {"A..", "(PatRange (PatPath (Path (PathSegment (NameRef A)))) . .)"},
          {"..=Self", "(PatRange . . = (PatPath (Path (PathSegment (NameRef Self)))))"},
          {"const { 1 }..=2",
           "(PatRange (PatConst const (Block { (StmtExpr (ExprLit (Literal 1))) })) . . = (PatLit (Literal 2)))"},
          {"const { 1 }", "(PatConst const (Block { (StmtExpr (ExprLit (Literal 1))) }))"},
          // The end is absent before what may follow a pattern.
          {"1.. | 2", "(PatOr (PatRange (PatLit (Literal 1)) . .) | (PatLit (Literal 2)))"},
          {"[1.., ..]", "(PatSlice [ (PatRange (PatLit (Literal 1)) . .) , (PatRest . .) ])"},
      },
      pat);
}

TEST(TreePat, PathsStructsTuplesSlices) {
  // A single plain name is a PatIdent even for `None`, since the grammar cannot tell a constant
  // from a binding. `Self`, `crate` and a leading `::` make it a path. One pattern in parentheses
  // is a PatParen unless a comma follows it or it is `..`, which both give a PatTuple. A shorthand
  // field has no NameRef; one with a colon has.
  expect_trees(
      {
          {"None", "(PatIdent (Name None))"},
          {"::a", "(PatPath (Path : : (PathSegment (NameRef a))))"},
          {"Self", "(PatPath (Path (PathSegment (NameRef Self))))"},
          {"crate", "(PatPath (Path (PathSegment (NameRef crate))))"},
          {"A(x, ..)", "(PatTupleStruct (Path (PathSegment (NameRef A))) ( (PatIdent (Name x)) , (PatRest . .) ))"},
          {"S()", "(PatTupleStruct (Path (PathSegment (NameRef S))) ( ))"},
          {"S { a, ref mut b, c: 1, 0: _, }",
           "(PatStruct (Path (PathSegment (NameRef S))) { (FieldPat (PatIdent (Name a))) , "
           "(FieldPat (PatIdent ref mut (Name b))) , (FieldPat (NameRef c) : (PatLit (Literal 1))) , "
           "(FieldPat (NameRef 0) : (PatWild _)) , })"},
          {"S { #[a] x: A | B, #[b] .. }",
           "(PatStruct (Path (PathSegment (NameRef S))) { (FieldPat (Attr # [ (MetaPath (Path (PathSegment "
           "(NameRef a)))) ]) (NameRef x) : (PatOr (PatIdent (Name A)) | (PatIdent (Name B)))) , "
           "(PatRest (Attr # [ (MetaPath (Path (PathSegment (NameRef b)))) ]) . .) })"},
          {"S { box ref x }",
           "(PatStruct (Path (PathSegment (NameRef S))) { (FieldPat (PatVerbatim box (PatIdent ref (Name x)))) })"},
          {"S {}", "(PatStruct (Path (PathSegment (NameRef S))) { })"},
          {"()", "(PatTuple ( ))"},
          {"(a)", "(PatParen ( (PatIdent (Name a)) ))"},
          {"(a,)", "(PatTuple ( (PatIdent (Name a)) , ))"},
          {"(..)", "(PatTuple ( (PatRest . .) ))"},
          {"(| a)", "(PatParen ( (PatOr | (PatIdent (Name a))) ))"},
          {"(a, b)", "(PatTuple ( (PatIdent (Name a)) , (PatIdent (Name b)) ))"},
          {"[a, .., b]", "(PatSlice [ (PatIdent (Name a)) , (PatRest . .) , (PatIdent (Name b)) ])"},
          {"[x @ ..]", "(PatSlice [ (PatIdent (Name x) @ (PatRest . .)) ])"},
          {"[]", "(PatSlice [ ])"},
      },
      pat);
}

TEST(TreePat, ReferencesMacrosVerbatimAlternatives) {
  // `&&x` gives two nested references, one for each `&`. A leading `|` makes a PatOr even around
  // one alternative, so the token has a node to belong to. In `m != 1` the name ends as a binding
  // and the error falls on `!` at column 3.
  expect_trees(
      {
          {"&x", "(PatReference & (PatIdent (Name x)))"},
          {"&mut x", "(PatReference & mut (PatIdent (Name x)))"},
          {"&&x", "(PatReference & (PatReference & (PatIdent (Name x))))"},
          {"&(a, b)", "(PatReference & (PatTuple ( (PatIdent (Name a)) , (PatIdent (Name b)) )))"},
          {"m!(a)", "(PatMacro (MacroCall (Path (PathSegment (NameRef m))) ! (TokenTrees ( a ))))"},
          {"m![]", "(PatMacro (MacroCall (Path (PathSegment (NameRef m))) ! (TokenTrees [ ])))"},
          // `!=` is not a macro's `!`.
          {"m != 1", "error: unexpected token at 1:3"},
          {"box x", "(PatVerbatim box (PatIdent (Name x)))"},
          {"!", "(PatVerbatim !)"},
          {"a | b | c", "(PatOr (PatIdent (Name a)) | (PatIdent (Name b)) | (PatIdent (Name c)))"},
          {"| a", "(PatOr | (PatIdent (Name a)))"},
          {"| a | b", "(PatOr | (PatIdent (Name a)) | (PatIdent (Name b)))"},
          {"Some(1 | 2)",
           "(PatTupleStruct (Path (PathSegment (NameRef Some))) ( (PatOr (PatLit (Literal 1)) | (PatLit (Literal 2))) ))"},
      },
      pat);
  // `||` and `|=` are not alternatives; a single pattern stops before them.
  EXPECT_EQ(tree_of("a || b", pat), "error: unexpected token at 1:3");
  EXPECT_EQ(tree_of("a |= b", pat), "error: unexpected token at 1:3");
  // Without alternatives, `pattern` stops at `|`.
  EXPECT_EQ(tree_of("a | b", [](Parser& p) { pattern(p); }), "error: unexpected token at 1:3");
  // The expected text comes from the library itself, so this line checks agreement and leaves the
  // wording open.
  EXPECT_EQ(tree_of("| a", [](Parser& p) { pattern(p); }), old_error("| a", syntax::parse_pat));
}

TEST(TreePat, TypedPatterns) {
  // The pattern is read first and then wrapped together with its type, and the colon is required.
  // When the input stops before the colon the error has no token and is placed at call_site.
  expect_trees(
      {
          {"x: T", "(PatType (PatIdent (Name x)) : (TypePath (Path (PathSegment (NameRef T)))))"},
          {"(a, b): T", "(PatType (PatTuple ( (PatIdent (Name a)) , (PatIdent (Name b)) )) : (TypePath (Path (PathSegment (NameRef T)))))"},
          {"mut self: T", "(PatType (PatIdent mut (Name self)) : (TypePath (Path (PathSegment (NameRef T)))))"},
          {"x", "error: unexpected end of input, expected `:` at call_site"},
          // No alternatives at the top.
          {"a | b: T", "error: expected `:` at 1:3"},
      },
      pat_type);
}

// The errors of patterns, for inputs whose inner parts the placeholders of
// the other areas read as the syntax library does.
TEST(TreePat, PatternErrorsAreTheSyntaxLibrarys) {
  // The alternatives are listed in the order the rule asks about them. Input that ends at the top
  // level is reported at call_site, but inside a group at the closing delimiter: `(1...)` fails at
  // column 6. `..=` and `...` need an upper bound where `..` does not. A numbered field needs its
  // colon, because a number cannot be a binding, and its index must fit 32 bits: 4294967296 is one
  // too many.
  const std::vector<Case> cases = {
      {"", "error: unexpected end of input, expected one of: identifier, `::`, `<`, `_`, literal, `const`, `ref`, "
           "`mut`, `&`, parentheses, square brackets, `..` at call_site"},
      {"+", "error: expected one of: identifier, `::`, `<`, `_`, literal, `const`, `ref`, `mut`, `&`, "
            "parentheses, square brackets, `..` at 1:1"},
      // `...` alone is not asked about as `..`.
      {"...", "error: expected one of: identifier, `::`, `<`, `_`, literal, `const`, `ref`, `mut`, `&`, "
              "parentheses, square brackets at 1:1"},
      {"-x", "error: expected one of: literal, identifier, `::`, `<`, `self`, `Self`, `super`, `crate`, "
             "`const` at 1:1"},
      {"1..=+", "error: expected one of: literal, identifier, `::`, `<`, `self`, `Self`, `super`, `crate`, "
                "`const` at 1:5"},
      {"1..=", "error: unexpected end of input, expected range upper bound at call_site"},
      {"..=", "error: unexpected end of input, expected range upper bound at call_site"},
      {"(1...)", "error: unexpected end of input, expected range upper bound at 1:6"},
      {"[..=, a]", "error: expected range upper bound at 1:5"},
      {"mut _", "error: expected identifier, found keyword `_` at 1:5"},
      {"ref abstract", "error: expected identifier, found keyword `abstract` at 1:5"},
      {"ref 1", "error: expected identifier at 1:5"},
      {"x @", "error: unexpected end of input, expected one of: identifier, `::`, `<`, `_`, literal, `const`, "
              "`ref`, `mut`, `&`, parentheses, square brackets, `..` at call_site"},
      {"(a b)", "error: expected `,` at 1:4"},
      {"[a,,]", "error: expected one of: identifier, `::`, `<`, `_`, literal, `const`, `ref`, `mut`, `&`, "
                "parentheses, square brackets, `..` at 1:4"},
      {"S { 0 }", "error: unexpected end of input, expected `:` at 1:7"},
      {"S { 0x1: a }", "error: expected unsuffixed integer at 1:5"},
      {"S { 1_0: a }", "error: expected unsuffixed integer at 1:5"},
      {"S { 4294967296: a }", "error: expected unsuffixed integer at 1:5"},
      {"S { \"a\": b }", "error: expected identifier or integer at 1:5"},
      {"S { self }", "error: expected identifier or integer at 1:5"},
      {"S { .., a }", "error: unexpected token at 1:7"},
      {"S { ..= }", "error: unexpected token at 1:7"},
      {"S { ref a: b }", "error: expected `,` at 1:10"},
      {"S { box self }", "error: expected identifier, found keyword `self` at 1:9"},
      {"S { a b }", "error: expected `,` at 1:7"},
      {"S { a:: b }", "error: expected one of: identifier, `::`, `<`, `_`, literal, `const`, `ref`, `mut`, `&`, "
                      "parentheses, square brackets, `..` at 1:7"},
      {"m!x", "error: expected delimiter at 1:3"},
      {"&", "error: unexpected end of input, expected one of: identifier, `::`, `<`, `_`, literal, `const`, "
            "`ref`, `mut`, `&`, parentheses, square brackets, `..` at call_site"},
  };
  for (const Case& c : cases) {
    // The tree rule is checked first and the library second, each against the same literal, so the
    // failing line tells which of the two moved.
    EXPECT_EQ(tree_of(c.src, pat), c.want) << c.src;
    EXPECT_EQ(old_error(c.src, syntax::parse_pat_multi), c.want) << c.src;
  }
  // The largest tuple index fits.
  EXPECT_EQ(tree_of("S { 4294967295: a }", pat),
            "(PatStruct (Path (PathSegment (NameRef S))) { (FieldPat (NameRef 4294967295) : (PatIdent (Name a))) })");
}

// A substituted fragment is one PatGroup when its tokens are one whole
// pattern; before `::`, `!`, `..`, `(..)` and `{..}`, and when they are
// not a pattern, the group is transparent.
TEST(TreePat, InvisibleGroups) {
  // When the group is transparent its marks are ordinary tokens and land in whichever node is open
  // as the reader passes them. In `[$(S) {}]` the opening mark is inside the NameRef and the
  // closing one after the segment, still within the Path. Columns count the `$(` as written, so
  // `b` in `[$(a b)]` is at column 6.
  const std::vector<Case> cases = {
      {"$(x)", "(PatGroup \u27e6 (PatIdent (Name x)) \u27e7)"},
      {"$(a | b)", "(PatGroup \u27e6 (PatOr (PatIdent (Name a)) | (PatIdent (Name b))) \u27e7)"},
      {"$($(x))", "(PatGroup \u27e6 (PatGroup \u27e6 (PatIdent (Name x)) \u27e7) \u27e7)"},
      // `&` does not take the group's `mut`.
      {"&$(mut x)", "(PatReference & (PatGroup \u27e6 (PatIdent mut (Name x)) \u27e7))"},
      {"$(x) | y", "(PatOr (PatGroup \u27e6 (PatIdent (Name x)) \u27e7) | (PatIdent (Name y)))"},
      {"[$(1)..=$(5)]",
       "(PatSlice [ (PatRange (PatLit (Literal \u27e6 1)) \u27e7 . . = (PatLit (Literal \u27e6 5))) \u27e7 ])"},
      {"[$(S) {}]", "(PatSlice [ (PatStruct (Path (PathSegment (NameRef \u27e6 S))) \u27e7 { }) ])"},
      {"[$(S)(x)]", "(PatSlice [ (PatTupleStruct (Path (PathSegment (NameRef \u27e6 S))) \u27e7 ( (PatIdent (Name x)) )) ])"},
      {"[$(m)!()]", "(PatSlice [ (PatMacro (MacroCall (Path (PathSegment (NameRef \u27e6 m))) \u27e7 ! (TokenTrees ( )))) ])"},
      // Not a whole pattern: read again through the group.
      {"[$(a b)]", "error: expected `,` at 1:6"},
  };
  for (const Case& c : cases) EXPECT_EQ(grouped_tree_of(c.src, pat), c.want) << c.src;
  // A colon after the group does not make it transparent, so the whole group is the pattern being
  // typed.
  EXPECT_EQ(grouped_tree_of("$(x): T", pat_type), "(PatType (PatGroup \u27e6 (PatIdent (Name x)) \u27e7) : (TypePath (Path (PathSegment (NameRef T)))))");
}

// Random token soup from the pieces of patterns, groups and invisible
// groups included, up to three groups deep.
std::string random_pattern_text(std::mt19937& rng, int depth) {
  // The list mixes whole patterns, bare operators and tokens such as `;` and `if` that start no
  // pattern, so that errors are compared as well as successes. An entry may be several tokens,
  // like `m!()` or `#[a]`.
  static const char* const kAtoms[] = {
      "x",  "y",  "_",  "1",   "-1", "-",  "..",   "..=", "...",   "|",  "||",       ",",    "&",   "mut", "ref",
      "@",  ":",  "=",  "if",  ";",  "!",  "box",  "m!()", "true", "self", "Self", "crate", "S",   "0",   "0x1",
      "'a'", "\"s\"", "#[a]", "const {}",
  };
  constexpr std::size_t kAtomCount = sizeof(kAtoms) / sizeof(kAtoms[0]);
  std::string out;
  // Draws zero to five pieces, so empty input and empty groups turn up as well.
  for (std::size_t n = rng() % 6; n > 0; --n) {
    // The eight numbers past the last atom stand for a group. With the 34 atoms above, k runs from
    // 0 to 41 and 34 to 41 choose a group; eight values in a row give each of the four delimiters
    // twice.
    std::size_t k = rng() % (kAtomCount + 8);
    if (k < kAtomCount) {
      out += kAtoms[k];
    } else if (depth < 3) {
      // Only reached at depths 0, 1 and 2, and the call at depth 3 makes no groups of its own,
      // which keeps the recursion finite. A group drawn at depth 3 adds just the space below.
      std::string inner = random_pattern_text(rng, depth + 1);
      const char* open[] = {"(", "[", "{", "$("};
      const char* close[] = {")", "]", "}", ")"};
      out += open[k % 4] + inner + close[k % 4];
    }
    // Keeps neighbouring pieces apart: two `|` drawn in a row stay two bars, where without the
    // space they would read as `||`, which the grammar treats differently.
    out += ' ';
  }
  return out;
}

// Parsed with the syntax library's parse_pat_multi when `old`, else with
// pattern_multi under a root: "ok", the error, or what is wrong with the
// tree. A root cannot yet reach past invisible groups that close at the very
// end of the input, which is not this area's to check.
std::string outcome(std::string_view src, bool old) {
  ScopedArena arena;
  SourceMap map;
  TokenStream ts = testing::lex(src, &map);
  // Done before the two ways part, so both parsers get a stream with the same groups and the
  // positions in their errors can be compared.
  testing::make_invisible_groups(ts);
  if (old) {
    auto r = syntax::parse_all(ts, syntax::parse_pat_multi);
    if (r.ok()) return "ok";
    return "error: " + r.error().message() + " at " + testing::pos(map, r.error().span());
  }
  syntax::TokenBuffer tokens(ts);
  Tree out(tokens);
  // The root is completed even when pattern_multi has failed. The first error is kept, so the
  // caller still gets the one from the pattern.
  std::optional<Error> error = parse_all(tokens, out, [](Parser& p) {
    Marker m = p.start();
    pattern_multi(p);
    p.complete(m, NodeKind::SourceFile);
  });
  if (error) return "error: " + error->message() + " at " + testing::pos(map, error->span());
  std::string bad = out.check(out.index_of(tokens.end()));
  // Just this one message from check is let through. With any other the result begins with `bad
  // tree:`, which the library's side never returns, so it counts as a mismatch.
  if (!bad.empty() && bad != "the root does not cover every token") return "bad tree: " + bad;
  return "ok";
}

TEST(TreePat, RandomPatternsAgreeWithTheSyntaxLibrary) {
  // The seed is fixed, the sequence of mt19937 is laid down by the C++ standard, and the pieces
  // are picked with `%` and not with a distribution, so each run tries the same inputs.
  std::mt19937 rng(20270104);
  int accepted = 0;
  int mismatches = 0;
  // Gives up after ten mismatches, so that one broken rule does not fill the log with thousands of
  // alike failures.
  for (int i = 0; i < 20000 && mismatches < 10; ++i) {
    std::string src = random_pattern_text(rng, 0);
    std::string got = outcome(src, false);
    std::string want = outcome(src, true);
    // Two equal errors agree as well but are not counted here, since the check after the loop asks
    // how many inputs really parsed.
    if (got == "ok" && want == "ok") ++accepted;
    if (got == want) continue;
    ++mismatches;
    ADD_FAILURE() << src << "\n tree:   " << got << "\n syntax: " << want;
  }
  // Enough of the soup parses for the comparison to mean something.
  EXPECT_GT(accepted, 1000);
}

TEST(TreePat, DeepNestingIsAnError) {
  // Recursion without delimiters, whose nesting the lexer does not bound.
  for (std::string_view step : {"&", "&mut ", "x @ ", "box "}) {
    std::string src;
    // Each step recurses once more into the pattern rule without opening a group, so the parser's
    // own depth limit has to stop it.
    for (int i = 0; i < 20000; ++i) src += step;
    src += "x";
    std::string got = tree_of(src, pat);
    // Looks for part of the message, because the full text holds more. The output is cut to 100
    // characters since a wrong success would print a tree of 20000 nested nodes.
    EXPECT_NE(got.find("nesting too deep"), std::string::npos) << step << ": " << got.substr(0, 100);
  }
}

}  // namespace
}  // namespace corvane::tree
