// Expressions: binary operators by precedence, prefix operators, postfix
// trailers (calls, fields, indexing, `?`, `.await`) and atoms.
//
// The recursive functions pass expressions around boxed, and each builds
// its node in a small helper, so that a nesting level costs little stack.
#include "platform/syntax/expr_internal.h"

namespace corvane::syntax {

using expr_impl::prepend_attrs;

namespace {

using PExpr = Box<Expr>;
using RExpr = Result<PExpr>;

template <class T>
PExpr boxed(T node) {
  return PExpr(Expr(std::move(node)));
}

// Binding strength, weakest first.
enum class Prec : std::uint8_t {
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

const OpSpelling* peek_binop(const ParseStream& in) {
  const Punct* p = in.cursor().punct();
  if (!p) return nullptr;
  for (const OpSpelling& op : kBinOps) {
    if (op.text[0] == p->ch && in.peek_punct(op.text)) return &op;
  }
  return nullptr;
}

BinOp take_binop(ParseStream& in, const OpSpelling& op) {
  BinOp out{op.kind, {}};
  for (std::size_t i = 0; i < op.text.size(); ++i) out.spans[i] = *in.parse_punct(op.text[i]);
  return out;
}

bool peek_assign(const ParseStream& in) { return in.peek_punct("=") && !in.peek_punct("=>"); }

Prec peek_prec(const ParseStream& in) {
  if (const OpSpelling* op = peek_binop(in)) return prec_of(op->kind);
  if (peek_assign(in)) return Prec::Assign;
  if (in.peek_punct("..")) return Prec::Range;
  if (in.peek_keyword("as")) return Prec::Cast;
  return Prec::Jump;
}

bool is_comparison(const Expr& e) {
  const auto* b = e.get<ExprBinary>();
  return b && prec_of(b->op.kind) == Prec::Compare;
}

// Whether an expression may start here (for the optional operands of
// `return`, `break` and `yield`).
bool can_begin_expr(const ParseStream& in) {
  Cursor c = in.cursor();
  if (c.any_ident() || c.literal() || c.is_group(Delimiter::Parenthesis) || c.is_group(Delimiter::Bracket) ||
      c.is_group(Delimiter::Brace)) {
    return true;
  }
  const Punct* p = c.punct();
  if (!p) return false;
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
// shallow as recursion is allowed to go.
class ChainDepth {
 public:
  explicit ChainDepth(const ParseStream& in) : state_(in.state()) {}
  ~ChainDepth() { state_->depth -= added_; }
  ChainDepth(const ChainDepth&) = delete;
  ChainDepth& operator=(const ChainDepth&) = delete;
  bool add() {
    ++state_->depth;
    ++added_;
    return state_->depth <= kMaxParseDepth;
  }

 private:
  ParseState* state_;
  std::size_t added_ = 0;
};

Error too_deep(const ParseStream& in) {
  DepthGuard g(in);
  return g.error();
}

RExpr ambiguous_expr(ParseStream& in, bool allow_struct);
RExpr unary_expr(ParseStream& in, bool allow_struct);
RExpr parse_expr_rest(ParseStream& in, PExpr lhs, bool allow_struct, Prec base);
RExpr trailer_helper(ParseStream& in, PExpr e);
RExpr atom_expr(ParseStream& in, bool allow_struct);
Result<Arm> parse_arm(ParseStream& in);

RExpr parse_boxed_expr(ParseStream& in) { return ambiguous_expr(in, true); }

// Outer attributes in expression position (not those of an invisible group's content).
Result<Attrs> expr_attrs(ParseStream& in) {
  Attrs attrs;
  while (!in.cursor().none_group() && in.peek_punct("#")) {
    CV_TRY(Attribute a, parse_outer_attr(in));
    attrs.push_back(std::move(a));
  }
  return attrs;
}

Result<Punctuated<Expr>> parse_comma_exprs(ParseStream& content) {
  Punctuated<Expr> out;
  while (!content.is_empty()) {
    CV_TRY(PExpr e, parse_boxed_expr(content));
    out.push_value(e.take());
    if (content.is_empty()) break;
    CV_TRY(Tok comma, content.parse_punct(','));
    out.push_sep(comma);
  }
  return out;
}

Path path_of_ident(Ident id) {
  Path p;
  p.segments.push_value(PathSegment{std::move(id), PathArguments()});
  return p;
}

bool is_mod_style(const Path& p) {
  for (const PathSegment& s : p.segments) {
    if (!s.arguments.is_none()) return false;
  }
  return true;
}

// ---- Operators ------------------------------------------------------------

RExpr parse_binop_rhs(ParseStream& in, bool allow_struct, Prec prec) {
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  CV_TRY(PExpr rhs, unary_expr(in, allow_struct));
  for (;;) {
    Prec next = peek_prec(in);
    if (!(next > prec || (next == prec && prec == Prec::Assign))) return rhs;
    Cursor before = in.cursor();
    auto r = parse_expr_rest(in, std::move(rhs), allow_struct, next);
    if (!r.ok()) return std::move(r).error();
    rhs = std::move(*r);
    // Restrictions other than precedence (a range with an end takes no
    // operator) can stop the parse without progress.
    if (in.cursor() == before) return rhs;
  }
}

Result<Unit> binary_step(ParseStream& in, PExpr& lhs, const OpSpelling& op, bool allow_struct) {
  BinOp bin = take_binop(in, op);
  CV_TRY(PExpr rhs, parse_binop_rhs(in, allow_struct, prec_of(op.kind)));
  lhs = boxed(ExprBinary{{}, std::move(lhs), bin, std::move(rhs)});
  return Unit{};
}

Result<Unit> assign_step(ParseStream& in, PExpr& lhs, bool allow_struct) {
  CV_TRY(Tok eq, in.parse_punct('='));
  CV_TRY(PExpr rhs, parse_binop_rhs(in, allow_struct, Prec::Assign));
  lhs = boxed(ExprAssign{{}, std::move(lhs), eq, std::move(rhs)});
  return Unit{};
}

Result<RangeLimits> parse_range_limits(ParseStream& in) {
  RangeLimits limits;
  if (in.peek_punct("...")) return in.error("expected `..` or `..=`");
  if (in.peek_punct("..=")) {
    CV_TRY(Op<3> spans, in.parse_op<3>("..="));
    limits.kind = RangeLimits::Closed;
    limits.spans = spans;
    return limits;
  }
  CV_TRY(Op<2> spans, in.parse_op<2>(".."));
  limits.spans = {spans[0], spans[1], spans[1]};
  return limits;
}

// The end of a range, or an empty box where a half-open range has none.
RExpr parse_range_end(ParseStream& in, const RangeLimits& limits, bool allow_struct) {
  if (limits.kind == RangeLimits::HalfOpen &&
      (in.is_empty() || in.peek_punct(",") || in.peek_punct(";") || (in.peek_punct(".") && !in.peek_punct("..")) ||
       (!allow_struct && in.peek_group(Delimiter::Brace)))) {
    return PExpr();
  }
  return parse_binop_rhs(in, allow_struct, Prec::Range);
}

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
  if (c.is_punct(".") && !c.is_punct("..")) {
    Cursor n = c.next();
    if (n.is_keyword("await")) {
      kind = "`.await`";
    } else if (n.is_ident() && (n.next().is_group(Delimiter::Parenthesis) || n.next().is_punct("::"))) {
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
  CV_TRY(Tok as_kw, in.parse_keyword("as"));
  CV_TRY(Type ty, parse_type_no_plus(in));
  CV_CHECK(check_cast(in));
  lhs = boxed(ExprCast{{}, std::move(lhs), as_kw, Box<Type>(std::move(ty))});
  return Unit{};
}

RExpr parse_expr_rest(ParseStream& in, PExpr lhs, bool allow_struct, Prec base) {
  ChainDepth chain(in);
  for (;;) {
    if (const auto* r = lhs->get<ExprRange>(); r && r->end) break;  // `a..b` takes no operator
    Result<Unit> step = Unit{};
    if (const OpSpelling* op = peek_binop(in)) {
      Prec p = prec_of(op->kind);
      if (p < base) break;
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
    if (!chain.add()) return too_deep(in);
  }
  return lhs;
}

RExpr ambiguous_expr(ParseStream& in, bool allow_struct) {
  CV_TRY(PExpr lhs, unary_expr(in, allow_struct));
  return parse_expr_rest(in, std::move(lhs), allow_struct, Prec::Jump);
}

// ---- Prefix operators ---------------------------------------------------------

RExpr reference_expr(ParseStream& in, Attrs attrs, bool allow_struct) {
  CV_TRY(Tok and_token, in.parse_punct('&'));
  Cursor c = in.cursor();
  const Ident* raw = c.any_ident();
  if (raw && raw->is("raw") && (c.next().is_keyword("mut") || c.next().is_keyword("const"))) {
    Tok raw_span = raw->span;
    CV_CHECK(in.parse_any_ident());
    bool is_mut = in.peek_keyword("mut");
    CV_TRY(Tok kw, in.parse_keyword(is_mut ? "mut" : "const"));
    CV_TRY(PExpr e, unary_expr(in, allow_struct));
    return boxed(ExprRawAddr{std::move(attrs), and_token, raw_span,
                             is_mut ? PointerMutability::Mut : PointerMutability::Const, kw, std::move(e)});
  }
  std::optional<Tok> mutability = in.parse_opt_keyword("mut");
  CV_TRY(PExpr e, unary_expr(in, allow_struct));
  return boxed(ExprReference{std::move(attrs), and_token, mutability, std::move(e)});
}

RExpr unop_expr(ParseStream& in, Attrs attrs, UnOpKind kind, bool allow_struct) {
  UnOp op{kind, in.span()};
  CV_CHECK(in.parse_token_tree());
  CV_TRY(PExpr e, unary_expr(in, allow_struct));
  return boxed(ExprUnary{std::move(attrs), op, std::move(e)});
}

RExpr trailer_expr(ParseStream& in, Cursor begin, Attrs attrs, bool allow_struct) {
  CV_TRY(PExpr atom, atom_expr(in, allow_struct));
  CV_TRY(PExpr e, trailer_helper(in, std::move(atom)));
  if (auto* v = e->get<ExprVerbatim>()) {
    v->tokens = expr_impl::tokens_between(begin, in.cursor());
  } else {
    prepend_attrs(*e, std::move(attrs));
  }
  return e;
}

RExpr unary_expr(ParseStream& in, bool allow_struct) {
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  Cursor begin = in.cursor();
  CV_TRY(Attrs attrs, expr_attrs(in));
  if (!in.cursor().none_group()) {
    if (in.peek_punct("&")) return reference_expr(in, std::move(attrs), allow_struct);
    if (in.peek_punct("*")) return unop_expr(in, std::move(attrs), UnOpKind::Deref, allow_struct);
    if (in.peek_punct("!")) return unop_expr(in, std::move(attrs), UnOpKind::Not, allow_struct);
    if (in.peek_punct("-")) return unop_expr(in, std::move(attrs), UnOpKind::Neg, allow_struct);
  }
  return trailer_expr(in, begin, std::move(attrs), allow_struct);
}

// ---- Trailers -----------------------------------------------------------------

Result<Unit> call_trailer(ParseStream& in, PExpr& e) {
  CV_TRY(Delimited paren, in.parse_group(Delimiter::Parenthesis));
  CV_TRY(Punctuated<Expr> args, parse_comma_exprs(paren.content));
  e = boxed(ExprCall{{}, std::move(e), paren.span, std::move(args)});
  return Unit{};
}

Result<Unit> index_trailer(ParseStream& in, PExpr& e) {
  CV_TRY(Delimited bracket, in.parse_group(Delimiter::Bracket));
  CV_TRY(PExpr index, parse_boxed_expr(bracket.content));
  CV_CHECK(bracket.content.check_empty());
  e = boxed(ExprIndex{{}, std::move(e), bracket.span, std::move(index)});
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
Result<Unit> float_fields(ParseStream& in, PExpr& e, Tok dot, const Literal& lit) {
  std::string_view text = lit.text;
  std::size_t split = text.find('.');
  std::uint32_t first = 0, second = 0;
  if (split == std::string_view::npos || !expr_impl::parse_index(text.substr(0, split), &first) ||
      !expr_impl::parse_index(text.substr(split + 1), &second)) {
    return in.error("expected unsuffixed integer");
  }
  Span span = lit.span;
  CV_CHECK(in.parse_literal());
  PExpr inner = boxed(ExprField{{}, std::move(e), dot, Member(Index{first, span}), false});
  e = boxed(ExprField{{}, std::move(inner), span, Member(Index{second, span}), true});
  return Unit{};
}

Result<Unit> method_call(ParseStream& in, PExpr& e, Tok dot, Ident method) {
  std::optional<AngleBracketedGenericArguments> turbofish;
  if (in.peek_punct("::")) {
    CV_TRY(Op<2> colon2, in.parse_op<2>("::"));
    CV_TRY(AngleBracketedGenericArguments args, parse_angle_bracketed_generic_arguments(in));
    args.colon2 = colon2;
    turbofish = std::move(args);
  }
  CV_TRY(Delimited paren, in.parse_group(Delimiter::Parenthesis));
  CV_TRY(Punctuated<Expr> args, parse_comma_exprs(paren.content));
  e = boxed(ExprMethodCall{{}, std::move(e), dot, std::move(method), std::move(turbofish), paren.span,
                           std::move(args)});
  return Unit{};
}

Result<Unit> dot_trailer(ParseStream& in, PExpr& e) {
  CV_TRY(Tok dot, in.parse_punct('.'));
  if (const Literal* lit = in.cursor().literal(); lit && expr_impl::classify_literal(lit->text) == LitKind::Float) {
    return float_fields(in, e, dot, *lit);
  }
  if (auto await_kw = in.parse_opt_keyword("await")) {
    e = boxed(ExprAwait{{}, std::move(e), dot, *await_kw});
    return Unit{};
  }
  CV_TRY(Member member, parse_member(in));
  if (Ident* id = member.get<Ident>(); id && (in.peek_punct("::") || in.peek_group(Delimiter::Parenthesis))) {
    return method_call(in, e, dot, std::move(*id));
  }
  e = boxed(ExprField{{}, std::move(e), dot, std::move(member), false});
  return Unit{};
}

Result<Unit> one_trailer(ParseStream& in, PExpr& e, bool* done) {
  if (in.peek_group(Delimiter::Parenthesis)) return call_trailer(in, e);
  if (in.peek_punct(".") && !in.peek_punct("..") && !e->is<ExprRange>()) return dot_trailer(in, e);
  if (in.peek_group(Delimiter::Bracket)) return index_trailer(in, e);
  if (in.peek_punct("?")) {
    CV_TRY(Tok question, in.parse_punct('?'));
    e = boxed(ExprTry{{}, std::move(e), question});
    return Unit{};
  }
  *done = true;
  return Unit{};
}

RExpr trailer_helper(ParseStream& in, PExpr e) {
  ChainDepth chain(in);
  for (;;) {
    bool done = false;
    CV_CHECK(one_trailer(in, e, &done));
    if (done) return e;
    if (!chain.add()) return too_deep(in);
  }
}

// ---- Atoms ----------------------------------------------------------------------

RExpr rest_of_path_or_macro_or_struct(ParseStream& in, std::optional<QSelf> qself, Path path, bool allow_struct);

RExpr expr_group(ParseStream& in, bool allow_struct) {
  CV_TRY(Delimited group, in.parse_none_group());
  CV_TRY(PExpr inner, parse_boxed_expr(group.content));
  CV_CHECK(group.content.check_empty());
  auto* p = inner->get<ExprPath>();
  if (p && p->attrs.empty() && (in.peek_punct("::") || (in.peek_punct("!") && !in.peek_punct("!=")) ||
                                (allow_struct && in.peek_group(Delimiter::Brace)))) {
    // A path substituted by a macro may go on: `$p::x`, `$p!()`, `$p { .. }`.
    if (in.peek_punct("::")) {
      CV_TRY(Path more, parse_path(in, PathStyle::Expr));
      p->path.segments.push_sep(*more.leading_colon);
      for (std::size_t i = 0; i < more.segments.size(); ++i) {
        p->path.segments.push_value(std::move(more.segments[i]));
        if (const auto* sep = more.segments.sep_after(i)) p->path.segments.push_sep(*sep);
      }
    }
    return rest_of_path_or_macro_or_struct(in, std::move(p->qself), std::move(p->path), allow_struct);
  }
  return boxed(ExprGroup{{}, group.span, std::move(inner)});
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
  if (id && !in.peek_punct(":")) {
    fv.expr = boxed(ExprPath{{}, std::nullopt, path_of_ident(*id)});  // shorthand `S { x }`
    return fv;
  }
  CV_TRY(Tok colon, in.parse_punct(':'));
  fv.colon = colon;
  CV_TRY(PExpr value, parse_boxed_expr(in));
  fv.expr = std::move(value);
  return fv;
}

RExpr struct_expr(ParseStream& in, std::optional<QSelf> qself, Path path) {
  CV_TRY(Delimited brace, in.parse_group(Delimiter::Brace));
  ParseStream& content = brace.content;
  ExprStruct s{{}, std::move(qself), std::move(path), brace.span, {}, std::nullopt, PExpr()};
  while (!content.is_empty()) {
    if (content.peek_punct("..")) {
      CV_TRY(Op<2> dot2, content.parse_op<2>(".."));
      s.dot2 = dot2;
      if (!content.is_empty()) {
        CV_TRY(PExpr rest, parse_boxed_expr(content));
        s.rest = std::move(rest);
      }
      CV_CHECK(content.check_empty());
      break;
    }
    CV_TRY(FieldValue fv, parse_field_value(content));
    s.fields.push_value(std::move(fv));
    if (content.is_empty()) break;
    CV_TRY(Tok comma, content.parse_punct(','));
    s.fields.push_sep(comma);
  }
  return boxed(std::move(s));
}

RExpr rest_of_path_or_macro_or_struct(ParseStream& in, std::optional<QSelf> qself, Path path, bool allow_struct) {
  if (!qself && in.peek_punct("!") && !in.peek_punct("!=") && is_mod_style(path)) {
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

RExpr paren_or_tuple(ParseStream& in) {
  CV_TRY(Delimited paren, in.parse_group(Delimiter::Parenthesis));
  ParseStream& content = paren.content;
  if (content.is_empty()) return boxed(ExprTuple{{}, paren.span, {}});
  CV_TRY(PExpr first, parse_boxed_expr(content));
  if (content.is_empty()) return boxed(ExprParen{{}, paren.span, std::move(first)});
  ExprTuple tuple{{}, paren.span, {}};
  tuple.elems.push_value(first.take());
  while (!content.is_empty()) {
    CV_TRY(Tok comma, content.parse_punct(','));
    tuple.elems.push_sep(comma);
    if (content.is_empty()) break;
    CV_TRY(PExpr next, parse_boxed_expr(content));
    tuple.elems.push_value(next.take());
  }
  return boxed(std::move(tuple));
}

RExpr array_or_repeat(ParseStream& in) {
  CV_TRY(Delimited bracket, in.parse_group(Delimiter::Bracket));
  ParseStream& content = bracket.content;
  if (content.is_empty()) return boxed(ExprArray{{}, bracket.span, {}});
  CV_TRY(PExpr first, parse_boxed_expr(content));
  if (content.peek_punct(";")) {
    CV_TRY(Tok semi, content.parse_punct(';'));
    CV_TRY(PExpr len, parse_boxed_expr(content));
    CV_CHECK(content.check_empty());
    return boxed(ExprRepeat{{}, bracket.span, std::move(first), semi, std::move(len)});
  }
  if (!content.is_empty() && !content.peek_punct(",")) return content.error("expected `,` or `;`");
  ExprArray array{{}, bracket.span, {}};
  array.elems.push_value(first.take());
  while (!content.is_empty()) {
    CV_TRY(Tok comma, content.parse_punct(','));
    array.elems.push_sep(comma);
    if (content.is_empty()) break;
    CV_TRY(PExpr next, parse_boxed_expr(content));
    array.elems.push_value(next.take());
  }
  return boxed(std::move(array));
}

Result<Pat> closure_arg(ParseStream& in) {
  Attrs attrs;
  if (in.peek_punct("#")) {
    CV_TRY(Attrs a, parse_outer_attrs(in));
    attrs = std::move(a);
  }
  CV_TRY(Pat pat, parse_pat(in));
  if (in.peek_punct(":") && !in.peek_punct("::")) {
    CV_TRY(Tok colon, in.parse_punct(':'));
    CV_TRY(Type ty, parse_type(in));
    return Pat(PatType{std::move(attrs), Box<Pat>(std::move(pat)), colon, Box<Type>(std::move(ty))});
  }
  if (!attrs.empty()) expr_impl::prepend_pat_attrs(pat, std::move(attrs));
  return pat;
}

Result<Unit> closure_params(ParseStream& in, ExprClosure& c) {
  CV_TRY(Tok or1, in.parse_punct('|'));
  c.or1 = or1;
  while (!in.peek_punct("|")) {
    CV_TRY(Pat arg, closure_arg(in));
    c.inputs.push_value(std::move(arg));
    if (in.peek_punct("|")) break;
    CV_TRY(Tok comma, in.parse_punct(','));
    c.inputs.push_sep(comma);
  }
  CV_TRY(Tok or2, in.parse_punct('|'));
  c.or2 = or2;
  return Unit{};
}

RExpr closure_expr(ParseStream& in, bool allow_struct) {
  ExprClosure c;
  if (in.peek_keyword("for")) {
    CV_TRY(BoundLifetimes lifetimes, parse_bound_lifetimes(in));
    c.lifetimes = std::move(lifetimes);
  }
  c.constness = in.parse_opt_keyword("const");
  c.movability = in.parse_opt_keyword("static");
  c.asyncness = in.parse_opt_keyword("async");
  c.capture = in.parse_opt_keyword("move");
  CV_CHECK(closure_params(in, c));
  if (in.peek_punct("->")) {
    CV_TRY(ReturnType output, parse_return_type(in));
    c.output = std::move(output);
    ExprBlock body;
    CV_TRY(Block block, parse_block_with_inner_attrs(in, body.attrs));
    body.block = std::move(block);
    c.body = boxed(std::move(body));
  } else {
    CV_TRY(PExpr body, ambiguous_expr(in, allow_struct));
    c.body = std::move(body);
  }
  return boxed(std::move(c));
}

// `builtin # name(...)`, kept as tokens.
RExpr builtin_expr(ParseStream& in) {
  Cursor begin = in.cursor();
  CV_CHECK(in.parse_any_ident());
  CV_CHECK(in.parse_punct('#'));
  CV_CHECK(in.parse_ident());
  CV_CHECK(in.parse_group(Delimiter::Parenthesis));
  return boxed(ExprVerbatim{expr_impl::tokens_between(begin, in.cursor())});
}

// `become call()`, kept as tokens.
RExpr become_expr(ParseStream& in) {
  Cursor begin = in.cursor();
  CV_CHECK(in.parse_keyword("become"));
  if (can_begin_expr(in)) CV_CHECK(parse_boxed_expr(in));
  return boxed(ExprVerbatim{expr_impl::tokens_between(begin, in.cursor())});
}

Result<Block> block_into(ParseStream& in, Attrs& attrs) { return parse_block_with_inner_attrs(in, attrs); }

RExpr block_expr(ParseStream& in, std::optional<Label> label) {
  ExprBlock e{{}, std::move(label), {}};
  CV_TRY(Block block, block_into(in, e.attrs));
  e.block = std::move(block);
  return boxed(std::move(e));
}

RExpr unsafe_expr(ParseStream& in) {
  ExprUnsafe e;
  CV_TRY(Tok kw, in.parse_keyword("unsafe"));
  e.unsafe_kw = kw;
  CV_TRY(Block block, block_into(in, e.attrs));
  e.block = std::move(block);
  return boxed(std::move(e));
}

RExpr const_expr(ParseStream& in) {
  ExprConst e;
  CV_TRY(Tok kw, in.parse_keyword("const"));
  e.const_kw = kw;
  CV_TRY(Block block, block_into(in, e.attrs));
  e.block = std::move(block);
  return boxed(std::move(e));
}

RExpr async_expr(ParseStream& in) {
  ExprAsync e;
  CV_TRY(Tok kw, in.parse_keyword("async"));
  e.async_kw = kw;
  e.capture = in.parse_opt_keyword("move");
  CV_TRY(Block block, block_into(in, e.attrs));
  e.block = std::move(block);
  return boxed(std::move(e));
}

RExpr try_block_expr(ParseStream& in) {
  ExprTryBlock e;
  CV_TRY(Tok kw, in.parse_keyword("try"));
  e.try_kw = kw;
  CV_TRY(Block block, block_into(in, e.attrs));
  e.block = std::move(block);
  return boxed(std::move(e));
}

RExpr loop_expr(ParseStream& in, std::optional<Label> label) {
  ExprLoop e{{}, std::move(label), {}, {}};
  CV_TRY(Tok kw, in.parse_keyword("loop"));
  e.loop_kw = kw;
  CV_TRY(Block block, block_into(in, e.attrs));
  e.body = std::move(block);
  return boxed(std::move(e));
}

RExpr while_expr(ParseStream& in, std::optional<Label> label) {
  ExprWhile e{{}, std::move(label), {}, PExpr(), {}};
  CV_TRY(Tok kw, in.parse_keyword("while"));
  e.while_kw = kw;
  CV_TRY(PExpr cond, ambiguous_expr(in, false));
  e.cond = std::move(cond);
  CV_TRY(Block block, block_into(in, e.attrs));
  e.body = std::move(block);
  return boxed(std::move(e));
}

RExpr for_expr(ParseStream& in, std::optional<Label> label) {
  ExprForLoop e{{}, std::move(label), {}, Box<Pat>(), {}, PExpr(), {}};
  CV_TRY(Tok kw, in.parse_keyword("for"));
  e.for_kw = kw;
  CV_TRY(Pat pat, parse_pat_multi(in));
  e.pat = Box<Pat>(std::move(pat));
  CV_TRY(Tok in_kw, in.parse_keyword("in"));
  e.in_kw = in_kw;
  CV_TRY(PExpr iter, ambiguous_expr(in, false));
  e.expr = std::move(iter);
  CV_TRY(Block block, block_into(in, e.attrs));
  e.body = std::move(block);
  return boxed(std::move(e));
}

RExpr match_expr(ParseStream& in) {
  ExprMatch e;
  CV_TRY(Tok kw, in.parse_keyword("match"));
  e.match_kw = kw;
  CV_TRY(PExpr scrutinee, ambiguous_expr(in, false));
  e.expr = std::move(scrutinee);
  CV_TRY(Delimited brace, in.parse_group(Delimiter::Brace));
  e.brace = brace.span;
  if (brace.content.peek_punct("#") && brace.content.peek2_punct("!")) {
    CV_CHECK(parse_inner_attrs(brace.content, e.attrs));
  }
  while (!brace.content.is_empty()) {
    CV_TRY(Arm arm, parse_arm(brace.content));
    e.arms.push_back(std::move(arm));
  }
  return boxed(std::move(e));
}

// One `if cond { .. } else` clause of a chain.
Result<ExprIf> if_clause(ParseStream& in) {
  ExprIf clause;
  CV_TRY(Tok if_kw, in.parse_keyword("if"));
  clause.if_kw = if_kw;
  CV_TRY(PExpr cond, ambiguous_expr(in, false));
  clause.cond = std::move(cond);
  CV_TRY(Block then_branch, parse_block(in));
  clause.then_branch = std::move(then_branch);
  return clause;
}

RExpr else_block(ParseStream& in) {
  CV_TRY(Block block, parse_block(in));
  return boxed(ExprBlock{{}, std::nullopt, std::move(block)});
}

// An `if` with its `else if` chain, read iteratively.
RExpr if_expr(ParseStream& in) {
  ChainDepth chain(in);
  std::vector<ExprIf> clauses;
  PExpr tail;
  for (;;) {
    CV_TRY(ExprIf clause, if_clause(in));
    clause.else_kw = in.parse_opt_keyword("else");
    bool has_else = clause.else_kw.has_value();
    clauses.push_back(std::move(clause));
    if (!has_else) break;
    if (!chain.add()) return too_deep(in);
    Lookahead1 la = in.lookahead1();
    if (la.peek_keyword("if")) continue;
    if (!la.peek_group(Delimiter::Brace)) return la.error();
    CV_TRY(PExpr block, else_block(in));
    tail = std::move(block);
    break;
  }
  while (!clauses.empty()) {
    ExprIf clause = std::move(clauses.back());
    clauses.pop_back();
    if (tail) clause.else_branch = std::move(tail);
    tail = boxed(std::move(clause));
  }
  return tail;
}

RExpr let_expr(ParseStream& in, bool allow_struct) {
  ExprLet e;
  CV_TRY(Tok let_kw, in.parse_keyword("let"));
  e.let_kw = let_kw;
  CV_TRY(Pat pat, parse_pat_multi(in));
  e.pat = Box<Pat>(std::move(pat));
  if (in.peek_punct("==")) return in.error("expected `=`");
  CV_TRY(Tok eq, in.parse_punct('='));
  e.eq = eq;
  CV_TRY(PExpr lhs, unary_expr(in, allow_struct));
  CV_TRY(PExpr value, parse_expr_rest(in, std::move(lhs), allow_struct, Prec::Compare));
  e.expr = std::move(value);
  return boxed(std::move(e));
}

Result<std::optional<Lifetime>> opt_label_ref(ParseStream& in) {
  if (!in.peek_lifetime()) return std::optional<Lifetime>();
  CV_TRY(Lifetime lt, parse_lifetime(in));
  return std::optional<Lifetime>(std::move(lt));
}

RExpr break_expr(ParseStream& in, bool allow_struct) {
  ExprBreak e;
  CV_TRY(Tok kw, in.parse_keyword("break"));
  e.break_kw = kw;
  if (in.peek_lifetime()) {
    ParseStream ahead = in.fork();
    CV_TRY(Lifetime lt, parse_lifetime(ahead));
    // `break 'a: loop {}` needs parentheses around the labelled loop.
    if (ahead.peek_punct(":") && !ahead.peek_punct("::")) return Error("parentheses required", lt.apostrophe);
    in.advance_to(ahead);
    e.label = std::move(lt);
  }
  if (can_begin_expr(in) && (allow_struct || !in.peek_group(Delimiter::Brace))) {
    CV_TRY(PExpr value, parse_boxed_expr(in));
    e.expr = std::move(value);
  }
  return boxed(std::move(e));
}

RExpr continue_expr(ParseStream& in) {
  CV_TRY(Tok kw, in.parse_keyword("continue"));
  CV_TRY(std::optional<Lifetime> label, opt_label_ref(in));
  return boxed(ExprContinue{{}, kw, std::move(label)});
}

RExpr return_expr(ParseStream& in) {
  CV_TRY(Tok kw, in.parse_keyword("return"));
  PExpr value;
  if (can_begin_expr(in)) {
    CV_TRY(PExpr v, parse_boxed_expr(in));
    value = std::move(v);
  }
  return boxed(ExprReturn{{}, kw, std::move(value)});
}

RExpr yield_expr(ParseStream& in) {
  CV_TRY(Tok kw, in.parse_keyword("yield"));
  PExpr value;
  if (can_begin_expr(in)) {
    CV_TRY(PExpr v, parse_boxed_expr(in));
    value = std::move(v);
  }
  return boxed(ExprYield{{}, kw, std::move(value)});
}

RExpr range_prefix_expr(ParseStream& in, bool allow_struct) {
  CV_TRY(RangeLimits limits, parse_range_limits(in));
  CV_TRY(PExpr end, parse_range_end(in, limits, allow_struct));
  return boxed(ExprRange{{}, PExpr(), limits, std::move(end)});
}

Result<Label> parse_label(ParseStream& in) {
  CV_TRY(Lifetime name, parse_lifetime(in));
  CV_TRY(Tok colon, in.parse_punct(':'));
  return Label{std::move(name), colon};
}

// `'a: loop {}`, `'a: while ..`, `'a: for ..`, `'a: {}`.
RExpr labeled_expr(ParseStream& in) {
  CV_TRY(Label label, parse_label(in));
  if (in.peek_keyword("while")) return while_expr(in, std::move(label));
  if (in.peek_keyword("for")) return for_expr(in, std::move(label));
  if (in.peek_keyword("loop")) return loop_expr(in, std::move(label));
  if (in.peek_group(Delimiter::Brace)) return block_expr(in, std::move(label));
  return in.error("expected loop or block expression");
}

bool starts_closure(Cursor c) {
  if (c.is_punct("|") || c.is_keyword("move") || c.is_keyword("static")) return true;
  Cursor n = c.next();
  if (c.is_keyword("for")) return n.is_punct("<") && (n.next().is_lifetime() || n.next().is_punct(">"));
  if (c.is_keyword("const")) return !n.is_group(Delimiter::Brace);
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
         c.is_keyword("super") || c.is_keyword("crate");
}

// Atoms introduced by a keyword; `*handled` is false when `kw` starts none.
RExpr keyword_atom(ParseStream& in, std::string_view kw, bool allow_struct, bool* handled) {
  *handled = true;
  if (kw == "break") return break_expr(in, allow_struct);
  if (kw == "continue") return continue_expr(in);
  if (kw == "return") return return_expr(in);
  if (kw == "become") return become_expr(in);
  if (kw == "let") return let_expr(in, allow_struct);
  if (kw == "if") return if_expr(in);
  if (kw == "while") return while_expr(in, std::nullopt);
  if (kw == "for") return for_expr(in, std::nullopt);
  if (kw == "loop") return loop_expr(in, std::nullopt);
  if (kw == "match") return match_expr(in);
  if (kw == "yield") return yield_expr(in);
  if (kw == "unsafe") return unsafe_expr(in);
  if (kw == "const") return const_expr(in);
  if (kw == "_") {
    CV_TRY(Ident underscore, in.parse_any_ident());
    return boxed(ExprInfer{{}, underscore.span});
  }
  *handled = false;
  return PExpr();
}

RExpr atom_expr(ParseStream& in, bool allow_struct) {
  Cursor c = in.cursor();
  if (c.none_group()) return expr_group(in, allow_struct);
  if (c.literal() || c.is_keyword("true") || c.is_keyword("false")) return lit_expr(in);
  if (starts_async_block(c)) return async_expr(in);
  if (c.is_keyword("try") && c.next().is_group(Delimiter::Brace)) return try_block_expr(in);
  if (starts_closure(c)) return closure_expr(in, allow_struct);
  if (const Ident* id = c.any_ident(); id && id->is("builtin") && c.next().is_punct("#")) return builtin_expr(in);
  if (starts_path(c)) return path_expr(in, allow_struct);
  if (c.is_group(Delimiter::Parenthesis)) return paren_or_tuple(in);
  if (c.is_group(Delimiter::Bracket)) return array_or_repeat(in);
  if (c.is_group(Delimiter::Brace)) return block_expr(in, std::nullopt);
  if (const Ident* id = c.any_ident(); id && !id->raw) {
    bool handled = false;
    RExpr r = keyword_atom(in, id->text, allow_struct, &handled);
    if (handled) return r;
  }
  if (c.is_punct("..")) return range_prefix_expr(in, allow_struct);
  if (c.is_lifetime()) return labeled_expr(in);
  return in.error("expected expression");
}

// ---- Statement-boundary expressions -----------------------------------------------

// Block-like expressions end a statement or match arm unless a `.` or `?`
// continues them.
bool continue_parsing_early(const Expr* e) {
  while (const auto* g = e->get<ExprGroup>()) e = g->expr.get();
  return !(e->is<ExprIf>() || e->is<ExprWhile>() || e->is<ExprForLoop>() || e->is<ExprLoop>() ||
           e->is<ExprMatch>() || e->is<ExprTryBlock>() || e->is<ExprUnsafe>() || e->is<ExprConst>() ||
           e->is<ExprBlock>());
}

RExpr early_atom(ParseStream& in) {
  Cursor c = in.cursor();
  if (c.none_group()) {
    CV_TRY(PExpr atom, expr_group(in, true));
    if (continue_parsing_early(atom.get())) return trailer_helper(in, std::move(atom));
    return atom;
  }
  if (c.is_keyword("if")) return if_expr(in);
  if (c.is_keyword("while")) return while_expr(in, std::nullopt);
  if (c.is_keyword("for") && !starts_closure(c)) return for_expr(in, std::nullopt);
  if (c.is_keyword("loop")) return loop_expr(in, std::nullopt);
  if (c.is_keyword("match")) return match_expr(in);
  if (c.is_keyword("try") && c.next().is_group(Delimiter::Brace)) return try_block_expr(in);
  if (c.is_keyword("unsafe")) return unsafe_expr(in);
  if (c.is_keyword("const") && c.next().is_group(Delimiter::Brace)) return const_expr(in);
  if (c.is_group(Delimiter::Brace)) return block_expr(in, std::nullopt);
  if (c.is_lifetime()) return labeled_expr(in);
  return unary_expr(in, true);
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
    CV_TRY(PExpr guard, parse_boxed_expr(in));
    arm.guard = std::move(guard);
  }
  CV_TRY(Op<2> fat_arrow, in.parse_op<2>("=>"));
  arm.fat_arrow = fat_arrow;
  CV_TRY(PExpr body, expr_impl::parse_expr_early(in));
  arm.body = std::move(body);
  if (expr_impl::requires_comma_to_be_match_arm(*arm.body) && !in.is_empty()) {
    CV_TRY(Tok comma, in.parse_punct(','));
    arm.comma = comma;
  } else {
    arm.comma = in.parse_opt_punct(',');
  }
  return arm;
}

}  // namespace

namespace expr_impl {

Result<Box<Expr>> parse_expr_early(ParseStream& in) {
  CV_TRY(Attrs attrs, expr_attrs(in));
  CV_TRY(PExpr e, early_atom(in));
  bool block_like = !continue_parsing_early(e.get());
  if (block_like && ((in.peek_punct(".") && !in.peek_punct("..")) || in.peek_punct("?"))) {
    CV_TRY(PExpr continued, trailer_helper(in, std::move(e)));
    e = std::move(continued);
    block_like = false;
  }
  prepend_attrs(*e, std::move(attrs));
  if (block_like) return e;
  return parse_expr_rest(in, std::move(e), true, Prec::Jump);
}

}  // namespace expr_impl

Result<Expr> parse_expr(ParseStream& in) {
  CV_TRY(PExpr e, ambiguous_expr(in, true));
  return e.take();
}

Result<Expr> parse_expr_no_struct(ParseStream& in) {
  CV_TRY(PExpr e, ambiguous_expr(in, false));
  return e.take();
}

}  // namespace corvane::syntax
