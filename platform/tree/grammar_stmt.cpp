// Blocks and statements: `let` bindings (with let-else), items,
// statement-position macros, expression statements and empty statements.
#include "platform/tree/grammar_expr_internal.h"

namespace corvane::tree {

namespace {

bool segment_start(Parser& p, std::size_t n) {
  return p.nth_at_ident(n) || p.nth_at_kw(n, Kw::SelfValue) || p.nth_at_kw(n, Kw::Super) ||
         p.nth_at_kw(n, Kw::Crate) || p.nth_at_kw(n, Kw::SelfType) || p.nth_at_kw(n, Kw::Try);
}

enum class MacroStmt : std::uint8_t { None, Item, Stmt };

// For a macro invocation `a::b!` here: `macro_rules! name {
// .. }` is an item; `m! { .. }` a statement macro unless `.` or `?`
// continues it as an expression. Parenthesized and bracketed invocations
// are read as expressions first.
MacroStmt macro_stmt(Parser& p) {
  std::size_t n = 0;
  if (p.nth_at(n, Punc::PathSep)) n += 2;
  for (;;) {
    if (!segment_start(p, n)) return MacroStmt::None;
    ++n;
    if (!p.nth_at(n, Punc::PathSep)) break;
    n += 2;
  }
  if (!p.nth_at(n, Punc::Bang) || p.nth_at(n, Punc::Ne)) return MacroStmt::None;
  ++n;
  if (p.nth_at_ident(n) || p.nth_at_kw(n, Kw::Try)) return MacroStmt::Item;
  bool continued = (p.nth_at(n + 1, Punc::Dot) && !p.nth_at(n + 1, Punc::DotDot)) || p.nth_at(n + 1, Punc::Question);
  if (p.nth_at_group(n, Delimiter::Brace) && !continued) return MacroStmt::Stmt;
  return MacroStmt::None;
}

// `let pat: T = init else { .. };`, its outer attributes read since `m`.
void local_stmt(Parser& p, Marker m) {
  p.bump();  // `let`
  Marker pat = p.start();
  pattern_multi(p);
  if (p.at(Punc::Colon) && !p.at(Punc::PathSep)) {
    p.bump();
    type(p);
    p.complete(pat, NodeKind::PatType);
  }
  if (p.at(Punc::Eq) && !p.at(Punc::EqEq)) {
    Marker init = p.start();
    p.bump();
    Done value = expr(p);
    // An initializer ending in `}` cannot take `else` (the compiler rejects
    // `let x = S {} else { .. }`).
    if (value && !ends_in_brace(p, value) && p.eat_kw(Kw::Else)) {
      Marker diverge = p.start();
      block(p);
      p.complete(diverge, NodeKind::ExprBlock);
    }
    p.complete(init, NodeKind::LocalInit);
  }
  p.expect(Punc::Semi);
  p.complete(m, NodeKind::StmtLocal);
}

// A statement's outer attributes go to the leftmost operand of a binary,
// assignment or cast expression, as for the attributes of an expression:
// every node down to it is extended back to `m`.
void give_attrs(Parser& p, Done e, Marker m) {
  const Tree& t = p.tree();
  std::uint32_t i = e.node;
  for (;;) {
    const Node& n = t.node(i);
    NodeKind kind = n.kind;
    bool descend = (kind == NodeKind::ExprAssign || kind == NodeKind::ExprBinary || kind == NodeKind::ExprCast) &&
                   n.size > 1;
    std::uint32_t next = descend ? first_child(t, i) : i;
    Done d{i, n.first, kind};
    p.absorb(d, m);
    if (!descend) return;
    i = next;
  }
}

// An expression statement, its outer attributes read since `m`; a macro
// invocation with `;` or braces is a statement macro. Returns whether a
// `;` must come before another statement.
bool expr_stmt(Parser& p, Marker m, bool has_attrs) {
  Done e = expr_early(p);
  if (!e) return false;
  if (has_attrs) give_attrs(p, e, m);
  bool semi = p.eat(Punc::Semi);
  bool braced = ends_in_brace(p, e);
  if (e.kind == NodeKind::ExprMacro && (semi || braced)) {
    p.unwrap(e);
    p.complete(m, NodeKind::StmtMacro);
    return false;
  }
  p.complete(m, NodeKind::StmtExpr);
  if (semi) return false;
  return e.kind == NodeKind::ExprMacro ? !braced : !is_block_like(p, e);
}

// One statement. Returns whether a `;` must come before another.
bool stmt(Parser& p) {
  Parser::Nest nest(p);
  if (!nest.ok()) return false;
  Marker m = p.start();
  outer_attrs(p);
  bool has_attrs = p.start().node != m.node;
  // `let` starts no macro invocation: asked first, as the common case.
  if (p.at_kw(Kw::Let)) {
    local_stmt(p, m);
    return false;
  }
  switch (macro_stmt(p)) {
    case MacroStmt::Item: item_after_attrs(p, m); return false;
    case MacroStmt::Stmt: {
      Done path = tree::path(p, PathStyle::Mod);
      if (path) macro_call_after_path(p, path);
      p.eat(Punc::Semi);
      p.complete(m, NodeKind::StmtMacro);
      return false;
    }
    case MacroStmt::None: break;
  }
  if (at_item(p)) {
    item_after_attrs(p, m);
    return false;
  }
  return expr_stmt(p, m, has_attrs);
}

Done block_impl(Parser& p, bool inner) {
  Parser::Nest nest(p);
  if (!nest.ok()) return Done{};
  Marker m = p.start();
  Parser::Group g = p.enter(Delimiter::Brace);
  if (inner) inner_attrs(p);
  stmts(p);
  p.leave(g);
  return p.complete(m, NodeKind::Block);
}

}  // namespace

Done block(Parser& p) { return block_impl(p, false); }

Done block_with_inner_attrs(Parser& p) { return block_impl(p, true); }

void stmts(Parser& p) {
  for (;;) {
    while (p.at(Punc::Semi)) {
      Marker m = p.start();
      p.bump();
      p.complete(m, NodeKind::StmtExpr);  // an empty statement
    }
    if (p.at_end()) return;
    Cursor before = p.cursor();
    bool needs_semi = stmt(p);
    if (p.at_end()) return;
    if (needs_semi) {
      p.error("expected `;`");
      return;
    }
    // A rule that read nothing without an error would loop here forever.
    if (p.cursor() == before) {
      p.error("expected statement");
      return;
    }
  }
}

}  // namespace corvane::tree
