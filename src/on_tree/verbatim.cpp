#include "src/on_tree/verbatim.h"

#include "platform/tree/grammar.h"
#include "platform/tree/grammar_item_internal.h"

namespace corvane::on_tree {

namespace {

// Whether the function reads as one: parameters after a C variadic, which
// only tokens keep, make it none.
bool verbatim_fn(tree::Parser& p) {
  tree::Marker m = p.start();
  tree::outer_attrs(p);
  tree::visibility(p);
  p.eat_kw(Kw::Default);
  bool exact = tree::item_detail::signature(p);
  p.expect(Punc::Semi);
  p.complete(m, NodeKind::ImplItemFn);
  return exact;
}

}  // namespace

NodeRef parse_verbatim_fn(NodeRef verbatim, const tree::Entry* body_end, Tree& copy) {
  copy.nodes().resize(verbatim.subtree_begin());
  const Tree& original = verbatim.tree();
  syntax::Cursor from(original.entry(verbatim.first()), body_end);
  syntax::Cursor to(original.entry(verbatim.end()), body_end);
  // The parser starts over no tokens and is moved to the item's: its nodes
  // go into `copy`, which is over the tokens of the whole item.
  const syntax::TokenBuffer none;
  tree::Parser p(none, copy);
  p.advance_to(from);
  bool exact = verbatim_fn(p);
  if (!exact || p.failed() || p.cursor() != to) return NodeRef();
  return NodeRef(copy, copy.root());
}

}  // namespace corvane::on_tree
