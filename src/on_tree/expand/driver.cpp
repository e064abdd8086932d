// The expansion of the annotated trait or implementation over the tree.
#include "src/on_tree/expand.h"

namespace corvane::on_tree {

void expand_into(NodeRef, bool, TokenSink&) {}

}  // namespace corvane::on_tree
