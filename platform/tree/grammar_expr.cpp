// Expressions: binary operators by precedence, prefix operators, postfix
// trailers (calls, fields, method calls, indexing, `?`, `.await`) and atoms.
// Binary operators and trailers wrap the node made so far with `precede`,
// so that `a + b + c` and `x.f().g()` nest to the left without recursion.
#include <limits>
#include <string_view>
#include <vector>

#include "platform/tree/grammar_expr_internal.h"

namespace corvane::tree {

namespace {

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
};

struct BinOp {
  Punc op;
  Prec prec;
};

// The binary operators, longest spellings first, so that `<<=` is not
// read as `<<` or `<`.
constexpr BinOp kBinOps[] = {
    {Punc::ShlEq, Prec::Assign},   {Punc::ShrEq, Prec::Assign},     {Punc::AmpAmp, Prec::And},
    {Punc::PipePipe, Prec::Or},    {Punc::Shl, Prec::Shift},        {Punc::Shr, Prec::Shift},
    {Punc::EqEq, Prec::Compare},   {Punc::Le, Prec::Compare},       {Punc::Ne, Prec::Compare},
    {Punc::Ge, Prec::Compare},     {Punc::PlusEq, Prec::Assign},    {Punc::MinusEq, Prec::Assign},
    {Punc::StarEq, Prec::Assign},  {Punc::SlashEq, Prec::Assign},   {Punc::PercentEq, Prec::Assign},
    {Punc::CaretEq, Prec::Assign}, {Punc::AmpEq, Prec::Assign},     {Punc::PipeEq, Prec::Assign},
    {Punc::Plus, Prec::Sum},       {Punc::Minus, Prec::Sum},        {Punc::Star, Prec::Product},
    {Punc::Slash, Prec::Product},  {Punc::Percent, Prec::Product},  {Punc::Caret, Prec::BitXor},
    {Punc::Amp, Prec::BitAnd},     {Punc::Pipe, Prec::BitOr},       {Punc::Lt, Prec::Compare},
    {Punc::Gt, Prec::Compare},
};

const BinOp* peek_binop(Parser& p) {
  const Punct* here = p.failed() ? nullptr : p.cursor().punct();
  if (!here) return nullptr;
  for (const BinOp& op : kBinOps) {
    if (spelling(op.op)[0] == here->ch && p.at(op.op)) return &op;
  }
  return nullptr;
}

bool at_assign(Parser& p) { return p.at(Punc::Eq) && !p.at(Punc::FatArrow); }

Prec peek_prec(Parser& p) {
  if (const BinOp* op = peek_binop(p)) return op->prec;
  if (at_assign(p)) return Prec::Assign;
  if (p.at(Punc::DotDot)) return Prec::Range;
  if (p.at_kw(Kw::As)) return Prec::Cast;
  return Prec::Jump;
}

Kw kw_here(Parser& p) { return p.failed() ? Kw::None : p.cursor().keyword(); }

// Whether an expression may start here (for the optional operands of
// `return`, `break` and `yield`).
bool can_begin_expr(Parser& p) {
  if (p.at_any_ident() || p.at_literal() || p.at_group(Delimiter::Parenthesis) || p.at_group(Delimiter::Bracket) ||
      p.at_group(Delimiter::Brace)) {
    return true;
  }
  if (p.at(Punc::Bang)) return !p.at(Punc::Ne);
  if (p.at(Punc::Minus)) return !p.at(Punc::MinusEq) && !p.at(Punc::RArrow);
  if (p.at(Punc::Star)) return !p.at(Punc::StarEq);
  if (p.at(Punc::Pipe)) return !p.at(Punc::PipeEq);
  if (p.at(Punc::Amp)) return !p.at(Punc::AmpEq);
  if (p.at(Punc::Dot)) return p.at(Punc::DotDot);
  if (p.at(Punc::Lt)) return !p.at(Punc::Le) && !p.at(Punc::ShlEq);
  if (p.at(Punc::Colon)) return p.at(Punc::PathSep);
  if (p.at(Punc::Apostrophe)) return p.at_lifetime();
  return p.at(Punc::Pound);
}

// Counts the levels a loop adds by wrapping its result again and again
// (`a + b + c`, `x.f().g()`, `else if` chains), so that such trees stay as
// shallow as recursion is allowed to go.
class Chain {
 public:
  Chain(std::size_t& counter, std::size_t limit) : counter_(counter), limit_(limit) {}
  ~Chain() { counter_ -= added_; }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  bool add() {
    ++counter_;
    ++added_;
    return counter_ <= limit_;
  }

