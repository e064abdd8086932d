// The grammar's rules, by area. Each area is one file; a rule of one area
// calls another's only through the declarations here. A rule that returns
// `Done` made the node it returns (kind None when it made none, which for
// an optional part means it was absent, and after an error means nothing).
//
// Node kinds are named after the syntax library's node types
// (platform/syntax/ast.h) where one exists; each area lists its own in
// kinds_AREA.def. Every rule reports its errors with the messages and at
// the spans of the syntax library's parsers (platform/syntax/*.cpp).
#pragma once

#include "platform/tree/parser.h"

namespace corvane::tree {

// ---- Attributes, visibility, names, literals, macros, patterns
//      (grammar_common.cpp, grammar_pat.cpp) ----------------------------------

// Zero or more outer attributes `#[...]`, one Attr node each.
void outer_attrs(Parser& p);
// Zero or more inner attributes `#![...]`, one InnerAttr node each.
void inner_attrs(Parser& p);
// `pub`, `pub(crate)`, `pub(in path)`, ...: a Visibility node when present.
Done visibility(Parser& p);
// A literal token (a Literal node), its text checked as the syntax library
// checks it; `true` and `false` are not literals here.
Done literal(Parser& p);
// `'a`: a Lifetime node.
Done lifetime(Parser& p);
// A non-keyword identifier that a node defines (Name) or refers to (NameRef).
Done name(Parser& p);
Done name_ref(Parser& p);
// One delimited group as raw tokens: a TokenTrees node.
Done token_trees(Parser& p);
// The rest of a macro invocation whose path is `path`: `!` and its group,
// completed as a MacroCall node around the path.
Done macro_call_after_path(Parser& p, Done path);
// One pattern without top-level `|` alternatives.
Done pattern(Parser& p);
// A pattern with top-level alternatives and an optional leading `|`.
Done pattern_multi(Parser& p);
// `pat: Type`, as in function parameters: a PatType node.
Done pattern_type(Parser& p);

// ---- Paths, types, generics (grammar_type.cpp) --------------------------------

// Type paths take generic arguments without `::` (`Vec<u8>`, `Fn(A) -> B`);
// expression paths only with a turbofish (`Vec::<u8>::new`); module paths
// take none. A qualified self `<T as Trait>::` is accepted in the type and
// expression styles, as the syntax library's parse_qpath accepts it; module
// paths are read as its parse_path reads them.
enum class PathStyle : std::uint8_t { Type, Expr, Mod };
Done path(Parser& p, PathStyle style);
// Whether the Path node `path` has neither a qualified self nor generic
// arguments: a path that `!` may follow as a macro's.
bool path_is_plain(const Parser& p, Done path);
// `<...>` generic arguments, as after a turbofish `::`.
Done generic_args(Parser& p);
// A type; `+` is accepted in trait-object and impl-trait bounds.
Done type(Parser& p);
// A type where a `+` would be ambiguous (`&T`, `as T`, `fn() -> T`).
Done type_no_plus(Parser& p);
// The type after `as`.
Done cast_type(Parser& p);
// An optional `-> Type`.
Done return_type(Parser& p);
// An optional `extern "abi"`.
Done abi(Parser& p);
// An optional `<...>` parameter list.
Done generic_params(Parser& p);
// An optional where clause.
Done where_clause(Parser& p);
// `B1 + B2 + ...`, possibly empty, possibly ending in `+`: the bounds are
// the caller's children (no node of their own); the last one is returned.
Done type_bounds(Parser& p);
// Whether a `<` here opens generic parameters rather than a qualified path.
bool at_generics_not_qpath(Parser& p);
// `for<'a, 'b>`, as before a closure: a BoundLifetimes node.
Done bound_lifetimes(Parser& p);

// ---- Expressions, blocks, statements (grammar_expr.cpp, grammar_stmt.cpp) ---

Done expr(Parser& p);
// No struct literal at the top level (conditions, scrutinees, iterators).
Done expr_no_struct(Parser& p);
// `{ stmts }` without inner attributes.
Done block(Parser& p);
// `{ #![inner] stmts }`, the inner attributes inside the block's node.
Done block_with_inner_attrs(Parser& p);
// Statements up to the end of the current group.
void stmts(Parser& p);
// Whether node `i` of `t` is a block-like expression (`if`, `match`, a
// block, a loop, ...), seen through invisible groups around it.
bool is_block_like(const Tree& t, std::uint32_t i);
// Marks `needs_grouping` on each invisible group at the top level of
// `tokens` that holds one expression, not a block-like one, and stands next
// to a token that could bind into it (anything but the stream's ends, `,`,
// `;`, `=>`, and an assignment's `=` before it). For macro tokens that are
// being rebuilt: their grammar is the macro's own, and an expression is
// what certainly reads the same in parentheses.
void mark_expression_groups(TokenStream& tokens);

// ---- Items (grammar_item.cpp) ---------------------------------------------------

// An item with its outer attributes.
Done item(Parser& p);
// The rest of an item whose outer attributes were read since `m`, as in
// statement position; the item's node starts at `m`.
Done item_after_attrs(Parser& p, Marker m);
// Whether an item (not a statement-position macro call) starts here, after
// any outer attributes.
bool at_item(Parser& p);
// A whole source file: inner attributes, then items.
Done source_file(Parser& p);

}  // namespace corvane::tree
