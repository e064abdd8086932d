// The tree shown as text and checked for shape: for tests, tools and
// diagnostics. The crate's core leaves this file out.
#include <string>
#include <vector>

#include "platform/token/token.h"
#include "platform/tree/tree.h"

namespace corvane::tree {

namespace {

// Indexed by the NodeKind value, so it must keep the enum's order: None first, then the same
// kinds.def.
constexpr const char* kKindNames[] = {
    "None",
#define CV_NODE(Name) #Name,
#include "platform/tree/kinds.def"
#undef CV_NODE
};

// A delimiter as the dump shows it: invisible ones as `⟦ ⟧`.
std::string delimiter_text(Delimiter d, bool open) {
  char c = open ? open_char(d) : close_char(d);
  if (c != '\0') return std::string(1, c);
  return open ? "\u27e6" : "\u27e7";
}

void append_entry(std::string& out, const Entry& e) {
  if (!out.empty()) out += ' ';
  switch (e.kind) {
    case Entry::kBegin: out += delimiter_text(e.token.group.delimiter, true); return;
    // The delimiter is read from the group's first entry; `link` at an end entry is the negative
    // offset back to it.
    case Entry::kEnd: out += delimiter_text((&e + e.link)->token.group.delimiter, false); return;
    case Entry::kLeaf: break;
  }
  switch (e.cls) {
    case Entry::kLiteral: out += e.token.literal.text; return;
    case Entry::kPunct:
    case Entry::kJointPunct: out += e.token.punct.ch; return;
    default: break;
  }
  if (e.token.ident.raw) out += "r#";
  out += e.token.ident.text;
}

}  // namespace

const char* kind_name(NodeKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

// Walks with its own stack of frames, so a deeply nested tree does not use up the call stack.
std::string Tree::dump(std::uint32_t i) const {
  std::string out;
  struct Frame {
    std::uint32_t node;
    Vec<std::uint32_t> kids;
    std::size_t next_kid;
    // The next entry to print; entries before it were printed by this node or by a child.
    std::uint32_t pos;
  };
  auto open = [&](std::uint32_t n) {
    if (!out.empty()) out += ' ';
    out += '(';
    out += kind_name(nodes_[n].kind);
    return Frame{n, children(n), 0, nodes_[n].first};
  };
  std::vector<Frame> stack;
  stack.push_back(open(i));
  while (!stack.empty()) {
    Frame& f = stack.back();
    // A child goes before the token at its first entry, and one with an empty range still gets its
    // turn. A node over [0, 3) with a child over [1, 2) prints entry 0, the child, then entry 2.
    if (f.next_kid < f.kids.size() && nodes_[f.kids[f.next_kid]].first <= f.pos) {
      std::uint32_t kid = f.kids[f.next_kid++];
      // Moved past the child before the push, which may reallocate the stack and leave `f`
      // dangling.
      f.pos = nodes_[kid].end;
      stack.push_back(open(kid));
      continue;
    }
    if (f.pos < nodes_[f.node].end) {
      append_entry(out, tokens_[f.pos]);
      // One entry, not a whole group, so children that start inside a group are still met.
      ++f.pos;
      continue;
    }
    out += ')';
    stack.pop_back();
  }
  return out;
}

std::string Tree::check(std::uint32_t end_entry) const {
  if (nodes_.empty()) return "no nodes";
  const Node& root_node = nodes_.back();
  if (root_node.size != nodes_.size()) return "the root does not hold every node";
  if (root_node.first != 0 || root_node.end != end_entry) return "the root does not cover every token";
  for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
    const Node& n = nodes_[i];
    if (n.kind == NodeKind::None) return "node " + std::to_string(i) + " has no kind";
    // Must come before `children(i)`: a zero size would keep its walk from advancing, and one
    // above i + 1 would wrap `stop`. Children have lower indexes, so their sizes have already
    // passed.
    if (n.size == 0 || n.size > i + 1) return "node " + std::to_string(i) + " has a bad size";
    if (n.first > n.end) return "node " + std::to_string(i) + " ends before it starts";
    std::uint32_t covered = 1;
    std::uint32_t after = n.first;
    for (std::uint32_t kid : children(i)) {
      const Node& k = nodes_[kid];
      // Gaps between children are allowed, being the node's own tokens; overlaps are not.
      if (k.first < after || k.end > n.end) {
        return std::string(kind_name(n.kind)) + " at node " + std::to_string(i) + " has a child " +
               kind_name(k.kind) + " outside it or out of order";
      }
      after = k.end;
      covered += k.size;
    }
    // Catches a child that reaches back past its parent's subtree: sizes 2 and 2 at nodes 1 and 2
    // give 3, not 2.
    if (covered != n.size) return "node " + std::to_string(i) + " has children that do not add up to its size";
  }
  return "";
}

}  // namespace corvane::tree
