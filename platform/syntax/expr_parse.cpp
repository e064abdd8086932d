// Expressions: binary operators by precedence, prefix operators, postfix
// trailers (calls, fields, indexing, `?`, `.await`) and atoms.
//
// The recursive functions pass expressions around boxed, and each builds
// its node in a small helper, so that a nesting level costs little stack.
#include "platform/syntax/expr_internal.h"

namespace corvane::syntax {

using expr_impl::prepend_attrs;

namespace {

using expr_impl::take_token;

using PExpr = Box<Expr>;
using RExpr = Result<PExpr>;

// Accepts rvalues only. With an lvalue, `T` is deduced as a reference and the assertion stops the
// build, so a node is not emptied without a `std::move` at the call.
template <class T>
PExpr boxed(T&& node) {
  static_assert(!std::is_reference_v<T>, "boxed takes the node it boxes");
  return PExpr(Expr(std::move(node)));
}

// A default node on the heap, built in its own frame.
template <class Node>
Box<Node> new_expr_node() {
  return Box<Node>(Node{});
}

// The node of a heap-built expression, as an expression.
template <class Node>
PExpr box_node(Box<Node>& node) {
  return boxed(node.take());
}

// Binding strength, weakest first.
enum class Prec : std::uint8_t {
  Jump,  // return, break, closures
  // The one level that groups to the right; parse_binop_rhs makes the exception.
  Assign,
  Range,
  Or,
  And,
  Let,
  Compare,
  BitOr,
  BitXor,
  BitAnd,
  Shift,
  Sum,
  Product,
  Cast,
  Prefix,
  Unambiguous,
};

Prec prec_of(BinOpKind k) {
  switch (k) {
    case BinOpKind::Add:
    case BinOpKind::Sub: return Prec::Sum;
    case BinOpKind::Mul:
    case BinOpKind::Div:
    case BinOpKind::Rem: return Prec::Product;
    case BinOpKind::And: return Prec::And;
    case BinOpKind::Or: return Prec::Or;
    case BinOpKind::BitXor: return Prec::BitXor;
    case BinOpKind::BitAnd: return Prec::BitAnd;
    case BinOpKind::BitOr: return Prec::BitOr;
    case BinOpKind::Shl:
    case BinOpKind::Shr: return Prec::Shift;
    case BinOpKind::Eq:
    case BinOpKind::Lt:
    case BinOpKind::Le:
    case BinOpKind::Ne:
    case BinOpKind::Ge:
    case BinOpKind::Gt: return Prec::Compare;
    // What is left are the compound assignments such as `+=` and `<<=`. They share the level of
    // `=`, so `a += b = c` groups as `a += (b = c)`.
    default: return Prec::Assign;
  }
}

struct OpSpelling {
  std::string_view text;
  BinOpKind kind;
};

// Longest spellings first, so that `<<=` is not read as `<<` or `<`.
constexpr OpSpelling kBinOps[] = {
    {"<<=", BinOpKind::ShlAssign}, {">>=", BinOpKind::ShrAssign}, {"+=", BinOpKind::AddAssign},
    {"-=", BinOpKind::SubAssign},  {"*=", BinOpKind::MulAssign},  {"/=", BinOpKind::DivAssign},
    {"%=", BinOpKind::RemAssign},  {"^=", BinOpKind::BitXorAssign}, {"&=", BinOpKind::BitAndAssign},
    {"|=", BinOpKind::BitOrAssign}, {"&&", BinOpKind::And},       {"||", BinOpKind::Or},
    {"<<", BinOpKind::Shl},        {">>", BinOpKind::Shr},        {"==", BinOpKind::Eq},
    {"<=", BinOpKind::Le},         {"!=", BinOpKind::Ne},         {">=", BinOpKind::Ge},
    {"+", BinOpKind::Add},         {"-", BinOpKind::Sub},         {"*", BinOpKind::Mul},
    {"/", BinOpKind::Div},         {"%", BinOpKind::Rem},         {"^", BinOpKind::BitXor},
    {"&", BinOpKind::BitAnd},      {"|", BinOpKind::BitOr},       {"<", BinOpKind::Lt},
    {">", BinOpKind::Gt},
};

// Returns a pointer into the static table, or null when no binary operator is here. Plain `=`,
// `..` and `as` are not in the table, so callers test for them separately.
const OpSpelling* peek_binop(const ParseStream& in) {
  const Punct* p = in.cursor().punct();
  if (!p) return nullptr;
  for (const OpSpelling& op : kBinOps) {
    if (op.text[0] == p->ch && in.peek_punct(op.text)) return &op;
  }
  return nullptr;
}

// The caller has peeked the whole spelling, so each parse_punct succeeds and can be dereferenced.
// `<<=` fills three spans; shorter operators leave the rest at their default.
BinOp take_binop(ParseStream& in, const OpSpelling& op) {
  BinOp out{op.kind, {}};
  for (std::size_t i = 0; i < op.text.size(); ++i) out.spans[i] = *in.parse_punct(op.text[i]);
  return out;
}

// `=>` has to be excluded, or the arrow after a match guard would be read as an assignment. `==`
// begins with `=` too; callers rule it out by asking peek_binop first.
bool peek_assign(const ParseStream& in) { return in.peek_punct("=") && !in.peek_punct("=>"); }

Prec peek_prec(const ParseStream& in) {
  if (const OpSpelling* op = peek_binop(in)) return prec_of(op->kind);
  if (peek_assign(in)) return Prec::Assign;
  if (in.peek_punct("..")) return Prec::Range;
  if (in.peek_keyword("as")) return Prec::Cast;
  // Jump, the weakest level, stands for "no operator here". It is not above any level that
  // parse_binop_rhs is called with, so the loop there stops.
  return Prec::Jump;
}

// Only a bare comparison counts: in `(a < b) == c` the left side is an ExprParen, so it may be
// compared again.
bool is_comparison(const Expr& e) {
  const auto* b = e.get<ExprBinary>();
  return b && prec_of(b->op.kind) == Prec::Compare;
}

// Whether an expression may start here (for the optional operands of
// `return`, `break` and `yield`).
bool can_begin_expr(const ParseStream& in) {
  Cursor c = in.cursor();
  // Words of any kind pass, keywords included. Whether the word really begins an expression is
  // left to the parser that runs next.
  if (c.any_ident() || c.literal() || c.is_group(Delimiter::Parenthesis) || c.is_group(Delimiter::Bracket) ||
      c.is_group(Delimiter::Brace)) {
    return true;
  }
  const Punct* p = c.punct();
  if (!p) return false;
  // A character that can begin an expression is refused when it is part of an operator that
  // cannot: `-` begins `-x`, but `-=` and `->` begin nothing. `|` stands for a closure, `<` for a
  // qualified path and `#` for an attribute.
  switch (p->ch) {
    case '!': return !c.is_punct("!=");
    case '-': return !c.is_punct("-=") && !c.is_punct("->");
    case '*': return !c.is_punct("*=");
    case '|': return !c.is_punct("|=");
    case '&': return !c.is_punct("&=");
    case '.': return c.is_punct("..");
    case '<': return !c.is_punct("<=") && !c.is_punct("<<=");
    case ':': return c.is_punct("::");
    case '\'': return c.is_lifetime();
    case '#': return true;
    default: return false;
  }
}

// Counts the levels a loop adds by wrapping its result again and again
// (`a + b + c`, `x.f().g()`, `else if` chains), so that such trees stay as
// shallow as recursion is allowed to go: into the nesting depth, or into a
// counter of their own with a limit of its own.
class ChainDepth {
 public:
  explicit ChainDepth(const ParseStream& in) : ChainDepth(in.state()->depth, in.state()->limit) {}
  ChainDepth(std::size_t& counter, std::size_t limit) : counter_(counter), limit_(limit) {}
  // Takes back what add() put in, on error returns too, so the shared counter is balanced once the
  // loop's function is left.
  ~ChainDepth() { counter_ -= added_; }
  // A copy would subtract `added_` from the shared counter a second time.
  ChainDepth(const ChainDepth&) = delete;
  ChainDepth& operator=(const ChainDepth&) = delete;
  // The level is counted even when it exceeds the limit, and the destructor takes it back as well.
  // With the counter at 3 and a limit of 4, the first call gives 4 and true, the second 5 and
  // false.
  bool add() {
    ++counter_;
    ++added_;
    return counter_ <= limit_;
  }