 private:
  std::size_t& counter_;
  std::size_t limit_;
  std::size_t added_ = 0;
};

// Reports nesting too deep, as a nesting level past the limit does.
void too_deep(Parser& p) { Parser::Nest report(p); }

// ---- Literal texts --------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }

enum class Number : std::uint8_t { None, Int, Float };

// A literal's text as a number: integers in any base; decimal numbers
// with a fraction, an exponent or a float suffix are floats.
Number number_kind(std::string_view t) {
  if (t.empty() || !is_digit(t[0])) return Number::None;
  if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'o' || t[1] == 'b')) return Number::Int;
  std::size_t i = 0;
  while (i < t.size() && (is_digit(t[i]) || t[i] == '_')) ++i;
  if (i < t.size() && t[i] == '.') return Number::Float;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    while (j < t.size() && t[j] == '_') ++j;
    if (j < t.size() && is_digit(t[j])) return Number::Float;
  }
  std::string_view suffix = t.substr(i);
  return suffix == "f16" || suffix == "f32" || suffix == "f64" || suffix == "f128" ? Number::Float : Number::Int;
}

// Whether `t` is a tuple index: a canonical decimal number without suffix,
// separator or leading zero, as the compiler requires.
bool is_tuple_index(std::string_view t) {
  if (t.empty() || (t.size() > 1 && t[0] == '0')) return false;
  std::uint64_t value = 0;
  for (char c : t) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  return true;
}

// A tuple index as a member (`x.0`, `S { 0: a }`): a NameRef.
void index_member(Parser& p) {
  const Literal* lit = p.literal();
  if (!lit) {
    p.error("expected identifier or integer");
    return;
  }
  if (!is_tuple_index(lit->text)) {
    p.error(number_kind(lit->text) == Number::Int ? "expected unsuffixed integer" : "expected identifier or integer");
    return;
  }
  Marker m = p.start();
  p.bump();
  p.complete(m, NodeKind::NameRef);
}

// ---- Shapes of completed nodes ----------------------------------------------

// Whether `e`, the operand an operator chain starts from, is a range with
// an end (`..b`), which takes no operator after it. Such a range has no
// start, so a last child that is not an attribute is its end; `a..` from
// an earlier chain is only ever followed by a token that ends a chain.
bool closed_range(Parser& p, Done e) {
  if (e.kind != NodeKind::ExprRange) return false;
  const Tree& t = p.tree();
  return t.node(e.node).size > 1 && t.node(e.node - 1).kind != NodeKind::Attr;
}

// Whether an expression path holds outer attributes.
bool has_attrs(Parser& p, Done e) {
  const Tree& t = p.tree();
  return t.node(e.node).size > 1 && t.node(first_child(t, e.node)).kind == NodeKind::Attr;
}

// Whether a path has no generic arguments and no qualified self: no `<`.
bool mod_style(Parser& p, Done path) {
  const Tree& t = p.tree();
  const Node& n = t.node(path.node);
  for (std::uint32_t i = n.first; i < n.end; ++i) {
    const Entry* e = t.entry(i);
    if (e->kind == Entry::kLeaf && e->cls >= Entry::kPunct && e->ch == '<') return false;
  }
  return true;
}

// ---- Operators ------------------------------------------------------------------

Done unary(Parser& p, bool allow_struct);
Done expr_rest(Parser& p, Done lhs, bool allow_struct, Prec base);
Done atom(Parser& p, bool allow_struct);

Done ambiguous(Parser& p, bool allow_struct) {
  Done lhs = unary(p, allow_struct);
  if (!lhs) return lhs;
  return expr_rest(p, lhs, allow_struct, Prec::Jump);
}

// The right operand of an operator of precedence `prec`, with the
// operators that bind tighter (or, for assignments, as tight: they nest to
// the right).
Done binop_rhs(Parser& p, bool allow_struct, Prec prec) {
  Parser::Nest nest(p);
  if (!nest.ok()) return Done{};
  Done rhs = unary(p, allow_struct);
  if (!rhs) return rhs;
  for (;;) {
    Prec next = peek_prec(p);
    if (!(next > prec || (next == prec && prec == Prec::Assign))) return rhs;
    Cursor before = p.cursor();
    rhs = expr_rest(p, rhs, allow_struct, next);
    // A range with an end takes no operator: no progress then.
    if (p.cursor() == before) return rhs;
  }
}

// `..` or `..=`: true for the closed one.
bool range_limits(Parser& p) {
  if (p.at(Punc::DotDotDot)) {
    p.error("expected `..` or `..=`");
    return false;
  }
  if (p.eat(Punc::DotDotEq)) return true;
  p.expect(Punc::DotDot);
  return false;
}

