// The `#[allow(...)]` attributes appended to every rewritten function, for
// the lints that the generated code would otherwise trigger.
#include <string_view>

#include "platform/quote/quote.h"
#include "src/expand.h"

namespace corvane {
namespace {

using syntax::Attribute;

// `#[allow(LINTS)]`, every token and group at the call site: the node that
// the attribute's text parses into, built directly rather than by parsing
// fixed text for every function. The lint list is lexed once; the node is
// built anew for each use, in the arena of the expansion that asks.
Attribute allow_attribute(const Template& lint_list) {
  const Span span = Span::call_site();
  syntax::MetaList list;
  list.path.segments.push_value(syntax::PathSegment{Ident("allow", span), {}});
  list.delimiter = Delimiter::Parenthesis;
  list.delimiter_token = DelimSpan::uniform(span);
  list.tokens = lint_list.expand(span, {});
  Attribute attr;
  attr.pound_token = span;
  attr.bracket_token = DelimSpan::uniform(span);
  attr.meta = std::move(list);
  return attr;
}

}  // namespace

Attribute lint_suppress_with_body() {
  static const Template lints(
      "elided_named_lifetimes, clippy::async_yields_async, clippy::diverging_sub_expression, "
      "clippy::let_unit_value, clippy::needless_arbitrary_self_type, clippy::no_effect_underscore_binding, "
      "clippy::shadow_same, clippy::type_complexity, clippy::type_repetition_in_bounds, "
      "clippy::used_underscore_binding");
  return allow_attribute(lints);
}

Attribute lint_suppress_without_body() {
  static const Template lints("elided_named_lifetimes, clippy::type_complexity, clippy::type_repetition_in_bounds");
  return allow_attribute(lints);
}

}  // namespace corvane
