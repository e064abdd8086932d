/*
 * Queries on parsed nodes that walk the tree in place and copy nothing: what they return points
 * into the tree and lasts no longer than it.
 */
#include "platform/syntax/ast.h"

namespace corvane::syntax {

bool Path::is_ident(std::string_view name) const {
  const Ident* id = get_ident();
  return id && id->is(name);
}

// A leading `::` does not matter here, and a path without segments passes.
bool Path::is_mod_style() const {
  for (const PathSegment& seg : segments) {
    if (!seg.arguments.is_none()) return false;
  }
  return true;
}

const Ident* Path::get_ident() const {
  // `::a` and `a::b` stop here, as does an empty path, so segments[0] exists below.
  if (leading_colon_token || segments.size() != 1) return nullptr;
  const PathSegment& seg = segments[0];
  return seg.arguments.is_none() ? &seg.ident : nullptr;
}

const Path& Meta::path() const {
  if (const auto* p = corvane::get_if<Path>(&v)) return *p;
  if (const auto* l = corvane::get_if<MetaList>(&v)) return l->path;
  // Only the name-value form is left; a new alternative of Meta needs its own test above.
  return corvane::get<MetaNameValue>(v).path;
}

Path& Meta::path() { return const_cast<Path&>(static_cast<const Meta*>(this)->path()); }

const Receiver* Signature::receiver() const {
  if (inputs.empty()) return nullptr;
  return inputs[0].get<Receiver>();
}

Receiver* Signature::receiver() {
  if (inputs.empty()) return nullptr;
  return inputs[0].get<Receiver>();
}

// Stops at the first non-group, so a TypeParen is kept; each group must hold an elem.
const Type& ungrouped(const Type& ty) {
  const Type* t = &ty;
  while (const TypeGroup* g = t->get<TypeGroup>()) t = g->elem.get();
  return *t;
}

const Pat& ungrouped(const Pat& pat) {
  const Pat* p = &pat;
  while (const PatGroup* g = p->get<PatGroup>()) p = g->pat.get();
  return *p;
}

Pat& ungrouped(Pat& pat) { return const_cast<Pat&>(ungrouped(static_cast<const Pat&>(pat))); }

}  // namespace corvane::syntax