// The end of a range, if it has one: a half-open range ends before `,`,
// `;`, `.`, the end of its group, and a block where struct literals are
// not allowed.
Done range_end(Parser& p, bool closed, bool allow_struct) {
  if (!closed && (p.at_end() || p.at(Punc::Comma) || p.at(Punc::Semi) || (p.at(Punc::Dot) && !p.at(Punc::DotDot)) ||
                  (!allow_struct && p.at_group(Delimiter::Brace)))) {
    return Done{};
  }
  return binop_rhs(p, allow_struct, Prec::Range);
}

// What directly follows a cast must not be a postfix operator: the
// compiler asks for parentheses there.
void check_cast(Parser& p) {
  const char* kind = nullptr;
  if (p.at(Punc::Dot) && !p.at(Punc::DotDot)) {
    if (p.nth_at_kw(1, Kw::Await)) {
      kind = "`.await`";
    } else if (p.nth_at_ident(1) && (p.nth_at_group(2, Delimiter::Parenthesis) || p.nth_at(2, Punc::PathSep))) {
      kind = "a method call";
    } else {
      kind = "a field access";
    }
  } else if (p.at(Punc::Question)) {
    kind = "`?`";
  } else if (p.at_group(Delimiter::Bracket)) {
    kind = "indexing";
  } else if (p.at_group(Delimiter::Parenthesis)) {
    kind = "a function call";
  } else {
    return;
  }
  p.error(std::string("casts cannot be followed by ") + kind);
}

// The operators after `lhs` that bind at least as tight as `base`.
Done expr_rest(Parser& p, Done lhs, bool allow_struct, Prec base) {
  syntax::ParseState& s = p.state();
  Chain chain(s.depth, s.limit);
  bool ended = closed_range(p, lhs);
  bool comparison = false;
  while (!ended) {
    Marker m = p.precede(lhs);
    NodeKind kind = NodeKind::ExprBinary;
    if (const BinOp* op = peek_binop(p)) {
      if (op->prec < base) break;
      if (op->prec == Prec::Compare && comparison) {
        p.error("comparison operators cannot be chained");
        break;
      }
      p.bump_punct(op->op);
      binop_rhs(p, allow_struct, op->prec);
      comparison = op->prec == Prec::Compare;
    } else if (Prec::Assign >= base && at_assign(p)) {
      p.bump();
      binop_rhs(p, allow_struct, Prec::Assign);
      kind = NodeKind::ExprAssign;
      comparison = false;
    } else if (Prec::Range >= base && p.at(Punc::DotDot)) {
      bool closed = range_limits(p);
      ended = static_cast<bool>(range_end(p, closed, allow_struct));
      kind = NodeKind::ExprRange;
      comparison = false;
    } else if (Prec::Cast >= base && p.at_kw(Kw::As)) {
      p.bump();
      cast_type(p);
      check_cast(p);
      kind = NodeKind::ExprCast;
      comparison = false;
    } else {
      break;
    }
    lhs = p.complete(m, kind);
    if (!chain.add()) {
      too_deep(p);
      break;
    }
  }
  return lhs;
}

// ---- Prefix operators -------------------------------------------------------------

Done trailers(Parser& p, Done e);

Done reference(Parser& p, bool allow_struct) {
  Marker m = p.start();
  p.bump();  // `&`
  if (p.at_kw(Kw::Raw) && (p.nth_at_kw(1, Kw::Mut) || p.nth_at_kw(1, Kw::Const))) {
    p.bump();
    p.bump();
    unary(p, allow_struct);
    return p.complete(m, NodeKind::ExprRawAddr);
  }
  p.eat_kw(Kw::Mut);
  unary(p, allow_struct);
  return p.complete(m, NodeKind::ExprReference);
}

bool starts_trailer(Parser& p) {
  return p.at_group(Delimiter::Parenthesis) || p.at(Punc::Dot) || p.at_group(Delimiter::Bracket) ||
         p.at(Punc::Question);
}

Done prefix(Parser& p, bool allow_struct) {
  if (!p.at_none_group()) {
    if (p.at(Punc::Amp)) return reference(p, allow_struct);
    if (p.at(Punc::Star) || p.at(Punc::Bang) || p.at(Punc::Minus)) {
      Marker m = p.start();
      p.bump();
      unary(p, allow_struct);
      return p.complete(m, NodeKind::ExprUnary);
    }
  }
  Done e = atom(p, allow_struct);
  if (!e || !starts_trailer(p)) return e;
  return trailers(p, e);
}

