// What the rewrites read of the enclosing trait or implementation.
#include "src/on_tree/expand.h"

namespace corvane::on_tree {

std::vector<NodeRef> Context::lifetimes(const std::vector<std::string_view>&) const { return {}; }

NodeRef ungrouped(NodeRef n) { return n; }

}  // namespace corvane::on_tree
