// Printing nodes back to tokens: one `to_tokens` per node kind, writing the
// stored tokens with their spans, plus the helpers every printer shares.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/syntax/ast.h"

namespace corvane::syntax {

#define CV_NODE(Name, snake, area) void to_tokens(const Name& node, TokenStream& out);
#include "platform/syntax/nodes.def"
#undef CV_NODE

// `= expr` and `= Type`, which the nodes of declarations hold.
void to_tokens(const EqExpr& node, TokenStream& out);
void to_tokens(const EqType& node, TokenStream& out);

// A keyword with its span.
void print_keyword(TokenStream& out, Kw kw, Span span);
void print_opt_keyword(TokenStream& out, Kw kw, const Opt<TokenSpan>& span);
// A one-character kind.
void print_punct(TokenStream& out, Punc p, Span span);
void print_opt_punct(TokenStream& out, Punc p, const Opt<TokenSpan>& span);
// An operator, one span per character, all but the last joint.
void print_op(TokenStream& out, Punc op, const Span* spans);
template <Punc K>
void print_op(TokenStream& out, const Op<length(K)>& spans) {
  print_op(out, K, spans.data());
}
// The attributes of one style, in order.
void print_outer_attrs(TokenStream& out, const Attrs& attrs);
void print_inner_attrs(TokenStream& out, const Attrs& attrs);

// A group whose content `fill(TokenStream&)` writes.
template <class F>
void print_group(TokenStream& out, Delimiter d, const DelimSpan& span, F&& fill) {
  TokenStream inner;
  // Room for a short group at once, where growing from empty would take
  // three allocations.
  inner.reserve(4);
  fill(inner);
  out.emplace_back(Group{d, std::move(inner), span});
}

inline void print_sep(TokenStream& out, Punc sep, Span s) {
  if (length(sep) == 1) print_punct(out, sep, s);
  else print_op(out, sep, &s);
}
inline void print_sep(TokenStream& out, Punc sep, const Op<2>& s) { print_op(out, sep, s.data()); }

// Elements with their stored separators, each element printed by `elem`.
template <class T, class P, class F>
void print_punctuated(TokenStream& out, const Punctuated<T, P>& list, Punc sep, F&& elem) {
  for (const auto& pair : list.pairs) {
    elem(pair.value, out);
    if (pair.sep) print_sep(out, sep, *pair.sep);
  }
}

template <class T, class P>
void print_punctuated(TokenStream& out, const Punctuated<T, P>& list, Punc sep) {
  print_punctuated(out, list, sep, [](const T& x, TokenStream& o) { to_tokens(x, o); });
}

template <class T>
void print_each(TokenStream& out, const Vec<T>& list) {
  for (const T& x : list) to_tokens(x, out);
}

// Prints the node held by a non-empty box.
template <class T>
void print_box(TokenStream& out, const Box<T>& b) {
  if (b) to_tokens(*b, out);
}

// A node, an optional one or a box, printed where it is present.
inline void print_node(TokenStream&, const corvane::Monostate&) {}
template <class T>
void print_node(TokenStream& out, const T& node) {
  to_tokens(node, out);
}
template <class T>
void print_node(TokenStream& out, const Box<T>& node) {
  print_box(out, node);
}
template <class T>
void print_node(TokenStream& out, const Opt<T>& node) {
  if (node) to_tokens(*node, out);
}

template <class V, std::size_t... I>
void print_variant_impl(TokenStream& out, const V& v, std::index_sequence<I...>) {
  ((v.index() == I ? print_node(out, *corvane::get_if<I>(&v)) : void()), ...);
}
// Prints the alternative a variant or a choice holds.
template <class V>
void print_variant(TokenStream& out, const V& v) {
  print_variant_impl(out, v, std::make_index_sequence<corvane::variant_size_v<V>>{});
}

// A path with its optional qualified self, `<T as Trait>::x` or `<T>::x`:
// the `>` goes after the trait's segments. Expression, pattern and type
// printers of qualified paths share it.
void print_qpath(TokenStream& out, const Box<QSelf>& qself, const Path& path);

// A trait or an impl printed in pieces, as to_tokens prints it whole: what
// stands before the body's brace group (the outer attributes and the head
// up to the where clause), and each item of the body, consumed, the tokens
// of its function's verbatim body statements (bodies rewritten to tokens)
// moved out instead of copied; the body's inner attributes come first in
// the group.
void print_head(const ItemImpl& node, TokenStream& out);
void print_head(const ItemTrait& node, TokenStream& out);
void to_tokens_moving_verbatim(ImplItem&& item, TokenStream& out);
void to_tokens_moving_verbatim(TraitItem&& item, TokenStream& out);

template <class T>
TokenStream tokens_of(const T& node) {
  TokenStream out;
  to_tokens(node, out);
  return out;
}

}  // namespace corvane::syntax
