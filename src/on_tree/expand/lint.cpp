// The lint-allow attribute on rewritten functions.
#include "src/on_tree/expand.h"

namespace corvane::on_tree {

TokenStream lint_suppress_with_body() { return TokenStream(); }
TokenStream lint_suppress_without_body() { return TokenStream(); }

}  // namespace corvane::on_tree
