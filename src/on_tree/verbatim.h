// A function without a body inside an implementation, which the tree keeps
// as raw tokens (an ImplItemVerbatim node) and the driver reads again.
#pragma once

#include "src/on_tree/expand.h"

namespace corvane::on_tree {

// Reads the tokens of `verbatim` as `#[attrs] vis default? signature ;`
// into `copy`, a copy of its tree, from which the nodes from `verbatim` on
// are dropped first: every node before it, those of the enclosing
// implementation included, stays the same, over the same tokens, so that
// a writer of `copy` writes them as a writer of the tree does. `body_end`
// is the closing entry of the group the item stands in. Returns the
// function's node, an ImplItemFn without a body, or none when the tokens
// are anything else.
NodeRef parse_verbatim_fn(NodeRef verbatim, const tree::Entry* body_end, Tree& copy);

}  // namespace corvane::on_tree
