// The expression area: expressions, blocks and statements: parsing,
// printing and default traversals.
#include <iterator>
#include <memory>
#include <string>

#include "platform/syntax/expr_internal.h"
#include "platform/syntax/print.h"
#include "platform/syntax/visit.h"

// ---- Parsing: expressions ---------------------------------------------------
// Expressions: binary operators by precedence, prefix operators, postfix
// trailers (calls, fields, indexing, `?`, `.await`) and atoms.
//
// The recursive functions pass expressions around boxed, and each builds
// its node in a small helper, so that a nesting level costs little stack.

namespace corvane::syntax {

using expr_impl::prepend_attrs;

namespace {

using expr_impl::take_token;

using PExpr = Box<Expr>;
using RExpr = Result<PExpr>;

// T deduces to a reference type when a named node is passed without std::move, so the assertion
// turns a silent copy of the node into a compile error. A temporary or a moved node gives a plain
// T, and the node then moves into an Expr, which moves into the box.
template <class T>
PExpr boxed(T&& node) {
  static_assert(!std::is_reference_v<T>, "boxed takes the node it boxes");
  return PExpr(Expr(std::move(node)));
}

// An expression whose node is built where it stays, as the alternative of
// its handle in the arena: the recursion into its parts holds only a
// pointer, and the finished node is not copied into a second allocation.
template <class Node>
struct NewExpr {
  // The owning handle. Moving it hands over the handle and leaves the alternative where it is in
  // the arena, so `node` stays valid after the pair is moved into another function, as with_body
  // relies on.
  PExpr expr;
  Node* node;
  Node& operator*() const { return *node; }
  Node* operator->() const { return node; }
};

// A default node of that kind, built in its own frame.
template <class Node>
NewExpr<Node> new_expr_node() {
  NewExpr<Node> e;
  // Going through `->` on a default-constructed box works because the box of a choice node holds
  // its handle inline: the arrow yields the handle's own address even while that handle is empty.
  // A pointer-based box would yield null here.
  e.node = &e.expr->v.template emplace<Node>();
  return e;
}

// The finished node, as an expression.
template <class Node>
PExpr box_node(NewExpr<Node>& e) {
  // Hands over the expression and leaves `e.node` as it was. Callers finish filling the node
  // before this call, since it is the last thing they do with the pair.
  return std::move(e.expr);
}

// Binding strength, weakest first.
enum class Prec : std::uint8_t {
  // The order of the enumerators is the rule here, because the parser compares them with `<`, `>`
  // and `>=`. Jump also serves as "no operator" in peek_prec and as the base that admits every
  // operator in parse_expr_rest, so nothing may be placed below it.
  Jump,  // return, break, closures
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

// The table holds one entry per CV_BINOP line and is indexed by the numeric value of the kind, so
// the lines of the token list must stand in the order of BinOpKind's enumerators. The third macro
// argument has to name an enumerator of Prec.
Prec prec_of(BinOpKind k) {
  static constexpr Prec kPrecs[] = {
#define CV_BINOP(Name, Punc, Class) Prec::Class,
#include "platform/token/tokens.def"
  };
  return kPrecs[static_cast<std::size_t>(k)];
}

// Taken from the spelling table, so a new operator added there enters the lookup table below
// without a change here.
constexpr std::size_t kBinOpCount = std::size(kBinOpPuncs);

// The binary operators by their first character, longest spellings first
// for each, so that `<<=` is not read as `<<` or `<`: a punctuation token
// is compared with the few operators that can start with it.
constexpr std::size_t kMaxBinOpsPerChar = 4;  // `<<=`, `<<`, `<=`, `<`
// For a character c, just the first count[c] entries of kinds[c] mean something. The others are
// zero-initialized and look like a real kind, so a reader must stop at the count.
struct BinOpsByFirstChar {
  BinOpKind kinds[128][kMaxBinOpsPerChar] = {};
  std::uint8_t count[128] = {};
};

// Three passes by length put longer spellings first. For `<` the first pass stores `<<=`, the
// second the two-character `<<` and `<=`, the third `<`, which fills the row of four. As the
// result initializes a constexpr variable, a fifth operator for one character would write past the
// row and fail to compile instead of corrupting the table.
constexpr BinOpsByFirstChar binops_by_first_char() {
  BinOpsByFirstChar out;
  for (std::size_t len = 3; len > 0; --len) {
    for (std::size_t k = 0; k < kBinOpCount; ++k) {
      if (length(kBinOpPuncs[k]) != len) continue;
      // The cast keeps the index from being negative on platforms where char is signed.
      auto c = static_cast<unsigned char>(spelling(kBinOpPuncs[k])[0]);
      out.kinds[c][out.count[c]++] = static_cast<BinOpKind>(k);
    }
  }
  return out;
}

constexpr BinOpsByFirstChar kBinOpsByFirstChar = binops_by_first_char();

// Finds the operator at the cursor without consuming it, or gives null. The first character
// selects a row, and each candidate in that row is then matched against the whole spelling. The
// pointer refers to the static table, so it stays valid after the stream advances.
const BinOpKind* peek_binop(const ParseStream& in) {
  const Punct* p = in.cursor().punct();
  if (!p) return nullptr;
  auto c = static_cast<unsigned char>(p->ch);
  // Characters from 128 up have no row in the table and start no operator.
  if (c >= std::size(kBinOpsByFirstChar.count)) return nullptr;
  for (std::size_t i = 0; i < kBinOpsByFirstChar.count[c]; ++i) {
    const BinOpKind& op = kBinOpsByFirstChar.kinds[c][i];
    // The first match wins, which is correct because the row is ordered by length: at `<<=` both
    // `<<` and `<` would match as well.
    if (in.peek_punct(punc_of(op))) return &op;
  }
  return nullptr;
}

// The operator `op` here, which the caller has peeked: one span per character.
BinOp take_binop(ParseStream& in, BinOpKind op) {
  // For `+=` the loop takes two tokens and fills spans[0] and spans[1]; slots beyond the
  // operator's length keep their initial value. The printer reads the same number of spans back
  // from the operator's spelling.
  BinOp out{op, {}};
  for (std::size_t i = 0; i < length(punc_of(op)); ++i) out.spans[i] = take_token(in);
  return out;
}

// Excluding `=>` makes a match guard stop before the arrow of its arm: in `x if a => b` the guard
// is `a`. `==` is not excluded here, so callers must ask peek_binop first, as peek_prec and
// parse_expr_rest do.
bool peek_assign(const ParseStream& in) { return in.peek_punct(Punc::Eq) && !in.peek_punct(Punc::FatArrow); }

// Strength of the operator at the cursor. Where there is none the answer is Jump, which is never
// stronger than the operator being parsed, so the loop in parse_binop_rhs ends. Testing `..` also
// covers `..=`, which begins with it.
Prec peek_prec(const ParseStream& in) {
  if (const BinOpKind* op = peek_binop(in)) return prec_of(*op);
  if (peek_assign(in)) return Prec::Assign;
  if (in.peek_punct(Punc::DotDot)) return Prec::Range;
  if (in.peek_keyword(Kw::As)) return Prec::Cast;
  return Prec::Jump;
}

// Looks at the outermost node alone. `(a < b) < c` therefore passes, since its left side is a
// parenthesized node, while `a < b < c` has a bare comparison there.
bool is_comparison(const Expr& e) {
  const auto* b = e.get<ExprBinary>();
  return b && prec_of(b->op.kind) == Prec::Compare;
}

// Whether an expression may start here (for the optional operands of
// `return`, `break` and `yield`).
bool can_begin_expr(const ParseStream& in) {
  // Looks at tokens without consuming them. A wrong yes turns `return` followed by something else
  // into a parse error, and a wrong no leaves the operand behind for the caller to trip over, so
  // the cases must agree with what unary_expr accepts.
  Cursor c = in.cursor();
  if (c.any_ident() || c.literal() || c.is_group(Delimiter::Parenthesis) || c.is_group(Delimiter::Bracket) ||
      c.is_group(Delimiter::Brace)) {
    return true;
  }
  const Punct* p = c.punct();
  if (!p) return false;
  // Decides by the first character and then rules out longer operators that share it but cannot
  // begin an operand. Doubled forms are left in on purpose where they are valid: `||` is a closure
  // without parameters and `&&` a reference to a reference.
  switch (p->ch) {
    case punct_char(Punc::Bang): return !c.is_punct(Punc::Ne);
    case punct_char(Punc::Minus): return !c.is_punct(Punc::MinusEq) && !c.is_punct(Punc::RArrow);
    case punct_char(Punc::Star): return !c.is_punct(Punc::StarEq);
    case punct_char(Punc::Pipe): return !c.is_punct(Punc::PipeEq);
    case punct_char(Punc::Amp): return !c.is_punct(Punc::AmpEq);
    // A single `.` would continue an expression, while `..` begins a range without a start.
    case punct_char(Punc::Dot): return c.is_punct(Punc::DotDot);
    // `<` begins a qualified path such as `<T as Trait>::f`, and `<<` can begin one nested in
    // another, so just `<=` and `<<=` are refused.
    case punct_char(Punc::Lt): return !c.is_punct(Punc::Le) && !c.is_punct(Punc::ShlEq);
    case punct_char(Punc::Colon): return c.is_punct(Punc::PathSep);
    // A lifetime here is the label of a loop or block, as in `return 'a: loop {}`.
    case punct_char(Punc::Apostrophe): return c.is_lifetime();
    case punct_char(Punc::Pound): return true;
    default: return false;
  }
}

// Counts the levels a loop adds by wrapping its result again and again
// (`a + b + c`, `x.f().g()`, `else if` chains), so that such trees stay as
// shallow as recursion is allowed to go: into the nesting depth, or into a
// counter of their own with a limit of its own.
class ChainDepth {
 public:
  // Shares the counter and the limit of the parse state's nesting depth. A chain of operators and
  // real recursion thus draw on one budget, which bounds the depth of the tree they build
  // together.
  explicit ChainDepth(const ParseStream& in) : ChainDepth(in.state()->depth, in.state()->limit) {}
  ChainDepth(std::size_t& counter, std::size_t limit) : counter_(counter), limit_(limit) {}
  // Takes back exactly what this object added, on error returns too. A copy would subtract the
  // same amount twice, which is why copying is deleted.
  ~ChainDepth() { counter_ -= added_; }
  ChainDepth(const ChainDepth&) = delete;
  ChainDepth& operator=(const ChainDepth&) = delete;
  // Counts first and compares afterwards, so the level that breaks the limit is also in `added_`
  // and is returned by the destructor. With a limit of 100 and the counter at 99, the first call
  // gives 100 and succeeds, the second gives 101 and fails.
  bool add() {
    ++counter_;
    ++added_;
    return counter_ <= limit_;
  }

