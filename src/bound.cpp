/*
 * Recognises and prints the `Send` and `Sync` bounds, purely by spelling. The search of a
 * supertrait list and the printed path both take the name from one function, so a bound printed
 * here is also found here. No name resolution happens: a renamed import goes unnoticed.
 */
#include "src/bound.h"

#include <optional>
#include <utility>

#include "platform/syntax/print.h"

namespace corvane {
namespace {

using syntax::Path;

// `Send`, `Sync`: one identifier, no leading `::`, no generic arguments.
bool names_bound_directly(const Path& path, InferredBound bound) {
  const Ident* ident = path.get_ident();
  return ident && *ident == bound;
}

// `std::marker::Send`, `::core::marker::Sync`, whatever the arguments.
bool names_bound_by_marker_path(const Path& path, InferredBound bound) {
  // The count must be checked before the indexing below; `marker::Send`, with two segments, is no
  // match.
  if (path.segments.size() != 3) return false;
  const Ident& krate = path.segments[0].ident;
  return (krate.text == "std" || krate.text == "core") && path.segments[1].ident.text == "marker" &&
         path.segments[2].ident == bound;
}

}  // namespace

const char* as_str(InferredBound bound) {
  switch (bound) {
    case InferredBound::Send: return "Send";
    case InferredBound::Sync: return "Sync";
  }
  return "";
}

syntax::TypeParamBound bound_node(InferredBound bound) {
  const Span span = Span::call_site();
  Path path;
  // The leading `::` makes `core` the crate even where the user has a module of that name.
  path.leading_colon_token = syntax::op_spans<2>(span);
  for (const char* name : {"core", "marker", as_str(bound)}) {
    // A separator goes before every segment but the first, giving `core::marker::Send` after the
    // leading `::`.
    if (!path.segments.empty()) path.segments.push_sep(syntax::op_spans<2>(span));
    path.segments.push_value(syntax::PathSegment{Ident(Text::borrow(name), span), {}});
  }
  return syntax::TypeParamBound(syntax::TraitBound{std::nullopt, std::nullopt, std::nullopt, std::move(path)});
}

void to_tokens(InferredBound bound, TokenStream& out) { syntax::to_tokens(bound_node(bound), out); }

bool operator==(const Ident& ident, InferredBound bound) { return ident.text == as_str(bound); }

bool has_bound(const syntax::Punctuated<syntax::TypeParamBound>& supertraits, InferredBound bound) {
  for (const syntax::TypeParamBound& supertrait : supertraits) {
    const syntax::TraitBound* trait_bound = supertrait.get<syntax::TraitBound>();
    // A lifetime bound such as `'static` names no trait.
    if (!trait_bound) continue;
    if (names_bound_directly(trait_bound->path, bound) || names_bound_by_marker_path(trait_bound->path, bound)) {
      return true;
    }
  }
  return false;
}

}  // namespace corvane