// Outer attributes, then the expression they belong to: the outermost
// node of the prefix operators and trailers after them.
Done unary(Parser& p, bool allow_struct) {
  Parser::Nest nest(p);
  if (!nest.ok()) return Done{};
  if (!p.at(Punc::Pound) || p.at_none_group()) return prefix(p, allow_struct);
  Marker m = p.start();
  outer_attrs(p);
  Done e = prefix(p, allow_struct);
  if (e) p.absorb(e, m);
  return e;
}

// ---- Trailers -----------------------------------------------------------------------

// `a, b, c` up to the end of the group.
void comma_exprs(Parser& p) {
  while (!p.at_end()) {
    expr(p);
    if (p.at_end()) break;
    if (!p.expect(Punc::Comma)) return;
  }
}

// `(a, b)`: the arguments of a call.
void call_args(Parser& p) {
  Parser::Group g = p.enter(Delimiter::Parenthesis);
  comma_exprs(p);
  p.leave(g);
}

// After `.`: a field, a method call with its turbofish, `.await`, or the
// float literal of `x.0.1`, which the lexer gives as one token for two
// fields: it stays a loose token of the outer field. For `x.0. 1` it gives
// `0.`, an index whose dot starts the next member.
Done dot_trailer(Parser& p, Done e) {
  Marker m = p.precede(e);
  p.bump();  // `.`
  if (const Literal* lit = p.literal(); lit && number_kind(lit->text) == Number::Float) {
    std::string_view text = lit->text;
    std::size_t split = text.find('.');
    bool dot_last = split + 1 == text.size();
    if (split == std::string_view::npos || !is_tuple_index(text.substr(0, split)) ||
        (!dot_last && !is_tuple_index(text.substr(split + 1)))) {
      p.error("expected unsuffixed integer");
      return p.complete(m, NodeKind::ExprField);
    }
    if (!dot_last) {
      Done first = p.complete(m, NodeKind::ExprField);
      Marker second = p.precede(first);
      p.bump();
      return p.complete(second, NodeKind::ExprField);
    }
    p.bump();
    m = p.precede(p.complete(m, NodeKind::ExprField));
  }
  if (p.eat_kw(Kw::Await)) return p.complete(m, NodeKind::ExprAwait);
  if (!p.at_ident()) {
    index_member(p);
    return p.complete(m, NodeKind::ExprField);
  }
  name_ref(p);
  if (!p.at(Punc::PathSep) && !p.at_group(Delimiter::Parenthesis)) return p.complete(m, NodeKind::ExprField);
  if (p.eat(Punc::PathSep)) generic_args(p);
  call_args(p);
  return p.complete(m, NodeKind::ExprMethodCall);
}

Done trailers(Parser& p, Done e) {
  syntax::ParseState& s = p.state();
  Chain chain(s.depth, s.limit);
  for (;;) {
    if (p.at_group(Delimiter::Parenthesis)) {
      Marker m = p.precede(e);
      call_args(p);
      e = p.complete(m, NodeKind::ExprCall);
    } else if (p.at(Punc::Dot) && !p.at(Punc::DotDot) && e.kind != NodeKind::ExprRange) {
      e = dot_trailer(p, e);
    } else if (p.at_group(Delimiter::Bracket)) {
      Marker m = p.precede(e);
      Parser::Group g = p.enter(Delimiter::Bracket);
      expr(p);
      p.leave(g);
      e = p.complete(m, NodeKind::ExprIndex);
    } else if (p.at(Punc::Question)) {
      Marker m = p.precede(e);
      p.bump();
      e = p.complete(m, NodeKind::ExprTry);
    } else {
      return e;
    }
    if (!chain.add()) {
      too_deep(p);
      return e;
    }
  }
}

// ---- Atoms ----------------------------------------------------------------------------

Done struct_expr(Parser& p, Done path);

// After a path: a macro invocation, a struct literal, or the path itself.
Done path_rest(Parser& p, Done path, bool allow_struct) {
  if (p.at(Punc::Bang) && !p.at(Punc::Ne) && mod_style(p, path)) {
    Done mac = macro_call_after_path(p, path);
    return p.complete(p.precede(mac), NodeKind::ExprMacro);
  }
  if (allow_struct && p.at_group(Delimiter::Brace)) return struct_expr(p, path);
  return p.complete(p.precede(path), NodeKind::ExprPath);
}

Done path_expr(Parser& p, bool allow_struct) {
  Done path = tree::path(p, PathStyle::Expr);
  if (!path) return path;
  return path_rest(p, path, allow_struct);
}

bool path_continues(Parser& p, bool allow_struct) {
  return p.at(Punc::PathSep) || (p.at(Punc::Bang) && !p.at(Punc::Ne)) ||
         (allow_struct && p.at_group(Delimiter::Brace));
}

