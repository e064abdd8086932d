// Helpers shared by the item area's parsers (item_sig.cpp, item_parse.cpp).
#pragma once

#include "platform/syntax/parsers.h"

namespace corvane::syntax {

// Whether a function signature starts here: `const`? `async`? (`unsafe` |
// `safe`)? (`extern` literal?)? `fn`.
bool peek_signature(const ParseStream& in);
// The cursor after a module-style path (`::`? segment (`::` segment)*), or
// `start` itself when no path starts there.
Cursor skip_mod_path(Cursor start);

Result<FieldsNamed> parse_fields_named(ParseStream& in);
Result<FieldsUnnamed> parse_fields_unnamed(ParseStream& in);
Result<EnumVariant> parse_variant(ParseStream& in);

// `x, x, x` up to the end of `in`, each `x` parsed with `elem`, a trailing
// comma allowed.
template <class T, class F>
Result<Punctuated<T>> parse_terminated(ParseStream& in, F&& elem) {
  Punctuated<T> list;
  while (!in.is_empty()) {
    CV_TRY(T x, elem(in));
    list.push_value(std::move(x));
    if (in.is_empty()) break;
    CV_TRY(TokenSpan comma, in.parse_punct(','));
    list.push_sep(comma);
  }
  return list;
}

// `{ #![inner] items }`, each item parsed in place by `item(in, out)`, inner
// attributes appended to `attrs`. Items are built where they end up, which
// keeps the frames of nested item parsing small.
template <class T, class F>
Result<DelimSpan> parse_braced_items(ParseStream& in, Attrs& attrs, Vec<T>& items, F&& item) {
  CV_TRY(Delimited body, in.parse_group(Delimiter::Brace));
  CV_CHECK(parse_inner_attrs(body.content, attrs));
  while (!body.content.is_empty()) {
    items.emplace_back();
    CV_CHECK(item(body.content, items.back()));
  }
  return body.span;
}

// A signature into `sig`. With `exact`, parameters after a C variadic are
// accepted and clear `*exact`: the caller keeps the item as tokens.
Result<Unit> parse_signature_into(ParseStream& in, Signature& sig, bool* exact);

// Parses with `parser` into `dst` (a field of a node being built).
template <class T, class F>
Result<Unit> assign(T& dst, F&& parser, ParseStream& in) {
  CV_TRY(auto value, parser(in));
  dst = std::move(value);
  return Unit{};
}

// The tokens that `attrs` (outer ones) print as, followed by the raw tokens
// from `begin` up to `end`: an item that the tree keeps as tokens.
TokenStream verbatim(const Attrs& attrs, const ParseStream& begin, const ParseStream& end);

}  // namespace corvane::syntax