 private:
  // A reference into the parse state, which must outlive this object.
  std::size_t& counter_;
  std::size_t limit_;
  std::size_t added_ = 0;
};

// Builds a guard just to obtain its error, so that a chain that is too long reports the same thing
// as nesting that is too deep.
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
  // Collects attributes until the cursor is no longer at a `#`; with none present the list is
  // empty and nothing is consumed. A `#` that belongs to an invisible group is left for the parser
  // of that group.
  Attrs attrs;
  while (!in.cursor().none_group() && in.peek_punct(Punc::Pound)) {
    CV_TRY(Attribute a, parse_outer_attr(in));
    attrs.push_back(std::move(a));
  }
  return attrs;
}

// Reads the content of a delimiter to its end, so callers need no check for leftovers. Empty
// content gives an empty list. For `a, b,` the last comma is stored on `b`, which keeps the
// trailing separator for printing; for `a b` the error is raised at `b`.
Result<Punctuated<Expr>> parse_comma_exprs(ParseStream& content) {
  Punctuated<Expr> out;
  while (!content.is_empty()) {
    RExpr e = full_expr(content);
    if (!e.ok()) return std::move(e).error();
    out.push_value(e->take());
    if (content.is_empty()) break;
    if (!content.peek_punct(Punc::Comma)) return content.error("expected `,`");
    // push_sep writes to the last pair, so it has to come after push_value.
    out.push_sep(take_token(content));
  }
  return out;
}

// A path of one segment, without arguments or leading `::`. It stands for the value that the
// struct shorthand `S { x }` leaves unwritten.
Path path_of_ident(Ident id) {
  Path p;
  p.segments.push_value(PathSegment{std::move(id), PathArguments()});
  return p;
}

// ---- Operators ------------------------------------------------------------

RExpr parse_binop_rhs(ParseStream& in, bool allow_struct, Prec prec) {
  // Parses the right operand of an operator of strength `prec`. In `a + b * c` it is called after
  // `+` with Sum, reads `b`, sees Product, which is stronger, and lets parse_expr_rest build `b *
  // c`. In `a - b - c` it returns `b` at the second `-`, because equal strength is not stronger,
  // and the caller's loop then groups to the left.
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  CV_TRY(PExpr rhs, unary_expr(in, allow_struct));
  for (;;) {
    Prec next = peek_prec(in);
    // Equal strength continues for assignment alone, which makes it group to the right: `a = b =
    // c` becomes `a = (b = c)`.
    if (!(next > prec || (next == prec && prec == Prec::Assign))) return rhs;
    Cursor before = in.cursor();
    // `next` becomes the base, so the call takes operators at least that strong and leaves weaker
    // ones to this loop or to its caller.
    auto r = parse_expr_rest(in, std::move(rhs), allow_struct, next);
    if (!r.ok()) return std::move(r).error();
    rhs = std::move(*r);
    // Restrictions other than precedence (a range with an end takes no
    // operator) can stop the parse without progress.
    if (in.cursor() == before) return rhs;
  }
}

// Expects `op` to have been peeked at the cursor. `lhs` is replaced after the right operand has
// parsed, so the old expression becomes the left child of the new one; the right-hand side of the
// assignment is complete before `lhs` is overwritten.
Result<Unit> binary_step(ParseStream& in, PExpr& lhs, BinOpKind op, bool allow_struct) {
  BinOp bin = take_binop(in, op);
  CV_TRY(PExpr rhs, parse_binop_rhs(in, allow_struct, prec_of(op)));
  lhs = boxed(ExprBinary{{}, std::move(lhs), bin, std::move(rhs)});
  return Unit{};
}

// The right side is read with the strength of assignment, which parse_binop_rhs treats as grouping
// to the right.
Result<Unit> assign_step(ParseStream& in, PExpr& lhs, bool allow_struct) {
  CV_TRY(TokenSpan eq, in.parse_punct(Punc::Eq));
  CV_TRY(PExpr rhs, parse_binop_rhs(in, allow_struct, Prec::Assign));
  lhs = boxed(ExprAssign{{}, std::move(lhs), eq, std::move(rhs)});
  return Unit{};
}

// The tests go from longest to shortest because a check for `..` also succeeds at `...` and `..=`.
// The three-dot form is refused with a message that names the valid ones.
Result<RangeLimits> parse_range_limits(ParseStream& in) {
  RangeLimits limits;
  if (in.peek_punct(Punc::DotDotDot)) return in.error("expected `..` or `..=`");
  if (in.peek_punct(Punc::DotDotEq)) {
    CV_TRY(Op<3> spans, in.parse_op<Punc::DotDotEq>());
    limits.kind = RangeLimits::Closed;
    limits.spans = spans;
    return limits;
  }
  CV_TRY(Op<2> spans, in.parse_op<Punc::DotDot>());
  // The storage has three slots, the size `..=` needs. `..` has two characters, so the last slot
  // repeats the second span and is not read when the operator prints.
  limits.spans = {spans[0], spans[1], spans[1]};
  return limits;
}

// The end of a range, or an empty box where a half-open range has none.
RExpr parse_range_end(ParseStream& in, const RangeLimits& limits, bool allow_struct) {
  // `..` may stand without an end where nothing that follows could be one: at the end of the
  // content, before `,`, `;` or a single `.`, or before a `{` that opens a body, as in `for i in
  // 0.. {`. `..=` skips this test and must have an end, so a missing one is reported by the
  // operand parser.
  if (limits.kind == RangeLimits::HalfOpen &&
      (in.is_empty() || in.peek_punct(Punc::Comma) || in.peek_punct(Punc::Semi) ||
       (in.peek_punct(Punc::Dot) && !in.peek_punct(Punc::DotDot)) ||
       (!allow_struct && in.peek_group(Delimiter::Brace)))) {
    return PExpr();
  }
  // With the strength of a range as the limit, `a..b + 1` takes `b + 1` as its end, while another
  // `..` is not absorbed.
  return parse_binop_rhs(in, allow_struct, Prec::Range);
}

// A range that gets an end here takes no further operator: parse_expr_rest tests for it at the top
// of its next round.
Result<Unit> range_step(ParseStream& in, PExpr& lhs, bool allow_struct) {
  CV_TRY(RangeLimits limits, parse_range_limits(in));
  CV_TRY(PExpr end, parse_range_end(in, limits, allow_struct));
  lhs = boxed(ExprRange{{}, std::move(lhs), limits, std::move(end)});
  return Unit{};
}

// What directly follows a cast must not be a postfix operator: the
// compiler asks for parentheses there.
Result<Unit> check_cast(const ParseStream& in) {
  // Checks without consuming anything and fails with a message that names the construct found. A
  // method call is told from a field by what follows the name, either `(` or the `::` of a
  // turbofish.
  const char* kind = nullptr;
  Cursor c = in.cursor();
  // `..` is let through, since `n as usize..m` is a range whose start is a cast.
  if (c.is_punct(Punc::Dot) && !c.is_punct(Punc::DotDot)) {
    Cursor n = c.next();
    if (n.is_keyword(Kw::Await)) {
      kind = "`.await`";
    } else if (n.is_ident() && (n.next().is_group(Delimiter::Parenthesis) || n.next().is_punct(Punc::PathSep))) {
      kind = "a method call";
    } else {
      kind = "a field access";
    }
  } else if (c.is_punct(Punc::Question)) {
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

// check_cast runs directly after the type, while the cursor is still at the token that must not be
// a trailer. A further `as` passes the check, so `x as A as B` nests to the left through the
// caller's loop.
Result<Unit> cast_step(ParseStream& in, PExpr& lhs) {
  CV_TRY(TokenSpan as_kw, in.parse_keyword(Kw::As));
  CV_TRY(Type ty, parse_cast_type(in));
  CV_CHECK(check_cast(in));
  lhs = boxed(ExprCast{{}, std::move(lhs), as_kw, Box<Type>(std::move(ty))});
  return Unit{};
}

// The operator loop. `base` is the weakest strength this call may consume, and each step consumes
// one operator with its right operand and rewraps `lhs`. For `a + b + c` the first round gives `a
// + b`, and the second makes that the left child of the next node. A weaker operator ends the loop
// unread, so an outer call can take it.
RExpr parse_expr_rest(ParseStream& in, PExpr lhs, bool allow_struct, Prec base) {
  ChainDepth chain(in);
  for (;;) {
    if (const auto* r = lhs->get<ExprRange>(); r && r->end) break;  // `a..b` takes no operator
    Result<Unit> step = Unit{};
    if (const BinOpKind* op = peek_binop(in)) {
      Prec p = prec_of(*op);
      if (p < base) break;
      // In `a < b < c` the first round leaves a comparison in `lhs`, so the second one fails here.
      // Parentheses around the first comparison make it a different node and avoid the error.
      if (p == Prec::Compare && is_comparison(*lhs)) return in.error("comparison operators cannot be chained");
      step = binary_step(in, lhs, *op, allow_struct);
    } else if (Prec::Assign >= base && peek_assign(in)) {
      step = assign_step(in, lhs, allow_struct);
    } else if (Prec::Range >= base && in.peek_punct(Punc::DotDot)) {
      step = range_step(in, lhs, allow_struct);
    } else if (Prec::Cast >= base && in.peek_keyword(Kw::As)) {
      step = cast_step(in, lhs);
    } else {
      break;
    }
    if (!step.ok()) return std::move(step).error();
    // Each round deepens the tree by one level without deepening the call stack, so it must be
    // counted by hand. Later recursive passes over the tree depend on that bound.
    if (!chain.add()) return too_deep(in);
  }
  return lhs;
}

// One operand, then whatever operators follow, down to the weakest. With `allow_struct` false a
// `{` after a path is left unread, which is what lets `if x { .. }` find its block.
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

// `mutability` is empty for a plain `&x`. Building the node here keeps the large temporary out of
// the frame that recurses.
PExpr make_reference(TokenSpan and_token, Opt<TokenSpan> mutability, PExpr e) {
  return boxed(ExprReference{{}, and_token, mutability, std::move(e)});
}

// The spans come in the order `&`, `raw`, then `mut` or `const`. The last one carries just the
// position, so `is_mut` must say which of the two keywords it was.
PExpr make_raw_addr(const TokenSpan (&toks)[3], bool is_mut, PExpr e) {
  return boxed(ExprRawAddr{{}, toks[0], toks[1], is_mut ? PointerMutability::Mut : PointerMutability::Const, toks[2],
                           std::move(e)});
}

// `raw` counts as a keyword here when `mut` or `const` follows it. `&raw` with a variable named
// `raw`, or `&raw.x`, is an ordinary reference.
bool peek_raw_addr(const ParseStream& in) {
  Cursor c = in.cursor().next();
  return c.is_keyword(Kw::Raw) && (c.next().is_keyword(Kw::Mut) || c.next().is_keyword(Kw::Const));
}

RExpr raw_addr_expr(ParseStream& in, bool allow_struct) {
  TokenSpan toks[3];
  toks[0] = take_token(in);  // `&`
  toks[1] = take_token(in);  // `raw`
  // Must be read before the next token is taken, because the stored span does not tell which
  // keyword it belonged to.
  bool is_mut = in.peek_keyword(Kw::Mut);
  toks[2] = take_token(in);  // `mut` or `const`
  RExpr e = unary_expr(in, allow_struct);
  if (!e.ok()) return e;
  return make_raw_addr(toks, is_mut, std::move(*e));
}

RExpr reference_expr(ParseStream& in, bool allow_struct) {
  if (peek_raw_addr(in)) return raw_addr_expr(in, allow_struct);
  // Takes a single `&`. For `&&x` the second one is met by the recursive unary_expr, so the result
  // is two nested references, each with its own span.
  TokenSpan and_token = take_token(in);
  Opt<TokenSpan> mutability = in.parse_opt_keyword(Kw::Mut);
  RExpr e = unary_expr(in, allow_struct);
  if (!e.ok()) return e;
  return make_reference(and_token, mutability, std::move(*e));
}

// The operand goes back through unary_expr, so prefix operators nest from right to left: `-!x`
// negates the result of `!x`.
RExpr unop_expr(ParseStream& in, UnOpKind kind, bool allow_struct) {
  UnOp op{kind, take_token(in)};
  RExpr e = unary_expr(in, allow_struct);
  if (!e.ok()) return e;
  return make_unary(op, std::move(*e));
}

// A cheap test that avoids entering trailer_helper when nothing follows the atom. It also says yes
// at `..`, which does no harm: trailer_helper checks again and returns the expression unchanged.
bool starts_trailer(const ParseStream& in) {
  return in.peek_group(Delimiter::Parenthesis) || in.peek_punct(Punc::Dot) || in.peek_group(Delimiter::Bracket) ||
         in.peek_punct(Punc::Question);
}

RExpr trailer_expr(ParseStream& in, bool allow_struct) {
  RExpr atom = atom_expr(in, allow_struct);
  if (!atom.ok() || !starts_trailer(in)) return atom;
  return trailer_helper(in, std::move(*atom));
}

// An invisible group goes straight to the atoms, because an operator inside it belongs to its
// content and not to this position.
RExpr prefix_expr(ParseStream& in, bool allow_struct) {
  if (!in.cursor().none_group()) {
    if (in.peek_punct(Punc::Amp)) return reference_expr(in, allow_struct);
    // The index in the spelling table is cast to UnOpKind, so the two must keep the same order.
    for (std::size_t k = 0; k < std::size(kUnOpPuncs); ++k) {
      if (in.peek_punct(kUnOpPuncs[k])) return unop_expr(in, static_cast<UnOpKind>(k), allow_struct);
    }
  }
  return trailer_expr(in, allow_struct);
}

// Outer attributes, then the expression they belong to.
RExpr attributed_expr(ParseStream& in, bool allow_struct) {
  // The attributes bind to one operand with its prefix operators and trailers. In `#[a] x + y`
  // they go to `x`, because the `+` is read later by parse_expr_rest. Placing them in front keeps
  // them ahead of inner attributes the body has already stored on the node.
  CV_TRY(Attrs attrs, expr_attrs(in));
  CV_TRY(PExpr e, prefix_expr(in, allow_struct));
  prepend_attrs(*e, std::move(attrs));
  return e;
}

// Nested operands, delimiters and blocks in an expression come back through here, so the guard
// counts the nesting. It stays alive until the operand is complete and then gives its level back.
RExpr unary_expr(ParseStream& in, bool allow_struct) {
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  if (in.peek_punct(Punc::Pound) && !in.cursor().none_group()) return attributed_expr(in, allow_struct);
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

// The argument parser reads the parentheses to their end, so leftovers show up there as a missing
// comma. `e` becomes the callee of the new node once the arguments have parsed.
Result<Unit> call_trailer(ParseStream& in, PExpr& e) {
  Delimited paren = take_group(in, Delimiter::Parenthesis);
  Result<Punctuated<Expr>> args = parse_comma_exprs(paren.content);
  if (!args.ok()) return std::move(args).error();
  e = make_call(std::move(e), paren.span, std::move(*args));
  return Unit{};
}

Result<Unit> index_trailer(ParseStream& in, PExpr& e) {
  Delimited bracket = take_group(in, Delimiter::Bracket);
  RExpr index = full_expr(bracket.content);
  if (!index.ok()) return std::move(index).error();
  // full_expr stops at the first token it cannot use, so without this check `a[b c]` would lose
  // `c` silently.
  CV_CHECK(bracket.content.check_empty());
  e = make_index(std::move(e), bracket.span, std::move(*index));
  return Unit{};
}

// A field name or a tuple index. A literal that is no plain index fails with a message chosen by
// its kind: `x.1u8` has an integer with a suffix, while a string gets the general message.
Result<Member> parse_member(ParseStream& in) {
  if (in.peek_ident()) {
    CV_TRY(Ident id, in.parse_ident());
    return Member(std::move(id));
  }
  if (const Literal* lit = in.cursor().literal()) {
    std::uint32_t index = 0;
    if (!expr_impl::parse_index(lit->text, &index)) {
      return in.error(expr_impl::classify_literal(lit->text) == LitKind::Int ? "expected unsuffixed integer"
                                                                              : "expected identifier or integer");
    }
    // The index and its span are copied before the literal is consumed on the next line.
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
  // For `0.1` the split is at 1 of 3 characters, so `first` is 0 and `second` is 1. For `0.` the
  // split is at 1 of 2 and `dot_last` is set, so there is no second index to read. A float without
  // a dot, such as `1e3`, gives npos; that test comes first in the condition, before the
  // substrings are taken.
  std::string_view text = lit.text;
  std::size_t split = text.find('.');
  bool dot_last = split + 1 == text.size();
  std::uint32_t first = 0, second = 0;
  if (split == std::string_view::npos || !expr_impl::parse_index(text.substr(0, split), &first) ||
      (!dot_last && !expr_impl::parse_index(text.substr(split + 1), &second))) {
    return in.error("expected unsuffixed integer");
  }
  Span span = take_token(in);
  // The inner field takes the real dot. The outer one has no dot token of its own, so it reuses
  // the literal's span, and its last argument marks the pair as coming from one float so that the
  // printer can join them again.
  e = boxed(ExprField{{}, std::move(e), dot, Member(Index{first, span}), false});
  if (dot_last) {
    *trailing_dot = span;
  } else {
    e = boxed(ExprField{{}, std::move(e), span, Member(Index{second, span}), true});
  }
  return Unit{};
}

// An empty box means that no `::` was written. The `::` is parsed here and then stored into the
// arguments, because their own parser starts at the `<`.
Result<Box<AngleBracketedGenericArguments>> parse_turbofish(ParseStream& in) {
  if (!in.peek_punct(Punc::PathSep)) return Box<AngleBracketedGenericArguments>();
  CV_TRY(Op<2> colon2, in.parse_op<Punc::PathSep>());
  CV_TRY(AngleBracketedGenericArguments args, parse_angle_bracketed_generic_arguments(in));
  args.colon2_token = colon2;
  return Box<AngleBracketedGenericArguments>(std::move(args));
}

// Carries what dot_member has read over to method_call. dot_member has returned by the time the
// arguments are parsed, so its locals do not stay on the stack during that recursion.
struct MethodHead {
  TokenSpan dot_token;
  Ident method;
  Box<AngleBracketedGenericArguments> turbofish;
};

PExpr make_method_call(PExpr receiver, MethodHead head, const DelimSpan& paren, Punctuated<Expr> args) {
  return boxed(ExprMethodCall{{}, std::move(receiver), head.dot_token, std::move(head.method),
                              std::move(head.turbofish), paren, std::move(args)});
}

Result<Unit> method_call(ParseStream& in, PExpr& e, MethodHead& head) {
  // parse_group and not take_group: after a turbofish nobody has peeked the parenthesis, so
  // `x.f::<T>` without arguments has to fail here as a normal error.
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
  // A float literal after a dot stands for one or two tuple indices. Without a trailing dot the
  // work is finished; with one, the literal has supplied both an index and the next dot, and the
  // code below reads the member after it.
  if (const Literal* lit = in.cursor().literal(); lit && expr_impl::classify_literal(lit->text) == LitKind::Float) {
    Opt<TokenSpan> trailing_dot;
    CV_CHECK(float_fields(in, e, dot, *lit, &trailing_dot));
    if (!trailing_dot) return Unit{};
    dot = *trailing_dot;
  }
  // Tested ahead of parse_member, so that `.await` becomes a node of its own and not a field
  // access.
  if (auto await_kw = in.parse_opt_keyword(Kw::Await)) {
    e = boxed(ExprAwait{{}, std::move(e), dot, *await_kw});
    return Unit{};
  }
  CV_TRY(Member member, parse_member(in));
  // A name followed by `(` or `::` is a method call. An index is not, so `x.0(y)` becomes the
  // field `x.0` here, and the next round of trailer_helper calls it.
  if (Ident* id = member.get<Ident>(); id && (in.peek_punct(Punc::PathSep) || in.peek_group(Delimiter::Parenthesis))) {
    CV_TRY(Box<AngleBracketedGenericArguments> turbofish, parse_turbofish(in));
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

// Each round wraps `e` in one more trailer, so `x.f()?` gives a `?` node around a method call on
// `x`. It returns at the first token that is no trailer, without consuming it. As in
// parse_expr_rest, the loop counts the levels it adds.
RExpr trailer_helper(ParseStream& in, PExpr e) {
  ChainDepth chain(in);
  for (;;) {
    Result<Unit> step = Unit{};
    if (in.peek_group(Delimiter::Parenthesis)) {
      step = call_trailer(in, e);
    } else if (in.peek_punct(Punc::Dot) && !in.peek_punct(Punc::DotDot) && !e->is<ExprRange>()) {
      step = dot_trailer(in, e);
    } else if (in.peek_group(Delimiter::Bracket)) {
      step = index_trailer(in, e);
    } else if (in.peek_punct(Punc::Question)) {
      step = try_trailer(in, e);
    } else {
      return e;
    }
    if (!step.ok()) return std::move(step).error();
    if (!chain.add()) return too_deep(in);
  }
}

// ---- Atoms ----------------------------------------------------------------------

RExpr rest_of_path_or_macro_or_struct(ParseStream& in, Box<QSelf> qself, Path path, bool allow_struct);

// `$p::x` after a substituted path: the segments go on.
Result<Unit> extend_path(ParseStream& in, Path& path) {
  // Joins two paths: `a::b` followed by `::c::d` becomes `a::b::c::d`. The leading `::` of the
  // second part turns into the separator after the last segment of the first, so `path` must
  // already have a segment.
  CV_TRY(Path more, parse_path(in, PathStyle::Expr));
  if (more.leading_colon_token) path.segments.push_sep((*more.leading_colon_token));
  for (std::size_t i = 0; i < more.segments.size(); ++i) {
    path.segments.push_value(std::move(more.segments[i]));
    if (const auto* sep = more.segments.sep_after(i)) path.segments.push_sep(*sep);
  }
  return Unit{};
}

// `!` counts as a macro call unless it is part of `!=`, and `{` as a struct literal where one is
// allowed.
bool path_continues(const ParseStream& in, bool allow_struct) {
  return in.peek_punct(Punc::PathSep) || (in.peek_punct(Punc::Bang) && !in.peek_punct(Punc::Ne)) ||
         (allow_struct && in.peek_group(Delimiter::Brace));
}

// An expression in an invisible group; a path in one may go on after it
// (`$p::x`, `$p!()`, `$p { .. }`) and then stands without the group.
RExpr group_rest(ParseStream& in, const DelimSpan& span, PExpr inner, bool allow_struct) {
  // The group is dropped just for a path without attributes that goes on after it. Otherwise it
  // stays as a node, which keeps the grouping of a substituted expression: with `a + b` in the
  // group, `$e * 2` still multiplies the whole sum.
  auto* p = inner->get<ExprPath>();
  if (!p || !p->attrs.empty() || !path_continues(in, allow_struct)) {
    return boxed(ExprGroup{{}, span, std::move(inner)});
  }
  if (in.peek_punct(Punc::PathSep)) CV_CHECK(extend_path(in, p->path));
  return rest_of_path_or_macro_or_struct(in, std::move(p->qself), std::move(p->path), allow_struct);
}

RExpr expr_group(ParseStream& in, bool allow_struct) {
  Result<Delimited> group = in.parse_none_group();
  if (!group.ok()) return std::move(group).error();
  // The content is parsed with struct literals allowed, since the group itself delimits it. The
  // caller's `allow_struct` applies to what comes after the group.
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
  if (in.peek_punct(Punc::Pound)) {
    CV_TRY(Attrs attrs, parse_outer_attrs(in));
    fv.attrs = std::move(attrs);
  }
  CV_TRY(Member member, parse_member(in));
  fv.member = std::move(member);
  // The shorthand exists for names alone; an index such as `0` needs its `:`. For `S { x }` the
  // value becomes the path `x` and `colon_token` stays empty, which is how the printer recognizes
  // the short form.
  const Ident* id = fv.member.get<Ident>();
  if (id && !in.peek_punct(Punc::Colon)) {
    fv.expr = boxed(ExprPath{{}, {}, path_of_ident(*id)});  // shorthand `S { x }`
    return fv;
  }
  CV_TRY(TokenSpan colon, in.parse_punct(Punc::Colon));
  fv.colon_token = colon;
  CV_TRY(PExpr value, full_expr(in));
  fv.expr = std::move(value);
  return fv;
}

// Reads `..` or `..base` at the end of a struct literal. `base` stays empty when nothing follows
// the dots, and the final check refuses anything after the base, a comma included.
Result<Unit> struct_rest(ParseStream& content, ExprStruct& s) {
  CV_TRY(Op<2> dot2, content.parse_op<Punc::DotDot>());
  StructRest& rest = s.rest.emplace();
  rest.dot2_token = dot2;
  if (!content.is_empty()) {
    CV_TRY(PExpr base, full_expr(content));
    rest.base = std::move(base);
  }
  return content.check_empty();
}

// Fields separated by commas, with an optional trailing one. `..` is tested at the start of each
// round, that is, at the beginning or after a comma, and ends the list.
Result<Unit> struct_fields(ParseStream& content, ExprStruct& s) {
  while (!content.is_empty()) {
    if (content.peek_punct(Punc::DotDot)) return struct_rest(content, s);
    CV_TRY(FieldValue fv, parse_field_value(content));
    s.fields.push_value(std::move(fv));
    if (content.is_empty()) break;
    CV_TRY(TokenSpan comma, content.parse_punct(Punc::Comma));
    s.fields.push_sep(comma);
  }
  return Unit{};
}

RExpr struct_expr(ParseStream& in, Box<QSelf> qself, Path path) {
  CV_TRY(Delimited brace, in.parse_group(Delimiter::Brace));
  ExprStruct s{{}, std::move(qself), std::move(path), brace.span, {}, std::nullopt};
  CV_CHECK(struct_fields(brace.content, s));
  return boxed(std::move(s));
}

// Decides what a path becomes. `!` makes it a macro call if the path has no qualified self, is in
// module style and the operator is not `!=`, so `a != b` stays a comparison. `{` makes it a struct
// literal where that is allowed; elsewhere the brace stays unread for the block that follows.
RExpr rest_of_path_or_macro_or_struct(ParseStream& in, Box<QSelf> qself, Path path, bool allow_struct) {
  if (!qself && in.peek_punct(Punc::Bang) && !in.peek_punct(Punc::Ne) && path.is_mod_style()) {
    CV_TRY(Macro mac, parse_macro_after_path(in, std::move(path)));
    return boxed(ExprMacro{{}, std::move(mac)});
  }
  if (allow_struct && in.peek_group(Delimiter::Brace)) return struct_expr(in, std::move(qself), std::move(path));
  return boxed(ExprPath{{}, std::move(qself), std::move(path)});
}

RExpr path_expr(ParseStream& in, bool allow_struct) {
  CV_TRY(QPath qp, parse_qpath(in, PathStyle::Expr));
  return rest_of_path_or_macro_or_struct(in, std::move(qp.qself), std::move(qp.path), allow_struct);
}

// The elements after the first of a tuple or array, each after its comma.
Result<Unit> more_elems(ParseStream& content, Punctuated<Expr>& elems) {
  // Entered right after an element, so each round begins with a comma. Stopping once the content
  // ends after that comma accepts a trailing one and keeps it on the last element.
  while (!content.is_empty()) {
    CV_TRY(TokenSpan comma, content.parse_punct(Punc::Comma));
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
  // The comma makes the tuple: for `(a)` nothing is left after `a` and the result is a
  // parenthesized expression, while for `(a,)` a comma remains and the result is a tuple of one
  // element. `(a b)` also goes to the tuple side, which then fails for want of a comma.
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

// The caller has peeked the `;`. The length runs to the closing bracket, which the emptiness check
// enforces.
RExpr repeat_rest(ParseStream& content, const DelimSpan& bracket, PExpr first) {
  TokenSpan semi = take_token(content);
  CV_TRY(PExpr len, full_expr(content));
  CV_CHECK(content.check_empty());
  return boxed(ExprRepeat{{}, bracket, std::move(first), semi, std::move(len)});
}

RExpr array_rest(ParseStream& content, const DelimSpan& bracket, PExpr first) {
  if (content.peek_punct(Punc::Semi)) return repeat_rest(content, bracket, std::move(first));
  // Checked here for the message: after the first element a `;` would have been possible as well,
  // which more_elems does not know.
  if (!content.is_empty() && !content.peek_punct(Punc::Comma)) return content.error("expected `,` or `;`");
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
  if (in.peek_punct(Punc::Pound)) {
    CV_TRY(Attrs a, parse_outer_attrs(in));
    attrs = std::move(a);
  }
  CV_TRY(Pat pat, parse_pat(in));
  if (in.peek_punct(Punc::Colon) && !in.peek_punct(Punc::PathSep)) {
    CV_TRY(TokenSpan colon, in.parse_punct(Punc::Colon));
    CV_TRY(Type ty, parse_type(in));
    // With a type the attributes go on the typed pattern as a whole. Without one they go on the
    // pattern itself, a few lines further down.
    return Pat(PatType{std::move(attrs), Box<Pat>(std::move(pat)), colon, Box<Type>(std::move(ty))});
  }
  if (!attrs.empty()) expr_impl::prepend_pat_attrs(pat, std::move(attrs));
  return pat;
}

// Everything of a closure before its body.
Result<Unit> closure_head(ParseStream& in, ExprClosure& c) {
  if (in.peek_keyword(Kw::For)) {
    CV_TRY(BoundLifetimes lifetimes, parse_bound_lifetimes(in));
    c.lifetimes = std::move(lifetimes);
  }
  // The order of these four is the order in which the keywords may be written. Each is optional,
  // and one out of order is left unread, so the `|` expected next reports it.
  c.const_token = in.parse_opt_keyword(Kw::Const);
  c.static_token = in.parse_opt_keyword(Kw::Static);
  c.async_token = in.parse_opt_keyword(Kw::Async);
  c.move_token = in.parse_opt_keyword(Kw::Move);
  CV_TRY(TokenSpan or1, in.parse_punct(Punc::Pipe));
  c.or1_token = or1;
  // A closure written `||` never enters the loop, because the second `|` is already at the cursor.
  // Testing again after a comma allows a trailing one.
  while (!in.peek_punct(Punc::Pipe)) {
    CV_TRY(Pat arg, closure_arg(in));
    c.inputs.push_value(std::move(arg));
    if (in.peek_punct(Punc::Pipe)) break;
    CV_TRY(TokenSpan comma, in.parse_punct(Punc::Comma));
    c.inputs.push_sep(comma);
  }
  CV_TRY(TokenSpan or2, in.parse_punct(Punc::Pipe));
  c.or2_token = or2;
  if (in.peek_punct(Punc::RArrow)) {
    CV_TRY(Opt<ReturnType> output, parse_return_type(in));
    c.output = std::move(output);
  }
  return Unit{};
}

RExpr block_expr(ParseStream& in, Label* label);

// `|x| body`; with a return type the body is a block.
RExpr closure_expr(ParseStream& in, bool allow_struct) {
  NewExpr<ExprClosure> c = new_expr_node<ExprClosure>();
  CV_CHECK(closure_head(in, *c));
  // A body without a return type inherits `allow_struct`, so in a condition it does not swallow
  // the `{` of the block behind it. A written return type demands a block.
  RExpr body = !c->output ? ambiguous_expr(in, allow_struct) : block_expr(in, nullptr);
  if (!body.ok()) return body;
  c->body = std::move(*body);
  return box_node(c);
}

// `builtin # name(...)`, kept as tokens.
RExpr builtin_expr(ParseStream& in) {
  // The parsers are run to check the shape and move the cursor, and their results are dropped. The
  // node then keeps the tokens between the two cursors, the group of arguments among them.
  Cursor begin = in.cursor();
  CV_CHECK(in.parse_any_ident());
  CV_CHECK(in.parse_punct(Punc::Pound));
  CV_CHECK(in.parse_ident());
  CV_CHECK(in.parse_group(Delimiter::Parenthesis));
  return boxed(ExprVerbatim{tokens_between(begin, in.cursor())});
}

// `become call()` and `do yeet value` (nightly), kept as tokens: the
// `keywords` leading words and an optional operand.
RExpr jump_verbatim(ParseStream& in, int keywords) {
  Cursor begin = in.cursor();
  for (int i = 0; i < keywords; ++i) take_token(in);
  // The operand is parsed to find where it ends and is thrown away, since the node holds just the
  // tokens.
  if (can_begin_expr(in)) CV_CHECK(full_expr(in));
  return boxed(ExprVerbatim{tokens_between(begin, in.cursor())});
}

// Moves the name out of the caller's label, which is spent afterwards. A null pointer means that
// the construct was written without one.
void set_label(Opt<Label>& out, Label* label) {
  if (label) out = std::move(*label);
}

// Expressions made of a keyword, an optional label and a body block that
// keeps inner attributes: the node is built in the arena first, so that the
// recursion into the body holds only a pointer.
template <class Node>
RExpr with_body(ParseStream& in, NewExpr<Node> node, Block Node::*body) {
  // Inner attributes of the body go into the list of the node itself. Outer ones are put in front
  // of them later by prepend_attrs, so the list has outer attributes first. `node` was moved into
  // this function, but its pointer still refers to the same place in the arena.
  Result<Block> block = parse_block_with_inner_attrs(in, node->attrs);
  if (!block.ok()) return std::move(block).error();
  (*node).*body = std::move(*block);
  return box_node(node);
}

RExpr block_expr(ParseStream& in, Label* label) {
  NewExpr<ExprBlock> e = new_expr_node<ExprBlock>();
  set_label(e->label, label);
  return with_body(in, std::move(e), &ExprBlock::block);
}

RExpr unsafe_expr(ParseStream& in) {
  NewExpr<ExprUnsafe> e = new_expr_node<ExprUnsafe>();
  e->unsafe_token = take_token(in);
  return with_body(in, std::move(e), &ExprUnsafe::block);
}

RExpr const_expr(ParseStream& in) {
  NewExpr<ExprConst> e = new_expr_node<ExprConst>();
  e->const_token = take_token(in);
  return with_body(in, std::move(e), &ExprConst::block);
}

RExpr async_expr(ParseStream& in) {
  NewExpr<ExprAsync> e = new_expr_node<ExprAsync>();
  e->async_token = take_token(in);
  e->move_token = in.parse_opt_keyword(Kw::Move);
  return with_body(in, std::move(e), &ExprAsync::block);
}

RExpr try_block_expr(ParseStream& in) {
  NewExpr<ExprTryBlock> e = new_expr_node<ExprTryBlock>();
  e->try_token = take_token(in);
  return with_body(in, std::move(e), &ExprTryBlock::block);
}

RExpr loop_expr(ParseStream& in, Label* label) {
  NewExpr<ExprLoop> e = new_expr_node<ExprLoop>();
  set_label(e->label, label);
  e->loop_token = take_token(in);
  return with_body(in, std::move(e), &ExprLoop::body);
}

RExpr while_expr(ParseStream& in, Label* label) {
  NewExpr<ExprWhile> e = new_expr_node<ExprWhile>();
  set_label(e->label, label);
  e->while_token = take_token(in);
  // Struct literals are off in the condition, so that the `{` after it opens the body.
  RExpr cond = ambiguous_expr(in, false);
  if (!cond.ok()) return cond;
  e->cond = std::move(*cond);
  return with_body(in, std::move(e), &ExprWhile::body);
}

Result<Unit> for_head(ParseStream& in, ExprForLoop& e) {
  e.for_token = take_token(in);
  // The pattern is parsed in this helper so that it is not a local of for_expr while the loop's
  // body recurses.
  CV_TRY(Pat pat, parse_pat_multi(in));
  e.pat = Box<Pat>(std::move(pat));
  CV_TRY(TokenSpan in_kw, in.parse_keyword(Kw::In));
  e.in_token = in_kw;
  return Unit{};
}

RExpr for_expr(ParseStream& in, Label* label) {
  NewExpr<ExprForLoop> e = new_expr_node<ExprForLoop>();
  set_label(e->label, label);
  CV_CHECK(for_head(in, *e));
  RExpr iter = ambiguous_expr(in, false);
  if (!iter.ok()) return iter;
  e->expr = std::move(*iter);
  return with_body(in, std::move(e), &ExprForLoop::body);
}

Result<Unit> match_arms(ParseStream& in, ExprMatch& e) {
  CV_TRY(Delimited brace, in.parse_group(Delimiter::Brace));
  e.brace_token = brace.span;
  // Both `#` and `!` are tested because a single `#` may begin an outer attribute, which belongs
  // to the first arm and is read by parse_arm.
  if (brace.content.peek_punct(Punc::Pound) && brace.content.peek2_punct(Punc::Bang)) {
    CV_CHECK(parse_inner_attrs(brace.content, e.attrs));
  }
  // Arms have no separator to consume here: parse_arm takes its own comma and decides whether one
  // is required.
  while (!brace.content.is_empty()) {
    CV_TRY(Arm arm, parse_arm(brace.content));
    e.arms.push_back(std::move(arm));
  }
  return Unit{};
}

RExpr match_expr(ParseStream& in) {
  NewExpr<ExprMatch> e = new_expr_node<ExprMatch>();
  e->match_token = take_token(in);
  RExpr scrutinee = ambiguous_expr(in, false);
  if (!scrutinee.ok()) return scrutinee;
  e->expr = std::move(*scrutinee);
  CV_CHECK(match_arms(in, *e));
  return box_node(e);
}

// One `if cond { .. }` clause of a chain, with its `else` token if any.
Result<Unit> if_clause(ParseStream& in, ExprIf& clause) {
  clause.if_token = take_token(in);
  RExpr cond = ambiguous_expr(in, false);
  if (!cond.ok()) return std::move(cond).error();
  clause.cond = std::move(*cond);
  Result<Block> then_branch = parse_block(in);
  if (!then_branch.ok()) return std::move(then_branch).error();
  clause.then_branch = std::move(*then_branch);
  // An `else` creates the branch with its token and an empty expression. fold_if_chain fills that
  // in once the rest of the chain is known.
  if (Opt<TokenSpan> else_kw = in.parse_opt_keyword(Kw::Else)) clause.else_branch.emplace().else_token = *else_kw;
  return Unit{};
}

RExpr else_block(ParseStream& in) {
  CV_TRY(Block block, parse_block(in));
  return boxed(ExprBlock{{}, std::nullopt, std::move(block)});
}

// Nests the clauses of a chain: each `else` holds the next clause, the
// last one's the final block if there is one.
PExpr fold_if_chain(std::vector<ExprIf>& clauses, PExpr tail) {
  // Works from the last clause to the first. For clauses A, B and a final block T, B gets T, then
  // A gets B, and A is returned. Without a final block the last clause has no else branch, and the
  // empty `tail` keeps that branch from being touched. Earlier clauses do have one, since if_expr
  // goes on just after an `else`.
  while (!clauses.empty()) {
    ExprIf clause = std::move(clauses.back());
    clauses.pop_back();
    if (tail) clause.else_branch->expr = std::move(tail);
    tail = boxed(std::move(clause));
  }
  return tail;
}

// An `if` with its `else if` chain, read iteratively.
RExpr if_expr(ParseStream& in) {
  // Counts against its own counter and limit, held in the parse state, so a long chain does not
  // use up the nesting depth. Nested `if` expressions share the counter while the outer chain is
  // still being read.
  ChainDepth chain(in.state()->else_ifs, in.state()->else_if_limit);
  std::vector<ExprIf> clauses;
  for (;;) {
    clauses.emplace_back();
    CV_CHECK(if_clause(in, clauses.back()));
    if (!clauses.back().else_branch) return fold_if_chain(clauses, PExpr());
    // Counted at each `else`, before it is known whether another `if` or the final block follows,
    // so a plain `if` with `else` adds one.
    if (!chain.add()) return else_if_chain_error(*in.state(), in.span());
    Lookahead1 la = in.lookahead1();
    if (la.peek_keyword(Kw::If)) continue;
    if (!la.peek_group(Delimiter::Brace)) return la.error();
    RExpr tail = else_block(in);
    if (!tail.ok()) return tail;
    return fold_if_chain(clauses, std::move(*tail));
  }
}

RExpr let_expr(ParseStream& in, bool allow_struct) {
  ExprLet e;
  CV_TRY(TokenSpan let_kw, in.parse_keyword(Kw::Let));
  e.let_token = let_kw;
  CV_TRY(Pat pat, parse_pat_multi(in));
  e.pat = Box<Pat>(std::move(pat));
  // Without this test the next line would take the first `=` of `==` and leave the second to cause
  // a less clear error.
  if (in.peek_punct(Punc::EqEq)) return in.error("expected `=`");
  CV_TRY(TokenSpan eq, in.parse_punct(Punc::Eq));
  e.eq_token = eq;
  CV_TRY(PExpr lhs, unary_expr(in, allow_struct));
  // The value takes operators from comparison strength up and leaves `&&` and `||`. In `if let P =
  // a && b` the `let` thus ends after `a` and becomes the left operand of `&&`.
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
  CV_TRY(TokenSpan kw, in.parse_keyword(Kw::Break));
  e.break_token = kw;
  if (in.peek_lifetime()) {
    // Reads the label on a fork so that the colon behind it can be seen before anything is
    // consumed. The real stream moves forward once the label is accepted.
    ParseStream ahead = in.fork();
    CV_TRY(Lifetime lt, parse_lifetime(ahead));
    // `break 'a: loop {}` needs parentheses around the labelled loop.
    if (ahead.peek_punct(Punc::Colon) && !ahead.peek_punct(Punc::PathSep))
      return Error("parentheses required", lt.apostrophe_token);
    in.advance_to(ahead);
    e.label = std::move(lt);
  }
  // Where struct literals are off, a `{` after `break` belongs to the enclosing construct, so it
  // is not taken as the operand. Other operands are read with struct literals allowed.
  if (can_begin_expr(in) && (allow_struct || !in.peek_group(Delimiter::Brace))) {
    CV_TRY(PExpr value, full_expr(in));
    e.expr = std::move(value);
  }
  return boxed(std::move(e));
}

RExpr continue_expr(ParseStream& in) {
  CV_TRY(TokenSpan kw, in.parse_keyword(Kw::Continue));
  CV_TRY(Opt<Lifetime> label, opt_label_ref(in));
  return boxed(ExprContinue{{}, kw, std::move(label)});
}

// `return`, `yield`: the keyword and an optional operand.
template <class Node>
RExpr jump_expr(ParseStream& in) {
  // Without an operand the box stays empty and the keyword stands alone, as in `return;`. An
  // operand is a full expression, so `return a + b` returns the sum.
  TokenSpan kw = take_token(in);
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
  // The empty box in the place of the start tells the printer and the traversal that none was
  // written.
  return boxed(ExprRange{{}, PExpr(), limits, std::move(end)});
}

Result<Label> parse_label(ParseStream& in) {
  CV_TRY(Lifetime name, parse_lifetime(in));
  CV_TRY(TokenSpan colon, in.parse_punct(Punc::Colon));
  return Label{std::move(name), colon};
}

// `'a: loop {}`, `'a: while ..`, `'a: for ..`, `'a: {}`.
RExpr labeled_expr(ParseStream& in) {
  // Just loops and plain blocks take a label. Each parser moves the name out of the local passed
  // by address, so it must not be used after the call.
  CV_TRY(Label label, parse_label(in));
  if (in.peek_keyword(Kw::While)) return while_expr(in, &label);
  if (in.peek_keyword(Kw::For)) return for_expr(in, &label);
  if (in.peek_keyword(Kw::Loop)) return loop_expr(in, &label);
  if (in.peek_group(Delimiter::Brace)) return block_expr(in, &label);
  return in.error("expected loop or block expression");
}

bool starts_closure(Cursor c) {
  // These three need no further look, `static` and `move` having no other meaning at the start of
  // an expression that this parser knows.
  if (c.is_punct(Punc::Pipe) || c.is_keyword(Kw::Move) || c.is_keyword(Kw::Static)) return true;
  Cursor n = c.next();
  // `for<'a>` and `for<>` introduce bound lifetimes, whereas `for <T as Trait>::C in ..` is a loop
  // over a qualified pattern. The token after `<` tells them apart.
  if (c.is_keyword(Kw::For)) return n.is_punct(Punc::Lt) && (n.next().is_lifetime() || n.next().is_punct(Punc::Gt));
  if (c.is_keyword(Kw::Const)) return !n.is_group(Delimiter::Brace);
  // `async move` is accepted without looking further, so a caller has to rule out the block `async
  // move {` first, as classify_atom does.
  if (c.is_keyword(Kw::Async)) return n.is_punct(Punc::Pipe) || n.is_keyword(Kw::Move);
  return false;
}

bool starts_async_block(Cursor c) {
  Cursor n = c.next();
  return c.is_keyword(Kw::Async) &&
         (n.is_group(Delimiter::Brace) || (n.is_keyword(Kw::Move) && n.next().is_group(Delimiter::Brace)));
}

bool starts_path(Cursor c) {
  // `<` begins a qualified path. The tests do not look past the first token except for `try`,
  // which is a path just before `!` or `::`.
  return c.is_ident() || c.is_punct(Punc::PathSep) || c.is_punct(Punc::Lt) || c.is_keyword(Kw::SelfValue) ||
         c.is_keyword(Kw::SelfType) || c.is_keyword(Kw::Super) || c.is_keyword(Kw::Crate) ||
         // `try!(..)` and `try::..` of edition 2015 code
         (c.is_keyword(Kw::Try) && (c.next().is_punct(Punc::Bang) || c.next().is_punct(Punc::PathSep)));
}

enum class Atom : std::uint8_t {
  None, Group, Lit, Async, TryBlock, Closure, Builtin, Path, Paren, Array, Block, Break, Continue, Return, Become,
  Let, If, While, For, Loop, Match, Yield, Unsafe, Const, Infer, Range, Labeled, Yeet,
};

// The atom a keyword starts by itself.
Atom keyword_atom(Kw kw) {
  // Covers keywords that settle the atom without a look at the next token. `const` and `for` rely
  // on classify_atom having tried closures before: what arrives here is a const block or a loop.
  switch (kw) {
    case Kw::Break: return Atom::Break;
    case Kw::Continue: return Atom::Continue;
    case Kw::Return: return Atom::Return;
    case Kw::Become: return Atom::Become;
    case Kw::Let: return Atom::Let;
    case Kw::If: return Atom::If;
    case Kw::While: return Atom::While;
    case Kw::For: return Atom::For;
    case Kw::Loop: return Atom::Loop;
    case Kw::Match: return Atom::Match;
    case Kw::Yield: return Atom::Yield;
    case Kw::Unsafe: return Atom::Unsafe;
    case Kw::Const: return Atom::Const;
    case Kw::Underscore: return Atom::Infer;
    case Kw::Do: return Atom::Yeet;  // `do yeet`, checked by the caller
    default: return Atom::None;
  }
}

// Which atom starts here; the order of the tests settles the overlaps
// (`async {` before `async |`, closures before paths, ...).
Atom classify_atom(Cursor c) {
  // First, because the tests after it could otherwise answer for the content of the group.
  if (c.none_group()) return Atom::Group;
  if (c.literal() || c.is_keyword(Kw::True) || c.is_keyword(Kw::False)) return Atom::Lit;
  if (starts_async_block(c)) return Atom::Async;
  if (c.is_keyword(Kw::Try) && c.next().is_group(Delimiter::Brace)) return Atom::TryBlock;
  // After the async block, since starts_closure accepts `async move` whatever follows.
  if (starts_closure(c)) return Atom::Closure;
  if (c.is_keyword(Kw::Builtin) && c.next().is_punct(Punc::Pound)) return Atom::Builtin;
  if (starts_path(c)) return Atom::Path;
  if (c.is_group(Delimiter::Parenthesis)) return Atom::Paren;
  if (c.is_group(Delimiter::Bracket)) return Atom::Array;
  if (c.is_group(Delimiter::Brace)) return Atom::Block;
  if (Atom a = keyword_atom(c.keyword()); a != Atom::None) {
    // `do` without `yeet` falls through; none of the tests below matches it, so it ends as None.
    if (a != Atom::Yeet || c.next().is_keyword(Kw::Yeet)) return a;
  }
  if (c.is_punct(Punc::DotDot)) return Atom::Range;
  if (c.is_lifetime()) return Atom::Labeled;
  return Atom::None;
}

RExpr infer_expr(ParseStream& in) { return boxed(ExprInfer{{}, take_token(in)}); }

RExpr atom_expr(ParseStream& in, bool allow_struct) {
  // The classification consumes nothing, so the chosen parser starts at the atom's first token,
  // and for None the error points at that token. The parsers for tokens already seen may therefore
  // use take_token without checking again.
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
  // A block-like content is returned without trailers, so that early_rest can decide whether the
  // statement ends there.
  CV_TRY(PExpr atom, expr_group(in, true));
  if (!expr_impl::is_block_like(*atom)) return trailer_helper(in, std::move(atom));
  return atom;
}

RExpr early_atom(ParseStream& in) {
  // Block-like expressions are read here without their trailers. Going through unary_expr would
  // let trailer_expr take what follows as a continuation, and in `if a {} (b, c)` the parentheses
  // would become a call of the `if`.
  Cursor c = in.cursor();
  if (c.none_group()) return group_early(in);
  switch (c.keyword()) {
    case Kw::If: return if_expr(in);
    case Kw::While: return while_expr(in, nullptr);
    case Kw::For:
      // `for<'a> |x| ..` is a closure and takes the general route at the end.
      if (!starts_closure(c)) return for_expr(in, nullptr);
      break;
    case Kw::Loop: return loop_expr(in, nullptr);
    case Kw::Match: return match_expr(in);
    case Kw::Try:
      if (c.next().is_group(Delimiter::Brace)) return try_block_expr(in);
      break;
    case Kw::Unsafe: return unsafe_expr(in);
    case Kw::Const:
      if (c.next().is_group(Delimiter::Brace)) return const_expr(in);
      break;
    default: break;
  }
  if (c.is_group(Delimiter::Brace)) return block_expr(in, nullptr);
  if (c.is_lifetime()) return labeled_expr(in);
  return unary_expr(in, true);
}

// After the first expression of a statement or arm: a block-like one ends
// there unless `.` or `?` continues it; the rest go on with operators.
// `attrs`, if given, go to the expression the compiler gives them to.
RExpr early_rest(ParseStream& in, PExpr e, Attrs* attrs) {
  // `match x {} - 1` returns after the `}`, and the `- 1` starts a new statement. `match x {}.f()
  // - 1` passes the test, gets its trailers and then continues with the operator. An expression
  // that is not block-like goes directly to the operators.
  if (expr_impl::is_block_like(*e)) {
    if (!(in.peek_punct(Punc::Dot) && !in.peek_punct(Punc::DotDot)) && !in.peek_punct(Punc::Question)) {
      if (attrs) prepend_attrs(*e, std::move(*attrs));
      return e;
    }
    CV_TRY(PExpr continued, trailer_helper(in, std::move(e)));
    e = std::move(continued);
  }
  // Attached after the trailers and before the operators: in `#[a] match x {}.f() + 1` the
  // attributes go to the method call and not to the sum.
  if (attrs) prepend_attrs(*e, std::move(*attrs));
  return parse_expr_rest(in, std::move(e), true, Prec::Jump);
}

RExpr attributed_early(ParseStream& in) {
  CV_TRY(Attrs attrs, expr_attrs(in));
  CV_TRY(PExpr e, early_atom(in));
  return early_rest(in, std::move(e), &attrs);
}

Result<Arm> parse_arm(ParseStream& in) {
  Arm arm;
  if (in.peek_punct(Punc::Pound)) {
    CV_TRY(Attrs attrs, parse_outer_attrs(in));
    arm.attrs = std::move(attrs);
  }
  CV_TRY(Pat pat, parse_pat_multi(in));
  arm.pat = Box<Pat>(std::move(pat));
  if (auto if_kw = in.parse_opt_keyword(Kw::If)) {
    CV_TRY(PExpr cond, full_expr(in));
    arm.guard = Guard{*if_kw, std::move(cond)};
  }
  CV_TRY(Op<2> fat_arrow, in.parse_op<Punc::FatArrow>());
  arm.fat_arrow_token = fat_arrow;
  // Parsed like a statement, so a block body ends at its `}` and the pattern of the next arm is
  // not read as a call: `A => {} (b, c) => ..` gives two arms.
  CV_TRY(PExpr body, expr_impl::parse_expr_early(in));
  arm.body = std::move(body);
  // The comma may be missing after a block-like body or after the last arm. In `A => 1 B => 2` the
  // missing one is reported at `B`.
  if (!expr_impl::is_block_like(*arm.body) && !in.is_empty()) {
    CV_TRY(TokenSpan comma, in.parse_punct(Punc::Comma));
    arm.comma_token = comma;
  } else {
    arm.comma_token = in.parse_opt_punct(Punc::Comma);
  }
  return arm;
}

}  // namespace

namespace expr_impl {

Result<Box<Expr>> parse_expr_early(ParseStream& in) {
  // A guard of its own, because early_atom can go into nested loops and blocks without passing
  // through unary_expr.
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  if (in.peek_punct(Punc::Pound) && !in.cursor().none_group()) return attributed_early(in);
  RExpr e = early_atom(in);
  if (!e.ok()) return e;
  return early_rest(in, std::move(*e), nullptr);
}

// Gives the statement code the boxed result directly, without moving the expression out and boxing
// it again.
Result<Box<Expr>> parse_boxed_expr(ParseStream& in) { return ambiguous_expr(in, true); }

}  // namespace expr_impl

Result<Expr> parse_expr(ParseStream& in) {
  CV_TRY(PExpr e, ambiguous_expr(in, true));
  return e.take();
}

// For places where a `{` after the expression opens a block. Inside parentheses, brackets or
// arguments struct literals are allowed again, since those contents are read by full_expr.
Result<Expr> parse_expr_no_struct(ParseStream& in) {
  CV_TRY(PExpr e, ambiguous_expr(in, false));
  return e.take();
}

}  // namespace corvane::syntax

// ---- Parsing: blocks and statements -----------------------------------------
// Blocks and statements: `let` bindings (with let-else), items,
// statement-position macros, expression statements and empty statements.

namespace corvane::syntax {

namespace {

using expr_impl::take_token;

bool is_brace(const Macro& m) { return m.delimiter == Delimiter::Brace; }

// Whether another statement may not follow without a `;` in between.
bool stmt_needs_semi(const Stmt& s) {
  // Asked when something follows the statement. `let` statements and items answer no: the former
  // have consumed their `;` already, the latter need none here.
  if (const auto* e = s.get<StmtExpr>()) return !e->semi_token && expr_impl::requires_semi_to_be_stmt(*e->expr);
  if (const auto* m = s.get<StmtMacro>()) return !m->semi_token && !is_brace(m->mac);
  return false;
}

bool path_segment_start(Cursor c) {
  return c.is_ident() || c.is_keyword(Kw::SelfValue) || c.is_keyword(Kw::Super) || c.is_keyword(Kw::Crate) ||
         c.is_keyword(Kw::SelfType) || c.is_keyword(Kw::Try);
}

// Whether a macro invocation `a::b!` starts here; `*after_bang` is then the
// position after the `!`.
bool scan_macro_path(Cursor c, Cursor* after_bang) {
  // `::` is two single-character tokens, hence the skip of two. For `::a::b!(x)` the scan passes
  // `::`, `a`, `::`, `b`, stops at `!` and reports the position of the `(`.
  if (c.is_punct(Punc::PathSep)) c = c.skip_puncts(2);
  for (;;) {
    if (!path_segment_start(c)) return false;
    c = c.next();
    if (!c.is_punct(Punc::PathSep)) break;
    c = c.skip_puncts(2);
  }
  // `a != b` also has a path followed by `!`, and is a comparison.
  if (!c.is_punct(Punc::Bang) || c.is_punct(Punc::Ne)) return false;
  *after_bang = c.next();
  return true;
}

// A `.` or `?` after a braced macro makes it the start of an expression.
bool continues_expr(Cursor c) {
  return (c.is_punct(Punc::Dot) && !c.is_punct(Punc::DotDot)) || c.is_punct(Punc::Question);
}

// The statement parsers write into `out`, so that the frames a nested
// block recurses through hold no statement or item by value.

Result<Unit> stmt_macro(ParseStream& in, Attrs& attrs, Stmt& out) {
  // The `;` is taken if present and otherwise left empty, which for a braced macro is a complete
  // statement.
  CV_TRY(Path path, parse_path(in, PathStyle::Mod));
  CV_TRY(Macro mac, parse_macro_after_path(in, std::move(path)));
  Opt<TokenSpan> semi = in.parse_opt_punct(Punc::Semi);
  out = Stmt(StmtMacro{std::move(attrs), std::move(mac), semi});
  return Unit{};
}

enum class MacroStmt : std::uint8_t { None, Item, Stmt };

// `macro_rules! name { .. }` is an item; `m! { .. }` a statement macro
// unless `.` or `?` continues it as an expression. Parenthesized and
// bracketed invocations are read as expressions first.
MacroStmt classify_macro_stmt(Cursor c) {
  Cursor after_bang = c;
  if (!scan_macro_path(c, &after_bang)) return MacroStmt::None;
  // A name between the `!` and the delimiter marks a definition. It is tested before the brace,
  // which in that form comes one token later.
  if (after_bang.is_ident() || after_bang.is_keyword(Kw::Try)) return MacroStmt::Item;
  if (after_bang.is_group(Delimiter::Brace) && !continues_expr(after_bang.next())) return MacroStmt::Stmt;
  return MacroStmt::None;
}

Result<Unit> let_else(ParseStream& in, LocalInit& init) {
  CV_TRY(TokenSpan else_kw, in.parse_keyword(Kw::Else));
  CV_TRY(Block block, parse_block(in));
  // The block is wrapped as a block expression without label or attributes, because the field
  // holds an expression.
  init.diverge = LetElse{else_kw, Box<Expr>(Expr(ExprBlock{{}, std::nullopt, std::move(block)}))};
  return Unit{};
}

Result<Unit> local_init(ParseStream& in, LocalInit& init) {
  // The caller has peeked the `=`. After an initializer ending in `}` an `else` is left unread,
  // and local_stmt then reports the missing `;` in front of it.
  init.eq_token = take_token(in);
  Result<Box<Expr>> value = expr_impl::parse_boxed_expr(in);
  if (!value.ok()) return std::move(value).error();
  init.expr = std::move(*value);
  // An initializer ending in `}` cannot take `else` (the compiler rejects
  // `let x = S {} else { .. }`).
  if (!expr_impl::expr_trailing_brace(*init.expr) && in.peek_keyword(Kw::Else)) return let_else(in, init);
  return Unit{};
}

// The old pattern is moved into the new node before the assignment overwrites the box, so `pat`
// ends up holding a typed pattern around its former value.
void wrap_pat_type(Box<Pat>& pat, TokenSpan colon, Type ty) {
  pat = Box<Pat>(Pat(PatType{{}, std::move(pat), colon, Box<Type>(std::move(ty))}));
}

// The pattern, with its type in a PatType when one is written.
Result<Unit> local_pat(ParseStream& in, Local& local) {
  Result<Pat> pat = parse_pat_multi(in);
  if (!pat.ok()) return std::move(pat).error();
  local.pat = Box<Pat>(std::move(*pat));
  // The second test is needed because a check for `:` also succeeds at `::`.
  if (!in.peek_punct(Punc::Colon) || in.peek_punct(Punc::PathSep)) return Unit{};
  TokenSpan colon = take_token(in);
  CV_TRY(Type ty, parse_type(in));
  wrap_pat_type(local.pat, colon, std::move(ty));
  return Unit{};
}

// Returns a reference into `out`, valid until `out` is assigned again. local_stmt fills the
// statement through it and does not need a copy. After a failure `out` holds a half-filled
// statement that must be discarded.
Local& new_local(Stmt& out) {
  out = Stmt(Local{});
  return *out.get<Local>();
}

Result<Unit> local_stmt(ParseStream& in, Attrs& attrs, Stmt& out) {
  Local& local = new_local(out);
  local.attrs = std::move(attrs);
  local.let_token = take_token(in);
  CV_CHECK(local_pat(in, local));
  if (in.peek_punct(Punc::Eq) && !in.peek_punct(Punc::EqEq)) {
    local.init.emplace();
    CV_CHECK(local_init(in, *local.init));
  }
  // A `let` needs its `;` even as the last statement of a block, unlike an expression.
  if (!in.peek_punct(Punc::Semi)) return in.error("expected `;`");
  local.semi_token = take_token(in);
  return Unit{};
}

void store_item(Stmt& out, Item& item) { out = Stmt(Box<Item>(std::move(item))); }

// An item goes to the heap as it is parsed: it is large, and nested items
// recurse through here.
Result<Unit> item_stmt(ParseStream& in, Attrs& attrs, Stmt& out) {
  // The first `*` below reaches the result and the second the item. The unique_ptr destroys the
  // result once store_item has moved the item out, or after the error has been moved out.
  std::unique_ptr<Result<Item>> item(new Result<Item>(parse_item_with_attrs(in, std::move(attrs))));
  if (!item->ok()) return std::move(*item).error();
  store_item(out, **item);
  return Unit{};
}

// Where a statement's attributes go: the leftmost operand of a binary,
// assignment or cast expression, as for the attributes of an expression.
Expr* attr_target(Expr* e) {
  // Follows the left operands: `#[a] x as T + y` goes from the sum to the cast to `x`. It stops at
  // the first node of another kind, so a method call or a range takes the attributes itself.
  for (;;) {
    if (auto* a = e->get<ExprAssign>()) {
      e = a->left.get();
    } else if (auto* b = e->get<ExprBinary>()) {
      e = b->left.get();
    } else if (auto* c = e->get<ExprCast>()) {
      e = c->expr.get();
    } else {
      return e;
    }
  }
}

void finish_expr_stmt(ParseStream& in, Attrs& attrs, Box<Expr> e, Stmt& out) {
  // Has to come before the macro test below: the attributes land on the macro expression, and the
  // statement takes them from there.
  expr_impl::prepend_attrs(*attr_target(e.get()), std::move(attrs));
  Opt<TokenSpan> semi = in.parse_opt_punct(Punc::Semi);
  // `m!(..);` becomes a macro statement, while `m!(..)` without the `;` stays an expression, since
  // it may be the value of the block.
  if (auto* m = e->get<ExprMacro>(); m && (semi || is_brace(m->mac))) {
    out = Stmt(StmtMacro{std::move(m->attrs), std::move(m->mac), semi});
  } else {
    out = Stmt(StmtExpr{std::move(e), semi});
  }
}

Result<Unit> expr_stmt(ParseStream& in, Attrs& attrs, Stmt& out) {
  Result<Box<Expr>> e = expr_impl::parse_expr_early(in);
  if (!e.ok()) return std::move(e).error();
  finish_expr_stmt(in, attrs, std::move(*e), out);
  return Unit{};
}

Result<Unit> stmt_after_attrs(ParseStream& in, Attrs& attrs, Stmt& out) {
  // The macro test comes first and asks for a complete path with `!`, so an ordinary path falls
  // through to the tests below. Expressions come last because nothing else claims the tokens by
  // then.
  switch (classify_macro_stmt(in.cursor())) {
    case MacroStmt::Stmt: return stmt_macro(in, attrs, out);
    case MacroStmt::Item: return item_stmt(in, attrs, out);
    case MacroStmt::None: break;
  }
  if (in.peek_keyword(Kw::Let)) return local_stmt(in, attrs, out);
  if (peek_item(in)) return item_stmt(in, attrs, out);
  return expr_stmt(in, attrs, out);
}

Result<Unit> read_outer_attrs(ParseStream& in, Attrs& attrs) {
  CV_TRY(Attrs outer, parse_outer_attrs(in));
  attrs = std::move(outer);
  return Unit{};
}

// One statement; an expression statement may lack its `;` (the caller
// decides whether that is allowed where it stands).
Result<Unit> parse_stmt_into(ParseStream& in, Stmt& out) {
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  // Owned here and passed down by reference; the parser that finally builds the statement moves
  // the list out.
  Attrs attrs;
  if (in.peek_punct(Punc::Pound)) CV_CHECK(read_outer_attrs(in, attrs));
  return stmt_after_attrs(in, attrs, out);
}

void push_empty_stmt(Vec<Stmt>& stmts, TokenSpan semi) {
  // An empty statement is a verbatim expression without tokens plus its `;`, so it prints as that
  // `;` and nothing else.
  stmts.emplace_back(StmtExpr{Box<Expr>(Expr(ExprVerbatim{})), semi});
}

Result<Unit> parse_stmts_into(ParseStream& in, Vec<Stmt>& stmts) {
  for (;;) {
    while (in.peek_punct(Punc::Semi)) push_empty_stmt(stmts, take_token(in));
    if (in.is_empty()) return Unit{};
    // The slot is created first and filled in place. The reference stays valid during the parse
    // because nested blocks append to vectors of their own.
    stmts.emplace_back();
    CV_CHECK(parse_stmt_into(in, stmts.back()));
    // Tested before the `;` rule, which is what allows the final expression of a block to go
    // without one.
    if (in.is_empty()) return Unit{};
    if (stmt_needs_semi(stmts.back())) return in.error("expected `;`");
  }
}

Result<Unit> read_inner_attrs(ParseStream& content, Attrs* inner) {
  // A null `inner` means that the caller keeps no inner attributes. `#` without `!` begins an
  // outer attribute of the first statement and is left alone.
  if (!inner || !content.peek_punct(Punc::Pound) || !content.peek2_punct(Punc::Bang)) return Unit{};
  return parse_inner_attrs(content, *inner);
}

// The braces are read to their end by parse_stmts_into, so no check for leftovers is needed. The
// inner attributes must be read first, as they stand before the first statement.
Result<Block> parse_block_impl(ParseStream& in, Attrs* inner) {
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  Result<Delimited> brace = in.parse_group(Delimiter::Brace);
  if (!brace.ok()) return std::move(brace).error();
  Block block{brace->span, {}};
  CV_CHECK(read_inner_attrs(brace->content, inner));
  CV_CHECK(parse_stmts_into(brace->content, block.stmts));
  return block;
}

}  // namespace

Result<Vec<Stmt>> parse_stmts(ParseStream& in) {
  Vec<Stmt> stmts;
  CV_CHECK(parse_stmts_into(in, stmts));
  return stmts;
}

Result<Stmt> parse_stmt(ParseStream& in) {
  Stmt stmt;
  // A lone `;` is handled here because parse_stmt_into expects a statement with content.
  if (in.peek_punct(Punc::Semi)) {
    stmt = Stmt(StmtExpr{Box<Expr>(Expr(ExprVerbatim{})), take_token(in)});
    return stmt;
  }
  CV_CHECK(parse_stmt_into(in, stmt));
  // Input after the statement is left in the stream for the caller, as long as the statement is
  // complete without a `;`.
  if (!in.is_empty() && stmt_needs_semi(stmt)) return in.error("expected `;`");
  return stmt;
}

Result<Block> parse_block(ParseStream& in) { return parse_block_impl(in, nullptr); }

Result<Block> parse_block_with_inner_attrs(ParseStream& in, Attrs& attrs) { return parse_block_impl(in, &attrs); }

}  // namespace corvane::syntax

// ---- Printing ---------------------------------------------------------------
// Printers of expressions, blocks and statements: the stored tokens with
// their spans, outer attributes in front and inner ones at the head of the
// body.

namespace corvane::syntax {

namespace {

// Optional operands, such as that of `return` or the ends of a range, are passed here without a
// test, so the printers rely on an empty box printing nothing.
void print_expr_box(TokenStream& out, const Box<Expr>& e) { print_box(out, e); }

// A body whose owner keeps the inner attributes.
void print_body(TokenStream& out, const Block& block, const Attrs& attrs) {
  // `attrs` is the owner's whole list, outer attributes included. The owner prints the outer ones
  // in front of its keyword, and this prints the inner ones at the head of the braces.
  print_group(out, Delimiter::Brace, block.brace_token, [&](TokenStream& o) {
    print_inner_attrs(o, attrs);
    print_each(o, block.stmts);
  });
}

void print_opt_label(TokenStream& out, const Opt<Label>& label) {
  if (label) to_tokens(*label, out);
}

void print_opt_lifetime(TokenStream& out, const Opt<Lifetime>& lt) {
  if (lt) to_tokens(*lt, out);
}

// Also used for arrays: `d` decides which delimiter is written, whatever the name suggests.
void print_paren_exprs(TokenStream& out, const DelimSpan& span, const Punctuated<Expr>& elems, Delimiter d) {
  print_group(out, d, span, [&](TokenStream& o) { print_punctuated(o, elems, Punc::Comma); });
}

void print_index(TokenStream& out, const Index& index) {
  // The digits are rebuilt from the number, so a changed index prints its new value at the old
  // position.
  out.emplace_back(Literal{Text::copy(std::to_string(index.index)), index.span});
}

}  // namespace

void to_tokens(const Label& node, TokenStream& out) {
  to_tokens(node.name, out);
  print_punct(out, Punc::Colon, node.colon_token);
}

void to_tokens(const Block& node, TokenStream& out) {
  print_group(out, Delimiter::Brace, node.brace_token, [&](TokenStream& o) { print_each(o, node.stmts); });
}

void to_tokens(const Member& node, TokenStream& out) {
  if (const auto* id = node.get<Ident>()) {
    out.emplace_back(*id);
  } else if (const auto* index = node.get<Index>()) {
    print_index(out, *index);
  }
}

void to_tokens(const ExprArray& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_paren_exprs(out, node.bracket_token, node.elems, Delimiter::Bracket);
}

void to_tokens(const ExprAssign& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.left);
  print_punct(out, Punc::Eq, node.eq_token);
  print_expr_box(out, node.right);
}

void to_tokens(const ExprAsync& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::Async, node.async_token);
  print_opt_keyword(out, Kw::Move, node.move_token);
  print_body(out, node.block, node.attrs);
}

void to_tokens(const ExprAwait& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.base);
  print_punct(out, Punc::Dot, node.dot_token);
  print_keyword(out, Kw::Await, node.await_token);
}

// Before `<` or `<<`, a cast's substituted type written out would take the
// operator for the start of its generic arguments (`x as $t < y`).
void group_type_before_angle(TokenStream& left, BinOpKind op) {
  if (op != BinOpKind::Lt && op != BinOpKind::Shl) return;
  // Looks at the last token written, so it must run after the left operand has been printed and
  // before the operator is.
  Group* last = left.empty() ? nullptr : left.back().group();
  if (last && last->delimiter == Delimiter::None) last->needs_grouping = true;
}

void to_tokens(const ExprBinary& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.left);
  group_type_before_angle(out, node.op.kind);
  print_op(out, punc_of(node.op.kind), node.op.spans.data());
  print_expr_box(out, node.right);
}

void to_tokens(const ExprBlock& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_opt_label(out, node.label);
  print_body(out, node.block, node.attrs);
}

void to_tokens(const ExprBreak& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::Break, node.break_token);
  print_opt_lifetime(out, node.label);
  print_expr_box(out, node.expr);
}

void to_tokens(const ExprCall& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.func);
  print_paren_exprs(out, node.paren_token, node.args, Delimiter::Parenthesis);
}

void to_tokens(const ExprCast& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.expr);
  print_keyword(out, Kw::As, node.as_token);
  print_box(out, node.ty);
}

void to_tokens(const ExprClosure& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  if (node.lifetimes) to_tokens(*node.lifetimes, out);
  print_opt_keyword(out, Kw::Const, node.const_token);
  print_opt_keyword(out, Kw::Static, node.static_token);
  print_opt_keyword(out, Kw::Async, node.async_token);
  print_opt_keyword(out, Kw::Move, node.move_token);
  print_punct(out, Punc::Pipe, node.or1_token);
  print_punctuated(out, node.inputs, Punc::Comma);
  print_punct(out, Punc::Pipe, node.or2_token);
  if (node.output) to_tokens(*node.output, out);
  print_expr_box(out, node.body);
}

void to_tokens(const ExprConst& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::Const, node.const_token);
  print_body(out, node.block, node.attrs);
}

void to_tokens(const ExprContinue& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::Continue, node.continue_token);
  print_opt_lifetime(out, node.label);
}

