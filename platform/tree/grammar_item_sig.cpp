// Function signatures and their parameters, struct fields and enum
// variants, and the helpers of items kept as tokens.
#include "platform/tree/grammar_item_internal.h"

namespace corvane::tree::item_detail {

Done any_name(Parser& p) {
  Marker m = p.start();
  if (!p.expect_any_ident()) return Done{};
  return p.complete(m, NodeKind::Name);
}

bool at_signature(Parser& p, std::size_t n) {
  if (p.nth_at_kw(n, Kw::Const)) ++n;
  if (p.nth_at_kw(n, Kw::Async)) ++n;
  if (p.nth_at_kw(n, Kw::Unsafe) || p.nth_at_kw(n, Kw::Safe)) ++n;
  if (p.nth_at_kw(n, Kw::Extern)) {
    ++n;
    if (p.nth(n).is_literal()) ++n;
  }
  return p.nth_at_kw(n, Kw::Fn);
}

namespace {

// The receiver shapes: `self`, `mut self`, `&self`, `&mut self`, `&'a self`,
// `&'a mut self`, the ones without `&` possibly typed.
bool at_receiver(Parser& p) {
  std::size_t n = 0;
  if (p.at(Punc::Amp)) n = p.nth_at_lifetime(1) ? 3 : 1;
  if (p.nth_at_kw(n, Kw::Mut)) ++n;
  return p.nth_at_kw(n, Kw::SelfValue);
}

// A Receiver node; `self_span` receives the span of its `self`.
void receiver(Parser& p, Span& self_span) {
  Marker m = p.start();
  bool reference = p.eat(Punc::Amp);
  if (reference && p.at_lifetime()) lifetime(p);
  p.eat_kw(Kw::Mut);
  self_span = p.span();
  p.expect_kw(Kw::SelfValue);
  if (!reference && p.eat(Punc::Colon)) type(p);
  p.complete(m, NodeKind::Receiver);
}

// Whether a `...` stands at the top level of what is left of the group:
// only then may a parameter be a named C variadic `name: ...`.
bool any_dots_ahead(Parser& p) {
  for (Cursor c = p.cursor(); !c.eof(); c = c.next()) {
    if (c.is_punct(Punc::DotDotDot)) return true;
  }
  return false;
}

// The content of a signature's parentheses: FnArg nodes (attributes and a
// Receiver or PatType), a receiver only first, and Variadic nodes. Returns
// false when parameters follow a variadic: they are read, with the
// receiver checks starting over, as rustc's parser reads them.
bool fn_params(Parser& p) {
  bool exact = true;
  bool dots = any_dots_ahead(p);
  bool receiver_first = false;
  std::size_t inputs = 0;
  while (!p.at_end()) {
    Marker m = p.start();
    outer_attrs(p);
    bool variadic = false;
    if (p.at(Punc::DotDotDot)) {
      p.bump_punct(Punc::DotDotDot);
      variadic = true;
    } else if (at_receiver(p)) {
      Span self_span;
      receiver(p, self_span);
      if (receiver_first) {
        p.error_at(self_span, "unexpected second method receiver");
      } else if (inputs != 0) {
        p.error_at(self_span, "unexpected method receiver");
      }
      receiver_first = inputs == 0;
      ++inputs;
    } else if (dots) {
      Parser::Checkpoint before = p.checkpoint();
      pattern(p);
      if (p.at(Punc::Colon) && p.nth_at(1, Punc::DotDotDot)) {
        p.bump_punct(Punc::Colon);
        p.bump_punct(Punc::DotDotDot);
        variadic = true;
      } else {
        p.rewind(before);
        pattern_type(p);
        ++inputs;
      }
    } else {
      pattern_type(p);
      ++inputs;
    }
    if (variadic) {
      if (!p.at_end()) p.expect(Punc::Comma);  // the variadic's own comma
      p.complete(m, NodeKind::Variadic);
      if (!p.at_end()) {
        exact = false;
        receiver_first = false;
        inputs = 0;
      }
      continue;
    }
    p.complete(m, NodeKind::FnArg);
    if (p.at_end()) break;
    p.expect(Punc::Comma);
  }
  return exact;
}

// `x, x, x` up to the end of the group, a trailing comma allowed.
void comma_list(Parser& p, void (*elem)(Parser&)) {
  while (!p.at_end()) {
    elem(p);
    if (p.at_end()) break;
    p.expect(Punc::Comma);
  }
}

void field_named(Parser& p) {
  Marker m = p.start();
  outer_attrs(p);
  visibility(p);
  // `_: struct { ... }` is an unnamed field of an anonymous struct or union,
  // its type kept as tokens.
  bool unnamed = p.at_kw(Kw::Underscore);
  if (unnamed) {
    any_name(p);
  } else {
    name(p);
  }
  p.expect(Punc::Colon);
  if (unnamed && (p.at_kw(Kw::Struct) || p.at_kw(Kw::Union)) && p.nth_at_group(1, Delimiter::Brace)) {
    Parser::Nest nest(p);
    if (!nest.ok()) return;
    Marker t = p.start();
    p.bump();
    fields_named(p);
    p.complete_tokens(t, NodeKind::TypeVerbatim);
  } else {
    type(p);
  }
  if (p.eat(Punc::Eq)) expr(p);
  p.complete(m, NodeKind::Field);
}

void field_unnamed(Parser& p) {
  Marker m = p.start();
  outer_attrs(p);
  visibility(p);
  type(p);
  p.complete(m, NodeKind::Field);
}

}  // namespace

bool signature(Parser& p) {
  Marker m = p.start();
  p.eat_kw(Kw::Const);
  p.eat_kw(Kw::Async);
  if (!p.eat_kw(Kw::Unsafe)) p.eat_kw(Kw::Safe);
  if (p.at_kw(Kw::Extern)) abi(p);
  p.expect_kw(Kw::Fn);
  name(p);
  generic_params(p);
  Parser::Group g = p.enter(Delimiter::Parenthesis);
  bool exact = fn_params(p);
  p.leave(g);
  return_type(p);
  where_clause(p);
  p.complete(m, NodeKind::Signature);
  return exact;
}

void fields_named(Parser& p) {
  Marker m = p.start();
  Parser::Group g = p.enter(Delimiter::Brace);
  comma_list(p, field_named);
  p.leave(g);
  p.complete(m, NodeKind::FieldsNamed);
}

void fields_unnamed(Parser& p) {
  Marker m = p.start();
  Parser::Group g = p.enter(Delimiter::Parenthesis);
  comma_list(p, field_unnamed);
  p.leave(g);
  p.complete(m, NodeKind::FieldsUnnamed);
}

namespace {

void variant(Parser& p) {
  Marker m = p.start();
  outer_attrs(p);
  visibility(p);
  name(p);
  if (p.at_group(Delimiter::Brace)) {
    fields_named(p);
  } else if (p.at_group(Delimiter::Parenthesis)) {
    fields_unnamed(p);
  }
  if (p.eat(Punc::Eq)) expr(p);
  p.complete(m, NodeKind::EnumVariant);
}

}  // namespace

void variants(Parser& p) { comma_list(p, variant); }

}  // namespace corvane::tree::item_detail
