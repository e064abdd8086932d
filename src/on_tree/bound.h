// The auto traits that the signature rewrite may require of `Self`.
#pragma once

#include "platform/base/vec.h"

#include "platform/token/token.h"
#include "platform/tree/view.h"

namespace corvane::on_tree {

enum class InferredBound { Send, Sync };

// `::core::marker::Send` / `::core::marker::Sync`, every token at the call
// site, appended to `out`.
void to_tokens(InferredBound bound, TokenStream& out);
// The PathSegment children of a Path node.
Vec<tree::NodeRef> path_segments(tree::NodeRef path);
// The identifier entry of a Path node that is one identifier: no qualified
// self, no leading `::`, no generic arguments; else null.
const tree::Entry* path_ident(tree::NodeRef path);

// Whether the supertrait bounds, the TraitBound children of `supertraits`,
// already name the bound: `Send`, or `std::marker::Send` / `core::marker::Send`
// with or without a leading `::` and whatever the arguments.
bool has_bound(tree::NodeRef supertraits, InferredBound bound);

}  // namespace corvane::on_tree
