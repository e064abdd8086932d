/*
 * Decides whether a trait's written supertraits already supply `Send` or `Sync`, and spells the
 * bound out as tokens when it has to be added. The check is purely textual: paths are split into
 * segments and the identifiers compared, with no name resolution, so an alias of the trait is not
 * recognized.
 */
#include "src/on_tree/bound.h"

#include <string_view>
#include "platform/base/vec.h"

#include "platform/quote/quote.h"

namespace corvane::on_tree {
namespace {

using tree::Entry;
using tree::NodeKind;
using tree::NodeRef;

std::string_view name_of(InferredBound bound) { return bound == InferredBound::Send ? "Send" : "Sync"; }

// The text of an identifier entry, raw or not; empty for anything else.
std::string_view ident_text(const Entry* e) {
  if (!e || e->kind != Entry::kLeaf) return {};
  if (e->cls != Entry::kIdent && e->cls != Entry::kRawIdent && e->cls != Entry::kKeyword) return {};
  return e->token.ident.text;
}

std::string_view segment_name(NodeRef segment) { return ident_text(segment.child(NodeKind::NameRef).first_entry()); }

// Exactly three segments are needed: `core::marker::Sync` matches Sync, while `marker::Sync` does
// not.
bool names_bound_by_marker_path(const Vec<NodeRef>& segs, InferredBound bound) {
  if (segs.size() != 3) return false;
  std::string_view krate = segment_name(segs[0]);
  return (krate == "std" || krate == "core") && segment_name(segs[1]) == "marker" &&
         segment_name(segs[2]) == name_of(bound);
}

}  // namespace

Vec<NodeRef> path_segments(NodeRef path) {
  Vec<NodeRef> out;
  for (NodeRef c : path.children()) {
    if (c.is(NodeKind::PathSegment)) out.push_back(c);
  }
  return out;
}

const Entry* path_ident(NodeRef path) {
  Vec<NodeRef> segments = path_segments(path);
  // A Path's own punctuation is its `::` separators and a leading `::`.
  if (segments.size() != 1 || path.child(NodeKind::QSelf) || path.punct(':')) return nullptr;
  // Generic arguments would be a further child of the segment, so `Send<T>` is rejected here.
  if (segments[0].children().size() != 1) return nullptr;
  return segments[0].child(NodeKind::NameRef).first_entry();
}

void to_tokens(InferredBound bound, TokenStream& out) {
  static const Template send("::core::marker::Send");
  static const Template sync("::core::marker::Sync");
  append(out, (bound == InferredBound::Send ? send : sync).expand(Span::call_site(), {}));
}

bool has_bound(NodeRef supertraits, InferredBound bound) {
  if (!supertraits) return false;
  for (NodeRef b : supertraits.children()) {
    if (!b.is(NodeKind::TraitBound)) continue;
    NodeRef path = b.child(NodeKind::Path);
    if (!path) continue;
    // A null `path_ident` becomes empty text, which equals neither bound name, so longer paths are
    // decided by the marker check alone. That check sees only segments, which is why a leading
    // `::` makes no difference to it.
    if (ident_text(path_ident(path)) == name_of(bound) || names_bound_by_marker_path(path_segments(path), bound)) {
      return true;
    }
  }
  return false;
}

}  // namespace corvane::on_tree