void to_tokens(const ExprField& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  // The two fields are joined only while both members are still indices. If a traversal has
  // replaced either one by a name, or the base by another kind of node, the field prints in the
  // ordinary way with its own dot.
  const ExprField* inner = node.from_float ? node.base->get<ExprField>() : nullptr;
  const Index* first = inner ? inner->member.get<Index>() : nullptr;
  const Index* second = node.member.get<Index>();
  if (first && second) {
    // `x.0.1`: the two indices print as the one float literal they came from.
    print_outer_attrs(out, inner->attrs);
    // Skips the inner field as a node: its base and dot are written here, followed by `0.1` as a
    // single literal with the span the original one had.
    print_expr_box(out, inner->base);
    print_punct(out, Punc::Dot, inner->dot_token);
    out.emplace_back(
        Literal{Text::copy(std::to_string(first->index) + "." + std::to_string(second->index)), second->span});
    return;
  }
  print_expr_box(out, node.base);
  print_punct(out, Punc::Dot, node.dot_token);
  to_tokens(node.member, out);
}

void to_tokens(const ExprForLoop& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_opt_label(out, node.label);
  print_keyword(out, Kw::For, node.for_token);
  print_box(out, node.pat);
  print_keyword(out, Kw::In, node.in_token);
  print_expr_box(out, node.expr);
  print_body(out, node.body, node.attrs);
}

