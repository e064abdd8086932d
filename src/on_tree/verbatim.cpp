#include "src/on_tree/verbatim.h"

#include "platform/tree/grammar.h"
// The signature rule, which the item rules share and grammar.h does not
// declare.
#include "platform/tree/grammar_item_internal.h"

namespace corvane::on_tree {

namespace {

// Whether the function reads as one: parameters after a C variadic, which
// only tokens keep, make it none.
bool bodiless_fn(tree::Parser& p) {
  tree::Marker m = p.start();
  tree::outer_attrs(p);
  tree::visibility(p);
  p.eat_kw(Kw::Default);
  bool exact = tree::item_detail::signature(p);
  p.expect(Punc::Semi);
  p.complete(m, NodeKind::ImplItemFn);
  return exact;
}

// Reads the tokens of `item` into `tree`: the function's node, or none, and
// then nothing of it stays in the tree.
NodeRef read_fn(NodeRef item, const tree::Entry* body_close, Tree& tree) {
  std::size_t before = tree.nodes().size();
  syntax::Cursor from(item.tree().entry(item.first()), body_close);
  syntax::Cursor to(item.tree().entry(item.end()), body_close);
  // The parser starts over no tokens and is moved to the item's: its nodes
  // go into `tree`, which is over the tokens of the whole item.
  const syntax::TokenBuffer none;
  tree::Parser p(none, tree);
  p.advance_to(from);
  bool exact = bodiless_fn(p);
  if (exact && !p.failed() && p.cursor() == to) return NodeRef(tree, tree.root());
  tree.nodes().resize(before);
  return NodeRef();
}

}  // namespace

BodilessFns::BodilessFns(const Tree& tree, std::uint32_t head_nodes, const Vec<NodeRef>& items,
                         std::uint32_t body_close)
    : tree_(tree) {
  tree_.nodes().resize(head_nodes);
  const tree::Entry* close = tree.entry(body_close);
  fns_.reserve(items.size());
  for (NodeRef item : items) fns_.push_back(item.is(NodeKind::ImplItemVerbatim) ? read_fn(item, close, tree_) : NodeRef());

  writer_.emplace(tree_);
}

}  // namespace corvane::on_tree
