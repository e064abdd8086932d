// The token questions about `Self` and `fn` over the tree, and the
// replacement of `self` in bodies, for the body rewrite.
#pragma once

#include "src/on_tree/expand.h"

namespace corvane::on_tree {

// Whether the entries of `tokens` (raw token trees) hold the identifier
// `Self` / `fn` at any group depth.
bool has_self_in_tokens(NodeRef tokens);
bool contains_fn(NodeRef tokens);

// Whether an item kind has a `Self` and receivers of its own, hidden from
// the function around it.
bool is_nested_item(NodeKind kind);

// Registers `__self` in place of every reachable `self` of the Block
// `block`.
void replace_self(Writer& writer, NodeRef block);

// Renames every `self` of `tokens` at any depth; a level holding a
// renamed one has its expression groups marked again. Returns whether
// anything was renamed.
bool replace_self_in_tokens(TokenStream& tokens);

}  // namespace corvane::on_tree