// A block-like expression reads the same with or without its group, at a
// statement boundary too, where parentheses would let an operator continue
// it; every other one must stay grouped.
void to_tokens(const ExprGroup& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_group(out, Delimiter::None, node.group_token, [&](TokenStream& o) { print_expr_box(o, node.expr); });
  // The last token in `out` is the group that was just written, so this line must directly follow
  // print_group.
  out.back().group()->needs_grouping = !expr_impl::is_block_like(*node.expr);
}

void to_tokens(const ExprIf& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::If, node.if_token);
  print_expr_box(out, node.cond);
  to_tokens(node.then_branch, out);
  if (node.else_branch) {
    print_keyword(out, Kw::Else, node.else_branch->else_token);
    // For an `else if` the expression is the next `if` node, so the chain prints by recursion, one
    // level for each clause. The parser's limit on such chains bounds that depth for parsed trees.
    print_expr_box(out, node.else_branch->expr);
  }
}

void to_tokens(const ExprIndex& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.expr);
  print_group(out, Delimiter::Bracket, node.bracket_token, [&](TokenStream& o) { print_expr_box(o, node.index); });
}

void to_tokens(const ExprInfer& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::Underscore, node.underscore_token);
}

void to_tokens(const ExprLet& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::Let, node.let_token);
  print_box(out, node.pat);
  print_punct(out, Punc::Eq, node.eq_token);
  print_expr_box(out, node.expr);
}

