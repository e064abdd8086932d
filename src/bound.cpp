#include "src/bound.h"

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

void to_tokens(InferredBound bound, TokenStream& out) {
  const Span span = Span::call_site();
  push_op(out, "::", span);
  push_ident(out, "core", span);
  push_op(out, "::", span);
  push_ident(out, "marker", span);
  push_op(out, "::", span);
  push_ident(out, as_str(bound), span);
}

bool operator==(const Ident& ident, InferredBound bound) { return ident.text == as_str(bound); }

bool has_bound(const syntax::Punctuated<syntax::TypeParamBound>& supertraits, InferredBound bound) {
  for (const syntax::TypeParamBound& supertrait : supertraits) {
    const syntax::TraitBound* trait_bound = supertrait.get<syntax::TraitBound>();
    if (!trait_bound) continue;
    if (names_bound_directly(trait_bound->path, bound) || names_bound_by_marker_path(trait_bound->path, bound)) {
      return true;
    }
  }
  return false;
}

}  // namespace corvane
