// The auto traits that the signature rewrite may require of `Self`.
#pragma once

#include "platform/token/token.h"
#include "platform/tree/view.h"

namespace corvane::on_tree {

enum class InferredBound { Send, Sync };

// `::core::marker::Send` / `::core::marker::Sync`, every token at the call
// site, appended to `out`.
void to_tokens(InferredBound bound, TokenStream& out);
// Whether the supertrait bounds, the TraitBound children of `supertraits`,
// already name the bound: `Send`, or `std::marker::Send` / `core::marker::Send`
// with or without a leading `::` and whatever the arguments.
bool has_bound(tree::NodeRef supertraits, InferredBound bound);

}  // namespace corvane::on_tree