void to_tokens(const ExprLit& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.lit, out);
}

void to_tokens(const ExprLoop& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_opt_label(out, node.label);
  print_keyword(out, Kw::Loop, node.loop_token);
  print_body(out, node.body, node.attrs);
}

void to_tokens(const ExprMacro& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.mac, out);
}

void to_tokens(const Arm& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_box(out, node.pat);
  if (node.guard) {
    print_keyword(out, Kw::If, node.guard->if_token);
    print_expr_box(out, node.guard->cond);
  }
  print_op<Punc::FatArrow>(out, node.fat_arrow_token);
  print_expr_box(out, node.body);
  print_opt_punct(out, Punc::Comma, node.comma_token);
}

void to_tokens(const ExprMatch& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::Match, node.match_token);
  print_expr_box(out, node.expr);
  print_group(out, Delimiter::Brace, node.brace_token, [&](TokenStream& o) {
    print_inner_attrs(o, node.attrs);
    print_each(o, node.arms);
  });
}

void to_tokens(const ExprMethodCall& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.receiver);
  print_punct(out, Punc::Dot, node.dot_token);
  out.emplace_back(node.method);
  if (node.turbofish) to_tokens(*node.turbofish, out);
  print_paren_exprs(out, node.paren_token, node.args, Delimiter::Parenthesis);
}