// An expression in an invisible group. A path in one may go on after it
// (`$p::x`, `$p!()`, `$p { .. }`) and then stands without the group: the
// group and what follows become one Path.
Done group_expr(Parser& p, bool allow_struct) {
  Marker m = p.start();
  Parser::Group g = p.enter_none();
  Done inner = expr(p);
  p.leave(g);
  if (!inner) return inner;
  if (inner.kind != NodeKind::ExprPath || has_attrs(p, inner) || !path_continues(p, allow_struct)) {
    return p.complete(m, NodeKind::ExprGroup);
  }
  p.unwrap(inner);
  if (p.at(Punc::PathSep)) tree::path(p, PathStyle::Expr);
  Done path = p.complete(m, NodeKind::Path);
  return path_rest(p, path, allow_struct);
}

Done lit_expr(Parser& p) {
  Marker m = p.start();
  if (p.at_literal()) {
    literal(p);
  } else {
    p.bump();  // `true` or `false`
  }
  return p.complete(m, NodeKind::ExprLit);
}

// `field: value`, or the shorthand `field`.
void field_value(Parser& p) {
  Marker m = p.start();
  outer_attrs(p);
  if (p.at_ident()) {
    name_ref(p);
    if (!p.at(Punc::Colon)) {
      p.complete(m, NodeKind::FieldValue);
      return;
    }
  } else {
    index_member(p);
  }
  p.expect(Punc::Colon);
  expr(p);
  p.complete(m, NodeKind::FieldValue);
}

// `Path { a: x, b, ..base }`.
Done struct_expr(Parser& p, Done path) {
  Marker m = p.precede(path);
  Parser::Group g = p.enter(Delimiter::Brace);
  while (!p.at_end()) {
    if (p.at(Punc::DotDot)) {
      p.bump_punct(Punc::DotDot);
      if (!p.at_end()) expr(p);
      break;
    }
    field_value(p);
    if (p.at_end()) break;
    p.expect(Punc::Comma);
  }
  p.leave(g);
  return p.complete(m, NodeKind::ExprStruct);
}

// The elements after the first of a tuple or array, each after its comma.
void more_elems(Parser& p) {
  while (!p.at_end()) {
    if (!p.expect(Punc::Comma)) return;
    if (p.at_end()) break;
    expr(p);
  }
}

Done paren_or_tuple(Parser& p) {
  Marker m = p.start();
  Parser::Group g = p.enter(Delimiter::Parenthesis);
  NodeKind kind = NodeKind::ExprTuple;
  if (!p.at_end()) {
    expr(p);
    if (p.at_end()) {
      kind = NodeKind::ExprParen;
    } else {
      more_elems(p);
    }
  }
  p.leave(g);
  return p.complete(m, kind);
}

Done array_or_repeat(Parser& p) {
  Marker m = p.start();
  Parser::Group g = p.enter(Delimiter::Bracket);
  NodeKind kind = NodeKind::ExprArray;
  if (!p.at_end()) {
    expr(p);
    if (p.eat(Punc::Semi)) {
      expr(p);
      kind = NodeKind::ExprRepeat;
    } else if (!p.at_end() && !p.at(Punc::Comma)) {
      p.error("expected `,` or `;`");
    } else {
      more_elems(p);
    }
  }
  p.leave(g);
  return p.complete(m, kind);
}

// A closure parameter: a pattern, with its type in a PatType.
void closure_param(Parser& p) {
  Marker m = p.start();
  outer_attrs(p);
  Done pat = pattern(p);
  if (p.at(Punc::Colon) && !p.at(Punc::PathSep)) {
    p.bump();
    type(p);
    p.complete(m, NodeKind::PatType);
    return;
  }
  if (pat) p.absorb(pat, m);
}

Done block_expr(Parser& p, Marker m);

// `|x| body`, with `for<'a>`, `const`, `static`, `async` and `move` before
// it; with a return type the body is a block.
Done closure(Parser& p, bool allow_struct) {
  Marker m = p.start();
  if (p.at_kw(Kw::For)) bound_lifetimes(p);
  p.eat_kw(Kw::Const);
  p.eat_kw(Kw::Static);
  p.eat_kw(Kw::Async);
  p.eat_kw(Kw::Move);
  p.expect(Punc::Pipe);
  while (!p.failed() && !p.at(Punc::Pipe)) {
    closure_param(p);
    if (p.at(Punc::Pipe)) break;
    p.expect(Punc::Comma);
  }
  p.expect(Punc::Pipe);
  if (p.at(Punc::RArrow)) {
    return_type(p);
    block_expr(p, p.start());
  } else {
    ambiguous(p, allow_struct);
  }
  return p.complete(m, NodeKind::ExprClosure);
}

