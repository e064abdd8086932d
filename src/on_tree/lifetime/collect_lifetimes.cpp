#include <algorithm>
#include <string>
#include <utility>

#include "src/on_tree/expand.h"
#include "src/on_tree/lifetime.h"

namespace corvane::on_tree {
namespace {

using tree::NodeKind;
using tree::NodeRef;
using tree::Tree;
using tree::Writer;

// A place where a lifetime is named or elided: a reference (its `&`, and
// its Lifetime child if any) or a lifetime generic argument.
struct Hook {
  std::uint32_t at;  // its first entry
  NodeRef lifetime;  // none for an elided reference lifetime
  // Where the traversal meets it: in source order, but a where clause is
  // met with the generic parameters, before what stands between them
  // (twice the entry the parameters end at, plus one outside where clauses).
  std::uint64_t order = 0;
};

bool is_placeholder(NodeRef lifetime) { return lifetime.tree().entry(lifetime.end() - 1)->kw == Kw::Underscore; }

// The node that has the where clause `where` as a child, found after it in
// postorder, within the subtree of `top`.
NodeRef parent_of(NodeRef where, NodeRef top) {
  const Tree& t = where.tree();
  for (std::uint32_t k = where.index() + 1; k <= top.index(); ++k) {
    NodeRef n(t, k);
    if (n.subtree_begin() <= where.subtree_begin()) return n;
  }
  return top;
}

// The entry where the generic parameters of the item or signature `owner`
// end, or would stand.
std::uint32_t generics_end(NodeRef owner) {
  if (NodeRef generics = owner.child(NodeKind::Generics)) return generics.end();
  if (NodeRef name = owner.child(NodeKind::Name)) return name.end();
  const tree::Entry* impl_kw = owner.token(Kw::Impl);
  return impl_kw ? owner.tree().index_of(impl_kw) + 1 : owner.first();
}

// The hooks of the type subtree `ty`: references and the lifetime children
// of angle-bracketed generic arguments, wherever they are, expressions
// within the type included, and the receivers of functions defined in them.
void type_hooks(NodeRef ty, Vec<Hook>& out) {
  const Tree& t = ty.tree();
  const std::size_t from = out.size();
  Vec<std::uint32_t> hooks_before;  // the hook count as each node's subtree starts
  for (std::uint32_t i = ty.subtree_begin(); i <= ty.index(); ++i) {
    NodeRef n(t, i);
    hooks_before.push_back(static_cast<std::uint32_t>(out.size()));
    if (n.is(NodeKind::TypeReference) || (n.is(NodeKind::Receiver) && n.punct('&'))) {
      out.push_back(Hook{n.first(), n.child(NodeKind::Lifetime), 2 * std::uint64_t{n.first()} + 1});
    } else if (n.is(NodeKind::AngleBracketedGenericArguments)) {
      for (NodeRef arg : n.children()) {
        if (arg.is(NodeKind::Lifetime)) out.push_back(Hook{arg.first(), arg, 2 * std::uint64_t{arg.first()} + 1});
      }
    } else if (n.is(NodeKind::WhereClause)) {
      std::uint64_t order = 2 * std::uint64_t{generics_end(parent_of(n, ty))};
      std::size_t first_hook = from + hooks_before[n.subtree_begin() - ty.subtree_begin()];
      for (std::size_t h = first_hook; h < out.size(); ++h) out[h].order = order;
    }
  }
}

// The receiver's own hook (`&self`, `&'a mut self`), or those of its type.
void receiver_hooks(NodeRef receiver, Vec<Hook>& out) {
  if (receiver.punct('&')) {
    out.push_back(Hook{receiver.first(), receiver.child(NodeKind::Lifetime), 2 * std::uint64_t{receiver.first()} + 1});
  } else if (NodeRef ty = receiver.last_child()) {
    type_hooks(ty, out);
  }
}

// Names the hook's lifetime if it is elided (after the `&`, at its span) or
// `'_` (in its place, at its whole span); records it otherwise.
void visit_hook(const Tree& t, Writer& writer, const Hook& hook, CollectedLifetimes& out) {
  if (hook.lifetime && !is_placeholder(hook.lifetime)) {
    out.explicit_lifetimes.push_back(lifetime_name(hook.lifetime));
    return;
  }
  Span span = hook.lifetime ? lifetime_span(hook.lifetime) : t.entry(hook.at)->span();
  TokenStream named;
  // An elided lifetime goes with the `&` it follows rather than at the
  // start of the referenced type, which may be written elsewhere.
  if (!hook.lifetime) writer.write(hook.at, hook.at + 1, named);
  push_elided_lifetime(out.elided.size(), span, named);
  out.elided.push_back(span);
  if (hook.lifetime) {
    writer.replace(hook.lifetime, std::move(named));
  } else {
    writer.replace(hook.at, hook.at + 1, std::move(named));
  }
}

}  // namespace

Span lifetime_span(NodeRef lifetime) {
  const Tree& t = lifetime.tree();
  return t.entry(lifetime.first())->span().join(t.entry(lifetime.end() - 1)->span());
}

void push_elided_lifetime(std::size_t index, Span span, TokenStream& out) {
  push_lifetime(out, Text::copy("life" + std::to_string(index)), span);
}

CollectedLifetimes collect_lifetimes(Writer& writer, NodeRef sig) {
  CollectedLifetimes out;
  Vec<Hook> hooks;
  for (NodeRef arg : sig.children()) {
    if (!arg.is(NodeKind::FnArg)) continue;
    NodeRef input = arg.last_child();
    std::size_t from = hooks.size();
    if (input.is(NodeKind::Receiver)) {
      receiver_hooks(input, hooks);
    } else if (NodeRef ty = input.is(NodeKind::PatType) ? input.last_child() : NodeRef()) {
      type_hooks(ty, hooks);
    }
    // Postorder puts a reference after what it holds; the traversal meets
    // it first.
    std::sort(hooks.begin() + static_cast<std::ptrdiff_t>(from), hooks.end(), [](const Hook& a, const Hook& b) {
      return a.order != b.order ? a.order < b.order : a.at < b.at;
    });
  }
  for (const Hook& hook : hooks) visit_hook(sig.tree(), writer, hook, out);
  return out;
}

}  // namespace corvane::on_tree
