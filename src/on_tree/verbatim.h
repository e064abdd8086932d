// The functions without a body among an implementation's items, which the
// tree keeps as raw tokens (ImplItemVerbatim nodes) and the driver reads
// again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include "platform/base/vec.h"

#include "src/on_tree/expand.h"

namespace corvane::on_tree {

// Reads each ImplItemVerbatim node of `items` as `#[attrs] vis default?
// signature ;` into a tree of its own: a copy of the implementation's tree
// up to its body, over the same tokens, which the functions read are added
// to. The nodes the rewrites read of the implementation (its generics) are
// the same in both, so that a writer of the copy writes them as a writer of
// the implementation's tree does. Reading and writing take time linear in
// the implementation.
class BodilessFns {
 public:
  // `tree` holds the implementation, whose head is its first `head_nodes`
  // nodes; `items` are its items, `body_close` the closing entry of its
  // body's group.
  BodilessFns(const Tree& tree, std::uint32_t head_nodes, const Vec<NodeRef>& items,
              std::uint32_t body_close);
  BodilessFns(const BodilessFns&) = delete;
  BodilessFns& operator=(const BodilessFns&) = delete;

  // The function read from items[i], an ImplItemFn node without a body, or
  // none when that item is anything else.
  NodeRef fn(std::size_t i) const { return fns_[i]; }
  // The writer of the functions read.
  Writer& writer() { return *writer_; }

 private:
  Tree tree_;
  Vec<NodeRef> fns_;
  std::optional<Writer> writer_;
};

}  // namespace corvane::on_tree
