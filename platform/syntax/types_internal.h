// Helpers shared by the parsers, printers and default traversals of
// attributes, paths, generics, types and patterns: token-level lookahead,
// the internal parser entry points that take context flags, and dispatch
// over a node's alternatives.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/base/opt.h"
#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "platform/syntax/visit.h"
#include "platform/base/variant.h"

namespace corvane::syntax {

// ---- Lookahead -------------------------------------------------------------

// The cursor after one token, a lifetime `'a` counting as one token.
Cursor skip_token(Cursor c);
// The cursor after `n` tokens counted that way.
Cursor skip_tokens(Cursor c, std::size_t n);
// `_`
bool is_underscore(Cursor c);
// Any identifier, keywords included.
bool is_any_ident(Cursor c);
// A literal, `true` / `false`, or `-` followed by a numeric literal.
bool is_lit_start(Cursor c);
// A string literal token, plain or raw.
bool is_string_literal(const Literal& lit);
// The guard's error, built in this frame rather than the caller's.
Result<Unit> depth_error(const DepthGuard& guard);
// Reads the one-character kind `p` into `out`, or fails with "expected `p`".
Result<Unit> expect_punct(ParseStream& in, Punc p, TokenSpan& out);
// Reads a `p` separator into `list`.
template <class T>
Result<Unit> parse_sep(ParseStream& in, Punc p, Punctuated<T>& list) {
  TokenSpan sep;
  CV_CHECK(expect_punct(in, p, sep));
  list.push_sep(sep);
  return Unit{};
}

// Asks about the token here as Lookahead1 does, recording what was asked
// only when `recording`. Classifiers run quietly first, and again recording
// only when nothing matched, to build the "expected ..." message: the
// common path then builds no message parts.
class Expect {
 public:
  Expect(const ParseStream& in, bool recording) : look_(in.lookahead1()), cur_(in.cursor()), recording_(recording) {}
  bool peek_keyword(Kw kw) { return recording_ ? look_.peek_keyword(kw) : cur_.is_keyword(kw); }
  bool peek_punct(Punc op) { return recording_ ? look_.peek_punct(op) : cur_.is_punct(op); }
  bool peek_ident() { return recording_ ? look_.peek_ident() : cur_.is_ident(); }
  bool peek_lifetime() { return recording_ ? look_.peek_lifetime() : cur_.is_lifetime(); }
  bool peek_group(Delimiter d) { return recording_ ? look_.peek_group(d) : cur_.is_group(d); }
  bool record(bool hit, const char* display) {
    if (recording_ && !hit) look_.record(false, display);
    return hit;
  }
  Error error() const { return look_.error(); }

 private:
  Lookahead1 look_;
  Cursor cur_;
  bool recording_;
};

// Runs `classify(Expect&)`, which gives an optional form, quietly; when it
// gives none, runs it again recording and fails with the lookahead's error.
template <class F>
auto classify_quietly(const ParseStream& in, F&& classify) {
  using Form = typename std::invoke_result_t<F&, Expect&>::value_type;
  Expect quiet(in, false);
  if (Opt<Form> form = classify(quiet)) return Result<Form>(*form);
  Expect recording(in, true);
  classify(recording);
  return Result<Form>(recording.error());
}

// ---- Internal parsers ------------------------------------------------------
//
// The recursive parsers fill a node the caller owns (usually a fresh heap
// node) instead of returning it by value, so that no frame on a path of
// recursion holds a whole type or pattern: nesting to the depth limit must
// fit the compiler's stack, in unoptimized and sanitizer builds too.

using Step = Result<Unit>;

// A default node on the heap, built in this small frame rather than the
// caller's.
template <class T>
Box<T> new_node() {
  return Box<T>(T());
}

// A type; `allow_plus` admits `+` in bare trait objects and impl-trait bounds.
Step parse_type_into(ParseStream& in, Type& out, bool allow_plus);
// The same into a fresh heap node.
Step parse_boxed_type(ParseStream& in, Box<Type>& out, bool allow_plus);
// An optional `-> Type` whose type takes `+` only when `allow_plus`.
Step parse_return_type_into(ParseStream& in, Opt<ReturnType>& out, bool allow_plus);
Step parse_path_into(ParseStream& in, Path& out, PathStyle style);
Step parse_qpath_into(ParseStream& in, Box<QSelf>& qself, Path& path, PathStyle style);
// Further `::segment`s of a path whose first segment is read.
Step parse_path_rest(ParseStream& in, Path& path, PathStyle style);
Step parse_angle_arguments_into(ParseStream& in, AngleBracketedGenericArguments& out);
// One bound. `use<..>` is accepted only with `allow_precise_capture`, the
// `const` modifiers only with `allow_const`.
Step parse_bound_into(ParseStream& in, TypeParamBound& out, bool allow_precise_capture, bool allow_const);
// One or more bounds, separated by `+` only when `allow_plus`; a trailing
// `+` is kept when no bound follows it.
Step parse_bounds_into(ParseStream& in, Punctuated<TypeParamBound>& out, bool allow_plus,
                       bool allow_precise_capture, bool allow_const);
// A const generic argument or default: a literal, `-lit`, an identifier or
// a block.
Step parse_const_argument_into(ParseStream& in, Box<Expr>& out);
// An expression from the expression grammar into a fresh heap node.
Step parse_boxed_expr(ParseStream& in, Box<Expr>& out);
Step parse_pat_into(ParseStream& in, Pat& out);
Step parse_pat_multi_into(ParseStream& in, Pat& out);

// ---- Printing --------------------------------------------------------------

// `'`, joint, then the identifier.
void print_lifetime(TokenStream& out, const Lifetime& lt);

// ---- Traversal -------------------------------------------------------------

// `visit_node(v, x)` calls the hook for x's node kind.
#define CV_NODE(Name, snake, area) \
  inline void visit_node(VisitMut& v, Name& node) { v.visit_##snake(node); }
#include "platform/syntax/nodes.def"
#undef CV_NODE

inline void visit_node(VisitMut&, corvane::Monostate&) {}
template <class T>
void visit_node(VisitMut& v, Box<T>& node) {
  if (node) visit_node(v, *node);
}
template <class T>
void visit_node(VisitMut& v, Opt<T>& node) {
  if (node) visit_node(v, *node);
}
template <class T, class P>
void visit_node(VisitMut& v, Punctuated<T, P>& list) {
  for (T& x : list) visit_node(v, x);
}
inline void visit_node(VisitMut& v, Attrs& attrs) {
  for (Attribute& a : attrs) v.visit_attribute(a);
}

template <class V, std::size_t... I>
void visit_variant_impl(VisitMut& vis, V& v, std::index_sequence<I...>) {
  ((v.index() == I ? visit_node(vis, *corvane::get_if<I>(&v)) : void()), ...);
}
// Calls the hook of the alternative a variant or a choice holds.
template <class V>
void visit_variant(VisitMut& vis, V& v) {
  visit_variant_impl(vis, v, std::make_index_sequence<corvane::variant_size_v<V>>{});
}

}  // namespace corvane::syntax