// `builtin # name(...)`, kept as tokens.
Done builtin_expr(Parser& p) {
  Marker m = p.start();
  p.bump();
  p.expect(Punc::Pound);
  p.expect_ident();
  if (p.at_group(Delimiter::Parenthesis)) {
    p.bump();
  } else {
    p.error("expected parentheses");
  }
  return p.complete(m, NodeKind::ExprVerbatim);
}

// `return`, `yield`, `become` and `do yeet` (`keywords` leading words),
// with an optional operand.
Done jump_expr(Parser& p, int keywords, NodeKind kind) {
  Marker m = p.start();
  for (int i = 0; i < keywords; ++i) p.bump();
  if (can_begin_expr(p)) expr(p);
  return p.complete(m, kind);
}

// The body of the block-like expression started at `m`: a block that
// keeps inner attributes.
Done with_body(Parser& p, Marker m, NodeKind kind) {
  block_with_inner_attrs(p);
  return p.complete(m, kind);
}

Done block_expr(Parser& p, Marker m) { return with_body(p, m, NodeKind::ExprBlock); }

// `unsafe {}`, `const {}`, `try {}`, `loop {}`.
Done keyword_block(Parser& p, NodeKind kind) {
  Marker m = p.start();
  p.bump();
  return with_body(p, m, kind);
}

Done async_block(Parser& p) {
  Marker m = p.start();
  p.bump();
  p.eat_kw(Kw::Move);
  return with_body(p, m, NodeKind::ExprAsync);
}

Done loop_expr(Parser& p, Marker m) {
  p.bump();
  return with_body(p, m, NodeKind::ExprLoop);
}

Done while_expr(Parser& p, Marker m) {
  p.bump();
  expr_no_struct(p);
  return with_body(p, m, NodeKind::ExprWhile);
}

Done for_expr(Parser& p, Marker m) {
  p.bump();
  pattern_multi(p);
  p.expect_kw(Kw::In);
  expr_no_struct(p);
  return with_body(p, m, NodeKind::ExprForLoop);
}

// `pat if guard => body,`: the comma may only be left out after a
// block-like body and after the last arm.
void arm(Parser& p) {
  Marker m = p.start();
  outer_attrs(p);
  pattern_multi(p);
  if (p.eat_kw(Kw::If)) expr(p);
  p.expect(Punc::FatArrow);
  Done body = expr_early(p);
  if (body && !is_block_like(p, body) && !p.at_end()) {
    p.expect(Punc::Comma);
  } else {
    p.eat(Punc::Comma);
  }
  p.complete(m, NodeKind::Arm);
}

Done match_expr(Parser& p) {
  Marker m = p.start();
  p.bump();
  expr_no_struct(p);
  Parser::Group g = p.enter(Delimiter::Brace);
  inner_attrs(p);
  while (!p.at_end()) arm(p);
  p.leave(g);
  return p.complete(m, NodeKind::ExprMatch);
}

// An `if` with its `else if` chain, read iteratively: each `else` holds
// the next clause, completed from the last one back.
Done if_expr(Parser& p) {
  syntax::ParseState& s = p.state();
  Chain chain(s.else_ifs, s.else_if_limit);
  Marker first = p.start();
  std::vector<Marker> more;  // the `else if` clauses
  for (;;) {
    p.bump();  // `if`
    expr_no_struct(p);
    block(p);
    if (!p.eat_kw(Kw::Else)) break;
    if (!chain.add()) {
      p.error_at(p.span(), syntax::else_if_chain_error(s, p.span()).message());
      break;
    }
    Lookahead look(p);
    if (look.at_kw(Kw::If)) {
      more.push_back(p.start());
      continue;
    }
    if (!look.at_group(Delimiter::Brace)) {
      look.fail();
      break;
    }
    Marker m = p.start();
    block(p);
    p.complete(m, NodeKind::ExprBlock);
    break;
  }
  for (std::size_t i = more.size(); i > 0; --i) p.complete(more[i - 1], NodeKind::ExprIf);
  return p.complete(first, NodeKind::ExprIf);
}

Done let_expr(Parser& p, bool allow_struct) {
  Marker m = p.start();
  p.bump();
  pattern_multi(p);
  if (p.at(Punc::EqEq)) p.error("expected `=`");
  p.expect(Punc::Eq);
  Done value = unary(p, allow_struct);
  if (value) expr_rest(p, value, allow_struct, Prec::Compare);
  return p.complete(m, NodeKind::ExprLet);
}

