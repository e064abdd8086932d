// Patterns.
//
// The forms and the decisions between them are the syntax library's
// (types_pat.cpp). A range's bounds are PatLit, PatPath or PatConst nodes,
// the start before the `..` token and the end after it. The nightly `box p`
// and never pattern `!` are PatVerbatim nodes.
#include "platform/tree/grammar.h"

namespace corvane::tree {

namespace {

// ---- Lookahead --------------------------------------------------------------

bool at_numeric_literal(const Parser& p, std::size_t n) {
  const Literal* lit = p.nth(n).literal();
  return lit && !lit->text.empty() && lit->text[0] >= '0' && lit->text[0] <= '9';
}

// A literal, `true` / `false`, or `-` followed by a numeric literal.
bool at_lit_start(const Parser& p) {
  return p.at_literal() || p.at_kw(Kw::True) || p.at_kw(Kw::False) ||
         (p.at(Punc::Minus) && at_numeric_literal(p, 1));
}

// Where a range pattern has no end bound.
bool at_range_end(const Parser& p) {
  return p.at_end() || p.at(Punc::Pipe) || p.at(Punc::Eq) || (p.at(Punc::Colon) && !p.at(Punc::PathSep)) ||
         p.at(Punc::Comma) || p.at(Punc::Semi) || p.at_kw(Kw::If);
}

bool at_path_start_keyword(const Parser& p) {
  return p.at_kw(Kw::SelfType) || p.at_kw(Kw::Super) || p.at_kw(Kw::Crate);
}

// Whether an identifier here begins a path, macro, struct, tuple struct or
// range pattern rather than a binding.
bool path_follows_ident(const Parser& p) {
  return p.nth_at(1, Punc::PathSep) || p.nth_at(1, Punc::Bang) || p.nth_at_group(1, Delimiter::Brace) ||
         p.nth_at_group(1, Delimiter::Parenthesis) || p.nth_at(1, Punc::DotDot);
}

bool at_or_bar(const Parser& p) { return p.at(Punc::Pipe) && !p.at(Punc::PipePipe) && !p.at(Punc::PipeEq); }

// Whether the invisible group here may stand for a whole pattern: after a
// substituted path or literal, `$p(..)`, `$p { .. }`, `$p::x`, `$p!` and
// `$lo..=$hi` go on with the group's tokens as part of a larger pattern.
bool at_pat_group(const Parser& p) {
  if (!p.at_none_group()) return false;
  Cursor after = p.cursor().after_none();
  return !after.is_punct(Punc::PathSep) && !after.is_punct(Punc::Bang) && !after.is_punct(Punc::DotDot) &&
         !after.is_group(Delimiter::Parenthesis) && !after.is_group(Delimiter::Brace);
}

// Whether the path `d` has neither a qualified self nor generic arguments,
// which both begin with `<` in an expression-style path.
bool is_plain_path(const Parser& p, Done d) {
  const Tree& t = p.tree();
  const Node& n = t.node(d.node);
  for (std::uint32_t i = n.first; i < n.end; ++i) {
    const Entry* e = t.entry(i);
    if (e->kind == Entry::kLeaf && e->cls >= Entry::kPunct && e->ch == '<') return false;
  }
  return true;
}

// ---- Errors -------------------------------------------------------------------

// What may start a pattern, in the syntax library's order.
void expected_pattern(Parser& p) {
  Lookahead look(p);
  look.at_ident();
  look.at(Punc::PathSep);
  look.at(Punc::Lt);
  look.note(p.at_kw(Kw::Underscore), "`_`");
  look.note(at_lit_start(p), "literal");
  look.at_kw(Kw::Const);
  look.at_kw(Kw::Ref);
  look.at_kw(Kw::Mut);
  look.at(Punc::Amp);
  look.at_group(Delimiter::Parenthesis);
  look.at_group(Delimiter::Bracket);
  look.at(Punc::DotDot);
  look.fail();
}

// What may bound a range.
void expected_bound(Parser& p) {
  Lookahead look(p);
  look.note(at_lit_start(p), "literal");
  look.at_ident();
  look.at(Punc::PathSep);
  look.at(Punc::Lt);
  look.at_kw(Kw::SelfValue);
  look.at_kw(Kw::SelfType);
  look.at_kw(Kw::Super);
  look.at_kw(Kw::Crate);
  look.at_kw(Kw::Const);
  look.fail();
}

// ---- Literals, paths and ranges ---------------------------------------------------

Done pat_lit(Parser& p) {
  Marker m = p.start();
  p.eat(Punc::Minus);
  if (p.at_kw(Kw::True) || p.at_kw(Kw::False)) {
    p.bump();
  } else {
    literal(p);
  }
  return p.complete(m, NodeKind::PatLit);
}

Done pat_path(Parser& p) {
  Done d = path(p, PathStyle::Expr);
  if (!d) return d;
  return p.complete(p.precede(d), NodeKind::PatPath);
}

Done pat_const(Parser& p) {
  Marker m = p.start();
  p.expect_kw(Kw::Const);
  block_with_inner_attrs(p);
  return p.complete(m, NodeKind::PatConst);
}

// The bound of a range pattern; None where none is written.
Done range_bound(Parser& p) {
  if (at_range_end(p)) return Done{};
  if (at_lit_start(p)) return pat_lit(p);
  if (p.at_ident() || p.at(Punc::PathSep) || p.at(Punc::Lt) || p.at_kw(Kw::SelfValue) || at_path_start_keyword(p)) {
    return pat_path(p);
  }
  if (p.at_kw(Kw::Const)) return pat_const(p);
  expected_bound(p);
  return Done{};
}

// `..`, `..=` or, where `legacy`, `...`: true for the half-open `..`.
bool range_limits(Parser& p, bool legacy) {
  if (legacy && p.eat(Punc::DotDotDot)) return false;
  if (p.eat(Punc::DotDotEq)) return false;
  p.expect(Punc::DotDot);
  return true;
}

// A range whose start bound `start` is read, from its `..` on.
Done range_after_start(Parser& p, Done start) {
  Marker m = p.precede(start);
  bool half_open = range_limits(p, true);
  Done end = range_bound(p);
  if (!end && !half_open) p.error("expected range upper bound");
  return p.complete(m, NodeKind::PatRange);
}

// A literal, `-lit`, `const { }` or path bound, alone or starting a range.
Done lit_or_range(Parser& p) {
  Done start = range_bound(p);
  if (!start || !p.at(Punc::DotDot)) return start;
  return range_after_start(p, start);
}

// `..` (a PatRest), `..end`, `..=end`.
Done range_half_open(Parser& p) {
  Marker m = p.start();
  bool half_open = range_limits(p, false);
  if (range_bound(p)) return p.complete(m, NodeKind::PatRange);
  if (!half_open) {
    p.error("expected range upper bound");
    return Done{};
  }
  return p.complete(m, NodeKind::PatRest);
}

// ---- Compound patterns ---------------------------------------------------------

// Comma-separated patterns, alternatives included, to the end of the group.
void pat_list(Parser& p) {
  while (!p.at_end()) {
    pattern_multi(p);
    if (p.at_end()) break;
    p.expect(Punc::Comma);
  }
}

// `(p)` is a PatParen; `()`, `(p,)`, `(..)` and `(a, b)` are tuples.
Done paren_or_tuple_pat(Parser& p) {
  Marker m = p.start();
  Parser::Group paren = p.enter(Delimiter::Parenthesis);
  std::size_t count = 0;
  bool trailing = false;
  NodeKind first = NodeKind::None;
  while (!p.at_end()) {
    NodeKind kind = pattern_multi(p).kind;
    if (count++ == 0) first = kind;
    trailing = false;
    if (p.at_end()) break;
    trailing = p.expect(Punc::Comma);
  }
  p.leave(paren);
  bool parenthesized = count == 1 && !trailing && first != NodeKind::PatRest;
  return p.complete(m, parenthesized ? NodeKind::PatParen : NodeKind::PatTuple);
}

Done pat_slice(Parser& p) {
  Marker m = p.start();
  Parser::Group bracket = p.enter(Delimiter::Bracket);
  pat_list(p);
  p.leave(bracket);
  return p.complete(m, NodeKind::PatSlice);
}

// A field's tuple index: a decimal integer without suffix or separator
// that fits 32 bits.
void field_index(Parser& p) {
  const Literal* lit = p.literal();
  if (!lit || lit->text.empty() || lit->text[0] < '0' || lit->text[0] > '9') {
    p.error("expected identifier or integer");
    return;
  }
  std::uint64_t value = 0;
  for (char ch : lit->text) {
    if (ch < '0' || ch > '9' || value > 0xffffffffu / 10) {
      p.error("expected unsuffixed integer");
      return;
    }
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  if (value > 0xffffffffu) {
    p.error("expected unsuffixed integer");
    return;
  }
  Marker m = p.start();
  p.bump();
  p.complete(m, NodeKind::NameRef);
}

// The binding of a shorthand field: `x`, `ref x`, `mut x`, `ref mut x`.
void shorthand_binding(Parser& p) {
  Marker m = p.start();
  p.eat_kw(Kw::Ref);
  p.eat_kw(Kw::Mut);
  name(p);
  p.complete(m, NodeKind::PatIdent);
}

// One field of a struct pattern with its attributes, or the rest `..`
// that ends the fields; true for the rest.
bool field_pat(Parser& p) {
  Marker m = p.start();
  outer_attrs(p);
  if (p.eat(Punc::DotDot)) {
    p.complete(m, NodeKind::PatRest);
    return true;
  }
  if (p.at_kw(Kw::Box)) {
    // `box ref mut x`, its binding inside the verbatim node.
    Marker boxed = p.start();
    p.bump();
    shorthand_binding(p);
    p.complete(boxed, NodeKind::PatVerbatim);
  } else if (p.at_kw(Kw::Ref) || p.at_kw(Kw::Mut) || (p.at_ident() && !p.nth_at(1, Punc::Colon))) {
    shorthand_binding(p);
  } else {
    if (p.at_ident()) {
      name_ref(p);
    } else {
      field_index(p);
    }
    p.expect(Punc::Colon);
    pattern_multi(p);
  }
  p.complete(m, NodeKind::FieldPat);
  return false;
}

Done pat_struct(Parser& p, Done path) {
  Marker m = p.precede(path);
  Parser::Group brace = p.enter(Delimiter::Brace);
  while (!p.at_end()) {
    if (field_pat(p) || p.at_end()) break;
    p.expect(Punc::Comma);
  }
  p.leave(brace);
  return p.complete(m, NodeKind::PatStruct);
}

Done pat_tuple_struct(Parser& p, Done path) {
  Marker m = p.precede(path);
  Parser::Group paren = p.enter(Delimiter::Parenthesis);
  pat_list(p);
  p.leave(paren);
  return p.complete(m, NodeKind::PatTupleStruct);
}

// A pattern that starts with a path: a path, macro, struct, tuple struct
// or range pattern.
Done path_like(Parser& p) {
  Done d = path(p, PathStyle::Expr);
  if (!d) return d;
  if (p.at(Punc::Bang) && !p.at(Punc::Ne) && is_plain_path(p, d)) {
    Done mac = macro_call_after_path(p, d);
    return p.complete(p.precede(mac), NodeKind::PatMacro);
  }
  if (p.at_group(Delimiter::Brace)) return pat_struct(p, d);
  if (p.at_group(Delimiter::Parenthesis)) return pat_tuple_struct(p, d);
  Done pat = p.complete(p.precede(d), NodeKind::PatPath);
  if (p.at(Punc::DotDot)) return range_after_start(p, pat);
  return pat;
}

// `ref mut name @ subpattern`; `self` is a binding too.
Done pat_ident(Parser& p) {
  Marker m = p.start();
  p.eat_kw(Kw::Ref);
  p.eat_kw(Kw::Mut);
  if (p.at_kw(Kw::SelfValue)) {
    Marker n = p.start();
    p.bump();
    p.complete(n, NodeKind::Name);
  } else {
    name(p);
  }
  if (p.eat(Punc::At)) pattern(p);
  return p.complete(m, NodeKind::PatIdent);
}

Done pat_reference(Parser& p) {
  Marker m = p.start();
  p.bump_punct(Punc::Amp);
  // In `&$p` the `mut` of `$p = mut x` binds; it does not make `&mut`.
  if (!p.at_none_group()) p.eat_kw(Kw::Mut);
  pattern(p);
  return p.complete(m, NodeKind::PatReference);
}

// Nightly `box p` and the never pattern `!`.
Done pat_verbatim(Parser& p) {
  Marker m = p.start();
  if (p.eat_kw(Kw::Box)) {
    pattern(p);
  } else {
    p.bump_punct(Punc::Bang);
  }
  return p.complete(m, NodeKind::PatVerbatim);
}

Done pat_wild(Parser& p) {
  Marker m = p.start();
  p.bump();
  return p.complete(m, NodeKind::PatWild);
}

// `$p`: the invisible group here as one PatGroup when its tokens are
// exactly one pattern; otherwise None, nothing read, and the group's
// tokens are read as part of the pattern around them.
Done pat_group(Parser& p) {
  Parser::Checkpoint before = p.checkpoint();
  Marker m = p.start();
  Parser::Group group = p.enter_none();
  pattern_multi(p);
  if (p.failed() || !p.at_end()) {
    p.rewind(before);
    return Done{};
  }
  p.leave(group);
  return p.complete(m, NodeKind::PatGroup);
}

// The form of pattern that starts here, read; the syntax library's
// classification, in its order.
Done pattern_form(Parser& p) {
  if ((p.at_ident() && path_follows_ident(p)) || (p.at_kw(Kw::SelfValue) && p.nth_at(1, Punc::PathSep)) ||
      p.at(Punc::PathSep) || p.at(Punc::Lt) || at_path_start_keyword(p)) {
    return path_like(p);
  }
  if (p.at_kw(Kw::Underscore)) return pat_wild(p);
  if (p.at_kw(Kw::Box)) return pat_verbatim(p);
  if (p.at(Punc::Minus) || at_lit_start(p) || p.at_kw(Kw::Const)) return lit_or_range(p);
  if (p.at_kw(Kw::Ref) || p.at_kw(Kw::Mut) || p.at_kw(Kw::SelfValue) || p.at_ident()) return pat_ident(p);
  if (p.at(Punc::Amp)) return pat_reference(p);
  if (p.at_group(Delimiter::Parenthesis)) return paren_or_tuple_pat(p);
  if (p.at_group(Delimiter::Bracket)) return pat_slice(p);
  if (p.at(Punc::DotDot) && !p.at(Punc::DotDotDot)) return range_half_open(p);
  if (p.at(Punc::Bang) && !p.at(Punc::Ne)) return pat_verbatim(p);
  expected_pattern(p);
  return Done{};
}

}  // namespace

Done pattern(Parser& p) {
  Parser::Nest nest(p);
  if (!nest.ok()) return Done{};
  if (at_pat_group(p)) {
    Done group = pat_group(p);
    if (group) return group;
  }
  return pattern_form(p);
}

Done pattern_multi(Parser& p) {
  Marker m = p.start();
  bool leading = at_or_bar(p) && p.eat(Punc::Pipe);
  Done first = pattern(p);
  if (!leading) {
    if (!first || !at_or_bar(p)) return first;
    m = p.precede(first);
  }
  while (at_or_bar(p)) {
    p.bump_punct(Punc::Pipe);
    pattern(p);
  }
  return p.complete(m, NodeKind::PatOr);
}

Done pattern_type(Parser& p) {
  Done pat = pattern(p);
  if (!pat) return pat;
  Marker m = p.precede(pat);
  p.expect(Punc::Colon);
  type(p);
  return p.complete(m, NodeKind::PatType);
}

}  // namespace corvane::tree
