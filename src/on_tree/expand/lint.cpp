// The `#[allow(...)]` attributes appended to every rewritten function, for
// the lints that the generated code would otherwise trigger. Every token
// and group is at the call site, as the attribute node that the syntax
// library printed.
#include "platform/quote/quote.h"
#include "src/on_tree/expand.h"

namespace corvane::on_tree {

TokenStream lint_suppress_with_body() {
  static const Template attribute(
      "#[allow(elided_named_lifetimes, clippy::async_yields_async, clippy::diverging_sub_expression, "
      "clippy::let_unit_value, clippy::needless_arbitrary_self_type, clippy::no_effect_underscore_binding, "
      "clippy::shadow_same, clippy::type_complexity, clippy::type_repetition_in_bounds, "
      "clippy::used_underscore_binding)]");
  return attribute.expand(Span::call_site(), {});
}

TokenStream lint_suppress_without_body() {
  static const Template attribute(
      "#[allow(elided_named_lifetimes, clippy::type_complexity, clippy::type_repetition_in_bounds)]");
  return attribute.expand(Span::call_site(), {});
}

}  // namespace corvane::on_tree
