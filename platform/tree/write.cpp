#include "platform/tree/write.h"

#include "platform/tree/grammar.h"

#include <algorithm>
#include <utility>

namespace corvane::tree {

namespace {

// What the writer does with each kind of node, looked up once per node.
enum KindRole : std::uint8_t { kRoleRaw = 1, kRoleKeepsGroup = 2, kRoleOmittedWhenEmpty = 4, kRoleBinary = 8 };

constexpr std::size_t kWriterKinds = 1
#define CV_NODE(Name) +1
#include "platform/tree/kinds.def"
#undef CV_NODE
    ;

struct KindRoles {
  std::uint8_t of[kWriterKinds];
};

constexpr void add_role(KindRoles& roles, NodeKind k, KindRole role) { roles.of[static_cast<std::size_t>(k)] |= role; }

constexpr KindRoles make_kind_roles() {
  KindRoles roles{};
  add_role(roles, NodeKind::TokenTrees, kRoleRaw);
  add_role(roles, NodeKind::ExprBinary, kRoleBinary);
#define CV_RAW(Name) add_role(roles, NodeKind::Name, kRoleRaw);
#define CV_GROUP(Name) add_role(roles, NodeKind::Name, kRoleKeepsGroup);
#define CV_OMIT_EMPTY(Name) add_role(roles, NodeKind::Name, kRoleOmittedWhenEmpty);
#include "platform/tree/kinds_raw.def"
  return roles;
}

constexpr KindRoles kKindRoles = make_kind_roles();

const Entry* skip_tree(const Entry* e) { return e + (e->kind == Entry::kBegin ? e->link : 0) + 1; }

// The token trees in [first, end), for sizing a group's stream once.
std::size_t trees_in(const Entry* first, const Entry* end) {
  std::size_t n = 0;
  for (const Entry* e = first; e < end; e = skip_tree(e)) ++n;
  return n;
}

}  // namespace

Writer::Writer(const Tree& tree) : tree_(tree), marks_(tree.flags_size(), 0) {
  for (const Node& n : tree.nodes()) {
    std::uint8_t role = kKindRoles.of[static_cast<std::size_t>(n.kind)];
    if (!role) continue;
    if (role & kRoleRaw) {
      for (std::uint32_t e = n.first; e < n.end; ++e) marks_[e] |= kRaw;
    } else if ((role & kRoleOmittedWhenEmpty) && n.size == 1 && n.first < n.end) {
      marks_[n.first] |= kOmitted;
      omitted_.emplace_back(n.first, n.end);
    } else if ((role & kRoleKeepsGroup) && n.first < n.end) {
      const Entry* e = tree.entry(n.first);
      if (e->kind == Entry::kBegin && e->token.group.delimiter == Delimiter::None) {
        marks_[n.first] |= kKeptGroup;
        kept_.emplace_back(n.first, static_cast<std::uint32_t>(&n - tree.nodes().data()));
      }
    } else if (role & kRoleBinary) {
      mark_group_before_angle(n);
    }
  }
  std::sort(omitted_.begin(), omitted_.end());
  std::sort(kept_.begin(), kept_.end());
}

// Before `<` or `<<`, a cast's substituted type written out would take the
// operator for the start of its generic arguments (`x as $t < y`): a kept
// group that ends the left operand stays one unit.
void Writer::mark_group_before_angle(const Node& binary) {
  std::uint32_t i = static_cast<std::uint32_t>(&binary - tree_.nodes().data());
  // The operands are the last two children, the attributes before them:
  // the left one is the subtree right before the right one's.
  std::uint32_t first = i + 1 - binary.size;
  if (binary.size < 3) return;
  std::uint32_t right = i - 1;
  if (right + 1 - tree_.node(right).size <= first) return;
  std::uint32_t left = right - tree_.node(right).size;
  if (tree_.node(left).kind == NodeKind::Attr) return;
  std::uint32_t end = tree_.node(left).end;
  std::uint32_t op = end;
  while (op < binary.end && tree_.entry(op)->kind == Entry::kEnd) ++op;
  const Entry* o = tree_.entry(op);
  if (op >= binary.end || o->kind != Entry::kLeaf || o->ch != '<' || o->cls < Entry::kPunct) return;
  bool joint = tree_.flags(op) & kJointInOperator;
  bool shl = joint && tree_.entry(op + 1)->ch == '<' && !(tree_.flags(op + 1) & kJointInOperator);
  if (joint && !shl) return;  // `<=`, `<<=`
  const Entry* last = end > 0 ? tree_.entry(end - 1) : nullptr;
  if (!last || last->kind != Entry::kEnd) return;
  std::uint32_t begin = end - 1 + static_cast<std::uint32_t>(last->link);
  if (tree_.entry(begin)->token.group.delimiter == Delimiter::None) marks_[begin] |= kGroupBeforeAngle;
}

namespace {

// Whether an invisible group holding the type `elem` must stay grouped: only
// bounds run on past a type's own tokens, and only where a type takes no
// `+` (`&$t` with `$t = dyn A + B`).
bool type_has_plus(const Tree& t, std::uint32_t elem) {
  while (t.node(elem).kind == NodeKind::TypeGroup && t.node(elem).size > 1) --elem;
  NodeKind k = t.node(elem).kind;
  return (k == NodeKind::TypeTraitObject || k == NodeKind::TypeImplTrait) && t.children(elem).size() > 1;
}

// Parentheses around a rest pattern, or a binding of one (`rest @ ..`),
// would make a tuple pattern or an error of it; every other pattern must
// stay grouped.
bool pat_stays_grouped(const Tree& t, std::uint32_t pat) {
  NodeKind k = t.node(pat).kind;
  if (k == NodeKind::PatRest) return false;
  return !(k == NodeKind::PatIdent && t.node(pat).size > 1 && t.node(pat - 1).kind == NodeKind::PatRest);
}

}  // namespace

bool Writer::needs_grouping(std::uint32_t e) const {
  if (marks_[e] & kGroupBeforeAngle) return true;
  auto it = std::lower_bound(kept_.begin(), kept_.end(), std::make_pair(e, std::uint32_t{0}));
  if (it == kept_.end() || it->first != e) return false;
  std::uint32_t node = it->second;
  const Node& n = tree_.node(node);
  if (n.size == 1) return false;
  switch (n.kind) {
    case NodeKind::ExprGroup: return !is_block_like(tree_, node);
    case NodeKind::PatGroup: return pat_stays_grouped(tree_, node - 1);
    case NodeKind::TypeGroup: return (tree_.flags(e) & kNoPlusGroup) && type_has_plus(tree_, node - 1);
    default: return false;
  }
}

bool Writer::leaf_as_input(std::uint32_t e) const {
  const Entry& entry = *tree_.entry(e);
  return entry.cls < Entry::kPunct || (marks_[e] & kRaw) || written_spacing(e) == entry.token.punct.spacing;
}

// An invisible group is written as a group of its own in a raw token tree,
// or where a node keeps it and the writer leaves its grouping to the
// compiler; elsewhere it is read through.
bool Writer::group_as_input(std::uint32_t e) const {
  if (tree_.entry(e)->token.group.delimiter != Delimiter::None || (marks_[e] & kRaw)) return true;
  return (marks_[e] & kKeptGroup) && !needs_grouping(e);
}

// Edits aside, a tree is written as the input's when it is a leaf but
// punctuation spaced anew, or a group written as a group of its own that
// holds only such trees and no node left out when empty.
bool Writer::written_as_input(std::uint32_t e, std::size_t next) const {
  const Entry* entry = tree_.entry(e);
  // The end of a group that opened before the range (a node may start inside
  // an invisible group and end after it) is no tree.
  if (entry->kind == Entry::kEnd) return false;
  if (entry->kind == Entry::kLeaf) return leaf_as_input(e);
  std::uint32_t close = e + static_cast<std::uint32_t>(entry->link);
  if (next < order_.size() && ordered(next).first <= close) return false;
  return group_as_input(e) && holds_only_input(e + 1, close);
}

// The entries are asked about in order, a group's before its children's
// (which are asked about when it is not written as the input's): the span
// already looked through answers what it covers, so that each entry is
// looked at once.
bool Writer::holds_only_input(std::uint32_t first, std::uint32_t end) const {
  bool known = first >= looked_.from && first <= looked_.to;
  if (known && end <= looked_.to) return true;
  if (known && looked_.stopped) return false;  // at looked_.to, inside
  std::uint32_t x = known ? looked_.to : first;
  if (!known) looked_.from = first;
  while (x < end && entry_as_input(x)) ++x;
  looked_.to = x;
  looked_.stopped = x < end;
  return x == end;
}

// Whether the entry at `e`, inside a group, keeps the group written as the
// input's.
bool Writer::entry_as_input(std::uint32_t e) const {
  if (marks_[e] & kOmitted) return false;
  switch (tree_.entry(e)->kind) {
    case Entry::kLeaf: return leaf_as_input(e);
    case Entry::kBegin: return group_as_input(e);
    case Entry::kEnd: break;
  }
  return true;
}

void Writer::add_edit(std::uint32_t first, std::uint32_t end, bool insertion, bool holes, TokenStream tokens) {
  // The index fits its bits of the key: an item has a few edits per entry
  // of its input, and memory runs out long before 2^31 of them.
  edits_.push_back(Edit{first, end, insertion, holes, std::move(tokens)});
}

void Writer::replace(std::uint32_t first, std::uint32_t end, TokenStream tokens) {
  add_edit(first, end, false, false, std::move(tokens));
}

void Writer::replace_around(std::uint32_t first, std::uint32_t end, TokenStream tokens) {
  add_edit(first, end, false, true, std::move(tokens));
}

void Writer::insert(std::uint32_t at, TokenStream tokens) { add_edit(at, at, true, false, std::move(tokens)); }

namespace {

// A hole is punctuation without a character, which no token has, whose span
// holds its range.
constexpr char kHoleChar = '\0';

const Punct* as_hole(const TokenTree& t) {
  const Punct* p = t.punct();
  return p && p->ch == kHoleChar ? p : nullptr;
}

// Whether `tokens` hold a hole at any depth. Iterative.
bool holds_hole(const TokenStream& tokens) {
  Vec<const TokenStream*> pending;
  pending.push_back(&tokens);
  while (!pending.empty()) {
    const TokenStream* ts = pending.back();
    pending.pop_back();
    for (const TokenTree& t : *ts) {
      if (as_hole(t)) return true;
      if (const Group* g = t.group()) pending.push_back(&g->stream);
    }
  }
  return false;
}

}  // namespace

TokenTree Writer::hole(std::uint32_t first, std::uint32_t end) {
  return TokenTree(Punct{kHoleChar, Spacing::Alone, Span{first, end, SpanKind::CallSite, false}});
}

// The groups of an edit that hold a hole are the frame a rewrite puts
// around a range (a few levels of its own templates), so looking for the
// hole in each of them again stays linear.
void Writer::write_around_holes(TokenStream& tokens, TokenStream& out, bool take, SinkPiece* refs) const {
  for (TokenTree& t : tokens) {
    if (const Punct* h = as_hole(t)) {
      write_range(h->span.lo, h->span.hi, out, take, refs);
      continue;
    }
    Group* g = t.group();
    if (!g || !holds_hole(g->stream)) {
      if (take) {
        out.push_back(std::move(t));
      } else {
        out.push_back(t);
      }
      continue;
    }
    if (refs && g->delimiter != Delimiter::None) {
      refs->open_group(g->delimiter, g->span);
      write_around_holes(g->stream, out, take, refs);
      refs->close_group();
      continue;
    }
    Group built{g->delimiter, {}, g->span};
    built.needs_grouping = g->needs_grouping;
    write_around_holes(g->stream, built.stream, take, nullptr);
    out.emplace_back(std::move(built));
  }
}

void Writer::write_edit(Edit& edit, TokenStream& out, bool take, SinkPiece* refs) const {
  if (edit.holes) {
    write_around_holes(edit.tokens, out, take, refs);
  } else if (take) {
    append(out, std::move(edit.tokens));
  } else {
    append(out, edit.tokens);
  }
  if (take) edit.tokens = TokenStream();  // spent
}

// The edits registered since the last write go into order: by first entry,
// insertions before a replacement there, each kind in registration order.
// The new ones are sorted and merged with the tail of the ordered ones they
// reach into (usually short: the current item's), which keeps a write after
// a few edits linear in the edits and takes no memory beyond the merge
// buffer, kept from one write to the next.
void Writer::order_edits() const {
  std::size_t sorted = order_.size();
  if (sorted == edits_.size()) return;
  // Grown as the edits are, not a key at a time.
  if (order_.capacity() < edits_.size()) order_.reserve(std::max<std::size_t>(edits_.capacity(), 64));
  for (std::size_t i = sorted; i < edits_.size(); ++i) {
    const Edit& edit = edits_[i];
    order_.push_back((std::uint64_t{edit.first} << 32) | (edit.insertion ? 0 : kReplacementBit) | i);
  }
  auto mid = order_.begin() + static_cast<std::ptrdiff_t>(sorted);
  std::sort(mid, order_.end());
  auto from = std::upper_bound(order_.begin(), mid, *mid);
  if (from != mid) {
    merge_.assign(from, order_.end());
    std::merge(merge_.begin(), merge_.begin() + (mid - from), merge_.begin() + (mid - from), merge_.end(), from);
  }
}

std::size_t Writer::edit_at_or_after(std::uint32_t e) const {
  order_edits();
  auto it = std::lower_bound(order_.begin(), order_.end(), std::uint64_t{e} << 32);
  return static_cast<std::size_t>(it - order_.begin());
}

bool Writer::edits_within(std::uint32_t first, std::uint32_t end) const {
  std::size_t i = edit_at_or_after(first);
  return i < order_.size() && ordered(i).first <= end;
}

TokenStream Writer::written(NodeRef n) const {
  TokenStream out;
  write(n, out);
  return out;
}

void Writer::write_leaf(std::uint32_t e, TokenStream& out) const {
  const Entry& entry = *tree_.entry(e);
  switch (entry.cls) {
    case Entry::kLiteral: out.emplace_back(entry.token.literal); return;
    case Entry::kPunct:
    case Entry::kJointPunct: {
      Punct p = entry.token.punct;
      if (!(marks_[e] & kRaw)) p.spacing = written_spacing(e);
      out.emplace_back(p);
      return;
    }
    default: out.emplace_back(entry.token.ident); return;
  }
}

void Writer::write_group(std::uint32_t e, TokenStream& out, bool take, SinkPiece* refs) const {
  const Entry* begin = tree_.entry(e);
  std::uint32_t close = e + static_cast<std::uint32_t>(begin->link);
  bool invisible = begin->token.group.delimiter == Delimiter::None;
  if (invisible && !(marks_[e] & (kRaw | kKeptGroup))) {
    write_range(e + 1, close, out, take, refs);  // read through: its content in its place
    return;
  }
  if ((marks_[e] & kRaw) && !edits_within(e + 1, close)) {
    out.push_back(TokenBuffer::tree_at(begin));
    return;
  }
  const Entry* end = tree_.entry(close);
  const DelimSpan span{begin->token.group.span, end->token.group.span, begin->token.group.whole};
  if (refs && !invisible) {
    // Opened in the sink, its children follow as those of the piece do.
    refs->open_group(begin->token.group.delimiter, span);
    write_range(e + 1, close, out, take, refs);
    refs->close_group();
    return;
  }
  Group g{begin->token.group.delimiter, {}, span};
  g.stream.reserve(trees_in(begin + 1, end));
  write_range(e + 1, close, g.stream, take, nullptr);
  if (invisible) g.needs_grouping = needs_grouping(e);
  out.emplace_back(std::move(g));
}

void Writer::write_range(std::uint32_t first, std::uint32_t end, TokenStream& out, bool take,
                         SinkPiece* refs) const {
  auto put = [&](std::size_t edit) { write_edit(ordered(edit), out, take, refs); };
  std::size_t next = edit_at_or_after(first);
  std::uint32_t e = first;
  for (;;) {
    while (next < order_.size() && ordered(next).first < e) ++next;  // inside a tree already written
    while (next < order_.size() && ordered(next).first == e && ordered(next).insertion) {
      put(next);
      ++next;
    }
    if (e >= end) return;
    if (next < order_.size() && ordered(next).first == e) {
      put(next);
      e = std::max(ordered(next).end, e + 1);
      ++next;
      continue;
    }
    if (marks_[e] & kOmitted) {
      auto w = std::lower_bound(omitted_.begin(), omitted_.end(), std::make_pair(e, std::uint32_t{0}));
      if (!edits_within(e, w->second)) {
        e = w->second;
        continue;
      }
    }
    const Entry* entry = tree_.entry(e);
    if (refs && written_as_input(e, next)) {
      refs->input_tree(*entry);
    } else if (entry->kind == Entry::kBegin) {
      write_group(e, out, take, refs);
    } else if (entry->kind == Entry::kLeaf) {
      write_leaf(e, out);
    }
    e = tree_.index_of(skip_tree(entry));
  }
}

}  // namespace corvane::tree
