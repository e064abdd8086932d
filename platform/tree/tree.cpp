/*
 * Finds a node's children from subtree sizes alone, as nodes store no child links; both methods
 * take the same steps.
 */
#include "platform/tree/tree.h"

#include <algorithm>

namespace corvane::tree {

std::size_t Tree::child_count(std::uint32_t i) const {
  std::size_t n = 0;
  // `c` stays one past the next child: node 4 of size 5 has stop 0.
  std::uint32_t stop = i + 1 - nodes_[i].size;
  for (std::uint32_t c = i; c > stop; c -= nodes_[c - 1].size) ++n;
  return n;
}

// Found last to first, into a list sized once.
Vec<std::uint32_t> Tree::children(std::uint32_t i) const {
  Vec<std::uint32_t> out;
  out.reserve(child_count(i));
  std::uint32_t stop = i + 1 - nodes_[i].size;
  for (std::uint32_t c = i; c > stop; c -= nodes_[c - 1].size) out.push_back(c - 1);
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace corvane::tree
