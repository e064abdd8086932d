// What the rewrites read of the enclosing trait or implementation, and the
// node inside invisible groups.
#include <algorithm>

#include "src/on_tree/expand.h"

namespace corvane::on_tree {

namespace {

// The variant holds a Trait or an Impl, so once the first test fails the `get` cannot miss. The
// result may still be none, which callers must check.
NodeRef enclosing_generics(const Context& context) {
  if (const auto* trait_def = corvane::get_if<Context::Trait>(&context.v)) return trait_def->generics;
  return corvane::get<Context::Impl>(context.v).impl_generics;
}


bool named_in(NodeRef lifetime, const Vec<std::string_view>& used) {
  if (!lifetime) return false;
  std::string_view name = lifetime_name(lifetime);
  return std::find(used.begin(), used.end(), name) != used.end();
}

}  // namespace

// Walking the declarations rather than `used` gives the order and drops repeats: for `<'a, T, 'b>`
// and `used` of b, a, b, the result is `'a`, `'b`.
Vec<NodeRef> Context::lifetimes(const Vec<std::string_view>& used) const {
  Vec<NodeRef> found;
  NodeRef generics = enclosing_generics(*this);
  if (!generics) return found;
  for (NodeRef param : generics.children()) {
    if (param.is(NodeKind::LifetimeParam) && named_in(param.child(NodeKind::Lifetime), used)) found.push_back(param);
  }
  return found;
}

NodeRef ungrouped(NodeRef n) {
  while (n.is(NodeKind::TypeGroup) || n.is(NodeKind::PatGroup) || n.is(NodeKind::ExprGroup)) {
    NodeRef inner = n.last_child();
    // A group with no node inside is returned itself, not an empty node.
    if (!inner) break;
    n = inner;
  }
  return n;
}

// Keyword entries count as names too, so that `'static` yields `static`; without any identifier
// the result is empty.
std::string_view lifetime_name(NodeRef lifetime) {
  for (std::uint32_t e = lifetime.first(); e < lifetime.end(); ++e) {
    const tree::Entry* entry = lifetime.tree().entry(e);
    bool ident = entry->cls == tree::Entry::kIdent || entry->cls == tree::Entry::kRawIdent ||
                 entry->cls == tree::Entry::kKeyword;
    if (entry->kind == tree::Entry::kLeaf && ident) return entry->token.ident.text;
  }
  return {};
}

}  // namespace corvane::on_tree
