// Bounds, `for<..>` binders, generic parameters and where clauses.
#include "platform/tree/grammar_type_internal.h"

namespace corvane::tree {

namespace type_grammar {

namespace {

unsigned bound_flags(Done b) {
  if (b.kind == NodeKind::TraitBound) return kBoundTrait;
  if (b.kind == NodeKind::BoundVerbatim) return kBoundVerbatim;
  return 0;
}

// A `~const`, `const`, `[const]` or `async` modifier, which the syntax
// library keeps as raw tokens with the bound they modify.
bool bound_modifiers(Parser& p, bool allow_const) {
  bool any = false;
  if (p.at_group(Delimiter::Bracket)) {
    Span whole = p.span();
    Parser::Group g = p.enter(Delimiter::Bracket);
    p.expect_kw(Kw::Const);
    p.leave(g);
    if (!allow_const) p.error_at(whole, "`[const]` is not allowed here");
    any = true;
  } else if (p.at_kw(Kw::Const) || (p.at(Punc::Tilde) && p.nth_at_kw(1, Kw::Const))) {
    Span start = p.span();
    p.eat(Punc::Tilde);
    p.expect_kw(Kw::Const);
    if (!allow_const) p.error_at(start, "`const` is not allowed here");
    any = true;
  }
  if (p.eat_kw(Kw::Async)) any = true;
  return any;
}

// `(Trait)`, `(?Sized)`: the parentheses are the bound's.
Done paren_trait_bound(Parser& p, bool allow_const) {
  Marker m = p.start();
  Parser::Group g = p.enter(Delimiter::Parenthesis);
  bool verbatim = trait_bound_body(p, allow_const);
  p.leave(g);
  return verbatim ? p.complete_tokens(m, NodeKind::BoundVerbatim) : p.complete(m, NodeKind::TraitBound);
}

void precise_capture_expected(Parser& p, bool param) {
  Lookahead look(p);
  if (param) {
    look.at_lifetime();
    look.at_ident();
  } else {
    look.at(Punc::Comma);
  }
  look.at(Punc::Gt);
  look.fail();
}

// `use<'a, T>`
Done precise_capture(Parser& p, bool allow) {
  Marker m = p.start();
  Span use_span = p.span();
  p.bump();
  p.expect(Punc::Lt);
  while (!p.failed()) {
    if (p.at_lifetime()) {
      lifetime(p);
    } else if (p.at_ident() || p.at_kw(Kw::SelfType)) {
      name_ref(p);
    } else if (p.at(Punc::Gt)) {
      break;
    } else {
      precise_capture_expected(p, true);
      break;
    }
    if (p.eat(Punc::Comma)) continue;
    if (!p.at(Punc::Gt)) precise_capture_expected(p, false);
    break;
  }
  p.expect(Punc::Gt);
  Done d = p.complete(m, NodeKind::PreciseCapture);
  if (!allow) p.error_at(use_span, "`use<...>` precise capturing syntax is not allowed here");
  return d;
}

// Bounds of a type parameter or where predicate, up to the end or a token
// that stops them.
bool stops_param_bounds(const Parser& p) { return p.at(Punc::Comma) || p.at(Punc::Gt) || p.at(Punc::Eq); }

bool stops_where_clause(const Parser& p) {
  return p.at_end() || p.at_group(Delimiter::Brace) || p.at(Punc::Comma) || p.at(Punc::Semi) ||
         (p.at(Punc::Colon) && !p.at(Punc::PathSep)) || p.at(Punc::Eq);
}

void param_bounds(Parser& p, bool where) {
  while (!p.at_end() && !(where ? stops_where_clause(p) : stops_param_bounds(p))) {
    bound(p, false, true);
    if (!p.eat(Punc::Plus)) break;
  }
}

void lifetime_param(Parser& p) {
  lifetime(p);
  if (!p.eat(Punc::Colon)) return;
  while (!p.at(Punc::Comma) && !p.at(Punc::Gt)) {
    lifetime(p);
    if (!p.eat(Punc::Plus)) break;
  }
}

void type_param(Parser& p) {
  name_or_underscore(p);
  if (p.eat(Punc::Colon)) param_bounds(p, false);
  if (p.eat(Punc::Eq)) type_in(p, true);
}

void const_param(Parser& p) {
  p.bump();
  name(p);
  p.expect(Punc::Colon);
  type_in(p, true);
  if (p.eat(Punc::Eq)) const_argument(p);
}

// One parameter with its attributes; in a `<..>` list `_` is also admitted
// as a type parameter's name.
void generic_param(Parser& p, bool allow_underscore) {
  Marker m = p.start();
  outer_attrs(p);
  if (p.at_lifetime()) {
    lifetime_param(p);
    p.complete(m, NodeKind::LifetimeParam);
  } else if (p.at_ident() || (allow_underscore && p.at_kw(Kw::Underscore))) {
    type_param(p);
    p.complete(m, NodeKind::TypeParam);
  } else if (p.at_kw(Kw::Const)) {
    const_param(p);
    p.complete(m, NodeKind::ConstParam);
  } else {
    Lookahead look(p);
    look.at_lifetime();
    look.at_ident();
    look.at_kw(Kw::Const);
    look.fail();
  }
}

void where_predicate(Parser& p) {
  Marker m = p.start();
  if (p.at_lifetime() && p.nth_at(2, Punc::Colon)) {
    lifetime(p);
    p.expect(Punc::Colon);
    while (!stops_where_clause(p) && !p.at(Punc::Colon)) {
      lifetime(p);
      if (!p.eat(Punc::Plus)) break;
    }
    p.complete(m, NodeKind::PredicateLifetime);
    return;
  }
  if (p.at_kw(Kw::For)) bound_lifetimes(p);
  type_in(p, true);
  p.expect(Punc::Colon);
  param_bounds(p, true);
  p.complete(m, NodeKind::PredicateType);
}

}  // namespace

// An identifier or `_` that a node defines.
Done name_or_underscore(Parser& p) {
  if (!p.at_kw(Kw::Underscore)) return name(p);
  Marker m = p.start();
  p.bump();
  return p.complete(m, NodeKind::Name);
}

// `for<..>`, modifiers, `?` or `!`, then the path of a trait bound, without
// its node. True for a bound the syntax library keeps as tokens.
bool trait_bound_body(Parser& p, bool allow_const) {
  bool lifetimes = false;
  if (p.at_kw(Kw::For)) {
    bound_lifetimes(p);
    lifetimes = true;
  }
  bool verbatim = bound_modifiers(p, allow_const);
  bool question = false;
  Span question_span = p.span();
  if (p.eat(Punc::Question)) {
    question = true;
    if (!lifetimes && p.at_kw(Kw::For)) {
      bound_lifetimes(p);
      lifetimes = true;
    }
  } else if (p.eat(Punc::Bang)) {
    verbatim = true;
  }
  plain_path(p);
  if (lifetimes && question) {
    p.error_at(question_span, "`for<...>` binder not allowed with `?` trait polarity modifier");
  }
  return verbatim;
}

// One bound. `use<..>` is accepted only with `allow_precise_capture`, the
// `const` modifiers only with `allow_const`. Bounds nest through generic
// arguments (`dyn A<dyn B<..>>`), so they count towards the nesting limit.
Done bound(Parser& p, bool allow_precise_capture, bool allow_const) {
  Parser::Nest nest(p);
  if (!nest.ok()) return Done{};
  if (p.at_lifetime()) return lifetime(p);
  if (p.at_kw(Kw::Use)) return precise_capture(p, allow_precise_capture);
  if (p.at_group(Delimiter::Parenthesis)) return paren_trait_bound(p, allow_const);
  Marker m = p.start();
  bool verbatim = trait_bound_body(p, allow_const);
  return verbatim ? p.complete_tokens(m, NodeKind::BoundVerbatim) : p.complete(m, NodeKind::TraitBound);
}

// Whether another bound may follow a `+` in a bound list.
bool at_bound_after_plus(const Parser& p, bool allow_const) {
  return p.at_any_ident() || p.at(Punc::PathSep) || p.at(Punc::Question) || p.at_lifetime() ||
         p.at_group(Delimiter::Parenthesis) || p.at(Punc::Tilde) || p.at(Punc::Bang) ||
         (allow_const && p.at_group(Delimiter::Bracket));
}

// One or more bounds, separated by `+` only when `allow_plus`; a trailing
// `+` is kept when no bound follows it. What they held, as kBound flags.
unsigned bound_list(Parser& p, bool allow_plus, bool allow_precise_capture, bool allow_const) {
  unsigned flags = 0;
  for (;;) {
    flags |= bound_flags(bound(p, allow_precise_capture, allow_const));
    if (!allow_plus || !p.eat(Punc::Plus) || !at_bound_after_plus(p, allow_const)) return flags;
  }
}


}  // namespace type_grammar

using namespace type_grammar;

// ---- Entry points ------------------------------------------------------------------

// `for<'a, 'b>`
Done bound_lifetimes(Parser& p) {
  Marker m = p.start();
  p.expect_kw(Kw::For);
  p.expect(Punc::Lt);
  while (!p.at(Punc::Gt) && !p.failed()) {
    generic_param(p, false);
    if (p.at(Punc::Gt)) break;
    p.expect(Punc::Comma);
  }
  p.expect(Punc::Gt);
  return p.complete(m, NodeKind::BoundLifetimes);
}

Done generic_params(Parser& p) {
  if (!p.at(Punc::Lt)) return Done{};
  Marker m = p.start();
  p.bump_punct(Punc::Lt);
  while (!p.at(Punc::Gt) && !p.failed()) {
    generic_param(p, true);
    if (p.at(Punc::Gt)) break;
    p.expect(Punc::Comma);
  }
  p.expect(Punc::Gt);
  return p.complete(m, NodeKind::Generics);
}

Done where_clause(Parser& p) {
  if (!p.at_kw(Kw::Where)) return Done{};
  Marker m = p.start();
  p.bump();
  if (at_generics_not_qpath(p)) {
    p.error("generic parameters on `where` clauses are reserved for future use");
    return Done{};
  }
  while (!stops_where_clause(p)) {
    where_predicate(p);
    if (!p.eat(Punc::Comma)) break;
  }
  return p.complete(m, NodeKind::WhereClause);
}

Done type_bounds(Parser& p) {
  Done last;
  while (!p.at_kw(Kw::Where) && at_bound_after_plus(p, true)) {
    last = bound(p, true, true);
    if (!p.eat(Punc::Plus)) break;
  }
  return last;
}

bool at_generics_not_qpath(Parser& p) {
  if (!p.at(Punc::Lt)) return false;
  if (p.nth_at(1, Punc::Gt) || p.nth_at(1, Punc::Pound) || p.nth_at_kw(1, Kw::Const)) return true;
  bool lifetime = p.nth_at_lifetime(1);
  if (!lifetime && !p.nth_at_ident(1)) return false;
  std::size_t third = lifetime ? 3 : 2;
  return p.nth_at(third, Punc::Gt) || p.nth_at(third, Punc::Comma) ||
         (p.nth_at(third, Punc::Colon) && !p.nth_at(third, Punc::PathSep)) || p.nth_at(third, Punc::Eq);
}

}  // namespace corvane::tree
