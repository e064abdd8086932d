// A syntax tree as one array of nodes in postorder: every node is a kind,
// the range of token-buffer entries it covers and the number of nodes in
// its subtree. Tokens are not copied into the tree; a node's own tokens are
// the entries of its range that no child covers. A node's children are the
// subtrees right before it, found by stepping back over their sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/vec.h"
#include "platform/syntax/token_buffer.h"

namespace corvane::tree {

using syntax::TokenBuffer;
using Entry = TokenBuffer::Entry;

enum class NodeKind : std::uint16_t {
  None,  // no node: a rule that made none
#define CV_NODE(Name) Name,
#include "platform/tree/kinds.def"
#undef CV_NODE
};

// The name of `kind`, for tests and diagnostics (tree_debug.cpp, which the
// crate's core leaves out).
const char* kind_name(NodeKind kind);

struct Node {
  NodeKind kind;
  std::uint32_t size;   // this node and all of its descendants
  std::uint32_t first;  // the first entry it covers
  std::uint32_t end;    // one past the last entry it covers
};

// What the parser learned about single entries, for writing them back as
// tokens: which punctuation is joint to the next as part of one operator.
enum EntryFlag : std::uint8_t {
  kJointInOperator = 1,  // a character of an operator or lifetime, not its last
  kNoPlusGroup = 2,      // an invisible group read as a type where `+` is not taken
};

class Tree {
 public:
  explicit Tree(const TokenBuffer& tokens)
      : tokens_(tokens.begin()), flags_(static_cast<std::size_t>(tokens.end() - tokens.begin()) + 1, 0) {}

  const std::vector<Node>& nodes() const { return nodes_; }
  std::vector<Node>& nodes() { return nodes_; }
  const Node& node(std::uint32_t i) const { return nodes_[i]; }
  // The last node made: the root once a parse is complete.
  std::uint32_t root() const { return static_cast<std::uint32_t>(nodes_.size() - 1); }
  const Entry* entry(std::uint32_t i) const { return tokens_ + i; }
  std::uint32_t index_of(const Entry* e) const { return static_cast<std::uint32_t>(e - tokens_); }

  std::uint8_t flags(std::uint32_t entry) const { return flags_[entry]; }
  std::size_t flags_size() const { return flags_.size(); }
  void set_flag(std::uint32_t entry, EntryFlag flag) { flags_[entry] |= flag; }

  // The children of node `i`, first to last.
  Vec<std::uint32_t> children(std::uint32_t i) const;
  std::size_t child_count(std::uint32_t i) const;

  // For tests and diagnostics (tree_debug.cpp, which the crate's core
  // leaves out):
  //
  // The subtree at `i` as `(Kind token (Child ...) ...)`: a node's own
  // tokens in their places, groups by their delimiters, invisible ones as
  // `⟦ ⟧`.
  std::string dump(std::uint32_t i) const;
  std::string dump() const { return nodes_.empty() ? std::string() : dump(root()); }

  // What is wrong with the shape of the tree, or "" when nothing is: sizes
  // that do not add up, children outside their parent or out of order, a
  // root that does not cover entries [0, end_entry).
  std::string check(std::uint32_t end_entry) const;

 private:
  const Entry* tokens_;
  std::vector<Node> nodes_;
  std::vector<std::uint8_t> flags_;  // EntryFlag bits per entry
};

}  // namespace corvane::tree