void to_tokens(const ExprParen& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_group(out, Delimiter::Parenthesis, node.paren_token, [&](TokenStream& o) { print_expr_box(o, node.expr); });
}

void to_tokens(const ExprPath& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_qpath(out, node.qself, node.path);
}

void to_tokens(const ExprRange& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.start);
  // The number of spans read follows from the operator's spelling: two for `..`, three for `..=`.
  print_op(out, punc_of(node.limits.kind), node.limits.spans.data());
  print_expr_box(out, node.end);
}

void to_tokens(const ExprRawAddr& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_punct(out, Punc::Amp, node.and_token);
  print_keyword(out, Kw::Raw, node.raw_token);
  // The keyword comes from `mutability`; the stored token contributes just its span.
  print_keyword(out, node.mutability == PointerMutability::Mut ? Kw::Mut : Kw::Const, node.mutability_token);
  print_expr_box(out, node.expr);
}

void to_tokens(const ExprReference& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_punct(out, Punc::Amp, node.and_token);
  print_opt_keyword(out, Kw::Mut, node.mut_token);
  print_expr_box(out, node.expr);
}

void to_tokens(const ExprRepeat& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_group(out, Delimiter::Bracket, node.bracket_token, [&](TokenStream& o) {
    print_expr_box(o, node.expr);
    print_punct(o, Punc::Semi, node.semi_token);
    print_expr_box(o, node.len);
  });
}

