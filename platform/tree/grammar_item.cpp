// Items. (A placeholder: an item is its attributes and the tokens up to a
// `;` or a braced group.)
#include "platform/tree/grammar.h"

namespace corvane::tree {

Done item(Parser& p) {
  Marker m = p.start();
  outer_attrs(p);
  while (!p.at_end() && !p.at(Punc::Semi) && !p.at_group(Delimiter::Brace)) p.bump();
  if (p.at_end()) {
    p.error("expected item");
    return Done{};
  }
  p.bump();
  return p.complete(m, NodeKind::Item);
}

bool at_item(Parser& p) { return p.at_kw(Kw::Fn); }

Done source_file(Parser& p) {
  Marker m = p.start();
  inner_attrs(p);
  while (!p.at_end()) item(p);
  return p.complete(m, NodeKind::SourceFile);
}

}  // namespace corvane::tree
