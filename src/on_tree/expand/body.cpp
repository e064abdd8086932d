// The body rewrite over the tree, and whether a function mentions `self`.
#include "src/on_tree/expand.h"

namespace corvane::on_tree {

void transform_block(const Context&, Writer&, NodeRef, NodeRef) {}

bool has_self_in_sig(NodeRef) { return false; }

bool has_self_in_block(NodeRef) { return false; }

}  // namespace corvane::on_tree
