#include <algorithm>
#include <utility>
#include "platform/base/vec.h"

#include "src/on_tree/lifetime.h"

namespace corvane::on_tree {
namespace {

using tree::NodeKind;
using tree::NodeRef;
using tree::Tree;
using tree::Writer;

// A subtree to write in a group of its own once what is inside it is
// edited: an impl-trait type behind `&`, `*` or `->` in parentheses at the
// operator's span, or an invisible group kept, marked as needing its
// grouping.
struct Regroup {
  NodeRef node;
  Span span;
  bool parens;
};

// The parenthesized impl-trait type behind the operator of `n` (`&`, `*`,
// the `-` of a function pointer's `->`), if it has one.
void wrap_site(NodeRef n, Vec<Regroup>& out) {
  const Tree& t = n.tree();
  NodeRef elem;
  Span span;
  if (n.is(NodeKind::TypeReference) || n.is(NodeKind::TypePtr)) {
    elem = n.last_child();
    span = t.entry(n.first())->span();
  } else if (n.is(NodeKind::TypeBareFn)) {
    if (NodeRef output = n.child(NodeKind::ReturnType)) {
      elem = output.last_child();
      span = t.entry(output.first())->span();
    }
  }
  if (elem.is(NodeKind::TypeImplTrait)) out.push_back(Regroup{elem, span, true});
}

// The invisible groups around `impl_trait`, up to the top of `ty`, that
// hold it where a type takes no `+`: with a single bound before, the one
// added makes them hold a `+`, and the printer marked such a group as
// needing its grouping.
void plus_groups(NodeRef impl_trait, NodeRef ty, Vec<Regroup>& out) {
  if (impl_trait.children().size() > 1) return;  // a `+` was there already
  const Tree& t = ty.tree();
  for (NodeRef inner = impl_trait; inner.index() < ty.index();) {
    NodeRef group(t, inner.index() + 1);
    if (!group.is(NodeKind::TypeGroup) || group.subtree_begin() != inner.subtree_begin()) return;
    if (t.flags(group.first()) & tree::kNoPlusGroup) out.push_back(Regroup{group, Span(), false});
    inner = group;
  }
}

void bound_impl_trait(Writer& writer, NodeRef impl_trait) {
  const Span span = impl_trait.tree().entry(impl_trait.first())->span();
  TokenStream bound;
  push_lifetime(bound, Text::borrow("corvane"), span);
  bound.emplace_back(Punct{'+', Spacing::Alone, span});
  writer.insert(impl_trait.first() + 1, std::move(bound));
}

void regroup(Writer& writer, const Regroup& r) {
  TokenStream group;
  if (r.parens) {
    group.emplace_back(Group{Delimiter::Parenthesis, writer.written(r.node), DelimSpan::uniform(r.span)});
  } else {
    const Tree& t = r.node.tree();
    const tree::Entry* open = t.entry(r.node.first());
    std::uint32_t close = r.node.first() + static_cast<std::uint32_t>(open->link);
    if (open->kind != tree::Entry::kBegin || close + 1 != r.node.end()) return;
    Group g{Delimiter::None, {}, DelimSpan{open->token.group.span, t.entry(close)->token.group.span,
                                           open->token.group.whole}};
    writer.write(r.node.first() + 1, close, g.stream);
    g.needs_grouping = true;
    group.emplace_back(std::move(g));
  }
  writer.replace(r.node, std::move(group));
}

}  // namespace

void add_lifetime_to_impl_trait(Writer& writer, NodeRef ty) {
  const Tree& t = ty.tree();
  Vec<Regroup> regroups;
  // From the top down (postorder backwards), so that an expression's
  // subtree, which lies right before it, can be stepped over.
  for (std::uint32_t i = ty.index() + 1; i-- > ty.subtree_begin();) {
    NodeRef n(t, i);
    if (n.is(NodeKind::ConstArg)) {
      i = n.subtree_begin();
      continue;
    }
    if (n.is(NodeKind::TypeImplTrait)) {
      bound_impl_trait(writer, n);
      plus_groups(n, ty, regroups);
    }
    wrap_site(n, regroups);
    if (n.is(NodeKind::TypeArray)) i = n.last_child().subtree_begin();  // its length
  }
  // Innermost first: an outer group is written with the inner ones in it.
  std::sort(regroups.begin(), regroups.end(),
            [](const Regroup& a, const Regroup& b) { return a.node.index() < b.node.index(); });
  for (const Regroup& r : regroups) regroup(writer, r);
}

}  // namespace corvane::on_tree
