// Patterns: parsing, printing and default traversals.
//
// Literal, path, range, macro and const-block patterns are expression
// nodes. A negative literal pattern `-1` is one literal whose text carries
// the sign and whose span joins the `-` with the number, as the leading Rust
// syntax library has it; printing splits it back into the two tokens.
#include "platform/syntax/types_internal.h"

namespace corvane::syntax {

using namespace types_detail;

namespace {

// ---- Bounds of ranges, literals --------------------------------------------------

Result<ExprLit> parse_pat_lit(ParseStream& in) {
  std::optional<Tok> minus = in.parse_opt_punct('-');
  CV_TRY(Lit lit, parse_lit(in));
  if (minus) {
    lit.token.text.insert(0, 1, '-');
    lit.token.span = minus->join(lit.token.span);
  }
  return ExprLit{{}, std::move(lit)};
}

Result<ExprConst> parse_const_block(ParseStream& in) {
  ExprConst block;
  CV_TRY(block.const_kw, in.parse_keyword("const"));
  CV_TRY(block.block, parse_block_with_inner_attrs(in, block.attrs));
  return block;
}

Result<ExprPath> parse_expr_path(ParseStream& in) {
  CV_TRY(QPath qp, parse_qpath(in, PathStyle::Expr));
  return ExprPath{{}, std::move(qp.qself), std::move(qp.path)};
}

// The bound of a range pattern; an empty box where none is written.
Result<Box<Expr>> parse_range_bound(ParseStream& in) {
  if (in.is_empty() || in.peek_punct("|") || in.peek_punct("=") || (in.peek_punct(":") && !in.peek_punct("::")) ||
      in.peek_punct(",") || in.peek_punct(";") || in.peek_keyword("if")) {
    return Box<Expr>();
  }
  Lookahead1 look = in.lookahead1();
  if (look.record(is_lit_start(in.cursor()), "literal")) {
    CV_TRY(ExprLit lit, parse_pat_lit(in));
    return Box<Expr>(Expr(std::move(lit)));
  }
  if (look.peek_ident() || look.peek_punct("::") || look.peek_punct("<") || look.peek_keyword("self") ||
      look.peek_keyword("Self") || look.peek_keyword("super") || look.peek_keyword("crate")) {
    CV_TRY(ExprPath path, parse_expr_path(in));
    return Box<Expr>(Expr(std::move(path)));
  }
  if (look.peek_keyword("const")) {
    CV_TRY(ExprConst block, parse_const_block(in));
    return Box<Expr>(Expr(std::move(block)));
  }
  return look.error();
}

// `..`, `..=` and, where `legacy`, `...`.
Result<RangeLimits> parse_range_limits(ParseStream& in, bool legacy) {
  RangeLimits limits;
  if (legacy && in.peek_punct("...")) {
    limits.kind = RangeLimits::ClosedLegacy;
    CV_TRY(limits.spans, in.parse_op<3>("..."));
  } else if (in.peek_punct("..=")) {
    limits.kind = RangeLimits::Closed;
    CV_TRY(limits.spans, in.parse_op<3>("..="));
  } else {
    limits.kind = RangeLimits::HalfOpen;
    CV_TRY(Op<2> dots, in.parse_op<2>(".."));
    limits.spans = {dots[0], dots[1], dots[1]};
  }
  return limits;
}

// The limits and end of a range pattern whose start is read.
Result<Pat> parse_range_after_start(ParseStream& in, Box<Expr> start) {
  ExprRange range;
  range.start = std::move(start);
  CV_TRY(range.limits, parse_range_limits(in, true));
  CV_TRY(range.end, parse_range_bound(in));
  if (!range.end && range.limits.kind != RangeLimits::HalfOpen) return in.error("expected range upper bound");
  return Pat(std::move(range));
}

// A literal, `-lit` or `const { }` pattern, or a range starting with one.
Result<Pat> parse_lit_or_range(ParseStream& in) {
  CV_TRY(Box<Expr> start, parse_range_bound(in));
  if (in.peek_punct("..")) return parse_range_after_start(in, std::move(start));
  Expr& e = *start;
  if (ExprLit* lit = e.get<ExprLit>()) return Pat(std::move(*lit));
  if (ExprConst* block = e.get<ExprConst>()) return Pat(std::move(*block));
  if (ExprPath* path = e.get<ExprPath>()) return Pat(std::move(*path));
  return in.error("expected pattern");
}

// `..`, `..=end`, `..end`.
Result<Pat> parse_range_half_open(ParseStream& in) {
  CV_TRY(RangeLimits limits, parse_range_limits(in, false));
  CV_TRY(Box<Expr> end, parse_range_bound(in));
  if (end) return Pat(ExprRange{{}, Box<Expr>(), limits, std::move(end)});
  if (limits.kind != RangeLimits::HalfOpen) return in.error("expected range upper bound");
  return Pat(PatRest{{}, {limits.spans[0], limits.spans[1]}});
}

// ---- Compound patterns -------------------------------------------------------------

Result<Punctuated<Pat>> parse_pat_list(ParseStream& content) {
  Punctuated<Pat> elems;
  while (!content.is_empty()) {
    CV_TRY(Pat pat, parse_pat_multi(content));
    elems.push_value(std::move(pat));
    if (content.is_empty()) break;
    CV_TRY(Tok comma, content.parse_punct(','));
    elems.push_sep(comma);
  }
  return elems;
}

Result<Member> parse_member(ParseStream& in) {
  if (in.peek_ident()) {
    CV_TRY(Ident ident, in.parse_ident());
    return Member(std::move(ident));
  }
  const Literal* lit = in.cursor().literal();
  if (!lit || lit->text.empty() || lit->text[0] < '0' || lit->text[0] > '9') {
    return in.error("expected identifier or integer");
  }
  std::uint64_t value = 0;
  for (char ch : lit->text) {
    if (ch < '0' || ch > '9' || value > 0xffffffffu / 10) return in.error("expected unsuffixed integer");
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  if (value > 0xffffffffu) return in.error("expected unsuffixed integer");
  CV_TRY(Literal tok, in.parse_literal());
  return Member(Index{static_cast<std::uint32_t>(value), tok.span});
}

Result<FieldPat> parse_field_pat(ParseStream& in, Attrs attrs) {
  Cursor begin = in.cursor();
  FieldPat field;
  field.attrs = std::move(attrs);
  std::optional<Tok> boxed = in.parse_opt_keyword("box");
  std::optional<Tok> by_ref = in.parse_opt_keyword("ref");
  std::optional<Tok> mutability = in.parse_opt_keyword("mut");
  bool modified = boxed || by_ref || mutability;
  if (modified) {
    CV_TRY(Ident ident, in.parse_ident());
    field.member = std::move(ident);
  } else {
    CV_TRY(field.member, parse_member(in));
  }
  const Ident* name = field.member.get<Ident>();
  if ((!modified && in.peek_punct(":")) || !name) {
    CV_TRY(field.colon, in.parse_punct(':'));
    CV_TRY(field.pat, parse_pat_multi(in));
    return field;
  }
  if (boxed) {
    field.pat = Pat(PatVerbatim{tokens_between(begin, in.cursor())});
  } else {
    field.pat = Pat(PatIdent{{}, by_ref, mutability, *name, std::nullopt, Box<Pat>()});
  }
  return field;
}

Result<Pat> parse_pat_struct(ParseStream& in, QPath qp) {
  PatStruct pat;
  pat.qself = std::move(qp.qself);
  pat.path = std::move(qp.path);
  CV_TRY(Delimited brace, in.parse_group(Delimiter::Brace));
  pat.brace = brace.span;
  ParseStream& content = brace.content;
  while (!content.is_empty()) {
    CV_TRY(Attrs attrs, parse_outer_attrs(content));
    if (content.peek_punct("..")) {
      PatRest rest;
      rest.attrs = std::move(attrs);
      CV_TRY(rest.dot2, content.parse_op<2>(".."));
      pat.rest = std::move(rest);
      break;
    }
    CV_TRY(FieldPat field, parse_field_pat(content, std::move(attrs)));
    pat.fields.push_value(std::move(field));
    if (content.is_empty()) break;
    CV_TRY(Tok comma, content.parse_punct(','));
    pat.fields.push_sep(comma);
  }
  CV_CHECK(content.check_empty());
  return Pat(std::move(pat));
}

Result<Pat> parse_pat_tuple_struct(ParseStream& in, QPath qp) {
  PatTupleStruct pat;
  pat.qself = std::move(qp.qself);
  pat.path = std::move(qp.path);
  CV_TRY(Delimited paren, in.parse_group(Delimiter::Parenthesis));
  pat.paren = paren.span;
  CV_TRY(pat.elems, parse_pat_list(paren.content));
  return Pat(std::move(pat));
}

// A pattern that starts with a path: a path, macro, struct, tuple struct or
// range pattern.
Result<Pat> parse_pat_path_like(ParseStream& in) {
  CV_TRY(QPath qp, parse_qpath(in, PathStyle::Expr));
  if (!qp.qself && in.peek_punct("!") && !in.peek_punct("!=") && is_mod_style(qp.path)) {
    CV_TRY(Macro mac, parse_macro_after_path(in, std::move(qp.path)));
    return Pat(ExprMacro{{}, std::move(mac)});
  }
  if (in.peek_group(Delimiter::Brace)) return parse_pat_struct(in, std::move(qp));
  if (in.peek_group(Delimiter::Parenthesis)) return parse_pat_tuple_struct(in, std::move(qp));
  ExprPath path{{}, std::move(qp.qself), std::move(qp.path)};
  if (in.peek_punct("..")) return parse_range_after_start(in, Box<Expr>(Expr(std::move(path))));
  return Pat(std::move(path));
}

Result<Pat> parse_pat_ident(ParseStream& in) {
  PatIdent pat;
  pat.by_ref = in.parse_opt_keyword("ref");
  pat.mutability = in.parse_opt_keyword("mut");
  if (in.peek_keyword("self")) {
    CV_TRY(pat.ident, in.parse_any_ident());
  } else {
    CV_TRY(pat.ident, in.parse_ident());
  }
  pat.at = in.parse_opt_punct('@');
  if (pat.at) {
    CV_TRY(pat.subpat, parse_pat(in));
  }
  return Pat(std::move(pat));
}

Result<Pat> parse_pat_reference(ParseStream& in) {
  PatReference pat;
  CV_TRY(pat.and_token, in.parse_punct('&'));
  pat.mutability = in.parse_opt_keyword("mut");
  CV_TRY(pat.pat, parse_pat(in));
  return Pat(std::move(pat));
}

// `(p)` is parenthesized; `()`, `(p,)`, `(..)` and `(a, b)` are tuples.
Result<Pat> parse_pat_paren_or_tuple(ParseStream& in) {
  CV_TRY(Delimited paren, in.parse_group(Delimiter::Parenthesis));
  CV_TRY(Punctuated<Pat> elems, parse_pat_list(paren.content));
  if (elems.size() == 1 && !elems.trailing() && !elems[0].is<PatRest>()) {
    return Pat(PatParen{{}, paren.span, std::move(elems[0])});
  }
  return Pat(PatTuple{{}, paren.span, std::move(elems)});
}

Result<Pat> parse_pat_slice(ParseStream& in) {
  CV_TRY(Delimited bracket, in.parse_group(Delimiter::Bracket));
  CV_TRY(Punctuated<Pat> elems, parse_pat_list(bracket.content));
  return Pat(PatSlice{{}, bracket.span, std::move(elems)});
}

// A prefix form kept as raw tokens: `box p` (nightly box patterns) or the
// never pattern `!`.
Result<Pat> parse_pat_prefix_verbatim(ParseStream& in) {
  Cursor begin = in.cursor();
  if (in.parse_opt_keyword("box")) {
    CV_CHECK(parse_pat(in));
  } else {
    CV_CHECK(in.parse_punct('!'));
  }
  return Pat(PatVerbatim{tokens_between(begin, in.cursor())});
}

bool peek_path_start_after_ident(Cursor next) {
  return next.is_punct("::") || next.is_punct("!") || next.is_group(Delimiter::Brace) ||
         next.is_group(Delimiter::Parenthesis) || next.is_punct("..");
}

Result<Pat> parse_pat_alternative(ParseStream& in) {
  Cursor c = in.cursor();
  Lookahead1 look = in.lookahead1();
  if ((look.peek_ident() && peek_path_start_after_ident(c.next())) ||
      (c.is_keyword("self") && c.next().is_punct("::")) || look.peek_punct("::") || look.peek_punct("<") ||
      c.is_keyword("Self") || c.is_keyword("super") || c.is_keyword("crate")) {
    return parse_pat_path_like(in);
  }
  if (look.record(is_underscore(c), "`_`")) {
    CV_TRY(Ident underscore, in.parse_any_ident());
    return Pat(PatWild{{}, underscore.span});
  }
  if (c.is_keyword("box")) return parse_pat_prefix_verbatim(in);
  if (c.is_punct("-") || look.record(is_lit_start(c), "literal") || look.peek_keyword("const")) {
    return parse_lit_or_range(in);
  }
  if (look.peek_keyword("ref") || look.peek_keyword("mut") || c.is_keyword("self") || c.is_ident()) {
    return parse_pat_ident(in);
  }
  if (look.peek_punct("&")) return parse_pat_reference(in);
  if (look.peek_group(Delimiter::Parenthesis)) return parse_pat_paren_or_tuple(in);
  if (look.peek_group(Delimiter::Bracket)) return parse_pat_slice(in);
  if (look.peek_punct("..") && !c.is_punct("...")) return parse_range_half_open(in);
  if (c.is_punct("!") && !c.is_punct("!=")) return parse_pat_prefix_verbatim(in);
  return look.error();
}

bool peek_or_bar(const ParseStream& in) {
  return in.peek_punct("|") && !in.peek_punct("||") && !in.peek_punct("|=");
}

}  // namespace

Result<Pat> parse_pat(ParseStream& in) {
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  return parse_pat_alternative(in);
}

Result<Pat> parse_pat_multi(ParseStream& in) {
  std::optional<Tok> leading_vert;
  if (peek_or_bar(in)) leading_vert = in.parse_opt_punct('|');
  CV_TRY(Pat first, parse_pat(in));
  if (!leading_vert && !peek_or_bar(in)) return first;
  PatOr alternatives;
  alternatives.leading_vert = leading_vert;
  alternatives.cases.push_value(std::move(first));
  while (peek_or_bar(in)) {
    CV_TRY(Tok bar, in.parse_punct('|'));
    alternatives.cases.push_sep(bar);
    CV_TRY(Pat next, parse_pat(in));
    alternatives.cases.push_value(std::move(next));
  }
  return Pat(std::move(alternatives));
}

Result<PatType> parse_pat_type(ParseStream& in) {
  PatType pat;
  CV_TRY(pat.pat, parse_pat(in));
  CV_TRY(pat.colon, in.parse_punct(':'));
  CV_TRY(pat.ty, parse_type(in));
  return pat;
}

// ---- Printing ------------------------------------------------------------------

namespace {

// The input span of each of the two tokens a joined span covers.
std::pair<Span, Span> split_joined(Span s) {
  if (s.kind != SpanKind::Input) return {s, s};
  Span first = s;
  Span last = s;
  first.hi = s.lo;
  last.lo = s.hi;
  return {first, last};
}

void print_pat_lit(TokenStream& out, const ExprLit& node) {
  const Literal& tok = node.lit.token;
  if (tok.text.empty() || tok.text[0] != '-') {
    to_tokens(node, out);
    return;
  }
  print_outer_attrs(out, node.attrs);
  auto [minus, digits] = split_joined(tok.span);
  print_punct(out, '-', minus);
  out.emplace_back(Literal{tok.text.substr(1), digits});
}

void print_range_bound(TokenStream& out, const Box<Expr>& bound) {
  if (!bound) return;
  if (const ExprLit* lit = bound->get<ExprLit>()) {
    print_pat_lit(out, *lit);
  } else {
    to_tokens(*bound, out);
  }
}

void print_pat_range(TokenStream& out, const ExprRange& node) {
  print_outer_attrs(out, node.attrs);
  print_range_bound(out, node.start);
  switch (node.limits.kind) {
    case RangeLimits::HalfOpen: print_op(out, "..", node.limits.spans.data()); break;
    case RangeLimits::Closed: print_op(out, "..=", node.limits.spans); break;
    case RangeLimits::ClosedLegacy: print_op(out, "...", node.limits.spans); break;
  }
  print_range_bound(out, node.end);
}

}  // namespace

void to_tokens(const PatIdent& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_opt_keyword(out, "ref", node.by_ref);
  print_opt_keyword(out, "mut", node.mutability);
  to_tokens(node.ident, out);
  if (node.subpat) {
    print_punct(out, '@', node.at.value_or(Span::call_site()));
    to_tokens(*node.subpat, out);
  }
}

void to_tokens(const PatOr& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_opt_punct(out, '|', node.leading_vert);
  print_punctuated(out, node.cases, "|");
}

void to_tokens(const PatParen& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_group(out, Delimiter::Parenthesis, node.paren, [&](TokenStream& inner) { print_box(inner, node.pat); });
}

void to_tokens(const PatReference& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_punct(out, '&', node.and_token);
  print_opt_keyword(out, "mut", node.mutability);
  print_box(out, node.pat);
}

void to_tokens(const PatRest& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_op(out, "..", node.dot2);
}

void to_tokens(const PatSlice& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_group(out, Delimiter::Bracket, node.bracket,
              [&](TokenStream& inner) { print_punctuated(inner, node.elems, ","); });
}

void to_tokens(const FieldPat& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  if (node.colon) {
    to_tokens(node.member, out);
    print_punct(out, ':', *node.colon);
  }
  print_box(out, node.pat);
}

void to_tokens(const PatStruct& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_qpath(out, node.qself, node.path);
  print_group(out, Delimiter::Brace, node.brace, [&](TokenStream& inner) {
    print_punctuated(inner, node.fields, ",");
    if (node.rest && !node.fields.empty() && !node.fields.trailing()) print_punct(inner, ',', Span::call_site());
    print_node(inner, node.rest);
  });
}

void to_tokens(const PatTuple& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_group(out, Delimiter::Parenthesis, node.paren, [&](TokenStream& inner) {
    print_punctuated(inner, node.elems, ",");
    // One element other than `..` needs its comma to stay a tuple.
    if (node.elems.size() == 1 && !node.elems.trailing() && !node.elems[0].is<PatRest>()) {
      print_punct(inner, ',', Span::call_site());
    }
  });
}

void to_tokens(const PatTupleStruct& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_qpath(out, node.qself, node.path);
  print_group(out, Delimiter::Parenthesis, node.paren,
              [&](TokenStream& inner) { print_punctuated(inner, node.elems, ","); });
}

void to_tokens(const PatType& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_box(out, node.pat);
  print_punct(out, ':', node.colon);
  print_box(out, node.ty);
}

void to_tokens(const PatWild& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, "_", node.underscore);
}

void to_tokens(const PatVerbatim& node, TokenStream& out) { append(out, node.tokens); }

void to_tokens(const Pat& node, TokenStream& out) {
  if (const ExprLit* lit = node.get<ExprLit>()) {
    print_pat_lit(out, *lit);
  } else if (const ExprRange* range = node.get<ExprRange>()) {
    print_pat_range(out, *range);
  } else {
    print_variant(out, node.v);
  }
}

// ---- Traversal -----------------------------------------------------------------

void visit_pat_ident_default(VisitMut& v, PatIdent& node) {
  visit_node(v, node.attrs);
  v.visit_ident(node.ident);
  visit_node(v, node.subpat);
}

void visit_pat_or_default(VisitMut& v, PatOr& node) {
  visit_node(v, node.attrs);
  visit_node(v, node.cases);
}

void visit_pat_paren_default(VisitMut& v, PatParen& node) {
  visit_node(v, node.attrs);
  visit_node(v, node.pat);
}

void visit_pat_reference_default(VisitMut& v, PatReference& node) {
  visit_node(v, node.attrs);
  visit_node(v, node.pat);
}

void visit_pat_rest_default(VisitMut& v, PatRest& node) { visit_node(v, node.attrs); }

void visit_pat_slice_default(VisitMut& v, PatSlice& node) {
  visit_node(v, node.attrs);
  visit_node(v, node.elems);
}

void visit_field_pat_default(VisitMut& v, FieldPat& node) {
  visit_node(v, node.attrs);
  v.visit_member(node.member);
  visit_node(v, node.pat);
}

void visit_pat_struct_default(VisitMut& v, PatStruct& node) {
  visit_node(v, node.attrs);
  visit_node(v, node.qself);
  v.visit_path(node.path);
  visit_node(v, node.fields);
  visit_node(v, node.rest);
}

void visit_pat_tuple_default(VisitMut& v, PatTuple& node) {
  visit_node(v, node.attrs);
  visit_node(v, node.elems);
}

void visit_pat_tuple_struct_default(VisitMut& v, PatTupleStruct& node) {
  visit_node(v, node.attrs);
  visit_node(v, node.qself);
  v.visit_path(node.path);
  visit_node(v, node.elems);
}

void visit_pat_type_default(VisitMut& v, PatType& node) {
  visit_node(v, node.attrs);
  visit_node(v, node.pat);
  visit_node(v, node.ty);
}

void visit_pat_wild_default(VisitMut& v, PatWild& node) { visit_node(v, node.attrs); }

void visit_pat_verbatim_default(VisitMut&, PatVerbatim&) {}

void visit_pat_default(VisitMut& v, Pat& node) { visit_variant(v, node.v); }

}  // namespace corvane::syntax
