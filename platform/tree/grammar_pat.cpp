// Patterns. (A placeholder that reads one token tree as a pattern.)
#include "platform/tree/grammar.h"

namespace corvane::tree {

Done pattern(Parser& p) {
  Marker m = p.start();
  if (p.at_end()) {
    p.error("expected pattern");
    return Done{};
  }
  p.bump();
  return p.complete(m, NodeKind::IdentPat);
}

Done pattern_multi(Parser& p) {
  p.eat(Punc::Pipe);
  return pattern(p);
}

Done pattern_type(Parser& p) {
  Marker m = p.start();
  pattern(p);
  p.expect(Punc::Colon);
  type(p);
  return p.complete(m, NodeKind::PatType);
}

}  // namespace corvane::tree
