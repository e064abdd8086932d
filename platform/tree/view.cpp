#include "platform/tree/view.h"

#include <algorithm>

namespace corvane::tree {

// Found last to first, into a list sized once.
Vec<NodeRef> NodeRef::children() const {
  Vec<NodeRef> out;
  out.reserve(tree_->child_count(index_));
  std::uint32_t stop = subtree_begin();
  for (std::uint32_t c = index_; c > stop; c -= tree_->node(c - 1).size) out.emplace_back(*tree_, c - 1);
  std::reverse(out.begin(), out.end());
  return out;
}

NodeRef NodeRef::child(NodeKind k) const { return child_of(&k, 1); }

NodeRef NodeRef::child_of(const NodeKind* kinds, std::size_t n) const {
  NodeRef found;
  std::uint32_t stop = subtree_begin();
  // Children are found last to first; the earliest match wins.
  for (std::uint32_t c = index_; c > stop;) {
    --c;
    for (std::size_t i = 0; i < n; ++i) {
      if (tree_->node(c).kind == kinds[i]) found = NodeRef(*tree_, c);
    }
    c = c + 1 - tree_->node(c).size;
  }
  return found;
}

NodeRef NodeRef::last_child() const {
  if (node().size == 1) return NodeRef();
  return NodeRef(*tree_, index_ - 1);
}

namespace {

// The first own entry of `n` that `match` accepts.
// The children's indexes go into a small buffer on the stack when they fit
// (nearly always), into a list otherwise.
template <class Match>
const Entry* own_token(const NodeRef& n, Match match) {
  const Tree& t = n.tree();
  constexpr std::size_t kFew = 16;
  std::uint32_t few[kFew];
  Vec<std::uint32_t> many;
  const std::size_t count = t.child_count(n.index());
  const std::uint32_t* kids = few;
  if (count > kFew) {
    many = t.children(n.index());
    kids = many.data();
  } else {
    std::size_t k = count;
    for (std::uint32_t c = n.index(); c > n.subtree_begin(); c -= t.node(c - 1).size) few[--k] = c - 1;
  }
  std::size_t next = 0;
  for (std::uint32_t e = n.first(); e < n.end();) {
    if (next < count && t.node(kids[next]).first <= e) {
      if (t.node(kids[next]).end > e) e = t.node(kids[next]).end;
      ++next;
      continue;
    }
    const Entry* entry = t.entry(e);
    if (match(*entry)) return entry;
    e += entry->kind == Entry::kBegin && entry->cls == Entry::kGroup ? entry->link + 1 : 1;
  }
  return nullptr;
}

}  // namespace

const Entry* NodeRef::token(Kw kw) const {
  return own_token(*this, [kw](const Entry& e) { return e.kind == Entry::kLeaf && e.kw == kw && e.cls != Entry::kRawIdent; });
}

const Entry* NodeRef::punct(char c) const {
  return own_token(*this, [c](const Entry& e) { return e.cls >= Entry::kPunct && e.ch == c; });
}

}  // namespace corvane::tree
