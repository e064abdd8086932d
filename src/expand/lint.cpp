// The `#[allow(...)]` attributes appended to every rewritten function, for
// the lints that the generated code would otherwise trigger.
#include <cassert>
#include <initializer_list>
#include <string_view>

#include "platform/syntax/parsers.h"
#include "src/expand.h"

namespace corvane {
namespace {

using syntax::Attribute;

// A lint path: a rustc lint `name`, or a tool lint `clippy::name`.
struct Lint {
  bool clippy;
  std::string_view name;
};

// `name, clippy::name, ...` with call-site spans, no trailing comma.
TokenStream lint_list(std::initializer_list<Lint> lints) {
  const Span span = Span::call_site();
  TokenStream out;
  for (const Lint& lint : lints) {
    if (!out.empty()) push_op(out, ",", span);
    if (lint.clippy) {
      push_ident(out, "clippy", span);
      push_op(out, "::", span);
    }
    push_ident(out, lint.name, span);
  }
  return out;
}

// The node that `#[allow(LINTS)]` parses into, for the case where the
// parse fails, which fixed text never does.
Attribute allow_node(TokenStream lints) {
  const Span span = Span::call_site();
  syntax::MetaList list;
  list.path.segments.push_value(syntax::PathSegment{Ident("allow", span), {}});
  list.delimiter = Delimiter::Parenthesis;
  list.delim_span = DelimSpan::uniform(span);
  list.tokens = std::move(lints);
  Attribute attr;
  attr.pound = span;
  attr.bracket = DelimSpan::uniform(span);
  attr.meta = std::move(list);
  return attr;
}

// `#[allow(LINTS)]`, every token and group at the call site, parsed as one
// outer attribute.
Attribute allow_attribute(TokenStream lints) {
  const Span span = Span::call_site();
  TokenStream inner;
  push_ident(inner, "allow", span);
  push_group(inner, Delimiter::Parenthesis, lints, span);
  TokenStream tokens;
  push_op(tokens, "#", span);
  push_group(tokens, Delimiter::Bracket, std::move(inner), span);
  auto parsed = syntax::parse_all(tokens, syntax::parse_outer_attr);
  if (parsed.ok()) return std::move(*parsed);
  assert(!"the lint attribute template must parse");
  return allow_node(std::move(lints));
}

}  // namespace

// Both attributes are the same for every call, so each is built once and
// handed out as a fresh copy.
Attribute lint_suppress_with_body() {
  static const Attribute attr = allow_attribute(lint_list({
      {false, "elided_named_lifetimes"},
      {true, "async_yields_async"},
      {true, "diverging_sub_expression"},
      {true, "let_unit_value"},
      {true, "needless_arbitrary_self_type"},
      {true, "no_effect_underscore_binding"},
      {true, "shadow_same"},
      {true, "type_complexity"},
      {true, "type_repetition_in_bounds"},
      {true, "used_underscore_binding"},
  }));
  return attr;
}

Attribute lint_suppress_without_body() {
  static const Attribute attr = allow_attribute(lint_list({
      {false, "elided_named_lifetimes"},
      {true, "type_complexity"},
      {true, "type_repetition_in_bounds"},
  }));
  return attr;
}

}  // namespace corvane
