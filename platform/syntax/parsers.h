// Parsers of the syntax tree's nodes, grouped by grammar area. Each reads
// from a ParseStream and returns the node or an error value; none requires
// the stream to end (use parse_all for that).
#pragma once

#include <utility>

#include "platform/syntax/ast.h"
#include "platform/syntax/parse.h"

namespace corvane::syntax {

// ---- attributes, paths, generics, types, patterns (types.cpp) ----

Result<Lifetime> parse_lifetime(ParseStream& in);
// Zero or more outer attributes `#[...]`.
Result<Attrs> parse_outer_attrs(ParseStream& in);
// Exactly one outer attribute.
Result<Attribute> parse_outer_attr(ParseStream& in);
// Zero or more inner attributes `#![...]`, appended to `out`.
Result<Unit> parse_inner_attrs(ParseStream& in, Attrs& out);
Result<Meta> parse_meta(ParseStream& in);

// Type paths take generic arguments without `::` (`Vec<u8>`, `Fn(A) -> B`);
// expression paths only with a turbofish (`Vec::<u8>::new`); module paths
// take none (visibility, `use`-like positions).
enum class PathStyle : std::uint8_t { Type, Expr, Mod };
Result<Path> parse_path(ParseStream& in, PathStyle style);
// A path that may begin with a qualified self `<T as Trait>::`.
struct QPath {
  Box<QSelf> qself;
  Path path;
};
Result<QPath> parse_qpath(ParseStream& in, PathStyle style);
Result<AngleBracketedGenericArguments> parse_angle_bracketed_generic_arguments(ParseStream& in);
// The rest of a macro invocation once its path is read: `!` and the body.
Result<Macro> parse_macro_after_path(ParseStream& in, Path path);

// A type; `+` is accepted in trait-object and impl-trait bounds.
Result<Type> parse_type(ParseStream& in);
// A type where a `+` would be ambiguous (`&T`, `as T`, `fn() -> T`).
Result<Type> parse_type_no_plus(ParseStream& in);
// The type after `as`.
Result<Type> parse_cast_type(ParseStream& in);
// An optional `-> Type`.
Result<Opt<ReturnType>> parse_return_type(ParseStream& in);
Result<Abi> parse_abi(ParseStream& in);

// An optional `<...>` parameter list (no where clause).
Result<Generics> parse_generics(ParseStream& in);
// An optional where clause.
Result<Opt<WhereClause>> parse_where_clause(ParseStream& in);
Result<GenericParam> parse_generic_param(ParseStream& in);
Result<WherePredicate> parse_where_predicate(ParseStream& in);
Result<TypeParamBound> parse_type_param_bound(ParseStream& in);
// `B1 + B2 + ...`, possibly empty, possibly ending in `+`.
Result<Punctuated<TypeParamBound>> parse_type_param_bounds(ParseStream& in);
Result<BoundLifetimes> parse_bound_lifetimes(ParseStream& in);
// Whether a `<` here opens generic parameters rather than a qualified path
// (`impl <T> ::Thing<T>` is read as `impl<T> ::Thing<T>`).
bool choose_generics_over_qpath(const ParseStream& in);

// One pattern without top-level `|` alternatives.
Result<Pat> parse_pat(ParseStream& in);
// A pattern with top-level alternatives and an optional leading `|`.
Result<Pat> parse_pat_multi(ParseStream& in);
// `pat: Type` as in function parameters.
Result<PatType> parse_pat_type(ParseStream& in);

// ---- expressions, blocks, statements (expr.cpp) ----

Result<Expr> parse_expr(ParseStream& in);
// An expression in which a struct literal is not allowed at the top level
// (conditions of `if`, `while`, `match` scrutinees, `for` iterators).
Result<Expr> parse_expr_no_struct(ParseStream& in);
// Marks `needs_grouping` on each invisible group at the top level of
// `tokens` that holds one expression, not a block-like one, and stands next
// to a token that could bind into it (anything but the stream's ends, `,`,
// `;`, `=>`, and an assignment's `=` before it). For macro tokens that are
// being rebuilt: their grammar is the macro's own, and an expression is
// what certainly reads the same in parentheses.
void mark_expression_groups(TokenStream& tokens);
// A literal token or `true` / `false`.
Result<Lit> parse_lit(ParseStream& in);
// `{ stmts }` without inner attributes.
Result<Block> parse_block(ParseStream& in);
// `{ #![inner] stmts }`: the inner attributes are appended to `attrs`.
Result<Block> parse_block_with_inner_attrs(ParseStream& in, Attrs& attrs);
// Statements up to the end of the stream.
Result<Vec<Stmt>> parse_stmts(ParseStream& in);
Result<Stmt> parse_stmt(ParseStream& in);

// ---- items (item.cpp) ----

Result<Item> parse_item(ParseStream& in);
// An item whose outer attributes have already been read.
Result<Item> parse_item_with_attrs(ParseStream& in, Attrs attrs);
// The same, building the item in `out` (the outer attributes are moved from
// `attrs`): callers that keep items in boxes or vectors avoid a copy of the
// item on the stack of every nesting level.
Result<Unit> parse_item_with_attrs_into(ParseStream& in, Attrs& attrs, Item& out);
// Whether an item (not a statement-position macro call) starts here, after
// any outer attributes.
bool peek_item(const ParseStream& in);
Result<ItemTrait> parse_item_trait(ParseStream& in);
Result<ItemImpl> parse_item_impl(ParseStream& in);
Result<TraitItem> parse_trait_item(ParseStream& in);
Result<ImplItem> parse_impl_item(ParseStream& in);
Result<Visibility> parse_visibility(ParseStream& in);
Result<Signature> parse_signature(ParseStream& in);
Result<FnArg> parse_fn_arg(ParseStream& in);
Result<File> parse_file(ParseStream& in);

// Parses `tokens` as one node with `parser`, requiring all of it to be
// consumed; for templates and re-parsing printed nodes.
template <class F>
auto parse_tokens(const TokenStream& tokens, F&& parser) {
  return parse_all(tokens, std::forward<F>(parser));
}

}  // namespace corvane::syntax
