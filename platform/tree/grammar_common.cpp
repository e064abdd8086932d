// Attributes, visibility, names, literals and macro invocations.
#include "platform/tree/grammar.h"

namespace corvane::tree {

namespace {

// `#` (and `!` for an inner one) and the bracketed group.
void attr(Parser& p, bool inner) {
  Marker m = p.start();
  p.bump();
  if (inner) p.bump();
  token_trees(p);
  p.complete(m, inner ? NodeKind::InnerAttr : NodeKind::Attr);
}

}  // namespace

void outer_attrs(Parser& p) {
  while (p.at(Punc::Pound) && p.nth_at_group(1, Delimiter::Bracket)) attr(p, false);
}

void inner_attrs(Parser& p) {
  while (p.at(Punc::Pound) && p.nth_at(1, Punc::Bang) && p.nth_at_group(2, Delimiter::Bracket)) attr(p, true);
}

Done visibility(Parser& p) {
  if (!p.at_kw(Kw::Pub)) return Done{};
  Marker m = p.start();
  p.bump();
  if (p.at_group(Delimiter::Parenthesis)) p.bump();
  return p.complete(m, NodeKind::Visibility);
}

Done literal(Parser& p) {
  Marker m = p.start();
  if (!p.expect_literal()) return Done{};
  return p.complete(m, NodeKind::Literal);
}

Done lifetime(Parser& p) {
  Marker m = p.start();
  if (!p.expect_lifetime()) return Done{};
  return p.complete(m, NodeKind::Lifetime);
}

Done name(Parser& p) {
  Marker m = p.start();
  if (!p.expect_ident()) return Done{};
  return p.complete(m, NodeKind::Name);
}

Done name_ref(Parser& p) {
  Marker m = p.start();
  if (!p.expect_any_ident()) return Done{};
  return p.complete(m, NodeKind::NameRef);
}

Done token_trees(Parser& p) {
  Marker m = p.start();
  if (!p.at_group(Delimiter::Parenthesis) && !p.at_group(Delimiter::Bracket) && !p.at_group(Delimiter::Brace)) {
    Lookahead look(p);
    look.at_group(Delimiter::Parenthesis);
    look.at_group(Delimiter::Brace);
    look.at_group(Delimiter::Bracket);
    look.fail();
    return Done{};
  }
  p.bump();
  return p.complete(m, NodeKind::TokenTrees);
}

Done macro_call_after_path(Parser& p, Done path) {
  Marker m = p.precede(path);
  p.expect(Punc::Bang);
  token_trees(p);
  return p.complete(m, NodeKind::MacroCall);
}

}  // namespace corvane::tree
