#include <utility>
#include <vector>

#include "src/on_tree/lifetime.h"

namespace corvane::on_tree {
namespace {

using tree::NodeKind;
using tree::NodeRef;
using tree::Tree;
using tree::Writer;

// An impl-trait type to parenthesize, and the span its parentheses take.
struct Wrap {
  NodeRef impl_trait;
  Span span;
};

// The type behind the operator of `n` that parenthesizes an impl-trait type
// (`&`, `*`, the `-` of a function pointer's `->`), with that operator's
// span; none for other nodes.
Wrap wrap_site(NodeRef n) {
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
  if (!elem.is(NodeKind::TypeImplTrait)) return Wrap{};
  return Wrap{elem, span};
}

void bound_impl_trait(Writer& writer, NodeRef impl_trait) {
  const Span span = impl_trait.tree().entry(impl_trait.first())->span();
  TokenStream bound;
  push_lifetime(bound, Text::borrow("corvane"), span);
  bound.emplace_back(Punct{'+', Spacing::Alone, span});
  writer.insert(impl_trait.first() + 1, std::move(bound));
}

void parenthesize(Writer& writer, const Wrap& wrap) {
  TokenStream inner = writer.written(wrap.impl_trait);
  TokenStream group;
  group.emplace_back(Group{Delimiter::Parenthesis, std::move(inner), DelimSpan::uniform(wrap.span)});
  writer.replace(wrap.impl_trait, std::move(group));
}

}  // namespace

void add_lifetime_to_impl_trait(Writer& writer, NodeRef ty) {
  const Tree& t = ty.tree();
  std::vector<Wrap> wraps;
  // From the top down (postorder backwards), so that an expression's
  // subtree, which lies right before it, can be stepped over.
  for (std::uint32_t i = ty.index() + 1; i-- > ty.subtree_begin();) {
    NodeRef n(t, i);
    if (n.is(NodeKind::ConstArg)) {
      i = n.subtree_begin();
      continue;
    }
    if (n.is(NodeKind::TypeImplTrait)) bound_impl_trait(writer, n);
    Wrap wrap = wrap_site(n);
    if (wrap.impl_trait) wraps.push_back(wrap);
    if (n.is(NodeKind::TypeArray)) i = n.last_child().subtree_begin();  // its length
  }
  // Innermost first: an outer group is written with the inner ones in it.
  for (auto it = wraps.rbegin(); it != wraps.rend(); ++it) parenthesize(writer, *it);
}

}  // namespace corvane::on_tree
