// Placeholder definitions until this grammar area is written.
#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "platform/syntax/visit.h"

namespace corvane::syntax {

Result<Expr> parse_expr(ParseStream& in) { return in.error("unimplemented"); }
Result<Expr> parse_expr_no_struct(ParseStream& in) { return in.error("unimplemented"); }
Result<Lit> parse_lit(ParseStream& in) { return in.error("unimplemented"); }
Result<Block> parse_block(ParseStream& in) { return in.error("unimplemented"); }
Result<Block> parse_block_with_inner_attrs(ParseStream& in, Attrs&) { return in.error("unimplemented"); }
Result<std::vector<Stmt>> parse_stmts(ParseStream& in) { return in.error("unimplemented"); }
Result<Stmt> parse_stmt(ParseStream& in) { return in.error("unimplemented"); }

#include "platform/syntax/expr_stubs.inc"

}  // namespace corvane::syntax