void to_tokens(const ExprReturn& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::Return, node.return_token);
  print_expr_box(out, node.expr);
}

void to_tokens(const FieldValue& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.member, out);
  // The shorthand `S { x }` prints as written while its value is still the
  // path `x`; a changed value prints in full.
  const Ident* member = node.member.get<Ident>();
  const ExprPath* value = node.expr ? node.expr->get<ExprPath>() : nullptr;
  // Null unless the value is a bare name: a qualified self, an attribute or a longer path forces
  // the full form.
  const Ident* value_ident = value && !value->qself && value->attrs.empty() ? value->path.get_ident() : nullptr;
  bool shorthand = !node.colon_token && member && value_ident && value_ident->text == member->text &&
                   value_ident->raw == member->raw;
  if (shorthand) return;
  // If a traversal has changed the value in `S { x }` to `y`, this prints `S { x: y }`. No colon
  // was written in that case, so it gets the call-site span.
  print_punct(out, Punc::Colon, node.colon_token ? *node.colon_token : Span::call_site());
  print_expr_box(out, node.expr);
}

void to_tokens(const ExprStruct& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_qpath(out, node.qself, node.path);
  print_group(out, Delimiter::Brace, node.brace_token, [&](TokenStream& o) {
    print_punctuated(o, node.fields, Punc::Comma);
    if (node.rest) {
      print_op<Punc::DotDot>(o, node.rest->dot2_token);
      print_expr_box(o, node.rest->base);
    }
  });
}

void to_tokens(const ExprTry& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.expr);
  print_punct(out, Punc::Question, node.question_token);
}

void to_tokens(const ExprTryBlock& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::Try, node.try_token);
  print_body(out, node.block, node.attrs);
}

void to_tokens(const ExprTuple& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_paren_exprs(out, node.paren_token, node.elems, Delimiter::Parenthesis);
}

void to_tokens(const ExprUnary& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_punct(out, punc_of(node.op.kind), node.op.span);
  print_expr_box(out, node.expr);
}

void to_tokens(const ExprUnsafe& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::Unsafe, node.unsafe_token);
  print_body(out, node.block, node.attrs);
}

