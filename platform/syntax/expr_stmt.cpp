// Blocks and statements: `let` bindings (with let-else), items,
// statement-position macros, expression statements and empty statements.
#include "platform/syntax/expr_internal.h"

namespace corvane::syntax {

namespace {

Stmt empty_stmt(Tok semi) { return Stmt(StmtExpr{Box<Expr>(Expr(ExprVerbatim{})), semi}); }

bool is_brace(const Macro& m) { return m.delimiter == Delimiter::Brace; }

// Whether another statement may not follow without a `;` in between.
bool stmt_needs_semi(const Stmt& s) {
  if (const auto* e = s.get<StmtExpr>()) return !e->semi && expr_impl::requires_semi_to_be_stmt(*e->expr);
  if (const auto* m = s.get<StmtMacro>()) return !m->semi && !is_brace(m->mac);
  return false;
}

bool path_segment_start(Cursor c) {
  return c.is_ident() || c.is_keyword("self") || c.is_keyword("super") || c.is_keyword("crate") ||
         c.is_keyword("Self");
}

// Whether a macro invocation `a::b!` starts here; `*after_bang` is then the
// position after the `!`.
bool scan_macro_path(Cursor c, Cursor* after_bang) {
  if (c.is_punct("::")) c = c.skip_puncts(2);
  for (;;) {
    if (!path_segment_start(c)) return false;
    c = c.next();
    if (!c.is_punct("::")) break;
    c = c.skip_puncts(2);
  }
  if (!c.is_punct("!") || c.is_punct("!=")) return false;
  *after_bang = c.next();
  return true;
}

// A `.` or `?` after a braced macro makes it the start of an expression.
bool continues_expr(Cursor c) { return (c.is_punct(".") && !c.is_punct("..")) || c.is_punct("?"); }

Result<Stmt> stmt_macro(ParseStream& in, Attrs& attrs) {
  CV_TRY(Path path, parse_path(in, PathStyle::Mod));
  CV_TRY(Macro mac, parse_macro_after_path(in, std::move(path)));
  std::optional<Tok> semi = in.parse_opt_punct(';');
  return Stmt(StmtMacro{std::move(attrs), std::move(mac), semi});
}

enum class MacroStmt : std::uint8_t { None, Item, Stmt };

// `macro_rules! name { .. }` is an item; `m! { .. }` a statement macro
// unless `.` or `?` continues it as an expression. Parenthesized and
// bracketed invocations are read as expressions first.
MacroStmt classify_macro_stmt(Cursor c) {
  Cursor after_bang = c;
  if (!scan_macro_path(c, &after_bang)) return MacroStmt::None;
  if (after_bang.is_ident() || after_bang.is_keyword("try")) return MacroStmt::Item;
  if (after_bang.is_group(Delimiter::Brace) && !continues_expr(after_bang.next())) return MacroStmt::Stmt;
  return MacroStmt::None;
}

Result<LocalInit> local_init(ParseStream& in) {
  LocalInit init;
  CV_TRY(Tok eq, in.parse_punct('='));
  init.eq = eq;
  CV_TRY(Expr value, parse_expr(in));
  init.expr = Box<Expr>(std::move(value));
  // An initializer ending in `}` cannot take `else` (the compiler rejects
  // `let x = S {} else { .. }`).
  if (!expr_impl::expr_trailing_brace(*init.expr) && in.peek_keyword("else")) {
    init.else_kw = in.parse_opt_keyword("else");
    CV_TRY(Block block, parse_block(in));
    init.diverge = Box<Expr>(Expr(ExprBlock{{}, std::nullopt, std::move(block)}));
  }
  return init;
}

Result<Unit> local_pat(ParseStream& in, Local& local) {
  CV_TRY(Pat pat, parse_pat_multi(in));
  if (in.peek_punct(":") && !in.peek_punct("::")) {
    CV_TRY(Tok colon, in.parse_punct(':'));
    CV_TRY(Type ty, parse_type(in));
    pat = Pat(PatType{{}, Box<Pat>(std::move(pat)), colon, Box<Type>(std::move(ty))});
  }
  local.pat = Box<Pat>(std::move(pat));
  return Unit{};
}

Result<Stmt> local_stmt(ParseStream& in, Attrs& attrs) {
  Box<Local> local(Local{});
  local->attrs = std::move(attrs);
  CV_TRY(Tok let_kw, in.parse_keyword("let"));
  local->let_kw = let_kw;
  CV_CHECK(local_pat(in, *local));
  if (in.peek_punct("=") && !in.peek_punct("==")) {
    Result<LocalInit> init = local_init(in);
    if (!init.ok()) return std::move(init).error();
    local->init = std::move(*init);
  }
  CV_TRY(Tok semi, in.parse_punct(';'));
  local->semi = semi;
  return Stmt(local.take());
}

Result<Stmt> item_stmt(ParseStream& in, Attrs& attrs) {
  Result<Item> item = parse_item_with_attrs(in, std::move(attrs));
  if (!item.ok()) return std::move(item).error();
  return Stmt(Box<Item>(std::move(*item)));
}

// Where a statement's attributes go: the leftmost operand of a binary,
// assignment or cast expression, as for the attributes of an expression.
Expr* attr_target(Expr* e) {
  for (;;) {
    if (auto* a = e->get<ExprAssign>()) {
      e = a->left.get();
    } else if (auto* b = e->get<ExprBinary>()) {
      e = b->left.get();
    } else if (auto* c = e->get<ExprCast>()) {
      e = c->expr.get();
    } else {
      return e;
    }
  }
}

Stmt finish_expr_stmt(ParseStream& in, Attrs& attrs, Box<Expr> e) {
  expr_impl::prepend_attrs(*attr_target(e.get()), std::move(attrs));
  std::optional<Tok> semi = in.parse_opt_punct(';');
  if (auto* m = e->get<ExprMacro>(); m && (semi || is_brace(m->mac))) {
    return Stmt(StmtMacro{std::move(m->attrs), std::move(m->mac), semi});
  }
  return Stmt(StmtExpr{std::move(e), semi});
}

Result<Stmt> expr_stmt(ParseStream& in, Attrs& attrs) {
  Result<Box<Expr>> e = expr_impl::parse_expr_early(in);
  if (!e.ok()) return std::move(e).error();
  return finish_expr_stmt(in, attrs, std::move(*e));
}

Result<Stmt> stmt_after_attrs(ParseStream& in, Attrs& attrs) {
  switch (classify_macro_stmt(in.cursor())) {
    case MacroStmt::Stmt: return stmt_macro(in, attrs);
    case MacroStmt::Item: return item_stmt(in, attrs);
    case MacroStmt::None: break;
  }
  if (in.peek_keyword("let")) return local_stmt(in, attrs);
  if (peek_item(in)) return item_stmt(in, attrs);
  return expr_stmt(in, attrs);
}

Result<Unit> read_outer_attrs(ParseStream& in, Attrs& attrs) {
  CV_TRY(Attrs outer, parse_outer_attrs(in));
  attrs = std::move(outer);
  return Unit{};
}

// One statement; an expression statement may lack its `;` (the caller
// decides whether that is allowed where it stands).
Result<Stmt> parse_stmt_impl(ParseStream& in) {
  Attrs attrs;
  if (in.peek_punct("#")) {
    Result<Unit> read = read_outer_attrs(in, attrs);
    if (!read.ok()) return std::move(read).error();
  }
  return stmt_after_attrs(in, attrs);
}

Result<Unit> read_inner_attrs(ParseStream& content, Attrs* inner) {
  if (!inner || !content.peek_punct("#") || !content.peek2_punct("!")) return Unit{};
  return parse_inner_attrs(content, *inner);
}

Result<Block> parse_block_impl(ParseStream& in, Attrs* inner) {
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  Result<Delimited> brace = in.parse_group(Delimiter::Brace);
  if (!brace.ok()) return std::move(brace).error();
  Result<Unit> attrs = read_inner_attrs(brace->content, inner);
  if (!attrs.ok()) return std::move(attrs).error();
  Result<std::vector<Stmt>> stmts = parse_stmts(brace->content);
  if (!stmts.ok()) return std::move(stmts).error();
  return Block{brace->span, std::move(*stmts)};
}

}  // namespace

Result<std::vector<Stmt>> parse_stmts(ParseStream& in) {
  std::vector<Stmt> stmts;
  for (;;) {
    while (auto semi = in.parse_opt_punct(';')) stmts.push_back(empty_stmt(*semi));
    if (in.is_empty()) break;
    Result<Stmt> stmt = parse_stmt_impl(in);
    if (!stmt.ok()) return std::move(stmt).error();
    stmts.push_back(std::move(*stmt));
    if (in.is_empty()) break;
    if (stmt_needs_semi(stmts.back())) return in.error("expected `;`");
  }
  return stmts;
}

Result<Stmt> parse_stmt(ParseStream& in) {
  if (auto semi = in.parse_opt_punct(';')) return empty_stmt(*semi);
  CV_TRY(Stmt stmt, parse_stmt_impl(in));
  if (!in.is_empty() && stmt_needs_semi(stmt)) return in.error("expected `;`");
  return stmt;
}

Result<Block> parse_block(ParseStream& in) { return parse_block_impl(in, nullptr); }

Result<Block> parse_block_with_inner_attrs(ParseStream& in, Attrs& attrs) { return parse_block_impl(in, &attrs); }

}  // namespace corvane::syntax
