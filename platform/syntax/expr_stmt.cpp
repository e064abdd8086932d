// Blocks and statements: `let` bindings (with let-else), items,
// statement-position macros, expression statements and empty statements.
#include <memory>

#include "platform/syntax/expr_internal.h"

namespace corvane::syntax {

namespace {

using expr_impl::take_token;

bool is_brace(const Macro& m) { return m.delimiter == Delimiter::Brace; }

// Whether another statement may not follow without a `;` in between.
bool stmt_needs_semi(const Stmt& s) {
  if (const auto* e = s.get<StmtExpr>()) return !e->semi && expr_impl::requires_semi_to_be_stmt(*e->expr);
  if (const auto* m = s.get<StmtMacro>()) return !m->semi && !is_brace(m->mac);
  return false;
}

bool path_segment_start(Cursor c) {
  return c.is_ident() || c.is_keyword("self") || c.is_keyword("super") || c.is_keyword("crate") ||
         c.is_keyword("Self") || c.is_keyword("try");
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

// The statement parsers write into `out`, so that the frames a nested
// block recurses through hold no statement or item by value.

Result<Unit> stmt_macro(ParseStream& in, Attrs& attrs, Stmt& out) {
  CV_TRY(Path path, parse_path(in, PathStyle::Mod));
  CV_TRY(Macro mac, parse_macro_after_path(in, std::move(path)));
  Opt<TokenSpan> semi = in.parse_opt_punct(';');
  out = Stmt(StmtMacro{std::move(attrs), std::move(mac), semi});
  return Unit{};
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

Result<Unit> let_else(ParseStream& in, LocalInit& init) {
  init.else_kw = in.parse_opt_keyword("else");
  CV_TRY(Block block, parse_block(in));
  init.diverge = Box<Expr>(Expr(ExprBlock{{}, std::nullopt, std::move(block)}));
  return Unit{};
}

Result<Unit> local_init(ParseStream& in, LocalInit& init) {
  init.eq = take_token(in);
  Result<Box<Expr>> value = expr_impl::parse_boxed_expr(in);
  if (!value.ok()) return std::move(value).error();
  init.expr = std::move(*value);
  // An initializer ending in `}` cannot take `else` (the compiler rejects
  // `let x = S {} else { .. }`).
  if (!expr_impl::expr_trailing_brace(*init.expr) && in.peek_keyword("else")) return let_else(in, init);
  return Unit{};
}

void wrap_pat_type(Box<Pat>& pat, TokenSpan colon, Type ty) {
  pat = Box<Pat>(Pat(PatType{{}, std::move(pat), colon, Box<Type>(std::move(ty))}));
}

// The pattern, with its type in a PatType when one is written.
Result<Unit> local_pat(ParseStream& in, Local& local) {
  Result<Pat> pat = parse_pat_multi(in);
  if (!pat.ok()) return std::move(pat).error();
  local.pat = Box<Pat>(std::move(*pat));
  if (!in.peek_punct(":") || in.peek_punct("::")) return Unit{};
  TokenSpan colon = take_token(in);
  CV_TRY(Type ty, parse_type(in));
  wrap_pat_type(local.pat, colon, std::move(ty));
  return Unit{};
}

Local& new_local(Stmt& out) {
  out = Stmt(Local{});
  return *out.get<Local>();
}

Result<Unit> local_stmt(ParseStream& in, Attrs& attrs, Stmt& out) {
  Local& local = new_local(out);
  local.attrs = std::move(attrs);
  local.let_kw = take_token(in);
  CV_CHECK(local_pat(in, local));
  if (in.peek_punct("=") && !in.peek_punct("==")) {
    local.init.emplace();
    CV_CHECK(local_init(in, *local.init));
  }
  if (!in.peek_punct(";")) return in.error("expected `;`");
  local.semi = take_token(in);
  return Unit{};
}

void store_item(Stmt& out, Item& item) { out = Stmt(Box<Item>(std::move(item))); }

// An item goes to the heap as it is parsed: it is large, and nested items
// recurse through here.
Result<Unit> item_stmt(ParseStream& in, Attrs& attrs, Stmt& out) {
  std::unique_ptr<Result<Item>> item(new Result<Item>(parse_item_with_attrs(in, std::move(attrs))));
  if (!item->ok()) return std::move(*item).error();
  store_item(out, **item);
  return Unit{};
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

void finish_expr_stmt(ParseStream& in, Attrs& attrs, Box<Expr> e, Stmt& out) {
  expr_impl::prepend_attrs(*attr_target(e.get()), std::move(attrs));
  Opt<TokenSpan> semi = in.parse_opt_punct(';');
  if (auto* m = e->get<ExprMacro>(); m && (semi || is_brace(m->mac))) {
    out = Stmt(StmtMacro{std::move(m->attrs), std::move(m->mac), semi});
  } else {
    out = Stmt(StmtExpr{std::move(e), semi});
  }
}

Result<Unit> expr_stmt(ParseStream& in, Attrs& attrs, Stmt& out) {
  Result<Box<Expr>> e = expr_impl::parse_expr_early(in);
  if (!e.ok()) return std::move(e).error();
  finish_expr_stmt(in, attrs, std::move(*e), out);
  return Unit{};
}

Result<Unit> stmt_after_attrs(ParseStream& in, Attrs& attrs, Stmt& out) {
  switch (classify_macro_stmt(in.cursor())) {
    case MacroStmt::Stmt: return stmt_macro(in, attrs, out);
    case MacroStmt::Item: return item_stmt(in, attrs, out);
    case MacroStmt::None: break;
  }
  if (in.peek_keyword("let")) return local_stmt(in, attrs, out);
  if (peek_item(in)) return item_stmt(in, attrs, out);
  return expr_stmt(in, attrs, out);
}

Result<Unit> read_outer_attrs(ParseStream& in, Attrs& attrs) {
  CV_TRY(Attrs outer, parse_outer_attrs(in));
  attrs = std::move(outer);
  return Unit{};
}

// One statement; an expression statement may lack its `;` (the caller
// decides whether that is allowed where it stands).
Result<Unit> parse_stmt_into(ParseStream& in, Stmt& out) {
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  Attrs attrs;
  if (in.peek_punct("#")) CV_CHECK(read_outer_attrs(in, attrs));
  return stmt_after_attrs(in, attrs, out);
}

void push_empty_stmt(Vec<Stmt>& stmts, TokenSpan semi) {
  stmts.emplace_back(StmtExpr{Box<Expr>(Expr(ExprVerbatim{})), semi});
}

Result<Unit> parse_stmts_into(ParseStream& in, Vec<Stmt>& stmts) {
  for (;;) {
    while (in.peek_punct(";")) push_empty_stmt(stmts, take_token(in));
    if (in.is_empty()) return Unit{};
    stmts.emplace_back();
    CV_CHECK(parse_stmt_into(in, stmts.back()));
    if (in.is_empty()) return Unit{};
    if (stmt_needs_semi(stmts.back())) return in.error("expected `;`");
  }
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
  Block block{brace->span, {}};
  CV_CHECK(read_inner_attrs(brace->content, inner));
  CV_CHECK(parse_stmts_into(brace->content, block.stmts));
  return block;
}

}  // namespace

Result<Vec<Stmt>> parse_stmts(ParseStream& in) {
  Vec<Stmt> stmts;
  CV_CHECK(parse_stmts_into(in, stmts));
  return stmts;
}

Result<Stmt> parse_stmt(ParseStream& in) {
  Stmt stmt;
  if (in.peek_punct(";")) {
    stmt = Stmt(StmtExpr{Box<Expr>(Expr(ExprVerbatim{})), take_token(in)});
    return stmt;
  }
  CV_CHECK(parse_stmt_into(in, stmt));
  if (!in.is_empty() && stmt_needs_semi(stmt)) return in.error("expected `;`");
  return stmt;
}

Result<Block> parse_block(ParseStream& in) { return parse_block_impl(in, nullptr); }

Result<Block> parse_block_with_inner_attrs(ParseStream& in, Attrs& attrs) { return parse_block_impl(in, &attrs); }

}  // namespace corvane::syntax
