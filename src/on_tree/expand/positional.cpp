// The names of positional arguments.
#include <string>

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

// Whether the invisible group beginning at entry `e` of `scope` is written
// as a group, as the writer decides: in raw tokens, or where a node keeps
// the group it starts with.
bool written_as_group(NodeRef scope, std::uint32_t e) {
  const Tree& t = scope.tree();
  for (std::uint32_t i = scope.subtree_begin(); i <= scope.index(); ++i) {
    const tree::Node& n = t.node(i);
    if (is_raw_kind(n.kind) && n.first <= e && e < n.end) return true;
    if (keeps_group(n.kind) && n.first == e) return true;
  }
  return false;
}

// The span of the first and of the last token tree that writing `n` gives:
// an invisible group that is read through gives its content in its place.
Span written_span(NodeRef n) {
  const Tree& t = n.tree();
  bool any = false;
  Span first, last;
  for (std::uint32_t e = n.first(); e < n.end();) {
    const Entry* entry = t.entry(e);
    if (entry->kind == Entry::kEnd) {
      ++e;  // the end of a group read through
      continue;
    }
    if (entry->kind == Entry::kBegin && entry->token.group.delimiter == Delimiter::None && !written_as_group(n, e)) {
      ++e;
      continue;
    }
    last = entry->span();
    if (!any) first = last;
    any = true;
    e += entry->kind == Entry::kBegin ? entry->link + 1 : 1;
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
