// The signature rewrite over the tree.
#include "src/on_tree/expand.h"

namespace corvane::on_tree {

void transform_sig(const Context&, Writer&, NodeRef, bool, bool, bool) {}

}  // namespace corvane::on_tree
