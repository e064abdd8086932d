// The names of positional arguments.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include "platform/base/vec.h"

#include "src/on_tree/expand.h"

namespace corvane::on_tree {
namespace {

using tree::Entry;

bool is_raw_kind(NodeKind k) {
  switch (k) {
    case NodeKind::TokenTrees:
#define CV_RAW(Name) case NodeKind::Name:
#include "platform/tree/kinds_raw.def"
#undef CV_RAW
      return true;
    default: return false;
  }
}

bool keeps_group(NodeKind k) {
  switch (k) {
#define CV_GROUP(Name) case NodeKind::Name:
#include "platform/tree/kinds_raw.def"
#undef CV_GROUP
      return true;
    default: return false;
  }
}

// The invisible groups of `scope` that the writer writes as groups: those
// in raw tokens, and those that a node keeps as the group it starts with.
// One pass over the subtree; the entries where such nodes start, and the
// ranges of raw nodes.
struct WrittenGroups {
  Vec<std::uint32_t> kept;  // first entries of nodes keeping their group
  Vec<std::pair<std::uint32_t, std::uint32_t>> raw;

  explicit WrittenGroups(NodeRef scope) {
    const Tree& t = scope.tree();
    for (std::uint32_t i = scope.subtree_begin(); i <= scope.index(); ++i) {
      const tree::Node& n = t.node(i);
      if (is_raw_kind(n.kind)) raw.emplace_back(n.first, n.end);
      if (keeps_group(n.kind)) kept.push_back(n.first);
    }
    std::sort(kept.begin(), kept.end());
    std::sort(raw.begin(), raw.end());  // raw nodes have no nodes inside: the ranges are disjoint
  }

  bool at(std::uint32_t e) const {
    if (std::binary_search(kept.begin(), kept.end(), e)) return true;
    auto after = std::upper_bound(raw.begin(), raw.end(), std::make_pair(e, UINT32_MAX));
    return after != raw.begin() && e < std::prev(after)->second;
  }
};

// The span of the first and of the last token tree that writing `n` gives:
// an invisible group that is read through gives its content in its place.
Span written_span(NodeRef n) {
  const Tree& t = n.tree();
  const WrittenGroups groups(n);
  bool any = false;
  Span first, last;
  for (std::uint32_t e = n.first(); e < n.end();) {
    const Entry* entry = t.entry(e);
    bool read_through = entry->kind == Entry::kBegin && entry->token.group.delimiter == Delimiter::None && !groups.at(e);
    if (entry->kind == Entry::kEnd || read_through) {
      ++e;  // into a group read through, or out of one
      continue;
    }
    last = entry->span();
    if (!any) first = last;
    any = true;
    e += entry->kind == Entry::kBegin ? static_cast<std::uint32_t>(entry->link) + 1 : 1;
  }
  if (!any) return Span::call_site();
  return first.join(last);
}

}  // namespace

// The name resolves at the mixed site, so the signature's parameter and the
// body's binding of the same name are one variable that user code in the
// body cannot name; the location stays the pattern's, for diagnostics.
Ident positional_arg(std::size_t index, NodeRef pat) {
  Span span = written_span(ungrouped(pat));
  return Ident(Text::copy("__arg" + std::to_string(index)), span.resolved_at(Span::mixed_site()));
}

}  // namespace corvane::on_tree
