// Reading a tree: a node's kind, range, children and own tokens. A view is
// two words and is passed by value.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/tree/tree.h"

namespace corvane::tree {

class NodeRef {
 public:
  NodeRef() = default;
  NodeRef(const Tree& tree, std::uint32_t index) : tree_(&tree), index_(index) {}
  // The root of a parsed tree.
  static NodeRef root(const Tree& tree) { return tree.nodes().empty() ? NodeRef() : NodeRef(tree, tree.root()); }

  explicit operator bool() const { return tree_ != nullptr; }
  const Tree& tree() const { return *tree_; }
  std::uint32_t index() const { return index_; }
  NodeKind kind() const { return node().kind; }
  bool is(NodeKind k) const { return tree_ && kind() == k; }
  // The entries it covers, [first, end).
  std::uint32_t first() const { return node().first; }
  std::uint32_t end() const { return node().end; }
  bool empty() const { return first() == end(); }
  // Its descendants and itself, in postorder: node indexes
  // [subtree_begin, index].
  std::uint32_t subtree_begin() const { return index_ + 1 - node().size; }

  // Its children, first to last.
  Vec<NodeRef> children() const;
  // The first child of kind `k`, or none; the last child.
  NodeRef child(NodeKind k) const;
  NodeRef last_child() const;
  // The first child of any of the kinds in [kinds, kinds + n).
  NodeRef child_of(const NodeKind* kinds, std::size_t n) const;

  // Its own tokens: the entries of its range that no child covers, at its
  // own level (not inside groups of its own tokens). The first of them
  // that is the keyword `kw` / the punctuation `c`, or null.
  const Entry* token(Kw kw) const;
  const Entry* punct(char c) const;
  // The first entry of its range, or null when it is empty.
  const Entry* first_entry() const { return empty() ? nullptr : &tree_->entry(first())[0]; }

 private:
  const Node& node() const { return tree_->node(index_); }
  const Tree* tree_ = nullptr;
  std::uint32_t index_ = 0;
};

}  // namespace corvane::tree
