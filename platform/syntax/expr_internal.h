// Pieces of the expression area shared between its source files: the
// statement-boundary expression parser, the classifications that decide
// where statements and match arms end, and access to an expression's
// attributes.
#pragma once

#include <string_view>
#include <type_traits>

#include "platform/syntax/parsers.h"
#include "platform/base/variant.h"

namespace corvane::syntax::expr_impl {

// An expression where a block-like expression (`if`, `match`, loops,
// blocks, `unsafe {}`, `const {}`) ends it unless a `.` or `?` follows:
// statements and match arm bodies.
Result<Box<Expr>> parse_expr_early(ParseStream& in);

// An expression, struct literals allowed, on the heap.
Result<Box<Expr>> parse_boxed_expr(ParseStream& in);

// Whether the expression is block-like (`if`, `match`, loops, blocks,
// `unsafe`, `const` and `try` blocks, also in an invisible group): it ends a
// statement or a match arm without `;` or `,`.
bool is_block_like(const Expr& e);
// Whether an expression statement needs a `;` before another statement.
bool requires_semi_to_be_stmt(const Expr& e);
// Whether the expression's last token is `}` (not allowed before the
// `else` of let-else).
bool expr_trailing_brace(const Expr& e);

template <class T, class = void>
struct HasAttrs : std::false_type {};
template <class T>
struct HasAttrs<T, std::void_t<decltype(std::declval<T&>().attrs)>> : std::true_type {};

// The attribute list of the alternative held by a node's variant, or null
// for alternatives without one (the verbatim nodes).
template <std::size_t I = 0, class V>
Attrs* variant_attrs(V& v) {
  if constexpr (I == corvane::variant_size_v<V>) {
    return nullptr;
  } else {
    if (v.index() == I) {
      auto& alt = *corvane::get_if<I>(&v);
      if constexpr (HasAttrs<std::decay_t<decltype(alt)>>::value) {
        return &alt.attrs;
      } else {
        return nullptr;
      }
    }
    return variant_attrs<I + 1>(v);
  }
}

// Calls `f` with the alternative a node's variant holds.
template <std::size_t I = 0, class V, class F>
void dispatch(V& v, F&& f) {
  if constexpr (I < corvane::variant_size_v<std::remove_const_t<V>>) {
    if (v.index() == I) {
      f(*corvane::get_if<I>(&v));
      return;
    }
    dispatch<I + 1>(v, std::forward<F>(f));
  }
}

inline Attrs* attrs_of(Expr& e) { return variant_attrs(e.v); }
// Puts `outer` in front of the node's attributes; a verbatim node gets
// their tokens in front of its own.
void prepend_attrs(Expr& e, Attrs outer);
void prepend_pat_attrs(Pat& p, Attrs outer);

// The kind of a literal token by its text.
LitKind classify_literal(std::string_view text);
// The tuple index an unsuffixed decimal integer literal spells, if it does.
bool parse_index(std::string_view text, std::uint32_t* out);

// The span of the token here, stepping over it (the caller has peeked it).
inline TokenSpan take_token(ParseStream& in) {
  TokenSpan span = in.span();
  in.set_cursor(in.cursor().next());
  return span;
}

}  // namespace corvane::syntax::expr_impl
