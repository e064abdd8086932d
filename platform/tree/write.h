// Writes a tree back as token trees, as the syntax library printed its
// nodes, with edits applied: ranges replaced or removed, tokens inserted.
//
// Outside raw token trees (macro bodies, attribute arguments, verbatim
// nodes), punctuation is written with the spacing of the grammar rather
// than the input's: joint to the next character only inside one operator
// or lifetime. Invisible groups are kept where a node keeps them (ExprGroup,
// TypeGroup, PatGroup) and in raw token trees; elsewhere their content is
// written in their place. Generics without parameters and a where clause
// without predicates are not written, unless an edit inside or at their end
// gives them some.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/token/token.h"
#include "platform/tree/view.h"

namespace corvane::tree {

class Writer {
 public:
  explicit Writer(const Tree& tree);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Edits by entry index. A range holds whole token trees of one level;
  // `at` may be a group's end entry (then the tokens go last in the
  // group). Tokens inserted at one place are written in the order they
  // were inserted, before a replacement that starts there.
  void replace(std::uint32_t first, std::uint32_t end, TokenStream tokens);
  void replace(NodeRef n, TokenStream tokens) { replace(n.first(), n.end(), std::move(tokens)); }
  void remove(std::uint32_t first, std::uint32_t end) { replace(first, end, TokenStream()); }
  void insert(std::uint32_t at, TokenStream tokens);

  // The entries [first, end) with the edits inside them, appended to `out`.
  void write(std::uint32_t first, std::uint32_t end, TokenStream& out) const { write_range(first, end, out, false); }
  void write(NodeRef n, TokenStream& out) const { write(n.first(), n.end(), out); }
  TokenStream written(NodeRef n) const;
  // As write, for a range written for the last time: the edits' tokens are
  // moved out rather than copied, and no later write may hold them.
  void take(std::uint32_t first, std::uint32_t end, TokenStream& out) { write_range(first, end, out, true); }

 private:
  struct Edit {
    std::uint32_t first;
    std::uint32_t end;  // == first for an insertion
    bool insertion;
    std::uint32_t seq;  // registration order
    TokenStream tokens;
  };
  enum Mark : std::uint8_t { kRaw = 1, kKeptGroup = 2, kOmitted = 4, kGroupBeforeAngle = 8 };

  void order_edits() const;
  // The first edit at or after entry `e`.
  std::size_t edit_at_or_after(std::uint32_t e) const;
  bool edits_within(std::uint32_t first, std::uint32_t end) const;
  // `take`: the edits' tokens are moved out.
  void write_range(std::uint32_t first, std::uint32_t end, TokenStream& out, bool take) const;
  void write_leaf(std::uint32_t e, TokenStream& out) const;
  void write_group(std::uint32_t e, TokenStream& out, bool take) const;
  // Whether the kept invisible group at entry `e` must stay one unit where
  // the compiler rebuilds the stream around it (Group::needs_grouping).
  bool needs_grouping(std::uint32_t e) const;
  void mark_group_before_angle(const Node& binary);

  const Tree& tree_;
  std::vector<std::uint8_t> marks_;  // Mark bits per entry
  // The node that keeps each kept invisible group, by the group's entry.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> kept_;
  // The end entry of each node not written when empty, by its first entry.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> omitted_;
  // By first entry, insertions first, once ordered; the first `sorted_`
  // are in that order.
  mutable std::vector<Edit> edits_;
  mutable std::size_t sorted_ = 0;
  mutable std::vector<Edit> merge_;  // order_edits' buffer
};

}  // namespace corvane::tree
