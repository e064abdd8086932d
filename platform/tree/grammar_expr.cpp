// Expressions, blocks and statements. (A placeholder: an expression is one
// token tree, a block's statements are read as raw tokens.)
#include "platform/tree/grammar.h"

namespace corvane::tree {

Done expr(Parser& p) {
  Marker m = p.start();
  if (p.at_end()) {
    p.error("expected an expression");
    return Done{};
  }
  p.bump();
  return p.complete(m, NodeKind::LiteralExpr);
}

Done expr_no_struct(Parser& p) { return expr(p); }

Done block(Parser& p) {
  Marker m = p.start();
  Parser::Group g = p.enter(Delimiter::Brace);
  stmts(p);
  p.leave(g);
  return p.complete(m, NodeKind::BlockExpr);
}

Done block_with_inner_attrs(Parser& p) { return block(p); }

void stmts(Parser& p) {
  while (!p.at_end()) p.bump();
}

}  // namespace corvane::tree
