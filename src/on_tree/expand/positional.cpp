// The names of positional arguments and the `mut` of a binding.
#include "src/on_tree/expand.h"

namespace corvane::on_tree {

Ident positional_arg(std::size_t, NodeRef) { return Ident(); }

const tree::Entry* mut_pat(NodeRef) { return nullptr; }

}  // namespace corvane::on_tree
