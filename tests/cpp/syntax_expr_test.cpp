/*
 * Tests the expression and statement parsers by lexing source text, parsing it and comparing the
 * result in several forms. `text` prints a tree back to tokens to show that nothing was lost,
 * `dump` puts operators in parentheses to show how they grouped, and `stmt_kinds` shows where
 * statements begin and end. `parse_error` gives the message and position of a failure. Later tests
 * cover invisible groups, nesting limits and the mutable visitor. Both sides of a text comparison
 * must go through the same normalization, because printing does not keep the spacing of
 * punctuation.
 */
#include <string>
#include <vector>

#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "platform/syntax/visit.h"
#include "tests/cpp/test_util.h"

namespace corvane::syntax {
namespace {

using testing::lex;
using testing::parse_str;

Result<Block> block_parser(ParseStream& in) { return parse_block(in); }

// Printers write single punctuation characters alone, so token texts are
// compared with every character alone.
void set_alone(TokenStream& ts) {
  for (TokenTree& t : ts) {
    if (Punct* p = t.punct()) p->spacing = Spacing::Alone;
    // Punctuation inside delimiters needs the same treatment, so the walk goes into each group,
    // whatever its depth.
    if (Group* g = t.group()) set_alone(g->stream);
  }
}

// Takes the stream by value, so the caller's tokens keep their own spacing.
std::string text_of(TokenStream ts) {
  set_alone(ts);
  return to_string(ts);
}

// The tokens of `src` as text.
std::string normalized(std::string_view src) { return text_of(lex(src)); }

// The printed text of `src` parsed with `parser`, or "error: MESSAGE".
template <class F>
std::string roundtrip(std::string_view src, F&& parser) {
  auto r = parse_str(src, parser);
  // The error becomes part of the result, so a caller comparing with `normalized` sees a failed
  // parse as a mismatch that names its cause.
  if (!r.ok()) return "error: " + r.error().message();
  return text_of(tokens_of(*r));
}

template <class T>
std::string text(const T& node) {
  return text_of(tokens_of(node));
}

// Names are looked up by the variant's index, so the order here must follow the alternatives of
// `Expr::v` exactly.
const char* const kExprKinds[] = {
    "Array",  "Assign", "Async",  "Await",  "Binary",     "Block",    "Break",  "Call",      "Cast",  "Closure",
    "Const",  "Continue", "Field", "ForLoop", "Group",    "If",       "Index",  "Infer",     "Let",   "Lit",
    "Loop",   "Macro",  "Match",  "MethodCall", "Paren",  "Path",     "Range",  "RawAddr",   "Reference",
    "Repeat", "Return", "Struct", "Try",    "TryBlock",   "Tuple",    "Unary",  "Unsafe",    "Verbatim",
    "While",  "Yield",
};
// Catches an alternative added or removed without its name. It compares counts alone, so swapping
// two alternatives still compiles and gives wrong names.
static_assert(sizeof(kExprKinds) / sizeof(kExprKinds[0]) == corvane::variant_size_v<decltype(Expr::v)>);

std::string kind(const Expr& e) { return kExprKinds[e.v.index()]; }

// The tree with every operator application in parentheses: `a + b * c`
// dumps as `(a + (b * c))`. Leaves print as their tokens.
std::string dump(const Expr& e);

// A missing operand dumps as nothing, which spares the callers below their own null checks: `a..`
// becomes `(a..)` and a bare `..` becomes `(..)`.
std::string dump(const Box<Expr>& e) { return e ? dump(*e) : ""; }

std::string dump_list(const Punctuated<Expr>& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + dump(list[i]);
  return out;
}

std::string limits(const RangeLimits& l) {
  return l.kind == RangeLimits::HalfOpen ? ".." : l.kind == RangeLimits::Closed ? "..=" : "...";
}

// Tries node types in turn and recurses through the operands. Operators get parentheses; postfix
// forms such as calls, fields and `?` do not, so `-a.b()` dumps as `(-a.b())`, showing that the
// call binds first. Types, patterns and labels print as tokens. A node without a branch here, such
// as a struct literal or a block, falls to the last line and prints whole, so grouping inside it
// is not shown.
std::string dump(const Expr& e) {
  if (const auto* x = e.get<ExprBinary>()) {
    return "(" + dump(x->left) + " " + std::string(spelling(punc_of(x->op.kind))) + " " + dump(x->right) + ")";
  }
  if (const auto* x = e.get<ExprAssign>()) return "(" + dump(x->left) + " = " + dump(x->right) + ")";
  if (const auto* x = e.get<ExprUnary>()) {
    // Indexed by the operator's enum value, so the order must stay dereference, not, negate to
    // match it.
    const char* ops[] = {"*", "!", "-"};
    return std::string("(") + ops[static_cast<int>(x->op.kind)] + dump(x->expr) + ")";
  }
  if (const auto* x = e.get<ExprReference>()) {
    return std::string("(&") + (x->mut_token ? "mut " : "") + dump(x->expr) + ")";
  }
  if (const auto* x = e.get<ExprRawAddr>()) {
    return std::string("(&raw ") + (x->mutability == PointerMutability::Mut ? "mut " : "const ") + dump(x->expr) + ")";
  }
  if (const auto* x = e.get<ExprCast>()) return "(" + dump(x->expr) + " as " + text(*x->ty) + ")";
  if (const auto* x = e.get<ExprRange>()) return "(" + dump(x->start) + limits(x->limits) + dump(x->end) + ")";
  if (const auto* x = e.get<ExprLet>()) return "(let " + text(*x->pat) + " = " + dump(x->expr) + ")";
  if (const auto* x = e.get<ExprClosure>()) {
    std::string params;
    for (std::size_t i = 0; i < x->inputs.size(); ++i) params += (i ? ", " : "") + text(x->inputs[i]);
    return "(|" + params + "| " + dump(x->body) + ")";
  }
  if (const auto* x = e.get<ExprCall>()) return dump(x->func) + "(" + dump_list(x->args) + ")";
  if (const auto* x = e.get<ExprMethodCall>()) {
    // The turbofish is optional and prints as tokens, so `x.f::<T>(a, b)` keeps its type arguments
    // and a call without them adds nothing.
    std::string fish = x->turbofish ? text(*x->turbofish) : "";
    return dump(x->receiver) + "." + x->method.text + fish + "(" + dump_list(x->args) + ")";
  }
  if (const auto* x = e.get<ExprField>()) return dump(x->base) + "." + text(x->member);
  if (const auto* x = e.get<ExprIndex>()) return dump(x->expr) + "[" + dump(x->index) + "]";
  if (const auto* x = e.get<ExprTry>()) return dump(x->expr) + "?";
  if (const auto* x = e.get<ExprAwait>()) return dump(x->base) + ".await";
  // Written parentheses and invisible groups get a word in front, so they can't be mistaken for
  // the plain parentheses added for operators: `(a + b) * c` gives `(paren((a + b)) * c)`.
  if (const auto* x = e.get<ExprParen>()) return "paren(" + dump(x->expr) + ")";
  if (const auto* x = e.get<ExprGroup>()) return "group(" + dump(x->expr) + ")";
  if (const auto* x = e.get<ExprReturn>()) return "(return " + dump(x->expr) + ")";
  if (const auto* x = e.get<ExprBreak>()) {
    // The label is printed apart from the value, so `break 'a a = b` shows that the value is the
    // whole assignment: `(break 'a (a = b))`.
    return "(break " + (x->label ? text(*x->label) + " " : std::string()) + dump(x->expr) + ")";
  }
  return text(e);
}

// Token text and `dump` place spaces differently, so comparisons drop them from both sides.
// Spacing therefore proves nothing there; the order of the other characters does.
std::string squeeze(std::string s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out += c;
  }
  return out;
}

// Every statement of a block: its kind, with `;` when it has one.
std::string stmt_kinds(const Block& b) {
  std::string out;
  for (const Stmt& s : b.stmts) {
    if (!out.empty()) out += " ";
    if (s.is<Local>()) {
      out += "let";
    } else if (s.is<Box<Item>>()) {
      out += "item";
    } else if (const auto* m = s.get<StmtMacro>()) {
      // A macro that stands as its own statement gives `mac`, while `m!(d)` at the end of a block
      // is the block's value, an expression, and gives `Macro` through the branch below.
      out += std::string("mac") + (m->semi_token ? ";" : "");
    } else if (const auto* e = s.get<StmtExpr>()) {
      out += kind(*e->expr) + (e->semi_token ? ";" : "");
    }
  }
  return out;
}

struct ParseError {
  std::string message;
  std::string pos;
};

template <class F>
ParseError parse_error(std::string_view src, F&& parser) {
  // The map has to live until the error is reported, because the span is turned into a line and
  // column through it. Columns count from 1, and a span with no place in the source comes back as
  // `call_site`.
  SourceMap map;
  TokenStream ts = lex(src, &map);
  auto r = parse_all(ts, parser);
  // An unexpected success returns a message that no case expects, so the comparison fails instead
  // of reading an error that isn't there.
  if (r.ok()) return {"parsed", ""};
  return {r.error().message(), testing::pos(map, r.error().span())};
}

std::string nest(std::size_t n, std::string_view open, std::string_view inner, std::string_view close) {
  std::string s;
  // Sized exactly up front, since some callers ask for 100000 repeats.
  s.reserve(n * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < n; ++i) s += open;
  s += inner;
  for (std::size_t i = 0; i < n; ++i) s += close;
  return s;
}

// ---- Literals --------------------------------------------------------------------

TEST(SyntaxExprLit, ClassifiesLiteralTokensByText) {
  struct Case {
    const char* src;
    LitKind kind;
  };
  const Case cases[] = {
      {"\"a\\n\"", LitKind::Str},     {"r\"x\"", LitKind::Str},       {"r#\"a\"b\"#", LitKind::Str},
      {"\"s\"suffix", LitKind::Str},  {"b\"x\"", LitKind::ByteStr},   {"br#\"x\"#", LitKind::ByteStr},
      {"c\"x\"", LitKind::CStr},      {"cr\"x\"", LitKind::CStr},     {"b'x'", LitKind::Byte},
      {"'x'", LitKind::Char},         {"'\\u{1F600}'", LitKind::Char}, {"1", LitKind::Int},
      {"1_000u64", LitKind::Int},     {"0x1f32", LitKind::Int},       {"0b1010_i8", LitKind::Int},
      {"0o17", LitKind::Int},         {"1.5", LitKind::Float},        {"1.", LitKind::Float},
      {"1e10", LitKind::Float},       {"2E-3_f64", LitKind::Float},   {"1f32", LitKind::Float},
      {"1.0e+5f64", LitKind::Float},  {"true", LitKind::Bool},        {"false", LitKind::Bool},
  };
  for (const Case& c : cases) {
    auto r = parse_str(c.src, parse_lit);
    ASSERT_TRUE(r.ok()) << c.src << ": " << r.error().message();
    EXPECT_EQ(static_cast<int>(r->kind), static_cast<int>(c.kind)) << c.src;
    EXPECT_EQ(text(*r), normalized(c.src)) << c.src;
  }
  EXPECT_EQ(roundtrip("x", parse_lit), "error: expected literal");
}

// ---- Precedence and associativity ---------------------------------------------------

TEST(SyntaxExprPrecedence, GroupsLikeRustc) {
  struct Case {
    const char* src;
    const char* grouped;
  };
  const Case cases[] = {
      {"a + b * c", "(a + (b * c))"},
      {"a * b + c", "((a * b) + c)"},
      {"a - b - c", "((a - b) - c)"},
      {"a / b % c", "((a / b) % c)"},
      {"a = b = c", "(a = (b = c))"},
      {"a += b -= c", "(a += (b -= c))"},
      {"a = b += c", "(a = (b += c))"},
      {"a >> b >>= c", "((a >> b) >>= c)"},
      {"*a = b", "((*a) = b)"},
      {"a || b && c", "(a || (b && c))"},
      {"a && b || c", "((a && b) || c)"},
      {"a == b && c != d", "((a == b) && (c != d))"},
      {"a < b || c >= d", "((a < b) || (c >= d))"},
      {"a | b ^ c & d", "(a | (b ^ (c & d)))"},
      {"a & b == c", "((a & b) == c)"},
      {"a << b + c", "(a << (b + c))"},
      {"a + b << c", "((a + b) << c)"},
      {"a as u8 + b", "((a as u8) + b)"},
      {"a * b as u8", "(a * (b as u8))"},
      {"a as *const u8 as usize", "((a as *const u8) as usize)"},
      {"a as usize > b", "((a as usize) > b)"},
      {"-a as u8", "((-a) as u8)"},
      {"-a.b()", "(-a.b())"},
      {"!a?", "(!a?)"},
      {"&a + b", "((&a) + b)"},
      {"&&a", "(&(&a))"},
      {"&mut *a", "(&mut (*a))"},
      {"&raw const a.b", "(&raw const a.b)"},
      {"&raw mut a", "(&raw mut a)"},
      {"&raw", "(&raw)"},
      {"a..b + c", "(a..(b + c))"},
      {"..a + b", "(..(a + b))"},
      {"a..", "(a..)"},
      {"..", "(..)"},
      {"..=b", "(..=b)"},
      {"a..=b", "(a..=b)"},
      {"a = b..c", "(a = (b..c))"},
      {"x = a..", "(x = (a..))"},
      {"a || b..c || d", "((a || b)..(c || d))"},
      {"|x| x + 1", "(|x| (x + 1))"},
      {"a + |x| x * 2", "(a + (|x| (x * 2)))"},
      {"return a + b", "(return (a + b))"},
      {"break 'a a = b", "(break 'a (a = b))"},
      {"a.b.c()", "a.b.c()"},
      {"f(a)(b)", "f(a)(b)"},
      {"a[b][c + 1]", "a[b][(c + 1)]"},
      {"a.await?", "a.await?"},
      {"a? + b?", "(a? + b?)"},
      {"(a + b) * c", "(paren((a + b)) * c)"},
      {"let Some(x) = a && b", "((let Some(x) = a) && b)"},
      {"let A = a == b", "(let A = (a == b))"},
      {"x.f::<T>(a, b)", "x.f::<T>(a, b)"},
      // `>>` and `>=` after generic arguments split where the arguments end.
      {"a::<Vec<u8>>() + 1", "(a::<Vec<u8>>() + 1)"},
      {"a::<Vec<u8>>=b", "(a::<Vec<u8>> = b)"},
      {"a::<u8>>=b", "(a::<u8> >= b)"},
      {"f::<A<B>>>c", "(f::<A<B>> > c)"},
      {"a < b", "(a < b)"},
  };
  for (const Case& c : cases) {
    auto r = parse_str(c.src, parse_expr);
    ASSERT_TRUE(r.ok()) << c.src << ": " << r.error().message();
    // `a - b - c` has the same token text whichever way it groups, so it takes the dump to show
    // associativity. The text check after it shows that printing returns the tokens of the input.
    EXPECT_EQ(squeeze(dump(*r)), squeeze(c.grouped)) << c.src << " dumped as " << dump(*r);
    EXPECT_EQ(text(*r), normalized(c.src)) << c.src;
  }
}

// ---- Round trip ------------------------------------------------------------------

TEST(SyntaxExprRoundTrip, PrintsEveryFormBack) {
  // Optional and trailing parts must survive as well, such as the last comma of `[1, 2, 3,]`,
  // inner attributes and loop labels.
  const char* const cases[] = {
      "[]",
      "[1, 2, 3,]",
      "[0; N]",
      "()",
      "(a,)",
      "(a, b)",
      "<T as Tr>::f(x)",
      "<T>::CONST",
      "Vec::<u8>::new()",
      "m!(a, b)",
      "m![a]",
      "m! { a }",
      "S { a, b: 2, ..base }",
      "S { .. }",
      "S { 0: a, 1: b }",
      "S::<T> { a }",
      "move |x| x",
      "async move |x| x",
      "async || 1",
      "static || 1",
      "for<'a> |x: &'a u8| *x",
      "|x: u8, y| -> u8 { x + y }",
      "|| ()",
      "|#[a] x, (y, z)| y",
      "unsafe { f() }",
      "const { 1 }",
      "async { 1 }",
      "async move { x.await }",
      "try { x? }",
      "{ #![allow(x)] 1 }",
      "'a: { break 'a 1; }",
      "'outer: loop { continue 'outer; }",
      "'a: while x {}",
      "'a: for i in 0..n {}",
      "if a {} else if b {} else {}",
      "if let Some(x) = a && b && let Ok(y) = c {}",
      "while let Some(x) = it.next() { f(x); }",
      "for (i, x) in v.iter().enumerate() {}",
      "loop { break; }",
      "match x { #![attr] 0 => {} 1 | 2 => a, Some(y) if y > 0 => y, #[cfg(z)] _ => () }",
      "return",
      "yield x",
      "become f(x)",
      "do yeet",
      "do yeet e",
      "builtin # offset_of(S, f)",
      "#[inline] || 1",
      "(#[a] x)",
      "_",
      "(a, _) = t",
      "x.0.1",
      "x.0.1.2",
      "t.0 .1",
      "1..2",
      "-1",
      "!true",
      "*&mut x",
      "a.b::<T>()",
      "x?.y?.z()",
      "try!(f(x))",
      "try::f()",
  };
  // No separate success check is needed: a failed parse yields text beginning with `error:`, which
  // matches none of the inputs.
  for (const char* src : cases) EXPECT_EQ(roundtrip(src, parse_expr), normalized(src)) << src;
}

TEST(SyntaxExprRoundTrip, SplitTuplesIndexIntoTwoFieldsAndFusesThemBack) {
  SourceMap map;
  // The lexer reads `0.1` as one float literal, so this stream has three tokens: `x`, `.` and
  // `0.1`. The parser has to turn the last one into two nested field accesses.
  TokenStream ts = lex("x.0.1", &map);
  auto r = parse_all(ts, parse_expr);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const auto* outer = r->get<ExprField>();
  ASSERT_NE(outer, nullptr);
  // After the split the mark sits on the outer field, index 1, while the inner field, index 0, is
  // unmarked. Printing must join the two again into a single `0.1` token with its old span.
  EXPECT_TRUE(outer->from_float);
  ASSERT_TRUE(outer->member.is<Index>());
  EXPECT_EQ(outer->member.get<Index>()->index, 1u);
  const auto* inner = outer->base->get<ExprField>();
  ASSERT_NE(inner, nullptr);
  EXPECT_FALSE(inner->from_float);
  EXPECT_EQ(inner->member.get<Index>()->index, 0u);
  EXPECT_EQ(text(*inner->base), "x");
  TokenStream printed = tokens_of(*r);
  ASSERT_EQ(printed.size(), 3u);
  ASSERT_NE(printed[2].literal(), nullptr);
  EXPECT_EQ(printed[2].literal()->text, "0.1");
  EXPECT_EQ(printed[2].span(), ts[2].span());
  // `x.0. 1` lexes as `0.` and `1`: fields 0 and 1 all the same.
  for (const char* spaced : {"x.0. 1", "x.0. y", "x.0. await"}) {
    auto s = parse_str(spaced, parse_expr);
    ASSERT_TRUE(s.ok()) << spaced << ": " << s.error().message();
    EXPECT_EQ(squeeze(dump(*s)), squeeze(spaced)) << spaced;
  }
}

TEST(SyntaxExprRoundTrip, SplitOperatorsKeepEachCharactersSpan) {
  SourceMap map;
  // `&&` sits at columns 1 and 2, and `>>=` at 5 to 7. The first is parsed as two references, one
  // inside the other, so each must own the position of one character; the second is one operator
  // that stores a span per character.
  TokenStream ts = lex("&&x >>= y", &map);
  auto r = parse_all(ts, parse_expr);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const auto* assign = r->get<ExprBinary>();
  ASSERT_NE(assign, nullptr);
  EXPECT_EQ(assign->op.kind, BinOpKind::ShrAssign);
  EXPECT_EQ(testing::pos(map, assign->op.spans[0]), "1:5");
  EXPECT_EQ(testing::pos(map, assign->op.spans[2]), "1:7");
  const auto* outer = assign->left->get<ExprReference>();
  ASSERT_NE(outer, nullptr);
  const auto* inner = outer->expr->get<ExprReference>();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(testing::pos(map, outer->and_token), "1:1");
  EXPECT_EQ(testing::pos(map, inner->and_token), "1:2");
  EXPECT_TRUE(same_tokens(tokens_of(*r), ts));
}

// ---- Struct literals, ranges, control flow ---------------------------------------

TEST(SyntaxExprStructs, NotAllowedBeforeABlockUnlessParenthesized) {
  struct Case {
    const char* src;
    const char* cond;  // the condition / scrutinee / iterator, grouped
    // Counts the statements of the then-branch or loop body. A `match` has arms instead, so its
    // count stays 0 even when an arm is present.
    std::size_t body_stmts;
  };
  const Case cases[] = {
      {"if x == S {}", "(x == S)", 0},
      {"if x == (S {}) {}", "(x == paren(S {}))", 0},
      {"if S { x } else {}", "S", 1},
      {"while x < S { f() }", "(x < S)", 1},
      {"match S { _ => () }", "S", 0},
      {"for x in S {}", "S", 0},
      {"for x in 0.. {}", "(0..)", 0},
      {"if |x| x == S {}", "(|x| (x == S))", 0},
      {"if f(S {}) {}", "f(S {})", 0},
      {"if [S {}] == a {}", "([S {}] == a)", 0},
  };
  for (const Case& c : cases) {
    auto r = parse_str(c.src, parse_expr);
    ASSERT_TRUE(r.ok()) << c.src << ": " << r.error().message();
    std::string cond;
    std::size_t stmts = 0;
    if (const auto* e = r->get<ExprIf>()) {
      cond = dump(e->cond);
      stmts = e->then_branch.stmts.size();
    } else if (const auto* e = r->get<ExprWhile>()) {
      cond = dump(e->cond);
      stmts = e->body.stmts.size();
    } else if (const auto* e = r->get<ExprMatch>()) {
      cond = dump(e->expr);
    } else if (const auto* e = r->get<ExprForLoop>()) {
      cond = dump(e->expr);
      stmts = e->body.stmts.size();
    }
    EXPECT_EQ(squeeze(cond), squeeze(c.cond)) << c.src;
    EXPECT_EQ(stmts, c.body_stmts) << c.src;
    EXPECT_EQ(text(*r), normalized(c.src)) << c.src;
  }
  // Without the restriction's context, the public entry point stops at the brace.
  ParseError no_struct = parse_error("x == S { a }", parse_expr_no_struct);
  EXPECT_EQ(no_struct.message, "unexpected token");
  EXPECT_EQ(no_struct.pos, "1:8");
  auto s = parse_str("S { a, b: 1, ..c }", parse_expr);
  ASSERT_TRUE(s.ok());
  const auto* st = s->get<ExprStruct>();
  ASSERT_NE(st, nullptr);
  // The `..c` part is held in `rest` and does not count as a field, so `a` and `b: 1` make two.
  ASSERT_EQ(st->fields.size(), 2u);
  EXPECT_FALSE(st->fields[0].colon_token.has_value());
  EXPECT_EQ(text(*st->fields[0].expr), "a");  // the shorthand's value is the path `a`
  ASSERT_TRUE(st->rest.has_value());
  EXPECT_EQ(text(*st->rest->base), "c");
  EXPECT_EQ(text(st->path), "S");
}

TEST(SyntaxExprMatch, ArmsNeedCommasExceptAfterBlockLikeBodies) {
  auto r = parse_str(
      "match x { 0 => {} 1 => a, 2 => if y { 1 } else { 2 } 3 => loop {}, 4 => unsafe { b } 5 => c }", parse_expr);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const auto* m = r->get<ExprMatch>();
  ASSERT_NE(m, nullptr);
  std::string arms;
  // A comma adds a comma and a space, its absence just a space, so `If Loop,` reads as an `if`
  // body without a comma followed by a `loop` body with one. The last arm needs none, even with a
  // plain body like `c`.
  for (const Arm& arm : m->arms) arms += kind(*arm.body) + (arm.comma_token ? ", " : " ");
  EXPECT_EQ(arms, "Block Path, If Loop, Unsafe Path ");
  auto guarded = parse_str("match x { Some(y) if y > 0 && z => y, _ => 0 }", parse_expr);
  ASSERT_TRUE(guarded.ok());
  // The guard takes the whole of `y > 0 && z` up to `=>`, not just its first comparison.
  EXPECT_EQ(squeeze(dump(guarded->get<ExprMatch>()->arms[0].guard->cond)), "((y>0)&&z)");
}

TEST(SyntaxExprIf, LetChainsAndElseIfChains) {
  auto r = parse_str("if let Some(x) = a && b && let Ok(y) = c {} else if d {} else {}", parse_expr);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const auto* e = r->get<ExprIf>();
  ASSERT_NE(e, nullptr);
  // `&&` groups to the left, so the three conditions nest as two pairs. Each `let` is an operand
  // of its own, with a scrutinee that stops at the next `&&`.
  EXPECT_EQ(squeeze(dump(e->cond)), squeeze("(((let Some(x) = a) && b) && (let Ok(y) = c))"));
  ASSERT_TRUE(e->else_branch);
  // An `else if` is stored as another `if` expression in the else branch, while the final `else`
  // holds a plain block.
  const auto* elif = e->else_branch->expr->get<ExprIf>();
  ASSERT_NE(elif, nullptr);
  EXPECT_EQ(dump(elif->cond), "d");
  ASSERT_TRUE(elif->else_branch);
  EXPECT_TRUE(elif->else_branch->expr->is<ExprBlock>());
}

// ---- Statements -----------------------------------------------------------------

TEST(SyntaxExprStmt, StatementKindsAndBoundaries) {
  struct Case {
    const char* src;
    const char* kinds;
  };
  const Case cases[] = {
      {"{ let x = 1; x }", "let Path"},
      {"{ m!(a); m! { b } m![c]; m!(d) }", "mac; mac mac; Macro"},
      {"{ assert!(self.x); }", "mac;"},
      {"{ m!(a).f(); m! {}.g() }", "MethodCall; MethodCall"},
      {"{ m! {}? }", "Try"},
      {"{ m!(a) + 1; }", "Binary;"},
      {"{ { 1 } - 1 }", "Block Unary"},
      {"{ if a { 1 } else { 2 } - 1 }", "If Unary"},
      {"{ match x {}.len() }", "MethodCall"},
      {"{ loop {} x }", "Loop Path"},
      {"{ unsafe { f() } *x }", "Unsafe Unary"},
      {"{ 'a: {} x }", "Block Path"},
      {"{ const { 1 } - 1 }", "Const Unary"},
      {"{ async {} - 1 }", "Binary"},
      {"{ ;; x; }", "Verbatim; Verbatim; Path;"},
      {"{ x = 1 }", "Assign"},
      {"{ x..; }", "Range;"},
      {"{ #[attr] x + 1; }", "Binary;"},
      {"{ while a {} for x in y {} }", "While ForLoop"},
      {"{ let Some(x) = y else { return; }; }", "let"},
      {"{ let x: u8; }", "let"},
      {"{ fn f() {} struct S; }", "item item"},
      {"{ macro_rules! m { () => {} } m!() }", "item Macro"},
      {"{ unsafe fn f() {} }", "item"},
      {"{ static || 1; }", "Closure;"},
      {"{ try!(x); try! { y } try { z } }", "mac; mac TryBlock"},
  };
  for (const Case& c : cases) {
    auto r = parse_str(c.src, block_parser);
    ASSERT_TRUE(r.ok()) << c.src << ": " << r.error().message();
    EXPECT_EQ(stmt_kinds(*r), c.kinds) << c.src;
    EXPECT_EQ(text(*r), normalized(c.src)) << c.src;
  }
}

TEST(SyntaxExprStmt, LocalsKeepTypeAndLetElse) {
  auto r = parse_str("{ let (a, b): (u8, u8) = t else { return }; }", block_parser);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const auto* local = r->stmts[0].get<Local>();
  ASSERT_NE(local, nullptr);
  // The written type does not sit on the local itself: it wraps the pattern, so code that wants
  // `(a, b)` must look inside the PatType.
  EXPECT_TRUE(local->pat->is<PatType>());
  ASSERT_TRUE(local->init.has_value());
  ASSERT_TRUE(local->init->diverge.has_value());
  EXPECT_TRUE(local->init->diverge->block->is<ExprBlock>());
  // Attributes of an expression statement go to its leftmost operand.
  auto a = parse_str("{ #[a] x + 1; }", block_parser);
  ASSERT_TRUE(a.ok());
  const auto* bin = a->stmts[0].get<StmtExpr>()->expr->get<ExprBinary>();
  ASSERT_NE(bin, nullptr);
  EXPECT_TRUE(bin->attrs.empty());
  EXPECT_EQ(bin->left->get<ExprPath>()->attrs.size(), 1u);
}

TEST(SyntaxExprStmt, SingleStatementParser) {
  EXPECT_EQ(roundtrip("let x = 1;", parse_stmt), normalized("let x = 1;"));
  // No semicolon is required when a statement stands alone, unlike between two expression
  // statements of a block, where `{ a b }` is an error.
  EXPECT_EQ(roundtrip("x + 1", parse_stmt), normalized("x + 1"));
  EXPECT_EQ(roundtrip(";", parse_stmt), ";");
  EXPECT_EQ(roundtrip("assert!(x);", parse_stmt), normalized("assert!(x);"));
}

// ---- Errors ----------------------------------------------------------------------

TEST(SyntaxExprErrors, MessagesAndPositions) {
  struct Case {
    const char* src;
    // Picks the parser: a block for the cases about statement boundaries, an expression for the
    // rest.
    bool block;
    const char* message;
    const char* pos;
  };
  const Case cases[] = {
      {"a < b < c", false, "comparison operators cannot be chained", "1:7"},
      {"a == b != c", false, "comparison operators cannot be chained", "1:8"},
      {"a < b == c", false, "comparison operators cannot be chained", "1:7"},
      {"a < b > (c)", false, "comparison operators cannot be chained", "1:7"},
      {"a +", false, "unexpected end of input, expected expression", "call_site"},
      {"(a b)", false, "expected `,`", "1:4"},
      {"[a b]", false, "expected `,` or `;`", "1:4"},
      {"[a; b; c]", false, "unexpected token", "1:6"},
      {"f(a b)", false, "expected `,`", "1:5"},
      {"x.", false, "unexpected end of input, expected identifier or integer", "call_site"},
      {"x.0u8", false, "expected unsuffixed integer", "1:3"},
      {"x.1e5", false, "expected unsuffixed integer", "1:3"},
      {"x.f::<T>", false, "unexpected end of input, expected parentheses", "call_site"},
      {"x as u8.f()", false, "casts cannot be followed by a method call", "1:8"},
      {"x as u8.y", false, "casts cannot be followed by a field access", "1:8"},
      {"x as u8?", false, "casts cannot be followed by `?`", "1:8"},
      {"x as u8[0]", false, "casts cannot be followed by indexing", "1:8"},
      {"'a: x", false, "expected loop or block expression", "1:5"},
      {"break 'a: loop {}", false, "parentheses required", "1:7"},
      {"if x {} else y", false, "expected `if` or curly braces", "1:14"},
      {"if x", false, "unexpected end of input, expected curly braces", "call_site"},
      {"a...b", false, "expected `..` or `..=`", "1:2"},
      {"a..b..c", false, "unexpected token", "1:5"},
      {"S { a: 1, ..b, }", false, "unexpected token", "1:14"},
      {"S { a 1 }", false, "expected `,`", "1:7"},
      {"|x x| x", false, "expected `,`", "1:4"},
      {"async x", false, "expected expression", "1:1"},
      {"if let x == 1 {}", false, "expected `=`", "1:10"},
      {"match x { 0 => a 1 => b }", false, "expected `,`", "1:18"},
      {"match x { 0 }", false, "unexpected end of input, expected `=>`", "1:13"},
      {"{ let x = 1 }", true, "unexpected end of input, expected `;`", "1:13"},
      {"{ a b }", true, "expected `;`", "1:5"},
      {"{ 1 2 }", true, "expected `;`", "1:5"},
      {"{ m!(a) b }", true, "expected `;`", "1:9"},
      {"{ let x = S {} else { return }; }", true, "expected `;`", "1:16"},
  };
  for (const Case& c : cases) {
    ParseError e = c.block ? parse_error(c.src, block_parser) : parse_error(c.src, parse_expr);
    EXPECT_EQ(e.message, c.message) << c.src;
    EXPECT_EQ(e.pos, c.pos) << c.src;
  }
}

TEST(SyntaxExprErrors, TypeAfterAsTakesGenericArgumentsLikeRustc) {
  // `<` and `<<` after a cast's type open generic arguments, as in rustc,
  // so these are errors rather than comparisons or shifts.
  for (const char* src : {"x as usize < y", "x as usize << y"}) {
    // Just the failure is checked, not its wording or position. The opened argument list has no
    // closing `>` in either input.
    EXPECT_FALSE(parse_str(src, parse_expr).ok()) << src;
  }
}

// ---- Invisible groups ------------------------------------------------------------

// `before`, then `grouped` in an invisible group, then `after`, as a macro
// substitution leaves them.
TokenStream with_group(std::string_view before, std::string_view grouped, std::string_view after) {
  TokenStream ts = lex(before);
  // A group with delimiter None shows no brackets in the text but is still one token tree, which
  // is what lets `a + b` inside it act as a single operand.
  ts.emplace_back(Group{Delimiter::None, lex(grouped), DelimSpan::uniform(Span::call_site())});
  append(ts, lex(after));
  return ts;
}

TEST(SyntaxExprGroup, InvisibleGroupsKeepTheirPrecedence) {
  struct Case {
    const char* before;
    const char* grouped;
    const char* after;
    const char* dumped;
    bool group_kept;  // printing gives the invisible group back
  };
  // With `a + b` grouped, `* c` multiplies the whole sum; without the group the same tokens would
  // give `a + (b * c)`. In the last three rows the parser reads through the group, so the tree has
  // no node for it and printing yields its bare tokens.
  const Case cases[] = {
      {"", "a + b", "* c", "(group((a + b)) * c)", true},
      {"c * ", "a + b", "", "(c * group((a + b)))", true},
      {"-", "a + b", "", "(-group((a + b)))", true},
      {"", "a + b", ".f()", "group((a + b)).f()", true},
      {"if ", "S", "{}", "if S {}", true},
      // A substituted path goes on as a path, macro or struct literal.
      {"", "a::b", "::c()", "a::b::c()", false},
      {"", "a::b", "!()", "a::b!()", false},
      {"", "S", "{ x: 1 }", "S{x:1}", false},
  };
  for (const Case& c : cases) {
    TokenStream ts = with_group(c.before, c.grouped, c.after);
    auto r = parse_all(ts, parse_expr);
    ASSERT_TRUE(r.ok()) << c.grouped << ": " << r.error().message();
    EXPECT_EQ(squeeze(dump(*r)), squeeze(c.dumped)) << c.grouped << " " << c.after;
    TokenStream printed = tokens_of(*r);
    // Compares the token trees, so it tells a kept group from a flattened one. The text on the
    // next line is equal in both cases, as an invisible group adds no characters.
    EXPECT_EQ(same_tokens(printed, ts), c.group_kept) << c.grouped << " " << c.after;
    EXPECT_EQ(text_of(printed), text_of(ts)) << c.grouped << " " << c.after;
  }
  auto kept = parse_all(with_group("", "a + b", ""), parse_expr);
  ASSERT_TRUE(kept.ok());
  // A group that is the whole input still gets its own node instead of being replaced by its
  // contents, and it prints as exactly one token tree.
  ASSERT_TRUE(kept->is<ExprGroup>());
  TokenStream printed = tokens_of(*kept);
  ASSERT_EQ(printed.size(), 1u);
  ASSERT_NE(printed[0].group(), nullptr);
  EXPECT_EQ(printed[0].group()->delimiter, Delimiter::None);

  // In statement position a grouped block still ends the statement.
  TokenStream block = lex("{}");
  // The braces are lexed empty and filled afterwards, because source text has no way to write an
  // invisible group inside them.
  Group& braces = *block[0].group();
  braces.stream = with_group("", "{ 1 }", "- 1");
  auto b = parse_all(block, block_parser);
  ASSERT_TRUE(b.ok()) << b.error().message();
  EXPECT_EQ(stmt_kinds(*b), "Group Unary");
}

// ---- Deep nesting --------------------------------------------------------------------

TEST(SyntaxExprDepth, DeepNestingIsAnErrorNotACrash) {
  const std::size_t n = 100000;
  // The cases deepen the tree by different routes: prefix operators, closures, assignments, sums,
  // postfix chains and `else if`. Postfix chains need the limit as well: in `x.f().f()` the first
  // call is the receiver of the second, so a recursive walk over the tree would go as deep as the
  // chain is long.
  const std::string cases[] = {
      nest(n, "-", "x", ""),
      nest(n, "!", "x", ""),
      nest(n, "&", "x", ""),
      nest(n, "*", "x", ""),
      nest(n, "|x| ", "x", ""),
      nest(n, "return ", "x", ""),
      nest(n, "a = ", "x", ""),
      nest(n, "x + ", "x", ""),
      nest(n, "", "x", ".f()"),
      nest(n, "", "x", "?"),
      "if a {}" + nest(n, " else if a {}", "", ""),
  };
  for (const std::string& src : cases) {
    auto r = parse_str(src, parse_expr);
    ASSERT_FALSE(r.ok()) << src.substr(0, 20);
    // A match at position 0 means that the message starts with this text; whatever follows it is
    // not checked.
    EXPECT_EQ(r.error().message().rfind("nesting too deep", 0), 0u) << r.error().message();
  }
  // Groups nest only as deep as the lexer allows; at that depth the parse
  // gives up or succeeds, without running out of stack.
  const std::size_t deepest = kMaxTokenNesting - 1;
  // The mixed row adds two groups per repeat, so it repeats half as often to stay within the same
  // depth.
  for (const std::string& src : {nest(deepest, "(", "x", ")"), nest(deepest, "{", "", "}"),
                                 nest(deepest / 2, "{(", "x", ")}"), nest(deepest, "[", "x", "]")}) {
    TokenStream ts = lex(src);
    (void)parse_all(ts, parse_expr);
  }
}

TEST(SyntaxExprDepth, ModerateNestingParses) {
  // These depths must stay below the parser's limit. Nested blocks are tried at 200 levels, the
  // other forms at 1000.
  const std::size_t n = 1000;
  const std::string cases[] = {
      "{ " + nest(n, "(", "x", ")") + " }",
      nest(n, "-", "x", ""),
      nest(n, "|x| ", "x", ""),
      nest(n, "x + ", "x", ""),
      nest(n, "", "x", ".f()"),
      nest(200, "{ ", "x", " }"),
      "if a {}" + nest(n, " else if a {}", "", ""),
  };
  for (const std::string& src : cases) {
    auto r = parse_str(src, parse_expr);
    ASSERT_TRUE(r.ok()) << src.substr(0, 20) << ": " << r.error().message();
    // Printing walks the same tree, so the printer has to cope with this depth as well as the
    // parser.
    EXPECT_EQ(text(*r), normalized(src));
  }
}

// ---- Traversal -----------------------------------------------------------------------

struct Recorder : VisitMut {
  std::vector<std::string> seen;
  void visit_ident(Ident& id) override { seen.push_back(id.text.str()); }
  void visit_lifetime(Lifetime& lt) override { seen.push_back("'" + lt.ident.text); }
  void visit_expr_lit(ExprLit& e) override {
    seen.push_back(e.lit.token.text.str());
    // An override replaces the built-in walk, so the default is called by hand to go on into the
    // children of the node.
    visit_expr_lit_default(*this, e);
  }
};

TEST(SyntaxExprVisit, VisitsChildrenInSourceOrder) {
  auto r = parse_str(
      "'l: loop { fn q() {} let p: T = a.m::<U>(b)[c] + S { f: d, g }; match e { h if i => j.0, _ => break 'l 1 } }",
      parse_expr);
  ASSERT_TRUE(r.ok()) << r.error().message();
  Recorder rec;
  rec.visit_expr(*r);
  std::string seen;
  for (const std::string& s : rec.seen) seen += s + " ";
  // `g` comes twice because a shorthand field has both a member name and a value path. The `0` of
  // `j.0` is missing, since a tuple index is neither an identifier nor a literal expression. The
  // second `'l` comes from the `break`, ahead of its value 1.
  EXPECT_EQ(seen, "'l q p T a m U b c S f d g g e h i j 'l 1 ");
}

// Renames the path expression `x` to `y`, as an analysis renaming a
// variable would.
struct RenameX : VisitMut {
  void visit_expr_path(ExprPath& e) override {
    // Matches a path that is just the name `x`. Member names are not path expressions, so the `x`
    // before a colon is left as it is.
    if (e.path.is_ident("x")) e.path.segments[0].ident.text = "y";
    visit_expr_path_default(*this, e);
  }
};

TEST(SyntaxExprVisit, ChangedShorthandFieldPrintsInFull) {
  auto r = parse_str("S { x, z, x: x }", parse_expr);
  ASSERT_TRUE(r.ok()) << r.error().message();
  RenameX rename;
  rename.visit_expr(*r);
  // The shorthand `x` stood for both member and value. Once the value is `y`, the short form would
  // name the wrong field, so it must print as `x: y`. `z` was not renamed and stays short.
  EXPECT_EQ(text(*r), normalized("S { x: y, z, x: y }"));
}

}  // namespace
}  // namespace corvane::syntax
