// The macro's entry over the tree.
#include "src/on_tree/expand.h"

namespace corvane::on_tree {

void macro_entry(syntax::TokenBuffer&&, syntax::TokenBuffer&&, TokenSink&) {}
TokenStream macro_entry(const TokenStream&, const TokenStream&) { return TokenStream(); }

}  // namespace corvane::on_tree
