// Paths, types and generics. (A placeholder: simple paths, and a type as
// an optional `&` and one token tree.)
#include "platform/tree/grammar.h"

namespace corvane::tree {

namespace {

// Tokens up to `>` closing the `<` here, nested ones counted.
void skip_angles(Parser& p) {
  int depth = 0;
  while (!p.at_end()) {
    if (p.at(Punc::Lt)) ++depth;
    if (p.at(Punc::Gt) && --depth == 0) {
      p.bump();
      return;
    }
    p.bump();
  }
}

}  // namespace

Done path(Parser& p, PathStyle) {
  Marker m = p.start();
  p.eat(Punc::PathSep);
  do {
    Marker s = p.start();
    name_ref(p);
    p.complete(s, NodeKind::PathSegment);
  } while (p.at(Punc::PathSep) && p.nth_at_ident(1) && p.eat(Punc::PathSep));
  return p.complete(m, NodeKind::Path);
}

Done generic_args(Parser& p) {
  Marker m = p.start();
  skip_angles(p);
  return p.complete(m, NodeKind::GenericArgs);
}

Done type(Parser& p) { return type_no_plus(p); }

Done type_no_plus(Parser& p) {
  Marker m = p.start();
  p.eat(Punc::Amp);
  if (p.at_end()) {
    p.error("expected type");
    return Done{};
  }
  p.bump();
  return p.complete(m, NodeKind::PathType);
}

Done cast_type(Parser& p) { return type_no_plus(p); }

Done return_type(Parser& p) {
  if (!p.eat(Punc::RArrow)) return Done{};
  return type(p);
}

Done abi(Parser&) { return Done{}; }

Done generic_params(Parser& p) {
  if (!p.at(Punc::Lt)) return Done{};
  Marker m = p.start();
  skip_angles(p);
  return p.complete(m, NodeKind::GenericArgs);
}

Done where_clause(Parser&) { return Done{}; }

Done type_bounds(Parser& p) { return type(p); }

bool at_generics_not_qpath(Parser& p) { return p.at(Punc::Lt); }

}  // namespace corvane::tree