Done break_expr(Parser& p, bool allow_struct) {
  Marker m = p.start();
  p.bump();
  if (p.at_lifetime()) {
    // `break 'a: loop {}` needs parentheses around the labelled loop.
    if (p.nth_at(2, Punc::Colon) && !p.nth_at(2, Punc::PathSep)) p.error("parentheses required");
    lifetime(p);
  }
  if (can_begin_expr(p) && (allow_struct || !p.at_group(Delimiter::Brace))) expr(p);
  return p.complete(m, NodeKind::ExprBreak);
}

Done continue_expr(Parser& p) {
  Marker m = p.start();
  p.bump();
  if (p.at_lifetime()) lifetime(p);
  return p.complete(m, NodeKind::ExprContinue);
}

Done range_prefix(Parser& p, bool allow_struct) {
  Marker m = p.start();
  bool closed = range_limits(p);
  range_end(p, closed, allow_struct);
  return p.complete(m, NodeKind::ExprRange);
}

// `'a: loop {}`, `'a: while ..`, `'a: for ..`, `'a: {}`.
Done labeled(Parser& p) {
  Marker m = p.start();
  lifetime(p);
  p.expect(Punc::Colon);
  p.complete(m, NodeKind::Label);
  if (p.at_kw(Kw::While)) return while_expr(p, m);
  if (p.at_kw(Kw::For)) return for_expr(p, m);
  if (p.at_kw(Kw::Loop)) return loop_expr(p, m);
  if (p.at_group(Delimiter::Brace)) return block_expr(p, m);
  p.error("expected loop or block expression");
  return Done{};
}

bool starts_closure(Parser& p) {
  if (p.at(Punc::Pipe) || p.at_kw(Kw::Move) || p.at_kw(Kw::Static)) return true;
  if (p.at_kw(Kw::For)) return p.nth_at(1, Punc::Lt) && (p.nth_at_lifetime(2) || p.nth_at(2, Punc::Gt));
  if (p.at_kw(Kw::Const)) return !p.nth_at_group(1, Delimiter::Brace);
  if (p.at_kw(Kw::Async)) return p.nth_at(1, Punc::Pipe) || p.nth_at_kw(1, Kw::Move);
  return false;
}

bool starts_async_block(Parser& p) {
  return p.at_kw(Kw::Async) && (p.nth_at_group(1, Delimiter::Brace) ||
                                (p.nth_at_kw(1, Kw::Move) && p.nth_at_group(2, Delimiter::Brace)));
}

bool starts_path(Parser& p) {
  return p.at_ident() || p.at(Punc::PathSep) || p.at(Punc::Lt) || p.at_kw(Kw::SelfValue) ||
         p.at_kw(Kw::SelfType) || p.at_kw(Kw::Super) || p.at_kw(Kw::Crate) ||
         // `try!(..)` and `try::..` of edition 2015 code
         (p.at_kw(Kw::Try) && (p.nth_at(1, Punc::Bang) || p.nth_at(1, Punc::PathSep)));
}

// The order of the tests settles the overlaps (`async {` before `async |`,
// closures before paths, ...).
Done atom(Parser& p, bool allow_struct) {
  if (p.at_none_group()) return group_expr(p, allow_struct);
  // The common case first: of the identifiers, only `builtin #` starts
  // something else.
  if (p.at_ident() && !(p.at_kw(Kw::Builtin) && p.nth_at(1, Punc::Pound))) return path_expr(p, allow_struct);
  if (p.at_literal() || p.at_kw(Kw::True) || p.at_kw(Kw::False)) return lit_expr(p);
  if (starts_async_block(p)) return async_block(p);
  if (p.at_kw(Kw::Try) && p.nth_at_group(1, Delimiter::Brace)) return keyword_block(p, NodeKind::ExprTryBlock);
  if (starts_closure(p)) return closure(p, allow_struct);
  if (p.at_kw(Kw::Builtin) && p.nth_at(1, Punc::Pound)) return builtin_expr(p);
  if (starts_path(p)) return path_expr(p, allow_struct);
  if (p.at_group(Delimiter::Parenthesis)) return paren_or_tuple(p);
  if (p.at_group(Delimiter::Bracket)) return array_or_repeat(p);
  if (p.at_group(Delimiter::Brace)) return block_expr(p, p.start());
  switch (kw_here(p)) {
    case Kw::Break: return break_expr(p, allow_struct);
    case Kw::Continue: return continue_expr(p);
    case Kw::Return: return jump_expr(p, 1, NodeKind::ExprReturn);
    case Kw::Become: return jump_expr(p, 1, NodeKind::ExprVerbatim);
    case Kw::Let: return let_expr(p, allow_struct);
    case Kw::If: return if_expr(p);
    case Kw::While: return while_expr(p, p.start());
    case Kw::For: return for_expr(p, p.start());
    case Kw::Loop: return loop_expr(p, p.start());
    case Kw::Match: return match_expr(p);
    case Kw::Yield: return jump_expr(p, 1, NodeKind::ExprYield);
    case Kw::Unsafe: return keyword_block(p, NodeKind::ExprUnsafe);
    case Kw::Const: return keyword_block(p, NodeKind::ExprConst);
    case Kw::Underscore: {
      Marker m = p.start();
      p.bump();
      return p.complete(m, NodeKind::ExprInfer);
    }
    case Kw::Do:
      if (p.nth_at_kw(1, Kw::Yeet)) return jump_expr(p, 2, NodeKind::ExprVerbatim);
      break;
    default: break;
  }
  if (p.at(Punc::DotDot)) return range_prefix(p, allow_struct);
  if (p.at_lifetime()) return labeled(p);
  p.error("expected expression");
  return Done{};
}

