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

#include "platform/base/arena.h"
#include "platform/token/token.h"
#include "platform/token/token_sink.h"
#include "platform/tree/view.h"

namespace corvane::tree {

// One piece of trees for a sink, as a writer writes it: the trees built
// gather in one stream, and when the sink takes input trees by reference,
// those written exactly as they were, and groups opened and closed, go to
// it between them, each after the trees built before it. The sink is
// called with the arena current that was when the piece was made,
// whichever the trees are built in.
class SinkPiece {
 public:
  explicit SinkPiece(TokenSink& sink)
      : sink_(sink), sink_arena_(current_arena()), by_reference_(sink.takes_input_trees()) {}
  SinkPiece(const SinkPiece&) = delete;
  SinkPiece& operator=(const SinkPiece&) = delete;

  bool by_reference() const { return by_reference_; }
  // Where the trees built go.
  TokenStream& built() { return built_; }
  // The input tree at `e` comes next, exactly as it was.
  void input_tree(const Entry& e) {
    ArenaScope scope(sink_arena_);
    flush();
    sink_.append_input_tree(e);
  }
  // A group whose children come next, up to close_group.
  void open_group(Delimiter delimiter, const DelimSpan& span) {
    ArenaScope scope(sink_arena_);
    flush();
    sink_.open_group(delimiter, span);
  }
  void close_group() {
    ArenaScope scope(sink_arena_);
    flush();
    sink_.close_group();
  }
  // Hands the rest of the piece to the sink.
  void hand_over() {
    ArenaScope scope(sink_arena_);
    sink_.append(std::exchange(built_, TokenStream()));
  }

 private:
  void flush() {
    if (!built_.empty()) sink_.append(std::exchange(built_, TokenStream()));
  }

  TokenSink& sink_;
  Arena& sink_arena_;
  bool by_reference_;
  TokenStream built_;
};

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
  // A token that stands for the entries [first, end), a range of whole
  // trees inside the range of an edit registered with replace_around. When
  // the edit is written, the range is written in its place as write writes
  // it, edits inside included, so that a sink that takes input trees by
  // reference gets the range's so, and the groups of the edit around it
  // are opened in the sink. It never leaves the writer.
  static TokenTree hole(std::uint32_t first, std::uint32_t end);
  // As replace, for tokens that hold holes (in groups of their own, at any
  // depth, or at the top).
  void replace_around(std::uint32_t first, std::uint32_t end, TokenStream tokens);

  // The entries [first, end) with the edits inside them, appended to `out`.
  void write(std::uint32_t first, std::uint32_t end, TokenStream& out) const {
    write_range(first, end, out, false, nullptr);
  }
  void write(NodeRef n, TokenStream& out) const { write(n.first(), n.end(), out); }
  TokenStream written(NodeRef n) const;
  // As write, for a range written for the last time: the edits' tokens are
  // moved out rather than copied, and no later write may hold them.
  void take(std::uint32_t first, std::uint32_t end, TokenStream& out) { write_range(first, end, out, true, nullptr); }
  // As take, into a piece for a sink. When the sink takes input trees by
  // reference, the trees written exactly as the input's go so, and a
  // delimited group that is not is opened in the sink, its children
  // written likewise; every other tree is built.
  void take(std::uint32_t first, std::uint32_t end, SinkPiece& out) {
    write_range(first, end, out.built(), true, out.by_reference() ? &out : nullptr);
  }

 private:
  struct Edit {
    std::uint32_t first;
    std::uint32_t end;  // == first for an insertion
    bool insertion;
    bool holes;  // the tokens hold holes
    TokenStream tokens;
  };
  enum Mark : std::uint8_t { kRaw = 1, kKeptGroup = 2, kOmitted = 4, kGroupBeforeAngle = 8 };

  void add_edit(std::uint32_t first, std::uint32_t end, bool insertion, bool holes, TokenStream tokens);
  void order_edits() const;
  // The `i`th edit in order.
  Edit& ordered(std::size_t i) const { return edits_[static_cast<std::size_t>(order_[i] & kIndexMask)]; }
  // The first edit at or after entry `e`.
  std::size_t edit_at_or_after(std::uint32_t e) const;
  bool edits_within(std::uint32_t first, std::uint32_t end) const;
  // `take`: the edits' tokens are moved out; `refs`, when set, is the
  // piece that `out` belongs to, which takes trees by reference.
  void write_range(std::uint32_t first, std::uint32_t end, TokenStream& out, bool take, SinkPiece* refs) const;
  // An edit's tokens, into `out` or, with `refs`, into the sink.
  void write_edit(Edit& edit, TokenStream& out, bool take, SinkPiece* refs) const;
  // Tokens that hold holes: each hole written as its range, each group
  // that holds one opened in the sink with `refs`, else built around what
  // is written inside it.
  void write_around_holes(TokenStream& tokens, TokenStream& out, bool take, SinkPiece* refs) const;
  // Whether the tree at `e`, whose first edit at or after it is the
  // `next`th, none at `e` itself, is written exactly as the input's.
  bool written_as_input(std::uint32_t e, std::size_t next) const;
  // Whether the entries [first, end), a group's inside, keep it written as
  // the input's.
  bool holds_only_input(std::uint32_t first, std::uint32_t end) const;
  bool entry_as_input(std::uint32_t e) const;
  bool leaf_as_input(std::uint32_t e) const;
  // Whether the group at `e` is written as a group, as the input's.
  bool group_as_input(std::uint32_t e) const;
  // Outside raw token trees, punctuation is joint only inside an operator.
  Spacing written_spacing(std::uint32_t e) const {
    return (tree_.flags(e) & kJointInOperator) ? Spacing::Joint : Spacing::Alone;
  }
  void write_leaf(std::uint32_t e, TokenStream& out) const;
  void write_group(std::uint32_t e, TokenStream& out, bool take, SinkPiece* refs) const;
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
  // In registration order.
  mutable std::vector<Edit> edits_;
  // The order of the edits, by first entry, insertions first, each kind in
  // registration order, as keys: the first entry in the high half, then a
  // bit set for a replacement, then the edit's index. Sorting plain keys
  // rather than the edits themselves keeps the sort small, in code and in
  // the bytes it moves. Up to date once order_edits ran.
  static constexpr std::uint64_t kReplacementBit = std::uint64_t{1} << 31;
  static constexpr std::uint64_t kIndexMask = kReplacementBit - 1;
  mutable std::vector<std::uint64_t> order_;
  mutable std::vector<std::uint64_t> merge_;  // order_edits' buffer
  // The entries [from, to) that holds_only_input found to keep a group
  // written as the input's; when `stopped`, the entry at `to` does not.
  struct Looked {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    bool stopped = false;
  };
  mutable Looked looked_;
};

}  // namespace corvane::tree