 private:
  // Refers to a counter in the parser state, which has to outlive this object.
  std::size_t& counter_;
  std::size_t limit_;
  std::size_t added_ = 0;
};

// The guard is built for its error, so that a long chain is reported like deep nesting. It is gone
// again when this returns.
Error too_deep(const ParseStream& in) {
  DepthGuard g(in);
  return g.error();
}

RExpr ambiguous_expr(ParseStream& in, bool allow_struct);
// An expression where struct literals are allowed (inside delimiters, as
// operands of `return` and `break`, ...).
RExpr full_expr(ParseStream& in) { return ambiguous_expr(in, true); }
RExpr unary_expr(ParseStream& in, bool allow_struct);
RExpr parse_expr_rest(ParseStream& in, PExpr lhs, bool allow_struct, Prec base);
RExpr trailer_helper(ParseStream& in, PExpr e);
RExpr atom_expr(ParseStream& in, bool allow_struct);
Result<Arm> parse_arm(ParseStream& in);

// Outer attributes in expression position (not those of an invisible group's content).
Result<Attrs> expr_attrs(ParseStream& in) {
  Attrs attrs;
  while (!in.cursor().none_group() && in.peek_punct("#")) {
    CV_TRY(Attribute a, parse_outer_attr(in));
    attrs.push_back(std::move(a));
  }
  return attrs;
}

// Reads up to the end of the stream. `a, b` and `a, b,` both give two values, the latter with a
// trailing separator; a lone `,` fails in full_expr.
Result<Punctuated<Expr>> parse_comma_exprs(ParseStream& content) {
  Punctuated<Expr> out;
  while (!content.is_empty()) {
    RExpr e = full_expr(content);
    if (!e.ok()) return std::move(e).error();
    out.push_value(e->take());
    if (content.is_empty()) break;
    if (!content.peek_punct(",")) return content.error("expected `,`");
    out.push_sep(take_token(content));
  }
  return out;
}

Path path_of_ident(Ident id) {
  Path p;
  p.segments.push_value(PathSegment{std::move(id), PathArguments()});
  return p;
}

// ---- Operators ------------------------------------------------------------

RExpr parse_binop_rhs(ParseStream& in, bool allow_struct, Prec prec) {
  // Reads the right operand of an operator of level `prec`, together with the stronger operators
  // behind it. In `1 + 2 * 3` it runs with Sum, reads `2`, sees Product and lets parse_expr_rest
  // make `2 * 3`. In `1 - 2 - 3` the second `-` is not stronger, so `2` is returned and the
  // caller's loop builds `(1 - 2) - 3`.
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  CV_TRY(PExpr rhs, unary_expr(in, allow_struct));
  for (;;) {
    Prec next = peek_prec(in);
    // An equal level goes on for assignments only, which turns `a = b = c` into `a = (b = c)`.
    if (!(next > prec || (next == prec && prec == Prec::Assign))) return rhs;
    // In `a = ..b..c` the operand is `..b`, and the second `..` is stronger than `=`.
    // parse_expr_rest takes nothing after a range that has an end, so without comparing cursors
    // this loop would not finish.
    Cursor before = in.cursor();
    auto r = parse_expr_rest(in, std::move(rhs), allow_struct, next);
    if (!r.ok()) return std::move(r).error();
    rhs = std::move(*r);
    // Restrictions other than precedence (a range with an end takes no
    // operator) can stop the parse without progress.
    if (in.cursor() == before) return rhs;
  }
}

// `lhs` is input and result: it is moved into the new node, which then takes its place. That
// happens after the right operand has parsed, so a failure leaves `lhs` as it was. The other step
// functions work the same way.
Result<Unit> binary_step(ParseStream& in, PExpr& lhs, const OpSpelling& op, bool allow_struct) {
  BinOp bin = take_binop(in, op);
  CV_TRY(PExpr rhs, parse_binop_rhs(in, allow_struct, prec_of(op.kind)));
  lhs = boxed(ExprBinary{{}, std::move(lhs), bin, std::move(rhs)});
  return Unit{};
}

Result<Unit> assign_step(ParseStream& in, PExpr& lhs, bool allow_struct) {
  CV_TRY(TokenSpan eq, in.parse_punct('='));
  CV_TRY(PExpr rhs, parse_binop_rhs(in, allow_struct, Prec::Assign));
  lhs = boxed(ExprAssign{{}, std::move(lhs), eq, std::move(rhs)});
  return Unit{};
}

Result<RangeLimits> parse_range_limits(ParseStream& in) {
  RangeLimits limits;
  // `...` begins with `..`, so it has to be refused before the shorter spelling is tried.
  if (in.peek_punct("...")) return in.error("expected `..` or `..=`");
  if (in.peek_punct("..=")) {
    CV_TRY(Op<3> spans, in.parse_op<3>("..="));
    limits.kind = RangeLimits::Closed;
    limits.spans = spans;
    return limits;
  }
  CV_TRY(Op<2> spans, in.parse_op<2>(".."));
  // There are three span slots; for `..` the third repeats the span of the second dot.
  limits.spans = {spans[0], spans[1], spans[1]};
  return limits;
}

// The end of a range, or an empty box where a half-open range has none.
RExpr parse_range_end(ParseStream& in, const RangeLimits& limits, bool allow_struct) {
  // These tokens show that `a..` has no end. Where struct literals are not allowed a brace does
  // too: in `for i in 0.. { }` it opens the loop body. `..=` skips the tests, so a missing end
  // becomes an error of the operand parser.
  if (limits.kind == RangeLimits::HalfOpen &&
      (in.is_empty() || in.peek_punct(",") || in.peek_punct(";") || (in.peek_punct(".") && !in.peek_punct("..")) ||
       (!allow_struct && in.peek_group(Delimiter::Brace)))) {
    return PExpr();
  }
  return parse_binop_rhs(in, allow_struct, Prec::Range);
}

// The end is read at level Range, so the end of `0..n + 1` is `n + 1`.
Result<Unit> range_step(ParseStream& in, PExpr& lhs, bool allow_struct) {
  CV_TRY(RangeLimits limits, parse_range_limits(in));
  CV_TRY(PExpr end, parse_range_end(in, limits, allow_struct));
  lhs = boxed(ExprRange{{}, std::move(lhs), limits, std::move(end)});
  return Unit{};
}

// What directly follows a cast must not be a postfix operator: the
// compiler asks for parentheses there.
Result<Unit> check_cast(const ParseStream& in) {
  const char* kind = nullptr;
  Cursor c = in.cursor();
  // A `..` behind the type is not a postfix operator; it is left for the operator loop to read as
  // a range.
  if (c.is_punct(".") && !c.is_punct("..")) {
    Cursor n = c.next();
    if (n.is_keyword("await")) {
      kind = "`.await`";
    } else if (n.is_ident() && (n.next().is_group(Delimiter::Parenthesis) || n.next().is_punct("::"))) {
      // A name followed by `(` or `::` is a call, with or without a turbofish. What remains after
      // the dot, tuple indices included, is reported as a field access.
      kind = "a method call";
    } else {
      kind = "a field access";
    }
  } else if (c.is_punct("?")) {
    kind = "`?`";
  } else if (c.is_group(Delimiter::Bracket)) {
    kind = "indexing";
  } else if (c.is_group(Delimiter::Parenthesis)) {
    kind = "a function call";
  } else {
    return Unit{};
  }
  return in.error(std::string("casts cannot be followed by ") + kind);
}

Result<Unit> cast_step(ParseStream& in, PExpr& lhs) {
  CV_TRY(TokenSpan as_kw, in.parse_keyword("as"));
  CV_TRY(Type ty, parse_cast_type(in));
  // Only what stands directly behind the type is checked. `x as T as U` passes, and the loop in
  // parse_expr_rest takes the second `as`.
  CV_CHECK(check_cast(in));
  lhs = boxed(ExprCast{{}, std::move(lhs), as_kw, Box<Type>(std::move(ty))});
  return Unit{};
}

// Extends `lhs` by operators of level `base` or stronger and leaves weaker ones to the caller.
// Base Jump takes all of them; base Compare, used for the value of a `let`, stops before `&&`.
// Each step replaces `lhs` with the node it built, so operators of one level nest to the left.
RExpr parse_expr_rest(ParseStream& in, PExpr lhs, bool allow_struct, Prec base) {
  ChainDepth chain(in);
  for (;;) {
    if (const auto* r = lhs->get<ExprRange>(); r && r->end) break;  // `a..b` takes no operator
    Result<Unit> step = Unit{};
    // The table is asked first, so that `==` is taken as a comparison before peek_assign sees its
    // first `=`.
    if (const OpSpelling* op = peek_binop(in)) {
      Prec p = prec_of(op->kind);
      if (p < base) break;
      // In `a < b < c`, `lhs` is already `a < b` when the second `<` arrives.
      if (p == Prec::Compare && is_comparison(*lhs)) return in.error("comparison operators cannot be chained");
      step = binary_step(in, lhs, *op, allow_struct);
    } else if (Prec::Assign >= base && peek_assign(in)) {
      step = assign_step(in, lhs, allow_struct);
    } else if (Prec::Range >= base && in.peek_punct("..")) {
      step = range_step(in, lhs, allow_struct);
    } else if (Prec::Cast >= base && in.peek_keyword("as")) {
      step = cast_step(in, lhs);
    } else {
      break;
    }
    if (!step.ok()) return std::move(step).error();
    // The tree gets one level deeper per pass although nothing recursed, so the pass is counted as
    // a level.
    if (!chain.add()) return too_deep(in);
  }
  return lhs;
}

// `allow_struct` is false where a brace behind the expression has to open a body, as in `while x {
// }`. It is handed on to the operands right of an operator, but not into parentheses or brackets,
// whose content is read by full_expr.
RExpr ambiguous_expr(ParseStream& in, bool allow_struct) {
  RExpr lhs = unary_expr(in, allow_struct);
  if (!lhs.ok()) return lhs;
  return parse_expr_rest(in, std::move(*lhs), allow_struct, Prec::Jump);
}

// ---- Prefix operators ---------------------------------------------------------
//
// These functions and the atoms below recurse once per nesting level; they
// keep few locals and leave building nodes to helpers.

PExpr make_unary(UnOp op, PExpr e) { return boxed(ExprUnary{{}, op, std::move(e)}); }

PExpr make_reference(TokenSpan and_token, Opt<TokenSpan> mutability, PExpr e) {
  return boxed(ExprReference{{}, and_token, mutability, std::move(e)});
}

PExpr make_raw_addr(const TokenSpan (&toks)[3], bool is_mut, PExpr e) {
  return boxed(ExprRawAddr{{}, toks[0], toks[1], is_mut ? PointerMutability::Mut : PointerMutability::Const, toks[2],
                           std::move(e)});
}

// `raw` is an ordinary name, so `&raw` by itself is a reference to a variable; `const` or `mut`
// must follow. Only a copy of the cursor moves, and nothing is consumed.
bool peek_raw_addr(const ParseStream& in) {
  Cursor c = in.cursor().next();
  const Ident* raw = c.any_ident();
  return raw && raw->is("raw") && (c.next().is_keyword("mut") || c.next().is_keyword("const"));
}

RExpr raw_addr_expr(ParseStream& in, bool allow_struct) {
  TokenSpan toks[3];
  toks[0] = take_token(in);  // `&`
  toks[1] = take_token(in);  // `raw`
  // Has to be read before the next line steps over the keyword.
  bool is_mut = in.peek_keyword("mut");
  toks[2] = take_token(in);  // `mut` or `const`
  RExpr e = unary_expr(in, allow_struct);
  if (!e.ok()) return e;
  return make_raw_addr(toks, is_mut, std::move(*e));
}

RExpr reference_expr(ParseStream& in, bool allow_struct) {
  if (peek_raw_addr(in)) return raw_addr_expr(in, allow_struct);
  // Takes a single `&`. In `&&x` the second one comes back here through unary_expr, which gives a
  // reference to a reference.
  TokenSpan and_token = take_token(in);
  Opt<TokenSpan> mutability = in.parse_opt_keyword("mut");
  RExpr e = unary_expr(in, allow_struct);
  if (!e.ok()) return e;
  return make_reference(and_token, mutability, std::move(*e));
}

// The operand comes from unary_expr, so prefix operators stack (`!-x`), each one nesting level
// deeper. Binary operators are not part of it: `-a + b` is `(-a) + b`.
RExpr unop_expr(ParseStream& in, UnOpKind kind, bool allow_struct) {
  UnOp op{kind, take_token(in)};
  RExpr e = unary_expr(in, allow_struct);
  if (!e.ok()) return e;
  return make_unary(op, std::move(*e));
}

// Also true for `..`, which begins with a dot; trailer_helper tells the two apart and returns the
// expression unchanged.
bool starts_trailer(const ParseStream& in) {
  return in.peek_group(Delimiter::Parenthesis) || in.peek_punct(".") || in.peek_group(Delimiter::Bracket) ||
         in.peek_punct("?");
}

// Trailers are read before a prefix operator gets its operand back, so `-x.f()` negates the result
// of the call.
RExpr trailer_expr(ParseStream& in, bool allow_struct) {
  RExpr atom = atom_expr(in, allow_struct);
  if (!atom.ok() || !starts_trailer(in)) return atom;
  return trailer_helper(in, std::move(*atom));
}

RExpr prefix_expr(ParseStream& in, bool allow_struct) {
  // The peeks can see the first token inside an invisible group. Without this test a group holding
  // `-1 + 3` would lose its grouping, because its `-` would be taken as a prefix operator outside
  // it.
  if (!in.cursor().none_group()) {
    if (in.peek_punct("&")) return reference_expr(in, allow_struct);
    if (in.peek_punct("*")) return unop_expr(in, UnOpKind::Deref, allow_struct);
    if (in.peek_punct("!")) return unop_expr(in, UnOpKind::Not, allow_struct);
    if (in.peek_punct("-")) return unop_expr(in, UnOpKind::Neg, allow_struct);
  }
  return trailer_expr(in, allow_struct);
}

// Outer attributes, then the expression they belong to.
RExpr attributed_expr(ParseStream& in, bool allow_struct) {
  CV_TRY(Attrs attrs, expr_attrs(in));
  CV_TRY(PExpr e, prefix_expr(in, allow_struct));
  // The attributes go to the prefix expression with its trailers, not to an operator around it: in
  // `#[a] x.f() + y` they belong to `x.f()`.
  prepend_attrs(*e, std::move(attrs));
  return e;
}

RExpr unary_expr(ParseStream& in, bool allow_struct) {
  // Recursion through prefix operators and through the contents of delimiters comes by here, so
  // this guard bounds it.
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  if (in.peek_punct("#") && !in.cursor().none_group()) return attributed_expr(in, allow_struct);
  return prefix_expr(in, allow_struct);
}

// ---- Trailers -----------------------------------------------------------------

// The group of delimiter `d` here, which the caller has peeked.
Delimited take_group(ParseStream& in, Delimiter d) { return *in.parse_group(d); }

PExpr make_call(PExpr func, const DelimSpan& paren, Punctuated<Expr> args) {
  return boxed(ExprCall{{}, std::move(func), paren, std::move(args)});
}

PExpr make_index(PExpr e, const DelimSpan& bracket, PExpr index) {
  return boxed(ExprIndex{{}, std::move(e), bracket, std::move(index)});
}

Result<Unit> call_trailer(ParseStream& in, PExpr& e) {
  Delimited paren = take_group(in, Delimiter::Parenthesis);
  // The arguments are a stream of their own. parse_comma_exprs reads it to its end or fails, so no
  // check_empty has to follow.
  Result<Punctuated<Expr>> args = parse_comma_exprs(paren.content);
  if (!args.ok()) return std::move(args).error();
  e = make_call(std::move(e), paren.span, std::move(*args));
  return Unit{};
}

Result<Unit> index_trailer(ParseStream& in, PExpr& e) {
  Delimited bracket = take_group(in, Delimiter::Bracket);
  RExpr index = full_expr(bracket.content);
  if (!index.ok()) return std::move(index).error();
  // An index is one expression: `a[i, j]` leaves `, j` over and fails here.
  CV_CHECK(bracket.content.check_empty());
  e = make_index(std::move(e), bracket.span, std::move(*index));
  return Unit{};
}

Result<Member> parse_member(ParseStream& in) {
  if (in.peek_ident()) {
    CV_TRY(Ident id, in.parse_ident());
    return Member(std::move(id));
  }
  if (const Literal* lit = in.cursor().literal()) {
    std::uint32_t index = 0;
    if (!expr_impl::parse_index(lit->text, &index)) {
      // `x.1u8` holds an integer literal that is no index and gets the more precise message;
      // `x."a"` gets the general one.
      return in.error(expr_impl::classify_literal(lit->text) == LitKind::Int ? "expected unsuffixed integer"
                                                                              : "expected identifier or integer");
    }
    Index out{index, lit->span};
    CV_CHECK(in.parse_literal());
    return Member(out);
  }
  return in.error("expected identifier or integer");
}

// `x.0.1`: the lexer gives `0.1` as one float literal; it is two fields.
// For `x.0. 1` it gives `0.`, an index whose dot starts the next member:
// `*trailing_dot` is then that dot.
Result<Unit> float_fields(ParseStream& in, PExpr& e, TokenSpan dot, const Literal& lit, Opt<TokenSpan>* trailing_dot) {
  // For `0.1` the dot is at position 1 and the parts `0` and `1` give two fields. For `0.` the dot
  // is also the last character, so one field is built. A literal without a dot such as `1e5` is
  // refused, and so is a part with a suffix or an exponent.
  std::string_view text = lit.text;
  std::size_t split = text.find('.');
  bool dot_last = split + 1 == text.size();
  std::uint32_t first = 0, second = 0;
  if (split == std::string_view::npos || !expr_impl::parse_index(text.substr(0, split), &first) ||
      (!dot_last && !expr_impl::parse_index(text.substr(split + 1), &second))) {
    return in.error("expected unsuffixed integer");
  }
  // One token covers both numbers, so both indices and the inner dot share its span.
  Span span = take_token(in);
  e = boxed(ExprField{{}, std::move(e), dot, Member(Index{first, span}), false});
  if (dot_last) {
    *trailing_dot = span;
  } else {
    // The flag is true for this field alone, whose dot came out of the literal.
    e = boxed(ExprField{{}, std::move(e), span, Member(Index{second, span}), true});
  }
  return Unit{};
}

Result<Opt<AngleBracketedGenericArguments>> parse_turbofish(ParseStream& in) {
  // No `::` is not an error here and gives an empty option. The generic arguments are parsed from
  // the `<` on, so the `::` has to be stored into them afterwards.
  if (!in.peek_punct("::")) return Opt<AngleBracketedGenericArguments>();
  CV_TRY(Op<2> colon2, in.parse_op<2>("::"));
  CV_TRY(AngleBracketedGenericArguments args, parse_angle_bracketed_generic_arguments(in));
  args.colon2 = colon2;
  return Opt<AngleBracketedGenericArguments>(std::move(args));
}

struct MethodHead {
  TokenSpan dot;
  Ident method;
  Opt<AngleBracketedGenericArguments> turbofish;
};

PExpr make_method_call(PExpr receiver, MethodHead head, const DelimSpan& paren, Punctuated<Expr> args) {
  return boxed(ExprMethodCall{{}, std::move(receiver), head.dot, std::move(head.method), std::move(head.turbofish),
                              paren, std::move(args)});
}

Result<Unit> method_call(ParseStream& in, PExpr& e, MethodHead& head) {
  // After a turbofish, as in `x.f::<T>`, nobody has peeked the parentheses, so their absence is
  // reported as an error instead of being ruled out beforehand.
  Result<Delimited> paren = in.parse_group(Delimiter::Parenthesis);
  if (!paren.ok()) return std::move(paren).error();
  Result<Punctuated<Expr>> args = parse_comma_exprs(paren->content);
  if (!args.ok()) return std::move(args).error();
  e = make_method_call(std::move(e), std::move(head), paren->span, std::move(*args));
  return Unit{};
}

// After `.`: a field, a method call's name and turbofish, `.await`, or the
// float literal of `x.0.1`. Sets `*head` when a method call follows.
Result<Unit> dot_member(ParseStream& in, PExpr& e, Opt<MethodHead>* head) {
  TokenSpan dot = take_token(in);
  // Floats have to be caught before parse_member, which takes one index from a literal.
  if (const Literal* lit = in.cursor().literal(); lit && expr_impl::classify_literal(lit->text) == LitKind::Float) {
    Opt<TokenSpan> trailing_dot;
    CV_CHECK(float_fields(in, e, dot, *lit, &trailing_dot));
    if (!trailing_dot) return Unit{};
    // For `x.0. 1` the field `0` is built by now. The literal's own dot takes over as the current
    // one, and the `1` is read below as the next member.
    dot = *trailing_dot;
  }
  if (auto await_kw = in.parse_opt_keyword("await")) {
    e = boxed(ExprAwait{{}, std::move(e), dot, *await_kw});
    return Unit{};
  }
  CV_TRY(Member member, parse_member(in));
  // A name followed by `::` or `(` is a method. No node is built for it here: `e` stays as it is,
  // and `head` carries the name to dot_trailer, which calls method_call.
  if (Ident* id = member.get<Ident>(); id && (in.peek_punct("::") || in.peek_group(Delimiter::Parenthesis))) {
    CV_TRY(Opt<AngleBracketedGenericArguments> turbofish, parse_turbofish(in));
    *head = MethodHead{dot, std::move(*id), std::move(turbofish)};
    return Unit{};
  }
  e = boxed(ExprField{{}, std::move(e), dot, std::move(member), false});
  return Unit{};
}

Result<Unit> dot_trailer(ParseStream& in, PExpr& e) {
  Opt<MethodHead> head;
  CV_CHECK(dot_member(in, e, &head));
  if (!head) return Unit{};
  return method_call(in, e, *head);
}

Result<Unit> try_trailer(ParseStream& in, PExpr& e) {
  e = boxed(ExprTry{{}, std::move(e), take_token(in)});
  return Unit{};
}

RExpr trailer_helper(ParseStream& in, PExpr e) {
  // Wraps `e` in one trailer per pass until none follows: `x.f()[0]?` becomes a try around an
  // index around a method call. The tree grows as deep as the chain is long, so the passes count
  // as nesting levels. A `..` is left for the operator loop.
  ChainDepth chain(in);
  for (;;) {
    Result<Unit> step = Unit{};
    if (in.peek_group(Delimiter::Parenthesis)) {
      step = call_trailer(in, e);
    } else if (in.peek_punct(".") && !in.peek_punct("..") && !e->is<ExprRange>()) {
      step = dot_trailer(in, e);
    } else if (in.peek_group(Delimiter::Bracket)) {
      step = index_trailer(in, e);
    } else if (in.peek_punct("?")) {
      step = try_trailer(in, e);
    } else {
      return e;
    }
    if (!step.ok()) return std::move(step).error();
    if (!chain.add()) return too_deep(in);
  }
}

// ---- Atoms ----------------------------------------------------------------------

RExpr rest_of_path_or_macro_or_struct(ParseStream& in, Opt<QSelf> qself, Path path, bool allow_struct);

// `$p::x` after a substituted path: the segments go on.
Result<Unit> extend_path(ParseStream& in, Path& path) {
  // `more` begins with the `::`, which becomes the separator behind the last existing segment.
  // With `a::b` in `path` and `::c::d` following, the result is `a::b::c::d`.
  CV_TRY(Path more, parse_path(in, PathStyle::Expr));
  if (more.leading_colon) path.segments.push_sep((*more.leading_colon));
  for (std::size_t i = 0; i < more.segments.size(); ++i) {
    path.segments.push_value(std::move(more.segments[i]));
    if (const auto* sep = more.segments.sep_after(i)) path.segments.push_sep(*sep);
  }
  return Unit{};
}

// `$p != x` is a comparison, so `!` counts only without the `=`. A brace counts only where struct
// literals are allowed; in `if $p { }` it opens the branch.
bool path_continues(const ParseStream& in, bool allow_struct) {
  return in.peek_punct("::") || (in.peek_punct("!") && !in.peek_punct("!=")) ||
         (allow_struct && in.peek_group(Delimiter::Brace));
}

// An expression in an invisible group; a path in one may go on after it
// (`$p::x`, `$p!()`, `$p { .. }`) and then stands without the group.
RExpr group_rest(ParseStream& in, const DelimSpan& span, PExpr inner, bool allow_struct) {
  auto* p = inner->get<ExprPath>();
  // A path with attributes keeps its group, since the nodes built from its parts start with an
  // empty attribute list.
  if (!p || !p->attrs.empty() || !path_continues(in, allow_struct)) {
    return boxed(ExprGroup{{}, span, std::move(inner)});
  }
  if (in.peek_punct("::")) CV_CHECK(extend_path(in, p->path));
  return rest_of_path_or_macro_or_struct(in, std::move(p->qself), std::move(p->path), allow_struct);
}

RExpr expr_group(ParseStream& in, bool allow_struct) {
  Result<Delimited> group = in.parse_none_group();
  if (!group.ok()) return std::move(group).error();
  // The content is read as a full expression, so a struct literal inside the group is fine even
  // where `allow_struct` is false. The flag matters only for what follows the group.
  RExpr inner = full_expr(group->content);
  if (!inner.ok()) return inner;
  CV_CHECK(group->content.check_empty());
  return group_rest(in, group->span, std::move(*inner), allow_struct);
}

RExpr lit_expr(ParseStream& in) {
  CV_TRY(Lit lit, parse_lit(in));
  return boxed(ExprLit{{}, std::move(lit)});
}

Result<FieldValue> parse_field_value(ParseStream& in) {
  FieldValue fv;
  if (in.peek_punct("#")) {
    CV_TRY(Attrs attrs, parse_outer_attrs(in));
    fv.attrs = std::move(attrs);
  }
  CV_TRY(Member member, parse_member(in));
  fv.member = std::move(member);
  const Ident* id = fv.member.get<Ident>();
  // Shorthand needs a name. `S { 0 }` has an index without a colon and fails at the `:` below.
  if (id && !in.peek_punct(":")) {
    fv.expr = boxed(ExprPath{{}, std::nullopt, path_of_ident(*id)});  // shorthand `S { x }`
    return fv;
  }
  CV_TRY(TokenSpan colon, in.parse_punct(':'));
  fv.colon = colon;
  CV_TRY(PExpr value, full_expr(in));
  fv.expr = std::move(value);
  return fv;
}

Result<Unit> struct_rest(ParseStream& content, ExprStruct& s) {
  CV_TRY(Op<2> dot2, content.parse_op<2>(".."));
  s.dot2 = dot2;
  // `S { a, .. }` without a base is accepted and leaves `rest` empty. Nothing may follow a base,
  // not even a comma.
  if (!content.is_empty()) {
    CV_TRY(PExpr rest, full_expr(content));
    s.rest = std::move(rest);
  }
  return content.check_empty();
}

Result<Unit> struct_fields(ParseStream& content, ExprStruct& s) {
  while (!content.is_empty()) {
    if (content.peek_punct("..")) return struct_rest(content, s);
    CV_TRY(FieldValue fv, parse_field_value(content));
    s.fields.push_value(std::move(fv));
    if (content.is_empty()) break;
    CV_TRY(TokenSpan comma, content.parse_punct(','));
    s.fields.push_sep(comma);
  }
  return Unit{};
}

RExpr struct_expr(ParseStream& in, Opt<QSelf> qself, Path path) {
  CV_TRY(Delimited brace, in.parse_group(Delimiter::Brace));
  ExprStruct s{{}, std::move(qself), std::move(path), brace.span, {}, std::nullopt, PExpr()};
  CV_CHECK(struct_fields(brace.content, s));
  return boxed(std::move(s));
}

RExpr rest_of_path_or_macro_or_struct(ParseStream& in, Opt<QSelf> qself, Path path, bool allow_struct) {
  // The second peek keeps `a != b` a comparison.
  if (!qself && in.peek_punct("!") && !in.peek_punct("!=") && path.is_mod_style()) {
    CV_TRY(Macro mac, parse_macro_after_path(in, std::move(path)));
    return boxed(ExprMacro{{}, std::move(mac)});
  }
  // Where struct literals are not allowed the brace stays in the stream, and the caller reads it
  // as a body.
  if (allow_struct && in.peek_group(Delimiter::Brace)) return struct_expr(in, std::move(qself), std::move(path));
  return boxed(ExprPath{{}, std::move(qself), std::move(path)});
}

RExpr path_expr(ParseStream& in, bool allow_struct) {
  CV_TRY(QPath qp, parse_qpath(in, PathStyle::Expr));
  return rest_of_path_or_macro_or_struct(in, std::move(qp.qself), std::move(qp.path), allow_struct);
}

// The elements after the first of a tuple or array, each after its comma.
Result<Unit> more_elems(ParseStream& content, Punctuated<Expr>& elems) {
  // Each pass begins at a comma, so a missing one, as in `(a b)`, is an error. A comma at the very
  // end just closes the list.
  while (!content.is_empty()) {
    CV_TRY(TokenSpan comma, content.parse_punct(','));
    elems.push_sep(comma);
    if (content.is_empty()) break;
    RExpr next = full_expr(content);
    if (!next.ok()) return std::move(next).error();
    elems.push_value(next->take());
  }
  return Unit{};
}

RExpr tuple_rest(ParseStream& content, const DelimSpan& paren, PExpr first) {
  ExprTuple tuple{{}, paren, {}};
  tuple.elems.push_value(first.take());
  CV_CHECK(more_elems(content, tuple.elems));
  return boxed(std::move(tuple));
}

RExpr paren_rest(ParseStream& content, const DelimSpan& paren, PExpr first) {
  // Anything behind the first expression makes it a tuple: `(a)` is a parenthesized expression,
  // `(a,)` a tuple with one element.
  if (!content.is_empty()) return tuple_rest(content, paren, std::move(first));
  return boxed(ExprParen{{}, paren, std::move(first)});
}

RExpr paren_or_tuple(ParseStream& in) {
  Delimited paren = take_group(in, Delimiter::Parenthesis);
  if (paren.content.is_empty()) return boxed(ExprTuple{{}, paren.span, {}});
  RExpr first = full_expr(paren.content);
  if (!first.ok()) return first;
  return paren_rest(paren.content, paren.span, std::move(*first));
}

RExpr repeat_rest(ParseStream& content, const DelimSpan& bracket, PExpr first) {
  TokenSpan semi = take_token(content);
  CV_TRY(PExpr len, full_expr(content));
  // The length is one expression; a remainder such as the `, 3` of `[x; 2, 3]` is refused here.
  CV_CHECK(content.check_empty());
  return boxed(ExprRepeat{{}, bracket, std::move(first), semi, std::move(len)});
}

// The token behind the first element decides: `;` makes it `[x; n]`, a comma or the end makes it a
// list. Other tokens are refused before more_elems runs, so that the message names both
// possibilities.
RExpr array_rest(ParseStream& content, const DelimSpan& bracket, PExpr first) {
  if (content.peek_punct(";")) return repeat_rest(content, bracket, std::move(first));
  if (!content.is_empty() && !content.peek_punct(",")) return content.error("expected `,` or `;`");
  ExprArray array{{}, bracket, {}};
  array.elems.push_value(first.take());
  CV_CHECK(more_elems(content, array.elems));
  return boxed(std::move(array));
}

RExpr array_or_repeat(ParseStream& in) {
  Delimited bracket = take_group(in, Delimiter::Bracket);
  if (bracket.content.is_empty()) return boxed(ExprArray{{}, bracket.span, {}});
  RExpr first = full_expr(bracket.content);
  if (!first.ok()) return first;
  return array_rest(bracket.content, bracket.span, std::move(*first));
}

Result<Pat> closure_arg(ParseStream& in) {
  Attrs attrs;
  if (in.peek_punct("#")) {
    CV_TRY(Attrs a, parse_outer_attrs(in));
    attrs = std::move(a);
  }
  // parse_pat is used, not parse_pat_multi as for match arms, because a `|` at this level closes
  // the parameter list.
  CV_TRY(Pat pat, parse_pat(in));
  if (in.peek_punct(":") && !in.peek_punct("::")) {
    CV_TRY(TokenSpan colon, in.parse_punct(':'));
    CV_TRY(Type ty, parse_type(in));
    // With a type the attributes belong to the typed parameter as a whole; without one they go in
    // front of those of the pattern.
    return Pat(PatType{std::move(attrs), Box<Pat>(std::move(pat)), colon, Box<Type>(std::move(ty))});
  }
  if (!attrs.empty()) expr_impl::prepend_pat_attrs(pat, std::move(attrs));
  return pat;
}

// Everything of a closure before its body.
Result<Unit> closure_head(ParseStream& in, ExprClosure& c) {
  if (in.peek_keyword("for")) {
    CV_TRY(BoundLifetimes lifetimes, parse_bound_lifetimes(in));
    c.lifetimes = std::move(lifetimes);
  }
  c.constness = in.parse_opt_keyword("const");
  c.movability = in.parse_opt_keyword("static");
  c.asyncness = in.parse_opt_keyword("async");
  c.capture = in.parse_opt_keyword("move");
  // Takes one `|` at a time. For `||` the loop condition sees the second one right away, which
  // leaves `inputs` empty.
  CV_TRY(TokenSpan or1, in.parse_punct('|'));
  c.or1 = or1;
  while (!in.peek_punct("|")) {
    CV_TRY(Pat arg, closure_arg(in));
    c.inputs.push_value(std::move(arg));
    // Lets `|a|` end without a comma. After `|a,` the loop condition does the same, so a trailing
    // comma is accepted.
    if (in.peek_punct("|")) break;
    CV_TRY(TokenSpan comma, in.parse_punct(','));
    c.inputs.push_sep(comma);
  }
  CV_TRY(TokenSpan or2, in.parse_punct('|'));
  c.or2 = or2;
  if (in.peek_punct("->")) {
    CV_TRY(ReturnType output, parse_return_type(in));
    c.output = std::move(output);
  }
  return Unit{};
}

RExpr block_expr(ParseStream& in, Label* label);

// `|x| body`; with a return type the body is a block.
RExpr closure_expr(ParseStream& in, bool allow_struct) {
  Box<ExprClosure> c = new_expr_node<ExprClosure>();
  CV_CHECK(closure_head(in, *c));
  // Without a return type the body takes the operators behind it too: `|x| x + 1` is a closure
  // returning the sum. With `-> T` the body ends at its closing brace, and what follows is left to
  // the caller.
  RExpr body = c->output.is_default() ? ambiguous_expr(in, allow_struct) : block_expr(in, nullptr);
  if (!body.ok()) return body;
  c->body = std::move(*body);
  return box_node(c);
}

// `builtin # name(...)`, kept as tokens.
RExpr builtin_expr(ParseStream& in) {
  // The parts are checked one by one but not kept; the node stores the tokens from here up to the
  // cursor reached at the end.
  Cursor begin = in.cursor();
  CV_CHECK(in.parse_any_ident());
  CV_CHECK(in.parse_punct('#'));
  CV_CHECK(in.parse_ident());
  CV_CHECK(in.parse_group(Delimiter::Parenthesis));
  return boxed(ExprVerbatim{tokens_between(begin, in.cursor())});
}

// `become call()` and `do yeet value` (nightly), kept as tokens: the
// `keywords` leading words and an optional operand.
RExpr jump_verbatim(ParseStream& in, int keywords) {
  Cursor begin = in.cursor();
  for (int i = 0; i < keywords; ++i) take_token(in);
  // The operand is parsed to check it and to find where it ends; only its tokens are kept.
  if (can_begin_expr(in)) CV_CHECK(full_expr(in));
  return boxed(ExprVerbatim{tokens_between(begin, in.cursor())});
}

// A null label means an unlabelled expression. Otherwise the label is moved out of the caller's
// variable.
void set_label(Opt<Label>& out, Label* label) {
  if (label) out = std::move(*label);
}

// Expressions made of a keyword, an optional label and a body block that
// keeps inner attributes: the node is built on the heap first, so that the
// recursion into the body holds only a pointer.
template <class Node>
RExpr with_body(ParseStream& in, Box<Node> node, Block Node::*body) {
  // The block's inner attributes (`#![..]`) are collected in the node's own list, so the node has
  // to exist before its body is read.
  Result<Block> block = parse_block_with_inner_attrs(in, node->attrs);
  if (!block.ok()) return std::move(block).error();
  (*node).*body = std::move(*block);
  return box_node(node);
}

RExpr block_expr(ParseStream& in, Label* label) {
  Box<ExprBlock> e = new_expr_node<ExprBlock>();
  set_label(e->label, label);
  return with_body(in, std::move(e), &ExprBlock::block);
}

RExpr unsafe_expr(ParseStream& in) {
  Box<ExprUnsafe> e = new_expr_node<ExprUnsafe>();
  e->unsafe_kw = take_token(in);
  return with_body(in, std::move(e), &ExprUnsafe::block);
}

RExpr const_expr(ParseStream& in) {
  Box<ExprConst> e = new_expr_node<ExprConst>();
  e->const_kw = take_token(in);
  return with_body(in, std::move(e), &ExprConst::block);
}

RExpr async_expr(ParseStream& in) {
  Box<ExprAsync> e = new_expr_node<ExprAsync>();
  e->async_kw = take_token(in);
  e->capture = in.parse_opt_keyword("move");
  return with_body(in, std::move(e), &ExprAsync::block);
}

RExpr try_block_expr(ParseStream& in) {
  Box<ExprTryBlock> e = new_expr_node<ExprTryBlock>();
  e->try_kw = take_token(in);
  return with_body(in, std::move(e), &ExprTryBlock::block);
}

RExpr loop_expr(ParseStream& in, Label* label) {
  Box<ExprLoop> e = new_expr_node<ExprLoop>();
  set_label(e->label, label);
  e->loop_kw = take_token(in);
  return with_body(in, std::move(e), &ExprLoop::body);
}

RExpr while_expr(ParseStream& in, Label* label) {
  Box<ExprWhile> e = new_expr_node<ExprWhile>();
  set_label(e->label, label);
  e->while_kw = take_token(in);
  // No struct literals here, so that in `while x { .. }` the brace opens the body instead of
  // making a literal of `x`. The iterator of `for`, the value of `match` and the condition of `if`
  // follow the same rule.
  RExpr cond = ambiguous_expr(in, false);
  if (!cond.ok()) return cond;
  e->cond = std::move(*cond);
  return with_body(in, std::move(e), &ExprWhile::body);
}

Result<Unit> for_head(ParseStream& in, ExprForLoop& e) {
  e.for_kw = take_token(in);
  CV_TRY(Pat pat, parse_pat_multi(in));
  e.pat = Box<Pat>(std::move(pat));
  CV_TRY(TokenSpan in_kw, in.parse_keyword("in"));
  e.in_kw = in_kw;
  return Unit{};
}

RExpr for_expr(ParseStream& in, Label* label) {
  Box<ExprForLoop> e = new_expr_node<ExprForLoop>();
  set_label(e->label, label);
  CV_CHECK(for_head(in, *e));
  RExpr iter = ambiguous_expr(in, false);
  if (!iter.ok()) return iter;
  e->expr = std::move(*iter);
  return with_body(in, std::move(e), &ExprForLoop::body);
}

Result<Unit> match_arms(ParseStream& in, ExprMatch& e) {
  CV_TRY(Delimited brace, in.parse_group(Delimiter::Brace));
  e.brace = brace.span;
  // A `#` alone may begin the outer attributes of the first arm, so the `!` is needed to tell
  // inner attributes of the match.
  if (brace.content.peek_punct("#") && brace.content.peek2_punct("!")) {
    CV_CHECK(parse_inner_attrs(brace.content, e.attrs));
  }
  // No separator is handled in this loop, because parse_arm takes the comma behind its arm.
  while (!brace.content.is_empty()) {
    CV_TRY(Arm arm, parse_arm(brace.content));
    e.arms.push_back(std::move(arm));
  }
  return Unit{};
}

RExpr match_expr(ParseStream& in) {
  Box<ExprMatch> e = new_expr_node<ExprMatch>();
  e->match_kw = take_token(in);
  RExpr scrutinee = ambiguous_expr(in, false);
  if (!scrutinee.ok()) return scrutinee;
  e->expr = std::move(*scrutinee);
  CV_CHECK(match_arms(in, *e));
  return box_node(e);
}

// One `if cond { .. }` clause of a chain, with its `else` token if any.
Result<Unit> if_clause(ParseStream& in, ExprIf& clause) {
  clause.if_kw = take_token(in);
  RExpr cond = ambiguous_expr(in, false);
  if (!cond.ok()) return std::move(cond).error();
  clause.cond = std::move(*cond);
  Result<Block> then_branch = parse_block(in);
  if (!then_branch.ok()) return std::move(then_branch).error();
  clause.then_branch = std::move(*then_branch);
  // The `else` is kept with the clause in front of it; whether it is there tells if_expr to go on
  // or to finish.
  clause.else_kw = in.parse_opt_keyword("else");
  return Unit{};
}

RExpr else_block(ParseStream& in) {
  CV_TRY(Block block, parse_block(in));
  return boxed(ExprBlock{{}, std::nullopt, std::move(block)});
}

// Nests the clauses of a chain: each `else` holds the next clause.
PExpr fold_if_chain(std::vector<ExprIf>& clauses, PExpr tail) {
  // Works from the last clause back. For `if a {} else if b {} else { c }` the tail starts as the
  // block `{ c }`, goes into the clause of `b`, and that goes into the clause of `a`. With an
  // empty tail the last clause has no else branch.
  while (!clauses.empty()) {
    ExprIf clause = std::move(clauses.back());
    clauses.pop_back();
    if (tail) clause.else_branch = std::move(tail);
    tail = boxed(std::move(clause));
  }
  return tail;
}

// An `if` with its `else if` chain, read iteratively.
RExpr if_expr(ParseStream& in) {
  // Counts in the parser state's own counter for chains, not in the nesting depth. Chains inside
  // the conditions and branches of this one add to the same counter while it is being read.
  ChainDepth chain(in.state()->else_ifs, in.state()->else_if_limit);
  std::vector<ExprIf> clauses;
  for (;;) {
    clauses.emplace_back();
    CV_CHECK(if_clause(in, clauses.back()));
    if (!clauses.back().else_kw) return fold_if_chain(clauses, PExpr());
    // Counted for each `else`, also the one before a final block, and before anything behind it is
    // read.
    if (!chain.add()) return else_if_chain_error(*in.state(), in.span());
    Lookahead1 la = in.lookahead1();
    if (la.peek_keyword("if")) continue;
    if (!la.peek_group(Delimiter::Brace)) return la.error();
    RExpr tail = else_block(in);
    if (!tail.ok()) return tail;
    return fold_if_chain(clauses, std::move(*tail));
  }
}

RExpr let_expr(ParseStream& in, bool allow_struct) {
  ExprLet e;
  CV_TRY(TokenSpan let_kw, in.parse_keyword("let"));
  e.let_kw = let_kw;
  CV_TRY(Pat pat, parse_pat_multi(in));
  e.pat = Box<Pat>(std::move(pat));
  // `==` begins with `=`, so without this test its first half would be accepted and the error
  // would come from the value.
  if (in.peek_punct("==")) return in.error("expected `=`");
  CV_TRY(TokenSpan eq, in.parse_punct('='));
  e.eq = eq;
  CV_TRY(PExpr lhs, unary_expr(in, allow_struct));
  // Level Compare stops before `&&`, `||`, ranges and assignments. In `let a = b && c` the value
  // is `b`, and the operator loop outside joins the whole `let` with `c`; this is how conditions
  // with several `let`s are chained.
  CV_TRY(PExpr value, parse_expr_rest(in, std::move(lhs), allow_struct, Prec::Compare));
  e.expr = std::move(value);
  return boxed(std::move(e));
}

Result<Opt<Lifetime>> opt_label_ref(ParseStream& in) {
  if (!in.peek_lifetime()) return Opt<Lifetime>();
  CV_TRY(Lifetime lt, parse_lifetime(in));
  return Opt<Lifetime>(std::move(lt));
}

RExpr break_expr(ParseStream& in, bool allow_struct) {
  ExprBreak e;
  CV_TRY(TokenSpan kw, in.parse_keyword("break"));
  e.break_kw = kw;
  if (in.peek_lifetime()) {
    // A fork looks past the lifetime for a `:`, and `in` moves on only when the lifetime turned
    // out to be a plain label.
    ParseStream ahead = in.fork();
    CV_TRY(Lifetime lt, parse_lifetime(ahead));
    // `break 'a: loop {}` needs parentheses around the labelled loop.
    if (ahead.peek_punct(":") && !ahead.peek_punct("::")) return Error("parentheses required", lt.apostrophe);
    in.advance_to(ahead);
    e.label = std::move(lt);
  }
  // In `while break { .. }` the brace is the loop's body, so it is not taken as the operand where
  // struct literals are ruled out. Once an operand has begun, full_expr allows them inside it.
  if (can_begin_expr(in) && (allow_struct || !in.peek_group(Delimiter::Brace))) {
    CV_TRY(PExpr value, full_expr(in));
    e.expr = std::move(value);
  }
  return boxed(std::move(e));
}

RExpr continue_expr(ParseStream& in) {
  CV_TRY(TokenSpan kw, in.parse_keyword("continue"));
  CV_TRY(Opt<Lifetime> label, opt_label_ref(in));
  return boxed(ExprContinue{{}, kw, std::move(label)});
}

// `return`, `yield`: the keyword and an optional operand.
template <class Node>
RExpr jump_expr(ParseStream& in) {
  TokenSpan kw = take_token(in);
  // Stays an empty box when nothing that can begin an expression follows, as in `return;` or at
  // the end of a group.
  PExpr value;
  if (can_begin_expr(in)) {
    CV_TRY(PExpr v, full_expr(in));
    value = std::move(v);
  }
  return boxed(Node{{}, kw, std::move(value)});
}

RExpr range_prefix_expr(ParseStream& in, bool allow_struct) {
  CV_TRY(RangeLimits limits, parse_range_limits(in));
  CV_TRY(PExpr end, parse_range_end(in, limits, allow_struct));
  // The empty first box stands for the missing start. The end may be missing as well, so `..`
  // alone gives a range with two empty boxes.
  return boxed(ExprRange{{}, PExpr(), limits, std::move(end)});
}

Result<Label> parse_label(ParseStream& in) {
  CV_TRY(Lifetime name, parse_lifetime(in));
  CV_TRY(TokenSpan colon, in.parse_punct(':'));
  return Label{std::move(name), colon};
}

// `'a: loop {}`, `'a: while ..`, `'a: for ..`, `'a: {}`.
RExpr labeled_expr(ParseStream& in) {
  CV_TRY(Label label, parse_label(in));
  if (in.peek_keyword("while")) return while_expr(in, &label);
  if (in.peek_keyword("for")) return for_expr(in, &label);
  if (in.peek_keyword("loop")) return loop_expr(in, &label);
  if (in.peek_group(Delimiter::Brace)) return block_expr(in, &label);
  return in.error("expected loop or block expression");
}

bool starts_closure(Cursor c) {
  if (c.is_punct("|") || c.is_keyword("move") || c.is_keyword("static")) return true;
  Cursor n = c.next();
  // `for<'a>` and `for<>` introduce a closure's lifetimes. `for <T>::C in ..` stays a loop, whose
  // pattern begins with a `<`.
  if (c.is_keyword("for")) return n.is_punct("<") && (n.next().is_lifetime() || n.next().is_punct(">"));
  // `const {` is a block; with another token behind it, `const` is taken as the start of a
  // closure.
  if (c.is_keyword("const")) return !n.is_group(Delimiter::Brace);
  // `async move {` matches here too. classify_atom tests starts_async_block first, which is why
  // the order there matters.
  if (c.is_keyword("async")) return n.is_punct("|") || n.is_keyword("move");
  return false;
}

bool starts_async_block(Cursor c) {
  Cursor n = c.next();
  return c.is_keyword("async") &&
         (n.is_group(Delimiter::Brace) || (n.is_keyword("move") && n.next().is_group(Delimiter::Brace)));
}

bool starts_path(Cursor c) {
  return c.is_ident() || c.is_punct("::") || c.is_punct("<") || c.is_keyword("self") || c.is_keyword("Self") ||
         c.is_keyword("super") || c.is_keyword("crate") ||
         // `try!(..)` and `try::..` of edition 2015 code
         (c.is_keyword("try") && (c.next().is_punct("!") || c.next().is_punct("::")));
}

enum class Atom : std::uint8_t {
  None, Group, Lit, Async, TryBlock, Closure, Builtin, Path, Paren, Array, Block, Break, Continue, Return, Become,
  Let, If, While, For, Loop, Match, Yield, Unsafe, Const, Infer, Range, Labeled, Yeet,
};

// Lists the keywords that decide the atom by themselves. `async`, `try` and others that depend on
// the next token are handled in classify_atom before this lookup.
Atom keyword_atom(std::string_view kw) {
  static constexpr std::pair<std::string_view, Atom> kKeywords[] = {
      {"break", Atom::Break}, {"continue", Atom::Continue}, {"return", Atom::Return}, {"become", Atom::Become},
      {"let", Atom::Let},     {"if", Atom::If},             {"while", Atom::While},   {"for", Atom::For},
      {"loop", Atom::Loop},   {"match", Atom::Match},       {"yield", Atom::Yield},   {"unsafe", Atom::Unsafe},
      {"const", Atom::Const}, {"_", Atom::Infer},
  };
  for (const auto& k : kKeywords) {
    if (k.first == kw) return k.second;
  }
  return Atom::None;
}

// Which atom starts here; the order of the tests settles the overlaps
// (`async {` before `async |`, closures before paths, ...).
Atom classify_atom(Cursor c) {
  // Has to be the first test, because the later ones can see the tokens inside the group.
  if (c.none_group()) return Atom::Group;
  if (c.literal() || c.is_keyword("true") || c.is_keyword("false")) return Atom::Lit;
  if (starts_async_block(c)) return Atom::Async;
  if (c.is_keyword("try") && c.next().is_group(Delimiter::Brace)) return Atom::TryBlock;
  if (starts_closure(c)) return Atom::Closure;
  const Ident* id = c.any_ident();
  // `builtin` is an ordinary name without the `#`, so this must come before the path test, which
  // would accept it.
  if (id && id->is("builtin") && c.next().is_punct("#")) return Atom::Builtin;
  if (starts_path(c)) return Atom::Path;
  if (c.is_group(Delimiter::Parenthesis)) return Atom::Paren;
  if (c.is_group(Delimiter::Bracket)) return Atom::Array;
  if (c.is_group(Delimiter::Brace)) return Atom::Block;
  // A raw identifier such as `r#if` is a name and must not be looked up as a keyword.
  if (id && !id->raw) {
    if (Atom a = keyword_atom(id->text); a != Atom::None) return a;
    const Ident* next = c.next().any_ident();
    if (id->text == "do" && next && next->is("yeet")) return Atom::Yeet;
  }
  if (c.is_punct("..")) return Atom::Range;
  if (c.is_lifetime()) return Atom::Labeled;
  return Atom::None;
}

RExpr infer_expr(ParseStream& in) { return boxed(ExprInfer{{}, take_token(in)}); }

// The first tokens choose the parser but are not consumed by the choice, so each parser takes its
// own leading token.
RExpr atom_expr(ParseStream& in, bool allow_struct) {
  switch (classify_atom(in.cursor())) {
    case Atom::Group: return expr_group(in, allow_struct);
    case Atom::Lit: return lit_expr(in);
    case Atom::Async: return async_expr(in);
    case Atom::TryBlock: return try_block_expr(in);
    case Atom::Closure: return closure_expr(in, allow_struct);
    case Atom::Builtin: return builtin_expr(in);
    case Atom::Path: return path_expr(in, allow_struct);
    case Atom::Paren: return paren_or_tuple(in);
    case Atom::Array: return array_or_repeat(in);
    case Atom::Block: return block_expr(in, nullptr);
    case Atom::Break: return break_expr(in, allow_struct);
    case Atom::Continue: return continue_expr(in);
    case Atom::Return: return jump_expr<ExprReturn>(in);
    case Atom::Become: return jump_verbatim(in, 1);
    case Atom::Yeet: return jump_verbatim(in, 2);
    case Atom::Let: return let_expr(in, allow_struct);
    case Atom::If: return if_expr(in);
    case Atom::While: return while_expr(in, nullptr);
    case Atom::For: return for_expr(in, nullptr);
    case Atom::Loop: return loop_expr(in, nullptr);
    case Atom::Match: return match_expr(in);
    case Atom::Yield: return jump_expr<ExprYield>(in);
    case Atom::Unsafe: return unsafe_expr(in);
    case Atom::Const: return const_expr(in);
    case Atom::Infer: return infer_expr(in);
    case Atom::Range: return range_prefix_expr(in, allow_struct);
    case Atom::Labeled: return labeled_expr(in);
    case Atom::None: break;
  }
  return in.error("expected expression");
}

// ---- Statement-boundary expressions -----------------------------------------------

RExpr group_early(ParseStream& in) {
  CV_TRY(PExpr atom, expr_group(in, true));
  // A block-like group gets no trailers here, because early_rest decides whether it ends the
  // statement. For the others they are read now, as early_rest goes on with operators only.
  if (!expr_impl::is_block_like(*atom)) return trailer_helper(in, std::move(atom));
  return atom;
}

// Block-like expressions are read here without the trailers that unary_expr would add: in `match x
// {} (a)` the parentheses begin the next statement. What is not listed goes to unary_expr.
RExpr early_atom(ParseStream& in) {
  Cursor c = in.cursor();
  if (c.none_group()) return group_early(in);
  if (c.is_keyword("if")) return if_expr(in);
  if (c.is_keyword("while")) return while_expr(in, nullptr);
  // `for<'a> |x| ..` is a closure and falls through to unary_expr, as does `const |x| ..` below.
  if (c.is_keyword("for") && !starts_closure(c)) return for_expr(in, nullptr);
  if (c.is_keyword("loop")) return loop_expr(in, nullptr);
  if (c.is_keyword("match")) return match_expr(in);
  if (c.is_keyword("try") && c.next().is_group(Delimiter::Brace)) return try_block_expr(in);
  if (c.is_keyword("unsafe")) return unsafe_expr(in);
  if (c.is_keyword("const") && c.next().is_group(Delimiter::Brace)) return const_expr(in);
  if (c.is_group(Delimiter::Brace)) return block_expr(in, nullptr);
  if (c.is_lifetime()) return labeled_expr(in);
  return unary_expr(in, true);
}

// After the first expression of a statement or arm: a block-like one ends
// there unless `.` or `?` continues it; the rest go on with operators.
// `attrs`, if given, go to the expression the compiler gives them to.
RExpr early_rest(ParseStream& in, PExpr e, Attrs* attrs) {
  if (expr_impl::is_block_like(*e)) {
    // `{ a } - b` ends behind the block, while `{ a }.f()` and `{ a }?` go on. A `..` begins with
    // a dot but does not continue the block.
    if (!(in.peek_punct(".") && !in.peek_punct("..")) && !in.peek_punct("?")) {
      if (attrs) prepend_attrs(*e, std::move(*attrs));
      return e;
    }
    CV_TRY(PExpr continued, trailer_helper(in, std::move(e)));
    e = std::move(continued);
  }
  // After trailers the attributes belong to the whole chain: in `#[a] { x }.f()` they go to the
  // call. They are placed before the operators are read, so in `#[a] x + y` they stay with `x`.
  if (attrs) prepend_attrs(*e, std::move(*attrs));
  return parse_expr_rest(in, std::move(e), true, Prec::Jump);
}

RExpr attributed_early(ParseStream& in) {
  CV_TRY(Attrs attrs, expr_attrs(in));
  CV_TRY(PExpr e, early_atom(in));
  // The attributes are handed on instead of being attached here, because which node gets them
  // depends on whether a trailer follows.
  return early_rest(in, std::move(e), &attrs);
}

Result<Arm> parse_arm(ParseStream& in) {
  Arm arm;
  if (in.peek_punct("#")) {
    CV_TRY(Attrs attrs, parse_outer_attrs(in));
    arm.attrs = std::move(attrs);
  }
  CV_TRY(Pat pat, parse_pat_multi(in));
  arm.pat = Box<Pat>(std::move(pat));
  if (auto if_kw = in.parse_opt_keyword("if")) {
    arm.if_kw = if_kw;
    CV_TRY(PExpr guard, full_expr(in));
    arm.guard = std::move(guard);
  }
  CV_TRY(Op<2> fat_arrow, in.parse_op<2>("=>"));
  arm.fat_arrow = fat_arrow;
  CV_TRY(PExpr body, expr_impl::parse_expr_early(in));
  arm.body = std::move(body);
  // `p => a` needs a comma unless the arm is the last one; `p => { a }` does not, but one that is
  // there is kept. `p => { a }.f()` falls under the first case, as its body is a method call.
  if (!expr_impl::is_block_like(*arm.body) && !in.is_empty()) {
    CV_TRY(TokenSpan comma, in.parse_punct(','));
    arm.comma = comma;
  } else {
    arm.comma = in.parse_opt_punct(',');
  }
  return arm;
}

}  // namespace

namespace expr_impl {

Result<Box<Expr>> parse_expr_early(ParseStream& in) {
  // Nested block-like statements and arm bodies can recurse through here without passing
  // unary_expr, so this entry needs a guard of its own.
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  if (in.peek_punct("#") && !in.cursor().none_group()) return attributed_early(in);
  RExpr e = early_atom(in);
  if (!e.ok()) return e;
  return early_rest(in, std::move(*e), nullptr);
}

Result<Box<Expr>> parse_boxed_expr(ParseStream& in) { return ambiguous_expr(in, true); }

}  // namespace expr_impl

Result<Expr> parse_expr(ParseStream& in) {
  CV_TRY(PExpr e, ambiguous_expr(in, true));
  return e.take();
}

// A brace behind the expression stays in the stream, as for the condition of an `if`: from `x { }`
// only `x` is read.
Result<Expr> parse_expr_no_struct(ParseStream& in) {
  CV_TRY(PExpr e, ambiguous_expr(in, false));
  return e.take();
}

}  // namespace corvane::syntax