void to_tokens(const ExprVerbatim& node, TokenStream& out) { append(out, node.tokens); }

void to_tokens(const ExprWhile& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_opt_label(out, node.label);
  print_keyword(out, Kw::While, node.while_token);
  print_expr_box(out, node.cond);
  print_body(out, node.body, node.attrs);
}

void to_tokens(const ExprYield& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::Yield, node.yield_token);
  print_expr_box(out, node.expr);
}

void to_tokens(const Expr& node, TokenStream& out) {
  // Picks the printer by overload on the alternative's type, so a new kind of expression needs a
  // to_tokens of its own to compile.
  expr_impl::dispatch(node.v, [&](const auto& alt) { to_tokens(alt, out); });
}

void to_tokens(const LocalInit& node, TokenStream& out) {
  print_punct(out, Punc::Eq, node.eq_token);
  print_expr_box(out, node.expr);
  if (node.diverge) {
    print_keyword(out, Kw::Else, node.diverge->else_token);
    print_expr_box(out, node.diverge->block);
  }
}

void to_tokens(const Local& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::Let, node.let_token);
  print_box(out, node.pat);
  if (node.init) to_tokens(*node.init, out);
  print_punct(out, Punc::Semi, node.semi_token);
}

void to_tokens(const StmtMacro& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.mac, out);
  print_opt_punct(out, Punc::Semi, node.semi_token);
}

void to_tokens(const Stmt& node, TokenStream& out) {
  if (const auto* local = node.get<Local>()) {
    to_tokens(*local, out);
  } else if (const auto* item = node.get<Box<Item>>()) {
    print_box(out, *item);
  } else if (const auto* e = node.get<StmtExpr>()) {
    print_expr_box(out, e->expr);
    // The `;` is printed just when the statement has one, which preserves the difference between a
    // block's final value and a discarded expression.
    print_opt_punct(out, Punc::Semi, e->semi_token);
  } else if (const auto* mac = node.get<StmtMacro>()) {
    to_tokens(*mac, out);
  }
}

}  // namespace corvane::syntax

// ---- Default traversals -----------------------------------------------------
// Default traversals of expressions, blocks and statements: every child in
// source order through its hook.

namespace corvane::syntax {

namespace {

// The hook of every node kind, for dispatching on a variant's alternative.
struct Hooks {
  // Each line of the node list expands to one overload that forwards to the hook for that type.
  // The overloads written out below serve alternatives handled without a hook of their own.
  VisitMut& v;
#define CV_NODE(Name, snake, area) \
  void operator()(Name& x) const { v.visit_##snake(x); }
#include "platform/syntax/nodes.def"
#undef CV_NODE
  // An index has no parts to visit. The overload exists so that dispatch on a member compiles for
  // both of its alternatives.
  void operator()(Index&) const {}
  void operator()(Box<Item>& item) const {
    if (item) v.visit_item(*item);
  }
  // An expression statement is not announced as such; the visitor goes directly to the expression
  // inside it.
  void operator()(StmtExpr& s) const {
    if (s.expr) v.visit_expr(*s.expr);
  }
};

void attrs(VisitMut& v, Attrs& list) {
  for (Attribute& a : list) v.visit_attribute(a);
}

// Skips an empty box, so callers can pass optional operands without testing them. The other
// helpers for boxes and optional fields do the same.
void expr(VisitMut& v, Box<Expr>& e) {
  if (e) v.visit_expr(*e);
}

void exprs(VisitMut& v, Punctuated<Expr>& list) {
  for (Expr& e : list) v.visit_expr(e);
}

void pat(VisitMut& v, Box<Pat>& p) {
  if (p) v.visit_pat(*p);
}

void label(VisitMut& v, Opt<Label>& l) {
  if (l) v.visit_label(*l);
}

void lifetime(VisitMut& v, Opt<Lifetime>& lt) {
  if (lt) v.visit_lifetime(*lt);
}

// The qualified self is visited first, as it is written in front of the path.
void qpath(VisitMut& v, Box<QSelf>& qself, Path& path) {
  if (qself) v.visit_qself(*qself);
  v.visit_path(path);
}

}  // namespace

// Children are reached through the hooks of `v` and not through the default functions. A visitor
// that replaces a hook is thus called for nested nodes too, and it calls the matching default when
// it wants to go deeper.
void visit_label_default(VisitMut& v, Label& node) { v.visit_lifetime(node.name); }

void visit_block_default(VisitMut& v, Block& node) {
  for (Stmt& s : node.stmts) v.visit_stmt(s);
}

// A name reaches the identifier's hook, while an index ends in the empty overload.
void visit_member_default(VisitMut& v, Member& node) { expr_impl::dispatch(node.v, Hooks{v}); }

void visit_expr_array_default(VisitMut& v, ExprArray& node) {
  attrs(v, node.attrs);
  exprs(v, node.elems);
}

void visit_expr_assign_default(VisitMut& v, ExprAssign& node) {
  attrs(v, node.attrs);
  expr(v, node.left);
  expr(v, node.right);
}

void visit_expr_async_default(VisitMut& v, ExprAsync& node) {
  attrs(v, node.attrs);
  v.visit_block(node.block);
}

void visit_expr_await_default(VisitMut& v, ExprAwait& node) {
  attrs(v, node.attrs);
  expr(v, node.base);
}

void visit_expr_binary_default(VisitMut& v, ExprBinary& node) {
  attrs(v, node.attrs);
  expr(v, node.left);
  expr(v, node.right);
}

void visit_expr_block_default(VisitMut& v, ExprBlock& node) {
  attrs(v, node.attrs);
  label(v, node.label);
  v.visit_block(node.block);
}

void visit_expr_break_default(VisitMut& v, ExprBreak& node) {
  attrs(v, node.attrs);
  lifetime(v, node.label);
  expr(v, node.expr);
}

void visit_expr_call_default(VisitMut& v, ExprCall& node) {
  attrs(v, node.attrs);
  expr(v, node.func);
  exprs(v, node.args);
}

void visit_expr_cast_default(VisitMut& v, ExprCast& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
  if (node.ty) v.visit_type(*node.ty);
}

// Follows the order of the source: bound lifetimes, parameters, return type, body. Keyword and
// punctuation spans are not visited here or in the other defaults, so a visitor that changes spans
// has to handle them in its own hooks.
void visit_expr_closure_default(VisitMut& v, ExprClosure& node) {
  attrs(v, node.attrs);
  if (node.lifetimes) v.visit_bound_lifetimes(*node.lifetimes);
  for (Pat& p : node.inputs) v.visit_pat(p);
  if (node.output) v.visit_return_type(*node.output);
  expr(v, node.body);
}

void visit_expr_const_default(VisitMut& v, ExprConst& node) {
  attrs(v, node.attrs);
  v.visit_block(node.block);
}

void visit_expr_continue_default(VisitMut& v, ExprContinue& node) {
  attrs(v, node.attrs);
  lifetime(v, node.label);
}

void visit_expr_field_default(VisitMut& v, ExprField& node) {
  attrs(v, node.attrs);
  expr(v, node.base);
  v.visit_member(node.member);
}

void visit_expr_for_loop_default(VisitMut& v, ExprForLoop& node) {
  attrs(v, node.attrs);
  label(v, node.label);
  pat(v, node.pat);
  expr(v, node.expr);
  v.visit_block(node.body);
}

void visit_expr_group_default(VisitMut& v, ExprGroup& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
}

// An `else if` is visited as the expression in the else branch, so the hook for `if` runs once per
// clause, from the first to the last.
void visit_expr_if_default(VisitMut& v, ExprIf& node) {
  attrs(v, node.attrs);
  expr(v, node.cond);
  v.visit_block(node.then_branch);
  if (node.else_branch) expr(v, node.else_branch->expr);
}

void visit_expr_index_default(VisitMut& v, ExprIndex& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
  expr(v, node.index);
}

void visit_expr_infer_default(VisitMut& v, ExprInfer& node) { attrs(v, node.attrs); }

void visit_expr_let_default(VisitMut& v, ExprLet& node) {
  attrs(v, node.attrs);
  pat(v, node.pat);
  expr(v, node.expr);
}

void visit_expr_lit_default(VisitMut& v, ExprLit& node) {
  attrs(v, node.attrs);
  v.visit_lit(node.lit);
}

void visit_expr_loop_default(VisitMut& v, ExprLoop& node) {
  attrs(v, node.attrs);
  label(v, node.label);
  v.visit_block(node.body);
}

void visit_expr_macro_default(VisitMut& v, ExprMacro& node) {
  attrs(v, node.attrs);
  v.visit_macro(node.mac);
}

void visit_arm_default(VisitMut& v, Arm& node) {
  attrs(v, node.attrs);
  pat(v, node.pat);
  if (node.guard) expr(v, node.guard->cond);
  expr(v, node.body);
}

void visit_expr_match_default(VisitMut& v, ExprMatch& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
  // The arms are visited in place by reference. A hook may change an arm, but adding or removing
  // arms of this match during the loop would invalidate the iteration.
  for (Arm& arm : node.arms) v.visit_arm(arm);
}

void visit_expr_method_call_default(VisitMut& v, ExprMethodCall& node) {
  attrs(v, node.attrs);
  expr(v, node.receiver);
  v.visit_ident(node.method);
  if (node.turbofish) v.visit_angle_bracketed_generic_arguments(*node.turbofish);
  exprs(v, node.args);
}

void visit_expr_paren_default(VisitMut& v, ExprParen& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
}

void visit_expr_path_default(VisitMut& v, ExprPath& node) {
  attrs(v, node.attrs);
  qpath(v, node.qself, node.path);
}

void visit_expr_range_default(VisitMut& v, ExprRange& node) {
  attrs(v, node.attrs);
  expr(v, node.start);
  expr(v, node.end);
}

void visit_expr_raw_addr_default(VisitMut& v, ExprRawAddr& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
}

void visit_expr_reference_default(VisitMut& v, ExprReference& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
}

void visit_expr_repeat_default(VisitMut& v, ExprRepeat& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
  expr(v, node.len);
}

void visit_expr_return_default(VisitMut& v, ExprReturn& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
}

// For the shorthand `S { x }` both the member and the unwritten value are visited. A visitor that
// renames just the value causes the printer to write the full `x: y` form.
void visit_field_value_default(VisitMut& v, FieldValue& node) {
  attrs(v, node.attrs);
  v.visit_member(node.member);
  expr(v, node.expr);
}

void visit_expr_struct_default(VisitMut& v, ExprStruct& node) {
  attrs(v, node.attrs);
  qpath(v, node.qself, node.path);
  for (FieldValue& f : node.fields) v.visit_field_value(f);
  // `base` is empty when the literal ends in a bare `..`, and the helper then visits nothing.
  if (node.rest) expr(v, node.rest->base);
}

void visit_expr_try_default(VisitMut& v, ExprTry& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
}

void visit_expr_try_block_default(VisitMut& v, ExprTryBlock& node) {
  attrs(v, node.attrs);
  v.visit_block(node.block);
}

void visit_expr_tuple_default(VisitMut& v, ExprTuple& node) {
  attrs(v, node.attrs);
  exprs(v, node.elems);
}

void visit_expr_unary_default(VisitMut& v, ExprUnary& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
}

void visit_expr_unsafe_default(VisitMut& v, ExprUnsafe& node) {
  attrs(v, node.attrs);
  v.visit_block(node.block);
}

// The tokens were kept unparsed, so there are no child nodes to visit. A visitor that must see
// them, for instance the operand of `become`, has to read the tokens in its own hook.
void visit_expr_verbatim_default(VisitMut&, ExprVerbatim&) {}

void visit_expr_while_default(VisitMut& v, ExprWhile& node) {
  attrs(v, node.attrs);
  label(v, node.label);
  expr(v, node.cond);
  v.visit_block(node.body);
}

void visit_expr_yield_default(VisitMut& v, ExprYield& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
}

// Sends the node to the hook for its kind, such as the one for calls, and that hook's default then
// visits the children. Replacing the general expression hook therefore sees each visited
// expression before its specific hook runs.
void visit_expr_default(VisitMut& v, Expr& node) { expr_impl::dispatch(node.v, Hooks{v}); }

void visit_local_init_default(VisitMut& v, LocalInit& node) {
  expr(v, node.expr);
  // The block of a let-else comes after the initializer, as in the source, and is visited as an
  // expression because it is stored as one.
  if (node.diverge) expr(v, node.diverge->block);
}

void visit_local_default(VisitMut& v, Local& node) {
  attrs(v, node.attrs);
  pat(v, node.pat);
  if (node.init) v.visit_local_init(*node.init);
}

void visit_stmt_macro_default(VisitMut& v, StmtMacro& node) {
  attrs(v, node.attrs);
  v.visit_macro(node.mac);
}

// Local bindings and macro statements have hooks of their own. Items are unwrapped from their box,
// and expression statements pass directly to the expression, both by the overloads in Hooks.
void visit_stmt_default(VisitMut& v, Stmt& node) { expr_impl::dispatch(node.v, Hooks{v}); }

}  // namespace corvane::syntax