// ---- Statement-boundary expressions ---------------------------------------------------

Done early_atom(Parser& p) {
  if (p.at_none_group()) {
    Done e = group_expr(p, true);
    if (!e || is_block_like(p, e)) return e;
    return trailers(p, e);
  }
  switch (kw_here(p)) {
    case Kw::If: return if_expr(p);
    case Kw::While: return while_expr(p, p.start());
    case Kw::For:
      if (!starts_closure(p)) return for_expr(p, p.start());
      break;
    case Kw::Loop: return loop_expr(p, p.start());
    case Kw::Match: return match_expr(p);
    case Kw::Try:
      if (p.nth_at_group(1, Delimiter::Brace)) return keyword_block(p, NodeKind::ExprTryBlock);
      break;
    case Kw::Unsafe: return keyword_block(p, NodeKind::ExprUnsafe);
    case Kw::Const:
      if (p.nth_at_group(1, Delimiter::Brace)) return keyword_block(p, NodeKind::ExprConst);
      break;
    default: break;
  }
  if (p.at_group(Delimiter::Brace)) return block_expr(p, p.start());
  if (p.at_lifetime()) return labeled(p);
  return unary(p, true);
}

// After the first expression of a statement or arm: a block-like one ends
// there unless `.` or `?` continues it; the rest go on with operators.
// `attrs`, if given, is where the outer attributes of `e` start.
Done early_rest(Parser& p, Done e, const Marker* attrs) {
  if (!e) return e;
  if (is_block_like(p, e)) {
    if (!(p.at(Punc::Dot) && !p.at(Punc::DotDot)) && !p.at(Punc::Question)) {
      if (attrs) p.absorb(e, *attrs);
      return e;
    }
    e = trailers(p, e);
  }
  if (attrs) p.absorb(e, *attrs);
  return expr_rest(p, e, true, Prec::Jump);
}

}  // namespace

Done expr_early(Parser& p) {
  Parser::Nest nest(p);
  if (!nest.ok()) return Done{};
  if (!p.at(Punc::Pound) || p.at_none_group()) return early_rest(p, early_atom(p), nullptr);
  Marker m = p.start();
  outer_attrs(p);
  return early_rest(p, early_atom(p), &m);
}

bool is_block_like(Parser& p, Done e) { return e && is_block_like(p.tree(), e.node); }

bool is_block_like(const Tree& t, std::uint32_t i) {
  NodeKind kind = t.node(i).kind;
  // A substituted `$b:block` is still a block.
  while (kind == NodeKind::ExprGroup && t.node(i).size > 1) kind = t.node(--i).kind;
  switch (kind) {
    case NodeKind::ExprIf:
    case NodeKind::ExprMatch:
    case NodeKind::ExprBlock:
    case NodeKind::ExprUnsafe:
    case NodeKind::ExprWhile:
    case NodeKind::ExprLoop:
    case NodeKind::ExprForLoop:
    case NodeKind::ExprTryBlock:
    case NodeKind::ExprConst: return true;
    default: return false;
  }
}

bool ends_in_brace(Parser& p, Done e) {
  const Tree& t = p.tree();
  const Node& n = t.node(e.node);
  if (n.end == n.first) return false;
  const Entry* last = t.entry(n.end - 1);
  return last->kind == Entry::kEnd && (last + last->link)->token.group.delimiter == Delimiter::Brace;
}

std::uint32_t first_child(const Tree& t, std::uint32_t i) {
  std::uint32_t first = i + 1 - t.node(i).size;
  std::uint32_t c = i - 1;
  while (c + 1 - t.node(c).size > first) c -= t.node(c).size;
  return c;
}

Done expr(Parser& p) { return ambiguous(p, true); }

Done expr_no_struct(Parser& p) { return ambiguous(p, false); }

}  // namespace corvane::tree
