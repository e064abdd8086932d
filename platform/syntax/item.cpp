// The item area: items, the items of traits, impls and extern blocks, use
// trees and whole files, visibility, function signatures, fields and enum
// variants: parsing, printing and default traversals.
#include <memory>
#include <utility>

#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "platform/syntax/visit.h"

namespace corvane::syntax {

// Declared ahead of the parsers of this file that use them.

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
  // Values and separators are pushed strictly in turn, so the list records whether the source had
  // a trailing comma: `a, b` gives two values and one separator, `a, b,` two of each. Empty input
  // gives an empty list.
  Punctuated<T> list;
  while (!in.is_empty()) {
    // Runs again after each comma that has something behind it, so `a,,b` fails inside `elem` at
    // the second comma instead of producing an empty element.
    CV_TRY(T x, elem(in));
    list.push_value(std::move(x));
    if (in.is_empty()) break;
    // A missing comma between two elements is reported here, at the token that follows the first
    // one.
    CV_TRY(TokenSpan comma, in.parse_punct(Punc::Comma));
    list.push_sep(comma);
  }
  return list;
}

// `{ #![inner] items }`, each item parsed in place by `item(in, out)`, inner
// attributes appended to `attrs`. Items are built where they end up, which
// keeps the frames of nested item parsing small.
template <class T, class F>
Result<DelimSpan> parse_braced_items(ParseStream& in, Attrs& attrs, Vec<T>& items, F&& item) {
  // The whole group is taken from `in` first; inner attributes and items are then read from the
  // group's own content, so an item cannot read past the closing brace.
  CV_TRY(Delimited body, in.parse_group(Delimiter::Brace));
  CV_CHECK(parse_inner_attrs(body.content, attrs));
  while (!body.content.is_empty()) {
    // The element is created first and filled through a reference to the vector's last slot. That
    // reference stays good because nothing but this loop grows `items`. On an error the half-built
    // element stays in the list, and the error travels up to the caller. `item` has to consume
    // input or fail, or the loop would not end.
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
  // `dst` is written after `parser` has succeeded, so a failed parse leaves the field as it was.
  // Callers use this to fill fields in place without naming a temporary.
  CV_TRY(auto value, parser(in));
  dst = std::move(value);
  return Unit{};
}

// `= expr` into `dst`, when an `=` is here.
inline Result<Unit> parse_opt_eq_expr(ParseStream& in, Opt<EqExpr>& dst) {
  // Without an `=` nothing is consumed and `dst` stays empty, which is how callers tell `const A:
  // T;` from `const A: T = x;`. Once the `=` is read an expression has to follow.
  Opt<TokenSpan> eq = in.parse_opt_punct(Punc::Eq);
  if (!eq) return Unit{};
  EqExpr& x = dst.emplace();
  x.eq_token = *eq;
  return assign(x.expr, parse_expr, in);
}

// The tokens that `attrs` (outer ones) print as, followed by the raw tokens
// from `begin` up to `end`: an item that the tree keeps as tokens.
TokenStream verbatim(const Attrs& attrs, const ParseStream& begin, const ParseStream& end);

}  // namespace corvane::syntax

// ---- Parsing ----------------------------------------------------------------
// Parsers of items, the items of traits, impls and extern blocks, use trees
// and whole files.

namespace corvane::syntax {

// Both streams must stand in the same token buffer, since the range is walked with raw entry
// pointers. The attributes are printed from the tree and the rest is copied entry by entry, so a
// caller whose `begin` already precedes the attributes passes an empty list, or they would appear
// twice.
TokenStream verbatim(const Attrs& attrs, const ParseStream& begin, const ParseStream& end) {
  using Entry = TokenBuffer::Entry;
  TokenStream out;
  // Inner attributes are left out here: they sit inside the item's body and come along with the
  // raw tokens.
  print_outer_attrs(out, attrs);
  const Entry* p = begin.cursor().raw();
  const Entry* stop = end.cursor().raw();
  // When `begin` is not before `end` the loop does not run and the result is the printed
  // attributes alone.
  while (p < stop) {
    if (p->kind == Entry::kLeaf) {
      out.push_back(TokenBuffer::tree_at(p));
      ++p;
    } else if (p->kind == Entry::kBegin && p + p->link < stop) {
      out.push_back(TokenBuffer::tree_at(p));  // the whole group
      // `link` is the distance from a group's begin entry to its end entry. With a begin at 10 and
      // a link of 4 the end is at 14: for `stop` 15 the group is copied as one tree and `p`
      // becomes 15. For `stop` 14 the group is not wholly inside the range, so the walk steps to
      // 11 and copies the contents one by one.
      p += p->link + 1;
    } else {
      ++p;  // into or out of an invisible group that the range cuts
    }
  }
  return out;
}

// A pure lookahead on cursors. For `a::b!` it returns the position of the `!`; for `a::<T>` the
// `::` is not followed by a segment, so it returns `start`. Callers compare the result with
// `start` to learn whether a path was found.
Cursor skip_mod_path(Cursor start) {
  Cursor c = start;
  if (c.is_punct(Punc::PathSep)) c = c.skip_puncts(2);
  // One segment per round. The loop ends in the middle only where no segment follows a `::` (or
  // none was there at all), and both cases fall through to `return start`.
  while (c.is_ident() || c.is_keyword(Kw::SelfValue) || c.is_keyword(Kw::Super) || c.is_keyword(Kw::SelfType) ||
         c.is_keyword(Kw::Crate)) {
    c = c.next();
    if (!c.is_punct(Punc::PathSep)) return c;
    c = c.skip_puncts(2);
  }
  return start;
}

namespace {

// `unsafe` or `safe`, if one is here.
Opt<Safety> parse_opt_safety(ParseStream& in) {
  // Unsafe is tried before safe and at most one of them is consumed, so `unsafe safe fn` leaves
  // `safe` for the caller, which then fails on it.
  if (Opt<TokenSpan> kw = in.parse_opt_keyword(Kw::Unsafe)) return Safety{SafetyKind::Unsafe, *kw};
  if (Opt<TokenSpan> kw = in.parse_opt_keyword(Kw::Safe)) return Safety{SafetyKind::Safe, *kw};
  return std::nullopt;
}

// Accepts plain and raw strings, judged by the first characters of the text: `"C"`, `r"C"` and
// `r#"C"#` pass, while `b"C"` and `c"C"` do not. A null literal, as the cursor gives for another
// kind of token, counts as no string.
bool is_str_literal(const Literal* lit) {
  if (!lit || lit->text.empty()) return false;
  std::string_view t = lit->text;
  return t[0] == '"' || (t[0] == 'r' && t.size() > 1 && (t[1] == '"' || t[1] == '#'));
}

// Records the starts of a macro invocation's path (for the error message) and
// says whether one is here.
bool peek_path_start(Lookahead1& look) {
  // Each peek stands to the left of `|| hit`, so it runs even after an earlier one matched. That
  // lets the lookahead record every alternative, and its error can name them all; with the
  // operands swapped the later ones would be skipped.
  bool hit = look.peek_ident();
  hit = look.peek_keyword(Kw::SelfValue) || hit;
  hit = look.peek_keyword(Kw::Super) || hit;
  hit = look.peek_keyword(Kw::Crate) || hit;
  hit = look.peek_punct(Punc::PathSep) || hit;
  return hit;
}

// `default` as a qualifier, not the start of a macro call `default!()`.
bool peek_defaultness(const ParseStream& in) { return in.peek_keyword(Kw::Default) && !in.peek2_punct(Punc::Bang); }

// Replaces whatever `out` holds by the tokens from `begin` to `in`, after
// the outer attributes `attrs`.
template <class Node>
Result<Unit> keep_tokens(Node& out, const Attrs& attrs, const ParseStream& begin, const ParseStream& in) {
  // The tokens are collected before `emplace`, because `emplace` destroys the node that `out`
  // holds, and `attrs` may belong to it. References into the old node are dead after this call,
  // which is why callers return right away.
  TokenStream tokens = verbatim(attrs, begin, in);
  using Verbatim = corvane::variant_alternative_t<corvane::variant_size_v<decltype(out.v)> - 1, decltype(out.v)>;
  // The verbatim node has to be the last alternative of each node variant: the type is picked by
  // position, size minus one. Adding an alternative behind it would make this store the wrong
  // kind.
  out.v.template emplace<Verbatim>(Verbatim{std::move(tokens)});
  return Unit{};
}

// keep_tokens with attributes held by the node that `out` holds.
template <class Node>
Result<Unit> keep_outer_tokens(Node& out, Attrs& node_attrs, const ParseStream& begin, const ParseStream& in) {
  // The attributes are moved out of the node first, so that they outlive it when keep_tokens
  // replaces the variant's content.
  Attrs attrs = std::move(node_attrs);
  return keep_tokens(out, attrs, begin, in);
}

// A macro invocation `path! (...)` with the `;` that a body not in braces
// needs, as item-like nodes hold it.
template <class T, class Wrapper>
Result<Unit> parse_macro_node(ParseStream& in, Attrs& attrs, Wrapper& out) {
  // The node is built inside the variant from the start and filled in place; on an error `out` is
  // left holding a partly filled node and the caller gets the error.
  T& node = out.v.template emplace<T>();
  node.attrs = std::move(attrs);
  CV_TRY(Path path, parse_path(in, PathStyle::Mod));
  CV_TRY(Macro mac, parse_macro_after_path(in, std::move(path)));
  node.mac = std::move(mac);
  // `m!(..)` and `m![..]` have to end in `;`, while `m! { .. }` ends at its brace, and a `;` after
  // it is not read here.
  if (node.mac.delimiter != Delimiter::Brace)
    CV_CHECK(assign(node.semi_token, [](ParseStream& s) { return s.parse_punct(Punc::Semi); }, in));
  return Unit{};
}

// The body of a macro invocation: any delimited group.
Result<Unit> parse_macro_body(ParseStream& in, Macro& mac) {
  // The contents are taken as raw tokens without being parsed, since only the macro itself gives
  // them a meaning. Delimiter and span are kept beside the stream so that the group can be rebuilt
  // when printing.
  for (Delimiter d : {Delimiter::Parenthesis, Delimiter::Brace, Delimiter::Bracket}) {
    if (!in.peek_group(d)) continue;
    CV_TRY(Group g, in.parse_group_tokens(d));
    mac.delimiter = d;
    mac.delimiter_token = g.span;
    mac.tokens = std::move(g.stream);
    return Unit{};
  }
  return in.error("expected delimiter");
}

Result<TokenSpan> parse_semi(ParseStream& in) { return in.parse_punct(Punc::Semi); }

// `path! name { ... }` (`macro_rules!`) or an item-position invocation.
Result<Unit> parse_item_macro(ParseStream& in, Attrs& attrs, Item& out) {
  // Differs from parse_macro_node in reading the path, `!` and body separately, because a name may
  // stand between the `!` and the body, as in `macro_rules! name { .. }`.
  ItemMacro& m = out.v.emplace<ItemMacro>();
  m.attrs = std::move(attrs);
  CV_CHECK(assign(m.mac.path, [](ParseStream& s) { return parse_path(s, PathStyle::Mod); }, in));
  CV_TRY(TokenSpan bang, in.parse_punct(Punc::Bang));
  m.mac.bang_token = bang;
  // `try` is a keyword but is accepted as the macro's name. The result is dereferenced without a
  // test because the peek has just shown that an identifier token is here; the same pattern is
  // used for peeked keywords throughout the parsers.
  if (in.peek_ident() || in.peek_keyword(Kw::Try)) m.ident = *in.parse_any_ident();
  CV_CHECK(parse_macro_body(in, m.mac));
  if (m.mac.delimiter != Delimiter::Brace) CV_CHECK(assign(m.semi_token, parse_semi, in));
  return Unit{};
}

// `macro name(args) { body }` or `macro name { rules }`, kept as tokens.
Result<Unit> parse_macro2(ParseStream& in, const ParseStream& begin, Attrs& attrs, Item& out) {
  // The pieces are read to check the shape and to move `in` behind the body; their values are
  // dropped, and keep_tokens copies the range from `begin`.
  CV_CHECK(in.parse_keyword(Kw::Macro));
  CV_CHECK(in.parse_ident());
  Lookahead1 look = in.lookahead1();
  if (look.peek_group(Delimiter::Parenthesis)) {
    CV_CHECK(in.parse_group_tokens(Delimiter::Parenthesis));
    // A lookahead belongs to the position where it was made, so a new one is needed after the
    // argument list has been consumed. Its error then lists what was expected at the new place.
    look = in.lookahead1();
  }
  if (!look.peek_group(Delimiter::Brace)) return look.error();
  CV_CHECK(in.parse_group_tokens(Delimiter::Brace));
  return keep_tokens(out, attrs, begin, in);
}

// A function with its body, the body's inner attributes appended to the
// function's: ItemFn, ImplItemFn, TraitItemFn.
Result<Unit> parse_fn_body(ParseStream& in, Attrs& attrs, Block& block) {
  // The block parser appends the `#![..]` it finds to `attrs`. These must therefore already hold
  // the outer attributes, to keep source order.
  CV_TRY(Block body, parse_block_with_inner_attrs(in, attrs));
  block = std::move(body);
  return Unit{};
}

// `begin` stands after the outer attributes and before the visibility, so the attributes must be
// handed to keep_tokens separately. A function that ends in `;`, or whose signature cleared
// `exact`, becomes a verbatim item; the others become an ItemFn.
Result<Unit> parse_item_fn(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                           Opt<TokenSpan> defaultness, Item& out) {
  ItemFn& f = out.v.emplace<ItemFn>();
  bool exact = true;
  CV_CHECK(parse_signature_into(in, f.sig, &exact));
  // This test comes before `attrs` is moved into the node: the verbatim form still needs them.
  if (in.parse_opt_punct(Punc::Semi)) return keep_tokens(out, attrs, begin, in);
  f.attrs = std::move(attrs);
  f.vis = std::move(vis);
  f.default_token = defaultness;
  f.block = Block();
  CV_CHECK(parse_fn_body(in, f.attrs, *f.block));
  // The body had to be parsed even for an inexact signature, since that is what moves `in` to the
  // end of the item. By now the attributes live in the node, so they are taken back from there.
  return exact ? Unit{} : keep_outer_tokens(out, f.attrs, begin, in);
}

// The caller has seen both `extern` and `crate`. `self` is allowed as the crate's name and `_` as
// the new name; both are keywords, so they are read with parse_any_ident where parse_ident is used
// for ordinary names.
Result<Unit> parse_extern_crate(ParseStream& in, Attrs& attrs, Visibility& vis, Item& out) {
  ItemExternCrate& e = out.v.emplace<ItemExternCrate>();
  e.attrs = std::move(attrs);
  e.vis = std::move(vis);
  e.extern_token = *in.parse_keyword(Kw::Extern);
  CV_TRY(TokenSpan crate_kw, in.parse_keyword(Kw::Crate));
  e.crate_token = crate_kw;
  CV_TRY(Ident ident, in.peek_keyword(Kw::SelfValue) ? in.parse_any_ident() : in.parse_ident());
  e.ident = std::move(ident);
  if (Opt<TokenSpan> as_kw = in.parse_opt_keyword(Kw::As)) {
    CV_TRY(Ident rename, in.peek_keyword(Kw::Underscore) ? in.parse_any_ident() : in.parse_ident());
    e.rename = ExternCrateRename{*as_kw, std::move(rename)};
  }
  return assign(e.semi_token, parse_semi, in);
}

// `type` in any position: bounds, a definition and a where clause before
// the `=` or after the type are all accepted here; each position keeps the
// forms its node can hold and the rest as tokens.
struct FlexibleType {
  // Filled by parse_flexible_type and then either moved into a node or dropped in favour of the
  // tokens. Each caller must test the parts its node has no field for before moving the rest.
  TokenSpan type_token;
  Ident ident;
  Generics generics;
  Opt<TokenSpan> colon_token;
  Punctuated<TypeParamBound> bounds;
  Opt<EqType> definition;
  // Tells the printers on which side of `= Type` the where clause goes. It is false when there is
  // no clause.
  bool where_after_ty = false;
  // Set for `type A where .. = B where ..;`. `generics` has room for one clause and holds the
  // first, so a caller that ignored this flag would lose the second.
  bool two_wheres = false;
  TokenSpan semi_token;
};

Result<Unit> parse_flexible_type(ParseStream& in, FlexibleType& t) {
  CV_CHECK(assign(t.type_token, [](ParseStream& s) { return s.parse_keyword(Kw::Type); }, in));
  CV_CHECK(assign(t.ident, [](ParseStream& s) { return s.parse_ident(); }, in));
  CV_CHECK(assign(t.generics, parse_generics, in));
  t.colon_token = in.parse_opt_punct(Punc::Colon);
  if (t.colon_token) CV_CHECK(assign(t.bounds, parse_type_param_bounds, in));
  // Without an `=` this call already takes the clause, so the second call below finds nothing and
  // `where_after_ty` stays false for `type A where T: B;`.
  CV_TRY(Opt<WhereClause> before, parse_where_clause(in));
  if (Opt<TokenSpan> eq = in.parse_opt_punct(Punc::Eq)) {
    EqType& def = t.definition.emplace();
    def.eq_token = *eq;
    CV_CHECK(assign(def.ty, parse_type, in));
  }
  CV_TRY(Opt<WhereClause> after, parse_where_clause(in));
  // Both flags are worked out before the clauses are moved into `generics`. For `type A = B where
  // T: C;` `before` is empty and `after` is set, giving two_wheres false and where_after_ty true.
  t.two_wheres = before && after;
  t.where_after_ty = !before && after;
  t.generics.where_clause = before ? std::move(before) : std::move(after);
  return assign(t.semi_token, parse_semi, in);
}

// Moves the parts of a type alias that ItemType, ImplItemType and
// TraitItemType share.
template <class T>
void take_type_alias(T& x, FlexibleType& t) {
  // Leaves bounds and definition in `t`, since the three nodes store those differently or not at
  // all.
  x.type_token = t.type_token;
  x.ident = std::move(t.ident);
  x.generics = std::move(t.generics);
  x.semi_token = t.semi_token;
  x.where_after_ty = t.where_after_ty;
}

Result<Unit> parse_item_type(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis, Item& out) {
  FlexibleType t;
  CV_CHECK(parse_flexible_type(in, t));
  // A free type alias needs a definition and has no place for bounds, so `type A: B = C;` and
  // `type A;` are kept as tokens. Past this line `t.definition` is known to be set and may be
  // dereferenced.
  if (t.colon_token || !t.definition || t.two_wheres) return keep_tokens(out, attrs, begin, in);
  ItemType& x = out.v.emplace<ItemType>();
  x.attrs = std::move(attrs);
  x.vis = std::move(vis);
  take_type_alias(x, t);
  x.eq_token = t.definition->eq_token;
  x.ty = std::move(t.definition->ty);
  return Unit{};
}

Result<Unit> parse_item_static(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                               Item& out) {
  // The attributes and the visibility are moved into the node as the last step, so the branch
  // without a type can still pass `attrs` to keep_tokens, which discards this node.
  ItemStatic& s = out.v.emplace<ItemStatic>();
  s.static_token = *in.parse_keyword(Kw::Static);
  s.mut_token = in.parse_opt_keyword(Kw::Mut);
  CV_CHECK(assign(s.ident, [](ParseStream& p) { return p.parse_ident(); }, in));
  if (in.parse_opt_punct(Punc::Eq)) {  // no type: kept as tokens
    // The expression is parsed for its extent and its errors; the value is dropped because the
    // token range already covers it.
    CV_CHECK(parse_expr(in));
    CV_CHECK(in.parse_punct(Punc::Semi));
    return keep_tokens(out, attrs, begin, in);
  }
  CV_CHECK(assign(s.colon_token, [](ParseStream& p) { return p.parse_punct(Punc::Colon); }, in));
  CV_CHECK(assign(s.ty, parse_type, in));
  CV_CHECK(parse_opt_eq_expr(in, s.value));
  CV_CHECK(assign(s.semi_token, parse_semi, in));
  s.attrs = std::move(attrs);
  s.vis = std::move(vis);
  return Unit{};
}

// `name` or `_` after `const`.
Result<Ident> parse_const_name(ParseStream& in) {
  Lookahead1 look = in.lookahead1();
  if (look.peek_ident() || look.peek_keyword(Kw::Underscore)) return in.parse_any_ident();
  return look.error();
}

// `const name<...>: Type (= expr)? where? ;` into a constant node whose
// value field is `value`.
template <class T>
Result<Unit> parse_const(ParseStream& in, T& c, Opt<EqExpr>& value) {
  // Shared by free, trait and impl constants. The field for the value is passed separately since
  // the nodes name it differently, and an impl constant passes a local because its node requires a
  // value.
  c.const_token = *in.parse_keyword(Kw::Const);
  CV_CHECK(assign(c.ident, parse_const_name, in));
  CV_CHECK(assign(c.generics, parse_generics, in));
  CV_CHECK(assign(c.colon_token, [](ParseStream& s) { return s.parse_punct(Punc::Colon); }, in));
  CV_CHECK(assign(c.ty, parse_type, in));
  CV_CHECK(parse_opt_eq_expr(in, value));
  // The where clause comes after the value, as in `const A<T>: U = x where T: B;`. It is assigned
  // after `generics` as a whole was stored, since that assignment would overwrite it.
  CV_CHECK(assign(c.generics.where_clause, parse_where_clause, in));
  return assign(c.semi_token, parse_semi, in);
}

Result<Unit> parse_trait_or_alias(ParseStream& in, Attrs& attrs, Visibility& vis, Item& out);
Result<Unit> parse_item_impl_here(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                  Item& out);

// `const trait` (nightly), kept as tokens.
bool peek_const_trait(const ParseStream& in) {
  // The cursor starts at `const`, so the first step goes past it. One `unsafe` or `auto` may stand
  // before `trait`.
  Cursor c = in.cursor().next();
  if (c.is_keyword(Kw::Unsafe) || c.is_keyword(Kw::Auto)) c = c.next();
  return c.is_keyword(Kw::Trait);
}

Result<Unit> parse_item_const(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis, Item& out) {
  if (peek_const_trait(in)) {
    (void)in.parse_keyword(Kw::Const);
    Attrs none;
    Visibility inherited;
    CV_CHECK(parse_trait_or_alias(in, none, inherited, out));
    return keep_tokens(out, attrs, begin, in);
  }
  if (in.peek2_keyword(Kw::Impl)) {  // `const impl` (nightly), kept as tokens
    (void)in.parse_keyword(Kw::Const);
    Attrs none;
    Visibility inherited;
    // This call may itself store tokens in `out`, without the outer attributes since it was given
    // none. The keep_tokens below replaces that result with the full range and the attributes.
    CV_CHECK(parse_item_impl_here(in, begin, none, inherited, out));
    return keep_tokens(out, attrs, begin, in);
  }
  ItemConst& c = out.v.emplace<ItemConst>();
  c.attrs = std::move(attrs);
  c.vis = std::move(vis);
  return parse_const(in, c, c.value);
}

Result<Unit> parse_where_into(ParseStream& in, Generics& g) { return assign(g.where_clause, parse_where_clause, in); }

// After a struct's generics: `where`? and named fields, `where`? `;`, or
// tuple fields `where`? `;`.
Result<Unit> parse_struct_body(ParseStream& in, ItemStruct& s) {
  // The position of the where clause depends on the form: before the braces of named fields, but
  // after the parentheses of a tuple struct. Once a clause has been read first, only braces or a
  // `;` are accepted, so `struct S<T> where T: A (T);` is an error.
  Lookahead1 look = in.lookahead1();
  if (look.peek_keyword(Kw::Where)) {
    CV_CHECK(parse_where_into(in, s.generics));
    look = in.lookahead1();
  }
  if (!s.generics.where_clause && look.peek_group(Delimiter::Parenthesis)) {
    CV_CHECK(assign(s.fields, parse_fields_unnamed, in));
    look = in.lookahead1();
    if (look.peek_keyword(Kw::Where)) {
      CV_CHECK(parse_where_into(in, s.generics));
      look = in.lookahead1();
    }
    if (!look.peek_punct(Punc::Semi)) return look.error();
    // A tuple struct or a unit struct must end in `;`; the braced form ends at its brace and
    // leaves `semi_token` unset.
    s.semi_token = *in.parse_punct(Punc::Semi);
  } else if (look.peek_group(Delimiter::Brace)) {
    CV_CHECK(assign(s.fields, parse_fields_named, in));
  } else if (look.peek_punct(Punc::Semi)) {
    // A unit struct leaves `fields` at its default, and the printers and visitors treat that as no
    // fields.
    s.semi_token = *in.parse_punct(Punc::Semi);
  } else {
    return look.error();
  }
  return Unit{};
}

// `keyword Name<...>` of a struct, enum or union.
template <class T>
Result<Unit> parse_adt_head(ParseStream& in, T& x, TokenSpan& kw, Kw keyword, Attrs& attrs, Visibility& vis) {
  // `kw` refers to the keyword field inside `x`, passed separately because it has a different name
  // in each node. Generics are read without a where clause, whose place depends on the kind of
  // item.
  x.attrs = std::move(attrs);
  x.vis = std::move(vis);
  kw = *in.parse_keyword(keyword);
  CV_CHECK(assign(x.ident, [](ParseStream& s) { return s.parse_ident(); }, in));
  return assign(x.generics, parse_generics, in);
}

Result<Unit> parse_item_struct(ParseStream& in, Attrs& attrs, Visibility& vis, Item& out) {
  ItemStruct& s = out.v.emplace<ItemStruct>();
  CV_CHECK(parse_adt_head(in, s, s.struct_token, Kw::Struct, attrs, vis));
  return parse_struct_body(in, s);
}

Result<Unit> parse_item_enum(ParseStream& in, Attrs& attrs, Visibility& vis, Item& out) {
  ItemEnum& e = out.v.emplace<ItemEnum>();
  CV_CHECK(parse_adt_head(in, e, e.enum_token, Kw::Enum, attrs, vis));
  CV_CHECK(parse_where_into(in, e.generics));
  CV_TRY(Delimited body, in.parse_group(Delimiter::Brace));
  e.brace_token = body.span;
  // The variants are read from the body's own stream. An empty enum `enum E {}` gives an empty
  // list.
  return assign(e.variants, [](ParseStream& s) { return parse_terminated<EnumVariant>(s, parse_variant); }, body.content);
}

Result<Unit> parse_item_union(ParseStream& in, Attrs& attrs, Visibility& vis, Item& out) {
  ItemUnion& u = out.v.emplace<ItemUnion>();
  CV_CHECK(parse_adt_head(in, u, u.union_token, Kw::Union, attrs, vis));
  CV_CHECK(parse_where_into(in, u.generics));
  return assign(u.fields, parse_fields_named, in);
}

Result<Unit> parse_item_into(ParseStream& in, Item& out);

// The `mod name;` form leaves `brace_token` unset, and the printer uses that to choose between `;`
// and a body. An empty body `mod m {}` has a brace token and no items, so the two stay distinct.
Result<Unit> parse_item_mod(ParseStream& in, Attrs& attrs, Visibility& vis, Item& out) {
  ItemMod& m = out.v.emplace<ItemMod>();
  m.attrs = std::move(attrs);
  m.vis = std::move(vis);
  m.unsafe_token = in.parse_opt_keyword(Kw::Unsafe);
  CV_CHECK(assign(m.mod_token, [](ParseStream& s) { return s.parse_keyword(Kw::Mod); }, in));
  CV_CHECK(assign(
      m.ident, [](ParseStream& s) { return s.peek_keyword(Kw::Try) ? s.parse_any_ident() : s.parse_ident(); }, in));
  Lookahead1 look = in.lookahead1();
  if (look.peek_punct(Punc::Semi)) return assign(m.semi_token, parse_semi, in);
  if (!look.peek_group(Delimiter::Brace)) return look.error();
  // Inner attributes of the body are appended to `m.attrs` behind the outer ones. Nested items go
  // through parse_item_into and so through the depth guard in parse_item_with_attrs_into.
  CV_TRY(DelimSpan brace, parse_braced_items(in, m.attrs, m.items, parse_item_into));
  m.brace_token = brace;
  return Unit{};
}

// ---- extern blocks -------------------------------------------------------------

Result<Unit> parse_foreign_fn(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                              ForeignItem& out) {
  // `begin` of a foreign item precedes its attributes, unlike that of a free item, so keep_tokens
  // gets an empty attribute list here and in the other parsers of this section.
  ForeignItemFn& f = out.v.emplace<ForeignItemFn>();
  bool exact = true;
  CV_CHECK(parse_signature_into(in, f.sig, &exact));
  if (in.peek_group(Delimiter::Brace) || !exact) {  // a body or parameters only the tokens keep
    // Attributes read from the body are thrown away: they are part of the token range.
    Attrs inner;
    if (in.peek_group(Delimiter::Brace)) {
      CV_CHECK(parse_block_with_inner_attrs(in, inner));
    } else {
      CV_CHECK(in.parse_punct(Punc::Semi));
    }
    return keep_tokens(out, {}, begin, in);
  }
  CV_CHECK(assign(f.semi_token, parse_semi, in));
  f.attrs = std::move(attrs);
  f.vis = std::move(vis);
  return Unit{};
}

Result<Unit> parse_foreign_static(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                  ForeignItem& out) {
  ForeignItemStatic& s = out.v.emplace<ForeignItemStatic>();
  // `safe static` and `unsafe static` are valid inside an extern block, so the qualifier is stored
  // in the node and printed before `static`.
  s.safety = parse_opt_safety(in);
  CV_CHECK(assign(s.static_token, [](ParseStream& p) { return p.parse_keyword(Kw::Static); }, in));
  s.mut_token = in.parse_opt_keyword(Kw::Mut);
  CV_CHECK(assign(s.ident, [](ParseStream& p) { return p.parse_ident(); }, in));
  CV_CHECK(assign(s.colon_token, [](ParseStream& p) { return p.parse_punct(Punc::Colon); }, in));
  CV_CHECK(assign(s.ty, parse_type, in));
  if (in.parse_opt_punct(Punc::Eq)) {  // a value, which only the tokens keep
    CV_CHECK(parse_expr(in));
    CV_CHECK(in.parse_punct(Punc::Semi));
    return keep_tokens(out, {}, begin, in);
  }
  CV_CHECK(assign(s.semi_token, parse_semi, in));
  s.attrs = std::move(attrs);
  s.vis = std::move(vis);
  return Unit{};
}

Result<Unit> parse_foreign_type(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                ForeignItem& out) {
  FlexibleType t;
  CV_CHECK(parse_flexible_type(in, t));
  // A foreign type has neither bounds nor a definition. With no definition a where clause can only
  // have been read as the first one, so the node needs no flag for its position.
  if (t.colon_token || t.definition || t.two_wheres) return keep_tokens(out, {}, begin, in);
  ForeignItemType& x = out.v.emplace<ForeignItemType>();
  x.attrs = std::move(attrs);
  x.vis = std::move(vis);
  x.type_token = t.type_token;
  x.ident = std::move(t.ident);
  x.generics = std::move(t.generics);
  x.semi_token = t.semi_token;
  return Unit{};
}

Result<Unit> parse_foreign_item(ParseStream& in, ForeignItem& out) {
  // Forked before the attributes are read, so a token range from here holds the item in full.
  ParseStream begin = in.fork();
  CV_TRY(Attrs attrs, parse_outer_attrs(in));
  CV_TRY(Visibility vis, parse_visibility(in));
  Lookahead1 look = in.lookahead1();
  // Functions are tested first because a signature may begin with `unsafe` or `safe`, which can
  // also begin a static. The peek at `fn` looks redundant beside peek_signature, but it puts `fn`
  // into the lookahead's error message.
  if (look.peek_keyword(Kw::Fn) || peek_signature(in)) return parse_foreign_fn(in, begin, attrs, vis, out);
  if (look.peek_keyword(Kw::Static) ||
      ((in.peek_keyword(Kw::Unsafe) || in.peek_keyword(Kw::Safe)) && in.peek2_keyword(Kw::Static))) {
    return parse_foreign_static(in, begin, attrs, vis, out);
  }
  if (look.peek_keyword(Kw::Type)) return parse_foreign_type(in, begin, attrs, vis, out);
  // A macro invocation takes no visibility, so `pub m!();` falls through to the error.
  if (vis.is_inherited() && peek_path_start(look)) return parse_macro_node<ForeignItemMacro>(in, attrs, out);
  return look.error();
}

Result<Unit> parse_foreign_mod(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                               Item& out) {
  ItemForeignMod& m = out.v.emplace<ItemForeignMod>();
  // `vis` is not stored, as the node does not keep it; a written visibility turns the whole block
  // into tokens further down.
  m.attrs = std::move(attrs);
  m.unsafe_token = in.parse_opt_keyword(Kw::Unsafe);
  CV_CHECK(assign(m.abi, parse_abi, in));
  CV_TRY(DelimSpan brace, parse_braced_items(in, m.attrs, m.items, parse_foreign_item));
  m.brace_token = brace;
  if (!vis.is_inherited()) {
    // `m` is about to be destroyed, so its attributes are moved out first. The list now also holds
    // inner ones from the body, but verbatim prints the outer ones and takes the inner ones from
    // the raw tokens.
    Attrs outer = std::move(m.attrs);
    return keep_tokens(out, outer, begin, in);
  }
  return Unit{};
}

// After `extern`: `crate`, a block, or an ABI string and a block (`extern
// "C" fn` was taken as a function already).
Result<Unit> parse_extern(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis, Item& out) {
  // Looks behind `extern` without consuming it, because the chosen parser reads the keyword
  // itself.
  Cursor after = in.cursor().next();
  Lookahead1 look(after);
  if (look.peek_keyword(Kw::Crate)) return parse_extern_crate(in, attrs, vis, out);
  if (look.peek_group(Delimiter::Brace)) return parse_foreign_mod(in, begin, attrs, vis, out);
  if (look.record(is_str_literal(after.literal()), "string literal")) {
    // A second lookahead for the token after the ABI string: its error then names the missing
    // block instead of repeating what could follow `extern`.
    Lookahead1 look2(after.next());
    if (look2.peek_group(Delimiter::Brace)) return parse_foreign_mod(in, begin, attrs, vis, out);
    return look2.error();
  }
  return look.error();
}

// ---- traits -----------------------------------------------------------------------

Result<Unit> parse_trait_item_fn(ParseStream& in, const ParseStream& begin, Attrs& attrs, TraitItem& out) {
  TraitItemFn& f = out.v.emplace<TraitItemFn>();
  // The attributes may be moved at once, since `begin` lies before them and the token form does
  // not need the list.
  f.attrs = std::move(attrs);
  bool exact = true;
  CV_CHECK(parse_signature_into(in, f.sig, &exact));
  Lookahead1 look = in.lookahead1();
  if (look.peek_group(Delimiter::Brace)) {
    // The body slot is created first so that the block can be parsed straight into it; an empty
    // slot is what marks a function without a default body.
    f.default_body.emplace();
    CV_CHECK(parse_fn_body(in, f.attrs, *f.default_body));
  } else if (look.peek_punct(Punc::Semi)) {
    CV_CHECK(assign(f.semi_token, parse_semi, in));
  } else {
    return look.error();
  }
  // `f` must not be used after keep_tokens, which replaces the node it refers to.
  return exact ? Unit{} : keep_tokens(out, {}, begin, in);
}

Result<Unit> parse_trait_item_type(ParseStream& in, const ParseStream& begin, Attrs& attrs, TraitItem& out) {
  FlexibleType t;
  CV_CHECK(parse_flexible_type(in, t));
  // The node has fields for bounds, a default type and one where clause on either side, so two
  // clauses are the one form that needs tokens.
  if (t.two_wheres) return keep_tokens(out, {}, begin, in);
  TraitItemType& x = out.v.emplace<TraitItemType>();
  x.attrs = std::move(attrs);
  take_type_alias(x, t);
  x.colon_token = t.colon_token;
  x.bounds = std::move(t.bounds);
  x.default_type = std::move(t.definition);
  return Unit{};
}

// `qualified` says that a visibility or `default` was already read. It rules out the macro form,
// which takes neither; for the other kinds the caller deals with the qualifiers.
Result<Unit> parse_trait_item_kind(ParseStream& in, const ParseStream& begin, Attrs& attrs, bool qualified,
                                   TraitItem& out) {
  Lookahead1 look = in.lookahead1();
  if (look.peek_keyword(Kw::Fn) || peek_signature(in)) return parse_trait_item_fn(in, begin, attrs, out);
  if (look.peek_keyword(Kw::Const)) {
    TraitItemConst& c = out.v.emplace<TraitItemConst>();
    c.attrs = std::move(attrs);
    return parse_const(in, c, c.default_value);
  }
  if (look.peek_keyword(Kw::Type)) return parse_trait_item_type(in, begin, attrs, out);
  if (!qualified && peek_path_start(look)) return parse_macro_node<TraitItemMacro>(in, attrs, out);
  return look.error();
}

Result<Unit> parse_trait_item_into(ParseStream& in, TraitItem& out) {
  ParseStream begin = in.fork();
  Attrs attrs;
  CV_CHECK(assign(attrs, parse_outer_attrs, in));
  Visibility vis;
  CV_CHECK(assign(vis, parse_visibility, in));
  // A trait item node stores neither visibility nor `default`. Both are read so that the item
  // behind them can be parsed and checked.
  Opt<TokenSpan> defaultness;
  if (peek_defaultness(in)) defaultness = *in.parse_keyword(Kw::Default);
  bool qualified = !vis.is_inherited() || defaultness;
  CV_CHECK(parse_trait_item_kind(in, begin, attrs, qualified, out));
  // Replaces the parsed node by its tokens, since printing the node would drop the qualifier. When
  // the item was already stored as tokens, the same range is simply copied again.
  if (qualified) return keep_tokens(out, {}, begin, in);
  return Unit{};
}

Result<Unit> parse_rest_of_trait(ParseStream& in, ItemTrait& t) {
  // Continues after parse_trait_head: supertraits, where clause, body. An empty bound list after
  // `:` is kept apart from no `:` at all by `colon_token`.
  t.colon_token = in.parse_opt_punct(Punc::Colon);
  if (t.colon_token) CV_CHECK(assign(t.supertraits, parse_type_param_bounds, in));
  CV_CHECK(parse_where_into(in, t.generics));
  CV_TRY(DelimSpan brace, parse_braced_items(in, t.attrs, t.items, parse_trait_item_into));
  t.brace_token = brace;
  return Unit{};
}

// `= bounds where? ;` of a trait alias, whose head `t` holds.
Result<Unit> parse_trait_alias(ParseStream& in, ItemTrait& t, Item& out) {
  // Built in a local because `t` lives inside `out`: storing the alias in the variant destroys
  // `t`, so its parts are moved out first and `emplace` comes last.
  ItemTraitAlias a;
  a.attrs = std::move(t.attrs);
  a.vis = std::move(t.vis);
  a.trait_token = t.trait_token;
  a.ident = std::move(t.ident);
  a.generics = std::move(t.generics);
  a.eq_token = *in.parse_punct(Punc::Eq);
  CV_CHECK(assign(a.bounds, parse_type_param_bounds, in));
  CV_CHECK(parse_where_into(in, a.generics));
  CV_CHECK(assign(a.semi_token, parse_semi, in));
  out.v.emplace<ItemTraitAlias>(std::move(a));
  return Unit{};
}

// `unsafe`? `auto`? `trait Name<...>`.
Result<Unit> parse_trait_head(ParseStream& in, ItemTrait& t) {
  // The order is fixed: `unsafe auto trait` is accepted, `auto unsafe trait` fails at `trait`.
  t.unsafe_token = in.parse_opt_keyword(Kw::Unsafe);
  t.auto_token = in.parse_opt_keyword(Kw::Auto);
  CV_CHECK(assign(t.trait_token, [](ParseStream& s) { return s.parse_keyword(Kw::Trait); }, in));
  CV_CHECK(assign(t.ident, [](ParseStream& s) { return s.parse_ident(); }, in));
  return assign(t.generics, parse_generics, in);
}

// A trait, or a trait alias when no qualifier is written and `=` follows
// the generics.
Result<Unit> parse_trait_or_alias(ParseStream& in, Attrs& attrs, Visibility& vis, Item& out) {
  // Starts out as a trait, since the head is the same for both forms and the deciding token comes
  // after the generics.
  ItemTrait& t = out.v.emplace<ItemTrait>();
  t.attrs = std::move(attrs);
  t.vis = std::move(vis);
  CV_CHECK(parse_trait_head(in, t));
  if (!t.unsafe_token && !t.auto_token) {
    Lookahead1 look = in.lookahead1();
    // As in peek_path_start, the peeks are placed so that none is skipped, and the error lists all
    // the tokens that could follow a trait's head.
    bool trait = look.peek_group(Delimiter::Brace);
    trait = look.peek_punct(Punc::Colon) || trait;
    trait = look.peek_keyword(Kw::Where) || trait;
    if (!trait) {
      if (look.peek_punct(Punc::Eq)) return parse_trait_alias(in, t, out);
      return look.error();
    }
  }
  return parse_rest_of_trait(in, t);
}

// ---- impls ------------------------------------------------------------------------

// The trait path of `impl Trait for`, when the type before `for` is a plain
// path (seen through invisible groups).
Path* trait_path_of(Type& ty) {
  // Returns a pointer into `ty`, so the path can be moved out of it; `ty` must outlive the result.
  // A qualified path such as `<T as A>::B` has a `qself` and gives null, because the plain path
  // alone would lose that part.
  Type* t = &ty;
  while (TypeGroup* g = t->get<TypeGroup>()) t = g->elem.get();
  TypePath* p = t->get<TypePath>();
  return p && !p->qself ? &p->path : nullptr;
}

// `default`? `unsafe`? `impl<...>` `!`? Trait `for`? Type `where`? With
// `allow_verbatim`, the forms the tree keeps as tokens (`impl const Trait`,
// a non-path trait) set `*as_tokens` instead of failing.
Result<Unit> parse_impl_head(ParseStream& in, ItemImpl& x, bool allow_verbatim, bool* as_tokens) {
  if (peek_defaultness(in)) x.default_token = *in.parse_keyword(Kw::Default);
  x.unsafe_token = in.parse_opt_keyword(Kw::Unsafe);
  CV_CHECK(assign(x.impl_token, [](ParseStream& s) { return s.parse_keyword(Kw::Impl); }, in));
  // After `impl` a `<` may open the generics, as in `impl<T> A<T>`, or the self type, as in `impl
  // <T as A>::B { }`. The lookahead decides before anything is consumed.
  if (choose_generics_over_qpath(in)) CV_CHECK(assign(x.generics, parse_generics, in));
  // `const` is skipped and not recorded in `x`, so once `*as_tokens` is set the node no longer
  // describes the source and the caller has to replace it by tokens.
  if (allow_verbatim &&
      (in.peek_keyword(Kw::Const) || (in.peek_punct(Punc::Question) && in.peek2_keyword(Kw::Const)))) {
    (void)in.parse_opt_punct(Punc::Question);
    (void)in.parse_keyword(Kw::Const);
    *as_tokens = true;
  }
  Opt<TokenSpan> bang;
  // A `!` directly before the body is the never type as self type, `impl ! { .. }`, and is left
  // for parse_type. Otherwise it marks a negative impl, as in `impl !Send for A {}`.
  if (in.peek_punct(Punc::Bang) && !in.cursor().next().is_group(Delimiter::Brace)) bang = *in.parse_punct(Punc::Bang);
  // Taken before the type is parsed, so that the error about the trait points at its start and not
  // at the text behind `for`.
  Span first_span = in.span();
  // What this type means is known only afterwards: with a `for` behind it, it was the trait;
  // without one it is the self type.
  CV_TRY(Type first, parse_type(in));
  if (Opt<TokenSpan> for_kw = in.parse_opt_keyword(Kw::For)) {
    if (Path* path = trait_path_of(first)) {
      x.trait_ = ImplTrait{bang, std::move(*path), *for_kw};
    } else if (!allow_verbatim) {
      return Error("expected trait path", first_span);
    } else {
      *as_tokens = true;
    }
    CV_CHECK(assign(x.self_ty, parse_type, in));
  } else if (bang) {
    // `impl !A { .. }` has no trait to negate; the error is placed on the `!`.
    return Error("inherent impls cannot be negative", *bang);
  } else {
    x.self_ty = std::move(first);
  }
  return parse_where_into(in, x.generics);
}

Result<Unit> parse_impl_item_into(ParseStream& in, ImplItem& out);

// Shared by the item form and the entry point for a single impl. `*as_tokens` is set by the head
// but acted on by the caller, and the body is parsed either way, so that the stream ends up behind
// the closing brace.
Result<Unit> parse_impl(ParseStream& in, Attrs& attrs, ItemImpl& x, bool allow_verbatim, bool* as_tokens) {
  x.attrs = std::move(attrs);
  CV_CHECK(parse_impl_head(in, x, allow_verbatim, as_tokens));
  CV_TRY(DelimSpan brace, parse_braced_items(in, x.attrs, x.items, parse_impl_item_into));
  x.brace_token = brace;
  return Unit{};
}

Result<Unit> parse_impl_item_fn(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                Opt<TokenSpan> defaultness, ImplItem& out) {
  ImplItemFn& f = out.v.emplace<ImplItemFn>();
  bool exact = true;
  CV_CHECK(parse_signature_into(in, f.sig, &exact));
  // A function without a body: rustc's parser accepts it, the tree keeps
  // its tokens from the first attribute through the `;`.
  if (in.parse_opt_punct(Punc::Semi)) return keep_tokens(out, {}, begin, in);
  // Reached once the form without a body is ruled out. `default` was read by the caller and is
  // passed in to be stored here.
  f.attrs = std::move(attrs);
  f.vis = std::move(vis);
  f.default_token = defaultness;
  CV_CHECK(parse_fn_body(in, f.attrs, f.block));
  return exact ? Unit{} : keep_tokens(out, {}, begin, in);
}

Result<Unit> parse_impl_item_const(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                   Opt<TokenSpan> defaultness, ImplItem& out) {
  ImplItemConst& c = out.v.emplace<ImplItemConst>();
  Opt<EqExpr> value;
  CV_CHECK(parse_const(in, c, value));
  // An impl constant's node requires a value, so `const A: T;` is kept as tokens. This is also why
  // the value is parsed into a local `Opt` and unpacked below.
  if (!value) return keep_tokens(out, {}, begin, in);
  c.eq_token = value->eq_token;
  c.expr = std::move(value->expr);
  c.attrs = std::move(attrs);
  c.vis = std::move(vis);
  c.default_token = defaultness;
  return Unit{};
}

Result<Unit> parse_impl_item_type(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                  Opt<TokenSpan> defaultness, ImplItem& out) {
  FlexibleType t;
  CV_CHECK(parse_flexible_type(in, t));
  // An associated type in an impl needs a definition and cannot carry bounds, the same rule as for
  // a free alias. The trait form is more lenient.
  if (t.colon_token || !t.definition || t.two_wheres) return keep_tokens(out, {}, begin, in);
  ImplItemType& x = out.v.emplace<ImplItemType>();
  x.attrs = std::move(attrs);
  x.vis = std::move(vis);
  x.default_token = defaultness;
  take_type_alias(x, t);
  x.eq_token = t.definition->eq_token;
  x.ty = std::move(t.definition->ty);
  return Unit{};
}

Result<Unit> parse_impl_item_into(ParseStream& in, ImplItem& out) {
  ParseStream begin = in.fork();
  Attrs attrs;
  CV_CHECK(assign(attrs, parse_outer_attrs, in));
  Visibility vis;
  CV_CHECK(assign(vis, parse_visibility, in));
  Lookahead1 look = in.lookahead1();
  Opt<TokenSpan> defaultness;
  if (look.peek_keyword(Kw::Default) && !in.peek2_punct(Punc::Bang)) {
    defaultness = *in.parse_keyword(Kw::Default);
    // `default` has been consumed, so the lookahead is made again at the new position.
    look = in.lookahead1();
  }
  if (look.peek_keyword(Kw::Fn) || peek_signature(in))
    return parse_impl_item_fn(in, begin, attrs, vis, defaultness, out);
  if (look.peek_keyword(Kw::Const)) return parse_impl_item_const(in, begin, attrs, vis, defaultness, out);
  if (look.peek_keyword(Kw::Type)) return parse_impl_item_type(in, begin, attrs, vis, defaultness, out);
  // A macro takes neither a visibility nor `default`, so an item with one of them ends in the
  // error below.
  if (vis.is_inherited() && !defaultness && peek_path_start(look)) {
    return parse_macro_node<ImplItemMacro>(in, attrs, out);
  }
  return look.error();
}

// ---- use trees -------------------------------------------------------------------

// A use tree, or nothing when a group holds a tree starting with `::`
// (2015 syntax), which only tokens keep.
Result<Opt<UseTree>> parse_use_tree(ParseStream& in);

Result<Opt<UseTree>> parse_use_name(ParseStream& in) {
  // The caller has already seen a name here. The token behind it decides the kind: `::` a longer
  // path, `as` a rename, anything else a plain name.
  Ident ident = *in.parse_any_ident();
  if (in.peek_punct(Punc::PathSep)) {
    UsePath p;
    p.ident = std::move(ident);
    p.colon2_token = *in.parse_op<Punc::PathSep>();
    CV_TRY(Opt<UseTree> tree, parse_use_tree(in));
    // An empty result is passed up through each level to parse_item_use, which stores the whole
    // item as tokens. It is not an error, so parsing goes on to the end of the item.
    if (!tree) return Opt<UseTree>();
    p.tree = std::move(*tree);
    return Opt<UseTree>(std::move(p));
  }
  if (Opt<TokenSpan> as_kw = in.parse_opt_keyword(Kw::As)) {
    UseRename r;
    r.ident = std::move(ident);
    r.as_token = *as_kw;
    if (!in.peek_ident() && !in.peek_keyword(Kw::Underscore)) return in.error("expected identifier or underscore");
    r.rename = *in.parse_any_ident();
    return Opt<UseTree>(std::move(r));
  }
  return Opt<UseTree>(UseName{std::move(ident)});
}

Result<Opt<UseTree>> parse_use_group(ParseStream& in) {
  CV_TRY(Delimited body, in.parse_group(Delimiter::Brace));
  ParseStream& content = body.content;
  UseGroup group;
  group.brace_token = body.span;
  bool rooted = false;
  while (!content.is_empty()) {
    // The `::` is parsed before `rooted` is looked at, so it is consumed even when an earlier tree
    // has already set the flag; swapping the operands would leave it unread.
    rooted = content.parse_opt_op<Punc::PathSep>().has_value() || rooted;
    CV_TRY(Opt<UseTree> tree, parse_use_tree(content));
    // Once one tree is rooted, nothing more is stored, but the rest is still parsed for errors. In
    // `{a, ::b, c}` `a` and its comma are pushed, `::b` sets the flag, `c` is read and dropped,
    // and the half-filled group is discarded by the return below.
    if (tree && !rooted) group.items.push_value(std::move(*tree));
    // A nested group that gave nothing counts as well, so `{a::{::b}}` also makes the outer group
    // empty.
    rooted = rooted || !tree;
    if (content.is_empty()) break;
    CV_TRY(TokenSpan comma, content.parse_punct(Punc::Comma));
    if (!rooted) group.items.push_sep(comma);
  }
  if (rooted) return Opt<UseTree>();
  return Opt<UseTree>(std::move(group));
}

Result<Opt<UseTree>> parse_use_tree(ParseStream& in) {
  // Use trees nest through paths and groups, and both come back here, so this one guard limits the
  // recursion. It must stay alive until the function returns.
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  Lookahead1 look = in.lookahead1();
  bool name = look.peek_ident();
  // `Self` is accepted as rustc's parser does (name resolution rejects it).
  for (Kw kw : {Kw::SelfValue, Kw::Super, Kw::Crate, Kw::Try, Kw::SelfType}) name = look.peek_keyword(kw) || name;
  if (name) return parse_use_name(in);
  if (look.peek_punct(Punc::Star)) return Opt<UseTree>(UseGlob{*in.parse_punct(Punc::Star)});
  if (look.peek_group(Delimiter::Brace)) return parse_use_group(in);
  return look.error();
}

Result<Unit> parse_item_use(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis, Item& out) {
  ItemUse& u = out.v.emplace<ItemUse>();
  u.use_token = *in.parse_keyword(Kw::Use);
  // A leading `::` of the whole tree has a field of its own; the ones inside a group do not, which
  // is what leads to the token form.
  u.leading_colon_token = in.parse_opt_op<Punc::PathSep>();
  CV_TRY(Opt<UseTree> tree, parse_use_tree(in));
  // The `;` is read before the empty tree is handled, so that the kept tokens include it.
  CV_CHECK(assign(u.semi_token, parse_semi, in));
  if (!tree) return keep_tokens(out, attrs, begin, in);
  u.tree = std::move(*tree);
  u.attrs = std::move(attrs);
  u.vis = std::move(vis);
  return Unit{};
}

// ---- dispatch ---------------------------------------------------------------------

Result<Unit> parse_item_impl_here(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                  Item& out) {
  bool as_tokens = false;
  ItemImpl& x = out.v.emplace<ItemImpl>();
  // Called with verbatim forms allowed, so unusual heads set `as_tokens` instead of failing.
  CV_CHECK(parse_impl(in, attrs, x, true, &as_tokens));
  // The node has no visibility field, so `pub impl A {}` is kept as tokens too; `begin` lies
  // before the visibility and the range includes it.
  if (as_tokens || !vis.is_inherited()) {
    Attrs outer = std::move(x.attrs);
    return keep_tokens(out, outer, begin, in);
  }
  return Unit{};
}

// After `unsafe` (an `unsafe fn` was taken as a function already).
Result<Unit> parse_unsafe_item(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                               Item& out) {
  // Peeks behind `unsafe` without consuming it: the trait, impl, extern and mod parsers each read
  // the keyword themselves and store its span.
  Cursor after = in.cursor().next();
  Lookahead1 look(after);
  if (look.peek_keyword(Kw::Trait) || (look.peek_keyword(Kw::Auto) && after.next().is_keyword(Kw::Trait))) {
    return parse_trait_or_alias(in, attrs, vis, out);
  }
  if (look.peek_keyword(Kw::Impl)) return parse_item_impl_here(in, begin, attrs, vis, out);
  if (look.peek_keyword(Kw::Extern)) return parse_foreign_mod(in, begin, attrs, vis, out);
  if (look.peek_keyword(Kw::Mod)) return parse_item_mod(in, attrs, vis, out);
  return look.error();
}

// After `default`: a function, or an impl.
Result<Unit> parse_default_item(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                Item& out) {
  // Works on a fork because the two forms differ in who reads `default`: a function gets it as an
  // argument, so `in` is advanced past it, while the impl parser reads it itself and needs `in`
  // unchanged.
  ParseStream after = in.fork();
  TokenSpan default_kw = *after.parse_keyword(Kw::Default);
  if (after.peek_keyword(Kw::Fn) || peek_signature(after)) {
    in.advance_to(after);
    return parse_item_fn(in, begin, attrs, vis, default_kw, out);
  }
  return parse_item_impl_here(in, begin, attrs, vis, out);
}

// Everything after the visibility, which `begin` precedes.
Result<Unit> parse_rest_of_item(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                Item& out) {
  // The order of the tests matters. Functions come first because `const`, `unsafe` and `extern`
  // can begin a signature as well as other items, and the macro form comes last because its path
  // may begin with a word tested above, such as `union` or `default`.
  Lookahead1 look = in.lookahead1();
  if (look.peek_keyword(Kw::Fn) || peek_signature(in)) return parse_item_fn(in, begin, attrs, vis, std::nullopt, out);
  if (look.peek_keyword(Kw::Extern)) return parse_extern(in, begin, attrs, vis, out);
  if (look.peek_keyword(Kw::Use)) return parse_item_use(in, begin, attrs, vis, out);
  if (look.peek_keyword(Kw::Static)) return parse_item_static(in, begin, attrs, vis, out);
  if (look.peek_keyword(Kw::Const)) return parse_item_const(in, begin, attrs, vis, out);
  if (look.peek_keyword(Kw::Unsafe)) return parse_unsafe_item(in, begin, attrs, vis, out);
  if (look.peek_keyword(Kw::Mod)) return parse_item_mod(in, attrs, vis, out);
  if (look.peek_keyword(Kw::Type)) return parse_item_type(in, begin, attrs, vis, out);
  if (look.peek_keyword(Kw::Struct)) return parse_item_struct(in, attrs, vis, out);
  if (look.peek_keyword(Kw::Enum)) return parse_item_enum(in, attrs, vis, out);
  // `union` is a keyword only before a name; `union!()` or a path that starts with it goes on to
  // the tests below.
  if (look.peek_keyword(Kw::Union) && in.peek2_ident()) return parse_item_union(in, attrs, vis, out);
  if (look.peek_keyword(Kw::Trait)) return parse_trait_or_alias(in, attrs, vis, out);
  if (look.peek_keyword(Kw::Auto) && in.peek2_keyword(Kw::Trait)) return parse_trait_or_alias(in, attrs, vis, out);
  if (look.peek_keyword(Kw::Impl)) return parse_item_impl_here(in, begin, attrs, vis, out);
  if (look.peek_keyword(Kw::Default) && !in.peek2_punct(Punc::Bang))
    return parse_default_item(in, begin, attrs, vis, out);
  if (look.peek_keyword(Kw::Macro)) return parse_macro2(in, begin, attrs, out);
  if (vis.is_inherited() && peek_path_start(look)) return parse_item_macro(in, attrs, out);
  return look.error();
}

}  // namespace

// The common way in for free, nested and statement-position items. The attributes are already read
// and `begin` is taken after them, so parsers that keep tokens have to be given `attrs` too. The
// caller's list may be moved from afterwards.
Result<Unit> parse_item_with_attrs_into(ParseStream& in, Attrs& attrs, Item& out) {
  // Counts one level for each nested item, so deeply nested modules end in an error instead of
  // exhausting the stack.
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  ParseStream begin = in.fork();
  Visibility vis;
  CV_CHECK(assign(vis, parse_visibility, in));
  return parse_rest_of_item(in, begin, attrs, vis, out);
}

namespace {

Result<Unit> parse_item_into(ParseStream& in, Item& out) {
  Attrs attrs;
  CV_CHECK(assign(attrs, parse_outer_attrs, in));
  return parse_item_with_attrs_into(in, attrs, out);
}

}  // namespace

// ---- entry points -------------------------------------------------------------------

Result<Item> parse_item(ParseStream& in) {
  // Built on the heap and parsed in place, then moved out once parsing has succeeded.
  auto item = std::make_unique<Item>();
  CV_CHECK(parse_item_into(in, *item));
  return std::move(*item);
}

Result<Item> parse_item_with_attrs(ParseStream& in, Attrs attrs) {
  auto item = std::make_unique<Item>();  // off the stack, which nested items deepen
  CV_CHECK(parse_item_with_attrs_into(in, attrs, *item));
  return std::move(*item);
}

// Looks at no more than a path or a few tokens and consumes nothing. The statement parser asks it
// before falling back to an expression, so words that can begin both need their next token
// checked: a wrong yes would reject a valid expression, a wrong no would send an item to the
// expression parser.
bool peek_item(const ParseStream& in) {
  Cursor c = in.cursor();
  Cursor c2 = c.next();
  Cursor path_end = skip_mod_path(c);
  if (path_end != c && path_end.is_punct(Punc::Bang)) {
    Cursor name = path_end.next();
    if (name.is_ident() || name.is_keyword(Kw::Try)) return true;  // `macro_rules! name`
  }
  for (Kw kw : {Kw::Pub, Kw::Extern, Kw::Use, Kw::Fn, Kw::Mod, Kw::Type, Kw::Struct, Kw::Enum, Kw::Trait, Kw::Impl,
                Kw::Macro}) {
    if (c.is_keyword(kw)) return true;
  }
  // `crate::f()` is a path in an expression; `crate` before anything else is treated as the start
  // of an item.
  if (c.is_keyword(Kw::Crate)) return !c2.is_punct(Punc::PathSep);
  // `static` can also begin a closure, `static || ..`, so it counts as an item only before `mut`
  // or a name.
  if (c.is_keyword(Kw::Static)) return c2.is_keyword(Kw::Mut) || c2.is_ident();
  if (c.is_keyword(Kw::Const)) {
    // Not a const block, a closure, or `const async` block.
    if (c2.is_group(Delimiter::Brace) || c2.is_keyword(Kw::Static) || c2.is_keyword(Kw::Move) ||
        c2.is_punct(Punc::Pipe)) {
      return false;
    }
    if (c2.is_keyword(Kw::Async)) {
      Cursor c3 = c2.next();
      return c3.is_keyword(Kw::Unsafe) || c3.is_keyword(Kw::Extern) || c3.is_keyword(Kw::Fn);
    }
    return true;
  }
  // `unsafe { .. }` is a block expression; other uses, such as `unsafe fn` or `unsafe impl`, are
  // items.
  if (c.is_keyword(Kw::Unsafe)) return !c2.is_group(Delimiter::Brace);
  // `async { .. }`, `async move` and async closures are expressions, so a part of a function
  // signature has to follow.
  if (c.is_keyword(Kw::Async)) return c2.is_keyword(Kw::Unsafe) || c2.is_keyword(Kw::Extern) || c2.is_keyword(Kw::Fn);
  // `union`, `auto` and `default` are valid variable names, so `union = 1;` must stay an
  // expression; the next token shows the item use.
  if (c.is_keyword(Kw::Union)) return c2.is_ident();
  if (c.is_keyword(Kw::Auto)) return c2.is_keyword(Kw::Trait);
  if (c.is_keyword(Kw::Default)) return c2.is_keyword(Kw::Unsafe) || c2.is_keyword(Kw::Impl);
  return false;
}

Result<ItemTrait> parse_item_trait(ParseStream& in) {
  ItemTrait t;
  CV_CHECK(assign(t.attrs, parse_outer_attrs, in));
  CV_CHECK(assign(t.vis, parse_visibility, in));
  // Goes straight from the head to the body, so a trait alias is not accepted here: its `=` fails
  // where the brace is expected.
  CV_CHECK(parse_trait_head(in, t));
  CV_CHECK(parse_rest_of_trait(in, t));
  return t;
}

Result<ItemImpl> parse_item_impl(ParseStream& in) {
  CV_TRY(Attrs attrs, parse_outer_attrs(in));
  ItemImpl x;
  bool as_tokens = false;
  // With verbatim forms disallowed, `as_tokens` stays false: the head parser reports an error
  // instead of setting it, so the result describes the impl in full. No visibility is read.
  CV_CHECK(parse_impl(in, attrs, x, false, &as_tokens));
  return x;
}

Result<TraitItem> parse_trait_item(ParseStream& in) {
  TraitItem item;
  CV_CHECK(parse_trait_item_into(in, item));
  return item;
}

Result<ImplItem> parse_impl_item(ParseStream& in) {
  ImplItem item;
  CV_CHECK(parse_impl_item_into(in, item));
  return item;
}

Result<File> parse_file(ParseStream& in) {
  File file;
  // Inner attributes are read from the head of the file, before the first item; an empty file
  // gives no items.
  CV_CHECK(parse_inner_attrs(in, file.attrs));
  while (!in.is_empty()) {
    file.items.emplace_back();
    CV_CHECK(parse_item_into(in, file.items.back()));
  }
  return file;
}

}  // namespace corvane::syntax

// ---- Parsing: visibility, signatures, fields and variants -------------------
// Parsers of visibility, function signatures and their parameters, struct
// fields and enum variants.

namespace corvane::syntax {

namespace {

// Used for `pub(crate)`, `pub(self)` and `pub(super)`, so that a restricted visibility holds a
// path in both of its forms.
Path single_segment_path(Ident ident) {
  Path path;
  path.segments.push_value(PathSegment{std::move(ident), {}});
  return path;
}

// `pub(crate)`, `pub(self)`, `pub(super)` and `pub(in path)` when the
// parentheses hold exactly that; anything else after `pub` (a tuple field's
// type such as `pub (crate::A, B)`) leaves the visibility plain `pub`.
Result<Opt<VisRestricted>> parse_restriction(ParseStream& in, TokenSpan pub_kw) {
  if (!in.peek_group(Delimiter::Parenthesis)) return Opt<VisRestricted>();
  // Reads ahead on a fork and moves `in` only when the parentheses really belong to the
  // visibility. On the empty results `in` still stands before them.
  ParseStream ahead = in.fork();
  CV_TRY(Delimited paren, ahead.parse_group(Delimiter::Parenthesis));
  ParseStream& content = paren.content;
  VisRestricted vis;
  vis.pub_token = pub_kw;
  vis.paren_token = paren.span;
  if (content.peek_keyword(Kw::Crate) || content.peek_keyword(Kw::SelfValue) || content.peek_keyword(Kw::Super)) {
    CV_TRY(Ident name, content.parse_any_ident());
    // For `pub (crate::A, B)` the name `crate` matches, but `::` is left over, so the parentheses
    // are the field's type and the visibility is plain `pub`.
    if (!content.is_empty()) return Opt<VisRestricted>();
    vis.path = single_segment_path(std::move(name));
  } else if (content.peek_keyword(Kw::In)) {
    vis.in_token = *content.parse_keyword(Kw::In);
    CV_TRY(Path path, parse_path(content, PathStyle::Mod));
    // After `in` there is no other reading, so a bad path or leftover tokens are errors here, not
    // a reason to fall back.
    CV_CHECK(content.check_empty());
    vis.path = std::move(path);
  } else {
    return Opt<VisRestricted>();
  }
  in.advance_to(ahead);
  return Opt<VisRestricted>(std::move(vis));
}

// The receiver shapes: `self`, `mut self`, `&self`, `&mut self`, `&'a self`,
// `&'a mut self`, each possibly typed when not a reference.
bool peek_receiver(const ParseStream& in) {
  Cursor c = in.cursor();
  if (c.is_punct(Punc::Amp)) {
    c = c.next();
    // A lifetime takes two cursor steps, so `&'a mut self` goes from `&` over both to `mut`.
    if (c.is_lifetime()) c = c.next().next();
  }
  // Nothing is consumed: parse_receiver reads the same tokens again. `mut x: T` is turned down
  // because `self` does not follow.
  if (c.is_keyword(Kw::Mut)) c = c.next();
  return c.is_keyword(Kw::SelfValue);
}

Result<Receiver> parse_receiver(ParseStream& in, Attrs attrs) {
  Receiver r;
  r.attrs = std::move(attrs);
  if (Opt<TokenSpan> and_token = in.parse_opt_punct(Punc::Amp)) {
    ReceiverReference& reference = r.reference.emplace();
    reference.and_token = *and_token;
    if (in.peek_lifetime()) CV_CHECK(assign(reference.lifetime, parse_lifetime, in));
  }
  r.mut_token = in.parse_opt_keyword(Kw::Mut);
  CV_TRY(TokenSpan self_kw, in.parse_keyword(Kw::SelfValue));
  r.self_token = self_kw;
  // A reference receiver has no written type, so a `:` after `&self` is left for the caller, which
  // then expects a comma.
  if (r.reference) return r;
  if (Opt<TokenSpan> colon = in.parse_opt_punct(Punc::Colon)) {
    CV_TRY(Type ty, parse_type(in));
    r.typed = ReceiverType{*colon, std::move(ty)};
  }
  return r;
}

// One parameter; when `variadic` is given, a C variadic `name: ...` is
// stored there instead and no parameter is returned.
Result<Opt<FnArg>> parse_fn_arg_or_variadic(ParseStream& in, Attrs attrs,
                                                      Box<Variadic>* variadic) {
  if (peek_receiver(in)) {
    CV_TRY(Receiver r, parse_receiver(in, std::move(attrs)));
    return Opt<FnArg>(std::move(r));
  }
  CV_TRY(Pat pat, parse_pat(in));
  CV_TRY(TokenSpan colon, in.parse_punct(Punc::Colon));
  // The `...` is tested after the pattern and colon, since `name: ...` and `name: Type` begin
  // alike. With a null `variadic` the dots go on to parse_type like any other type.
  if (variadic && in.peek_punct(Punc::DotDotDot)) {
    Variadic v;
    v.attrs = std::move(attrs);
    v.pat = VariadicPat{std::move(pat), colon};
    v.dots_token = *in.parse_op<Punc::DotDotDot>();
    *variadic = std::move(v);
    return Opt<FnArg>();
  }
  CV_TRY(Type ty, parse_type(in));
  PatType typed;
  typed.attrs = std::move(attrs);
  typed.pat = std::move(pat);
  typed.colon_token = colon;
  typed.ty = std::move(ty);
  return Opt<FnArg>(std::move(typed));
}

// The content of a signature's parentheses: parameters, a receiver only
// first, and an optional C variadic last. Parameters after the variadic,
// which rustc's parser accepts, are read when `exact` is given and clear
// it: the signature cannot hold them.
Result<Unit> parse_fn_args(ParseStream& in, Signature& sig, bool* exact) {
  while (!in.is_empty()) {
    // Attributes are read before the kind of parameter is known and handed to whichever node
    // results.
    CV_TRY(Attrs attrs, parse_outer_attrs(in));
    if (in.peek_punct(Punc::DotDotDot)) {
      Variadic v;
      v.attrs = std::move(attrs);
      v.dots_token = *in.parse_op<Punc::DotDotDot>();
      sig.variadic = std::move(v);
    } else {
      // An empty result means that the call stored a variadic in `sig.variadic`, which ends the
      // list below.
      CV_TRY(Opt<FnArg> arg, parse_fn_arg_or_variadic(in, std::move(attrs), &sig.variadic));
      if (arg) {
        if (const Receiver* r = arg->get<Receiver>()) {
          // The second-receiver case is tested first, so `self, self` gets the more exact message,
          // and `a: T, self` the other one. The check runs before the push, so it looks at the
          // earlier parameters only.
          if (sig.receiver()) return Error("unexpected second method receiver", r->self_token);
          if (!sig.inputs.empty()) return Error("unexpected method receiver", r->self_token);
        }
        sig.inputs.push_value(std::move(*arg));
      }
    }
    if (sig.variadic) {
      if (!in.is_empty()) {
        CV_TRY(TokenSpan comma, in.parse_punct(Punc::Comma));
        // The comma after a variadic is stored with the variadic, since `inputs` has no element
        // that it could follow.
        sig.variadic->comma_token = comma;
      }
      if (exact && !in.is_empty()) {
        *exact = false;
        // The remaining parameters are parsed into a scratch signature that is thrown away;
        // `*exact` is already false, so the caller keeps the tokens. Without `exact` they stay
        // unread, and parse_signature_into fails because the parentheses are not empty.
        Signature rest;
        return parse_fn_args(in, rest, exact);
      }
      break;
    }
    if (in.is_empty()) break;
    CV_TRY(TokenSpan comma, in.parse_punct(Punc::Comma));
    sig.inputs.push_sep(comma);
  }
  return Unit{};
}

Result<Field> parse_named_field(ParseStream& in) {
  Field f;
  CV_TRY(Attrs attrs, parse_outer_attrs(in));
  f.attrs = std::move(attrs);
  CV_TRY(Visibility vis, parse_visibility(in));
  f.vis = std::move(vis);
  // `_: struct { ... }` is an unnamed field of an anonymous struct or union.
  bool unnamed = in.peek_keyword(Kw::Underscore);
  CV_TRY(Ident ident, unnamed ? in.parse_any_ident() : in.parse_ident());
  CV_TRY(TokenSpan colon, in.parse_punct(Punc::Colon));
  f.name = FieldName{std::move(ident), colon};
  if (unnamed && (in.peek_keyword(Kw::Struct) || in.peek_keyword(Kw::Union)) &&
      in.cursor().next().is_group(Delimiter::Brace)) {
    // Forked at `struct` or `union`. The keyword and the field list are read to check them and to
    // find the end, and the type is stored as the tokens in between.
    ParseStream begin = in.fork();
    (void)in.parse_any_ident();
    CV_CHECK(parse_fields_named(in));
    f.ty = Type(TypeVerbatim{verbatim({}, begin, in)});
  } else {
    CV_TRY(Type ty, parse_type(in));
    f.ty = std::move(ty);
  }
  // A named field may have a default, `a: u32 = 5`; tuple fields are parsed without one.
  CV_CHECK(parse_opt_eq_expr(in, f.default_value));
  return f;
}

Result<Field> parse_unnamed_field(ParseStream& in) {
  Field f;
  CV_TRY(Attrs attrs, parse_outer_attrs(in));
  f.attrs = std::move(attrs);
  CV_TRY(Visibility vis, parse_visibility(in));
  f.vis = std::move(vis);
  CV_TRY(Type ty, parse_type(in));
  f.ty = std::move(ty);
  return f;
}

}  // namespace

// Steps over the optional qualifiers in their fixed order and asks for `fn` at the end. `unsafe
// extern "C" fn` gives true, while `unsafe extern { .. }` stops at the brace and gives false, so
// it goes on to be read as a block.
bool peek_signature(const ParseStream& in) {
  Cursor c = in.cursor();
  if (c.is_keyword(Kw::Const)) c = c.next();
  if (c.is_keyword(Kw::Async)) c = c.next();
  if (c.is_keyword(Kw::Unsafe) || c.is_keyword(Kw::Safe)) c = c.next();
  if (c.is_keyword(Kw::Extern)) {
    c = c.next();
    if (c.is_literal()) c = c.next();
  }
  return c.is_keyword(Kw::Fn);
}

Result<FieldsNamed> parse_fields_named(ParseStream& in) {
  CV_TRY(Delimited body, in.parse_group(Delimiter::Brace));
  CV_TRY(Punctuated<Field> named, parse_terminated<Field>(body.content, parse_named_field));
  return FieldsNamed{body.span, std::move(named)};
}

Result<FieldsUnnamed> parse_fields_unnamed(ParseStream& in) {
  CV_TRY(Delimited body, in.parse_group(Delimiter::Parenthesis));
  CV_TRY(Punctuated<Field> unnamed, parse_terminated<Field>(body.content, parse_unnamed_field));
  return FieldsUnnamed{body.span, std::move(unnamed)};
}

Result<EnumVariant> parse_variant(ParseStream& in) {
  EnumVariant v;
  CV_TRY(Attrs attrs, parse_outer_attrs(in));
  v.attrs = std::move(attrs);
  CV_TRY(Visibility vis, parse_visibility(in));
  // A visibility before a variant is accepted by the parser and kept in the node.
  v.vis = std::move(vis);
  CV_TRY(Ident ident, in.parse_ident());
  v.ident = std::move(ident);
  if (in.peek_group(Delimiter::Brace)) {
    CV_TRY(FieldsNamed named, parse_fields_named(in));
    v.fields = std::move(named);
  } else if (in.peek_group(Delimiter::Parenthesis)) {
    CV_TRY(FieldsUnnamed unnamed, parse_fields_unnamed(in));
    v.fields = std::move(unnamed);
  }
  // A discriminant is accepted after any form of variant; a unit variant reaches this line with
  // its default `fields`.
  CV_CHECK(parse_opt_eq_expr(in, v.discriminant));
  return v;
}

Result<Visibility> parse_visibility(ParseStream& in) {
  Opt<TokenSpan> pub_kw = in.parse_opt_keyword(Kw::Pub);
  if (!pub_kw) return Visibility();
  CV_TRY(Opt<VisRestricted> restricted, parse_restriction(in, *pub_kw));
  // An empty restriction does not mean that there is no visibility: `pub` was read, and whatever
  // follows it belongs to the next parser.
  if (restricted) return Visibility(std::move(*restricted));
  return Visibility(VisPublic{*pub_kw});
}

Result<FnArg> parse_fn_arg(ParseStream& in) {
  CV_TRY(Attrs attrs, parse_outer_attrs(in));
  // With a null `variadic` the empty result cannot occur, which is why the argument may be
  // dereferenced below.
  CV_TRY(Opt<FnArg> arg, parse_fn_arg_or_variadic(in, std::move(attrs), nullptr));
  return std::move(*arg);
}

Result<Unit> parse_signature_into(ParseStream& in, Signature& sig, bool* exact) {
  sig.const_token = in.parse_opt_keyword(Kw::Const);
  sig.async_token = in.parse_opt_keyword(Kw::Async);
  sig.safety = parse_opt_safety(in);
  if (in.peek_keyword(Kw::Extern)) {
    CV_TRY(Abi abi, parse_abi(in));
    sig.abi = std::move(abi);
  }
  CV_TRY(TokenSpan fn_kw, in.parse_keyword(Kw::Fn));
  sig.fn_token = fn_kw;
  CV_TRY(Ident ident, in.parse_ident());
  sig.ident = std::move(ident);
  CV_TRY(Generics generics, parse_generics(in));
  sig.generics = std::move(generics);
  CV_TRY(Delimited params, in.parse_group(Delimiter::Parenthesis));
  sig.paren_token = params.span;
  // Parameters come from the group's own stream. The check on the next line turns leftovers into
  // an error, such as parameters after a variadic when `exact` is null.
  CV_CHECK(parse_fn_args(params.content, sig, exact));
  CV_CHECK(params.content.check_empty());
  CV_TRY(Opt<ReturnType> output, parse_return_type(in));
  sig.output = std::move(output);
  CV_TRY(Opt<WhereClause> where_clause, parse_where_clause(in));
  // Stored into `generics` although it stands after the return type. It must come after the
  // assignment of `generics` above, which would otherwise erase it; the printer undoes this by
  // printing it last.
  sig.generics.where_clause = std::move(where_clause);
  return Unit{};
}

// Passes null for `exact`: a bare signature has no token form to fall back to, so parameters after
// a variadic are an error.
Result<Signature> parse_signature(ParseStream& in) {
  Signature sig;
  CV_CHECK(parse_signature_into(in, sig, nullptr));
  return sig;
}

}  // namespace corvane::syntax

// ---- Printing ---------------------------------------------------------------
// Printers of the item area's nodes. Outer attributes print in front of a
// node, inner ones at the head of its body; a where clause prints where the
// grammar puts it for the node (after a signature's return type, after a
// tuple struct's fields, ...). Tokens that a built node lacks but its form
// needs print with the call-site span.

namespace corvane::syntax {

namespace {

void print_ident(TokenStream& out, const Ident& id) { out.emplace_back(id); }

void print_punct_or_call_site(TokenStream& out, Punc p, const Opt<TokenSpan>& t) {
  print_punct(out, p, t ? *t : Span::call_site());
}

void print_where(TokenStream& out, const Generics& g) {
  if (g.where_clause) to_tokens(*g.where_clause, out);
}

template <class T>
void print_opt(TokenStream& out, const Opt<T>& x) {
  if (x) to_tokens(*x, out);
}

void print_opt_safety(TokenStream& out, const Opt<Safety>& safety) {
  if (safety) print_keyword(out, safety->kind == SafetyKind::Unsafe ? Kw::Unsafe : Kw::Safe, safety->span);
}

// `{ #![inner] ... }` with the rest written by `fill`.
template <class F>
void print_body(TokenStream& out, const DelimSpan& brace, const Attrs& attrs, F&& fill) {
  // Inner attributes are printed inside the group and outer ones before the node, both from the
  // same list. Each printer with a body therefore uses the list twice, and the two calls pick
  // disjoint parts.
  print_group(out, Delimiter::Brace, brace, [&](TokenStream& o) {
    print_inner_attrs(o, attrs);
    fill(o);
  });
}

void print_fn_body(TokenStream& out, const Attrs& attrs, const Block& block) {
  print_body(out, block.brace_token, attrs, [&](TokenStream& o) { print_each(o, block.stmts); });
}

// A statement, the tokens of a verbatim expression moved rather than copied.
void print_stmt_moving_verbatim(TokenStream& out, Stmt& stmt) {
  // The guard covers statements that are not expressions as well as an expression statement whose
  // box is empty. What is not verbatim is copied by the ordinary printer.
  StmtExpr* e = stmt.get<StmtExpr>();
  ExprVerbatim* verbatim = e && e->expr ? e->expr->get<ExprVerbatim>() : nullptr;
  if (!verbatim) {
    to_tokens(stmt, out);
    return;
  }
  // This empties the statement's token stream, so the statement must not be printed again
  // afterwards.
  append(out, std::move(verbatim->tokens));
  print_opt_punct(out, Punc::Semi, e->semi_token);
}

void print_fn_body_moving_verbatim(TokenStream& out, const Attrs& attrs, Block& block) {
  print_body(out, block.brace_token, attrs, [&](TokenStream& o) {
    for (Stmt& stmt : block.stmts) print_stmt_moving_verbatim(o, stmt);
  });
}

// An impl's function, its body written by `body`.
template <class F>
void print_impl_fn(const ImplItemFn& node, TokenStream& out, F&& body) {
  // The body is left to a callback so that the copying and the moving printer share one head and
  // cannot drift apart.
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_opt_keyword(out, Kw::Default, node.default_token);
  to_tokens(node.sig, out);
  body(out);
}

// A trait's function, a default body written by `body`.
template <class F>
void print_trait_fn(const TraitItemFn& node, TokenStream& out, F&& body) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.sig, out);
  // The callback may dereference the default body, since it runs only when there is one. Without a
  // body a `;` is printed even if the node was built without its token.
  if (node.default_body) {
    body(out);
  } else {
    print_punct_or_call_site(out, Punc::Semi, node.semi_token);
  }
}

void print_macro_semi(TokenStream& out, const Macro& mac, const Opt<TokenSpan>& semi) {
  // `m!(..)` and `m![..]` need a `;` in item position, so a missing one is supplied; a braced
  // macro gets one only if the node has it.
  if (semi || mac.delimiter != Delimiter::Brace) print_punct_or_call_site(out, Punc::Semi, semi);
}

template <class T>
void print_macro_node(TokenStream& out, const T& node) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.mac, out);
  print_macro_semi(out, node.mac, node.semi_token);
}

}  // namespace

void to_tokens(const VisRestricted& node, TokenStream& out) {
  print_keyword(out, Kw::Pub, node.pub_token);
  print_group(out, Delimiter::Parenthesis, node.paren_token, [&](TokenStream& o) {
    print_opt_keyword(o, Kw::In, node.in_token);
    to_tokens(node.path, o);
  });
}

void to_tokens(const Visibility& node, TokenStream& out) {
  // An inherited visibility matches neither test and prints nothing.
  if (const VisPublic* p = node.get<VisPublic>()) print_keyword(out, Kw::Pub, p->pub_token);
  if (const VisRestricted* r = node.get<VisRestricted>()) to_tokens(*r, out);
}

void to_tokens(const Receiver& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  if (node.reference) {
    print_punct(out, Punc::Amp, node.reference->and_token);
    print_opt(out, node.reference->lifetime);
  }
  print_opt_keyword(out, Kw::Mut, node.mut_token);
  print_keyword(out, Kw::SelfValue, node.self_token);
  // Mirrors the parser: a type is printed for `self: T` but skipped for a reference receiver, even
  // if a built node has both.
  if (node.typed && !node.reference) {
    print_punct(out, Punc::Colon, node.typed->colon_token);
    to_tokens(*node.typed->ty, out);
  }
}

void to_tokens(const FnArg& node, TokenStream& out) { print_variant(out, node.v); }

void to_tokens(const Variadic& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  if (node.pat) {
    to_tokens(*node.pat->pat, out);
    print_punct(out, Punc::Colon, node.pat->colon_token);
  }
  print_op<Punc::DotDotDot>(out, node.dots_token);
  print_opt_punct(out, Punc::Comma, node.comma_token);
}

void to_tokens(const Signature& node, TokenStream& out) {
  print_opt_keyword(out, Kw::Const, node.const_token);
  print_opt_keyword(out, Kw::Async, node.async_token);
  print_opt_safety(out, node.safety);
  print_opt(out, node.abi);
  print_keyword(out, Kw::Fn, node.fn_token);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  print_group(out, Delimiter::Parenthesis, node.paren_token, [&](TokenStream& o) {
    print_punctuated(o, node.inputs, Punc::Comma);
    if (node.variadic) {
      // The parser leaves a trailing comma in `inputs` before a variadic, but a built signature
      // may lack it. One parameter `a: i32` without a separator would print as `a: i32 ...`, so
      // the comma is added.
      if (!node.inputs.empty() && !node.inputs.trailing()) print_punct(o, Punc::Comma, Span::call_site());
      to_tokens(*node.variadic, o);
    }
  });
  print_opt(out, node.output);
  // The where clause is held by the generics but printed last, after the return type. The generics
  // printed above leave it to this call, as in the other printers here.
  print_where(out, node.generics);
}

void to_tokens(const Field& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  if (node.name) {
    print_ident(out, node.name->ident);
    print_punct(out, Punc::Colon, node.name->colon_token);
  }
  print_box(out, node.ty);
  print_opt(out, node.default_value);
}

void to_tokens(const FieldsNamed& node, TokenStream& out) {
  print_group(out, Delimiter::Brace, node.brace_token,
              [&](TokenStream& o) { print_punctuated(o, node.named, Punc::Comma); });
}

void to_tokens(const FieldsUnnamed& node, TokenStream& out) {
  print_group(out, Delimiter::Parenthesis, node.paren_token,
              [&](TokenStream& o) { print_punctuated(o, node.unnamed, Punc::Comma); });
}

// Unit fields match neither test and print nothing.
void to_tokens(const Fields& node, TokenStream& out) {
  if (const FieldsNamed* n = node.get<FieldsNamed>()) to_tokens(*n, out);
  if (const FieldsUnnamed* u = node.get<FieldsUnnamed>()) to_tokens(*u, out);
}

void to_tokens(const EnumVariant& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_ident(out, node.ident);
  to_tokens(node.fields, out);
  print_opt(out, node.discriminant);
}

void to_tokens(const ItemConst& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, Kw::Const, node.const_token);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  print_punct(out, Punc::Colon, node.colon_token);
  print_box(out, node.ty);
  print_opt(out, node.value);
  // After the value, the place where parse_const reads it.
  print_where(out, node.generics);
  print_punct(out, Punc::Semi, node.semi_token);
}

void to_tokens(const ItemEnum& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, Kw::Enum, node.enum_token);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  print_where(out, node.generics);
  print_group(out, Delimiter::Brace, node.brace_token,
              [&](TokenStream& o) { print_punctuated(o, node.variants, Punc::Comma); });
}

void to_tokens(const ItemExternCrate& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, Kw::Extern, node.extern_token);
  print_keyword(out, Kw::Crate, node.crate_token);
  print_ident(out, node.ident);
  if (node.rename) {
    print_keyword(out, Kw::As, node.rename->as_token);
    print_ident(out, node.rename->ident);
  }
  print_punct(out, Punc::Semi, node.semi_token);
}

void to_tokens(const ItemFn& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_opt_keyword(out, Kw::Default, node.default_token);
  to_tokens(node.sig, out);
  if (node.block) print_fn_body(out, node.attrs, *node.block);
}

void to_tokens(const ForeignItemFn& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  to_tokens(node.sig, out);
  print_punct(out, Punc::Semi, node.semi_token);
}

void to_tokens(const ForeignItemStatic& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_opt_safety(out, node.safety);
  print_keyword(out, Kw::Static, node.static_token);
  print_opt_keyword(out, Kw::Mut, node.mut_token);
  print_ident(out, node.ident);
  print_punct(out, Punc::Colon, node.colon_token);
  print_box(out, node.ty);
  print_punct(out, Punc::Semi, node.semi_token);
}

void to_tokens(const ForeignItemType& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, Kw::Type, node.type_token);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  print_where(out, node.generics);
  print_punct(out, Punc::Semi, node.semi_token);
}

void to_tokens(const ForeignItemMacro& node, TokenStream& out) { print_macro_node(out, node); }

void to_tokens(const ForeignItemVerbatim& node, TokenStream& out) { append(out, node.tokens); }

void to_tokens(const ForeignItem& node, TokenStream& out) { print_variant(out, node.v); }

void to_tokens(const ItemForeignMod& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  // No visibility is printed: the node does not store one, and a block written with one is kept as
  // tokens.
  print_opt_keyword(out, Kw::Unsafe, node.unsafe_token);
  to_tokens(node.abi, out);
  print_body(out, node.brace_token, node.attrs, [&](TokenStream& o) { print_each(o, node.items); });
}

void to_tokens(const ImplItemConst& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_opt_keyword(out, Kw::Default, node.default_token);
  print_keyword(out, Kw::Const, node.const_token);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  print_punct(out, Punc::Colon, node.colon_token);
  print_box(out, node.ty);
  // Printed without a test, since an impl constant has a value by construction; the parser keeps
  // constants without one as tokens.
  print_punct(out, Punc::Eq, node.eq_token);
  print_box(out, node.expr);
  print_where(out, node.generics);
  print_punct(out, Punc::Semi, node.semi_token);
}

void to_tokens(const ImplItemFn& node, TokenStream& out) {
  print_impl_fn(node, out, [&](TokenStream& o) { print_fn_body(o, node.attrs, node.block); });
}

void to_tokens(const ImplItemType& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_opt_keyword(out, Kw::Default, node.default_token);
  print_keyword(out, Kw::Type, node.type_token);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  // The clause is printed on one side of the definition only, the one recorded while parsing, so
  // `type A = B where ..;` keeps its shape.
  if (!node.where_after_ty) print_where(out, node.generics);
  print_punct(out, Punc::Eq, node.eq_token);
  print_box(out, node.ty);
  if (node.where_after_ty) print_where(out, node.generics);
  print_punct(out, Punc::Semi, node.semi_token);
}

void to_tokens(const ImplItemMacro& node, TokenStream& out) { print_macro_node(out, node); }

void to_tokens(const ImplItemVerbatim& node, TokenStream& out) { append(out, node.tokens); }

void to_tokens(const ImplItem& node, TokenStream& out) { print_variant(out, node.v); }

// Everything up to the body, so that a head can be printed without its items. The `!` is stored
// with the trait, as a negative impl without a trait is rejected when parsing.
void print_head(const ItemImpl& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_opt_keyword(out, Kw::Default, node.default_token);
  print_opt_keyword(out, Kw::Unsafe, node.unsafe_token);
  print_keyword(out, Kw::Impl, node.impl_token);
  to_tokens(node.generics, out);
  if (node.trait_) {
    print_opt_punct(out, Punc::Bang, node.trait_->bang_token);
    to_tokens(node.trait_->path, out);
    print_keyword(out, Kw::For, node.trait_->for_token);
  }
  print_box(out, node.self_ty);
  print_where(out, node.generics);
}

void to_tokens(const ItemImpl& node, TokenStream& out) {
  print_head(node, out);
  print_body(out, node.brace_token, node.attrs, [&](TokenStream& o) { print_each(o, node.items); });
}

void to_tokens(const ItemMacro& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  if (!node.ident) {
    to_tokens(node.mac, out);
  } else {
    to_tokens(node.mac.path, out);
    print_punct(out, Punc::Bang, node.mac.bang_token);
    print_ident(out, *node.ident);
    // The macro is printed piece by piece because the name stands between `!` and the body. The
    // tokens are copied, as the node is const and keeps its own.
    out.emplace_back(Group{node.mac.delimiter, copy_of(node.mac.tokens), node.mac.delimiter_token});
  }
  print_macro_semi(out, node.mac, node.semi_token);
}

void to_tokens(const ItemMod& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_opt_keyword(out, Kw::Unsafe, node.unsafe_token);
  print_keyword(out, Kw::Mod, node.mod_token);
  print_ident(out, node.ident);
  // A brace token, not the presence of items, selects the form, so `mod m {}` does not turn into
  // `mod m;`.
  if (node.brace_token) {
    print_body(out, *node.brace_token, node.attrs, [&](TokenStream& o) { print_each(o, node.items); });
  } else {
    print_punct_or_call_site(out, Punc::Semi, node.semi_token);
  }
}

void to_tokens(const ItemStatic& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, Kw::Static, node.static_token);
  print_opt_keyword(out, Kw::Mut, node.mut_token);
  print_ident(out, node.ident);
  print_punct(out, Punc::Colon, node.colon_token);
  print_box(out, node.ty);
  print_opt(out, node.value);
  print_punct(out, Punc::Semi, node.semi_token);
}

void to_tokens(const ItemStruct& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, Kw::Struct, node.struct_token);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  if (const FieldsNamed* named = node.fields.get<FieldsNamed>()) {
    // Named fields: the where clause goes before the braces, and a `;` is printed only if the node
    // has one.
    print_where(out, node.generics);
    to_tokens(*named, out);
    print_opt_punct(out, Punc::Semi, node.semi_token);
    return;
  }
  if (const FieldsUnnamed* unnamed = node.fields.get<FieldsUnnamed>()) {
    to_tokens(*unnamed, out);
    // Tuple fields: the where clause follows the parentheses, as in `struct S<T>(T) where T: A;`.
    // A unit struct prints it right after the generics, and both need the final `;`.
    print_where(out, node.generics);
  } else {
    print_where(out, node.generics);
  }
  print_punct_or_call_site(out, Punc::Semi, node.semi_token);
}

void to_tokens(const TraitItemConst& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::Const, node.const_token);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  print_punct(out, Punc::Colon, node.colon_token);
  print_box(out, node.ty);
  print_opt(out, node.default_value);
  print_where(out, node.generics);
  print_punct(out, Punc::Semi, node.semi_token);
}

void to_tokens(const TraitItemFn& node, TokenStream& out) {
  print_trait_fn(node, out, [&](TokenStream& o) { print_fn_body(o, node.attrs, *node.default_body); });
}

void to_tokens(const TraitItemType& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::Type, node.type_token);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  // A colon alone is kept, as in `type A:;`, and bounds in a built node without a colon token get
  // one, so the bounds do not run into the name.
  if (node.colon_token || !node.bounds.empty()) {
    print_punct_or_call_site(out, Punc::Colon, node.colon_token);
    print_punctuated(out, node.bounds, Punc::Plus);
  }
  if (!node.where_after_ty) print_where(out, node.generics);
  print_opt(out, node.default_type);
  if (node.where_after_ty) print_where(out, node.generics);
  print_punct(out, Punc::Semi, node.semi_token);
}

void to_tokens(const TraitItemMacro& node, TokenStream& out) { print_macro_node(out, node); }

void to_tokens(const TraitItemVerbatim& node, TokenStream& out) { append(out, node.tokens); }

void to_tokens(const TraitItem& node, TokenStream& out) { print_variant(out, node.v); }

void print_head(const ItemTrait& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_opt_keyword(out, Kw::Unsafe, node.unsafe_token);
  print_opt_keyword(out, Kw::Auto, node.auto_token);
  print_keyword(out, Kw::Trait, node.trait_token);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  // The same rule as for an associated type's bounds: either the token or a supertrait is enough
  // to print the colon.
  if (node.colon_token || !node.supertraits.empty()) {
    print_punct_or_call_site(out, Punc::Colon, node.colon_token);
    print_punctuated(out, node.supertraits, Punc::Plus);
  }
  print_where(out, node.generics);
}

void to_tokens(const ItemTrait& node, TokenStream& out) {
  print_head(node, out);
  print_body(out, node.brace_token, node.attrs, [&](TokenStream& o) { print_each(o, node.items); });
}

namespace {

// An item of a trait or an impl; a function is printed by `print_fn`.
template <class Fn, class ItemT, class F>
void print_item_with_fn(ItemT& item, TokenStream& out, F&& print_fn) {
  // Functions are singled out because their bodies may hold verbatim statements worth moving; the
  // other kinds are printed by copying.
  if (Fn* fn = item.template get<Fn>()) {
    print_fn(*fn, out);
  } else {
    to_tokens(item, out);
  }
}

}  // namespace

// Consumes the item: the verbatim expression statements directly in the function's body lose their
// tokens, so the item is not to be printed or reused afterwards. The output equals that of the
// copying printer.
void to_tokens_moving_verbatim(ImplItem&& item, TokenStream& out) {
  print_item_with_fn<ImplItemFn>(item, out, [](ImplItemFn& fn, TokenStream& f) {
    print_impl_fn(fn, f, [&](TokenStream& b) { print_fn_body_moving_verbatim(b, fn.attrs, fn.block); });
  });
}

void to_tokens_moving_verbatim(TraitItem&& item, TokenStream& out) {
  print_item_with_fn<TraitItemFn>(item, out, [](TraitItemFn& fn, TokenStream& f) {
    print_trait_fn(fn, f, [&](TokenStream& b) { print_fn_body_moving_verbatim(b, fn.attrs, *fn.default_body); });
  });
}

void to_tokens(const ItemTraitAlias& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, Kw::Trait, node.trait_token);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  print_punct(out, Punc::Eq, node.eq_token);
  print_punctuated(out, node.bounds, Punc::Plus);
  // The alias's where clause comes after the bounds, unlike the one of a trait, which precedes the
  // body.
  print_where(out, node.generics);
  print_punct(out, Punc::Semi, node.semi_token);
}

void to_tokens(const ItemType& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, Kw::Type, node.type_token);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  if (!node.where_after_ty) print_where(out, node.generics);
  print_punct(out, Punc::Eq, node.eq_token);
  print_box(out, node.ty);
  if (node.where_after_ty) print_where(out, node.generics);
  print_punct(out, Punc::Semi, node.semi_token);
}

void to_tokens(const ItemUnion& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, Kw::Union, node.union_token);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  print_where(out, node.generics);
  to_tokens(node.fields, out);
}

void to_tokens(const UsePath& node, TokenStream& out) {
  print_ident(out, node.ident);
  print_op<Punc::PathSep>(out, node.colon2_token);
  print_box(out, node.tree);
}

void to_tokens(const UseName& node, TokenStream& out) { print_ident(out, node.ident); }

void to_tokens(const UseRename& node, TokenStream& out) {
  print_ident(out, node.ident);
  print_keyword(out, Kw::As, node.as_token);
  print_ident(out, node.rename);
}

void to_tokens(const UseGlob& node, TokenStream& out) { print_punct(out, Punc::Star, node.star_token); }

void to_tokens(const UseGroup& node, TokenStream& out) {
  print_group(out, Delimiter::Brace, node.brace_token,
              [&](TokenStream& o) { print_punctuated(o, node.items, Punc::Comma); });
}

void to_tokens(const UseTree& node, TokenStream& out) { print_variant(out, node.v); }

void to_tokens(const ItemUse& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, Kw::Use, node.use_token);
  if (node.leading_colon_token) print_op<Punc::PathSep>(out, *node.leading_colon_token);
  to_tokens(node.tree, out);
  print_punct(out, Punc::Semi, node.semi_token);
}

void to_tokens(const ItemVerbatim& node, TokenStream& out) { append(out, node.tokens); }

void to_tokens(const Item& node, TokenStream& out) { print_variant(out, node.v); }

void to_tokens(const File& node, TokenStream& out) {
  // A file has no outer attributes of its own; those belong to the first item and are printed with
  // it.
  print_inner_attrs(out, node.attrs);
  print_each(out, node.items);
}

}  // namespace corvane::syntax

// ---- Default traversals -----------------------------------------------------
// Default traversals of the item area's nodes: attributes, then every child
// in source order (a node's generics, where clause included, before its
// parameters and fields).

namespace corvane::syntax {

namespace {

// The hook of each node kind, by overload.
#define CV_NODE(Name, snake, area) \
  [[maybe_unused]] void hook(VisitMut& v, Name& node) { v.visit_##snake(node); }
#include "platform/syntax/nodes.def"
#undef CV_NODE

// The fold over `||` stops at the first index that matches, so one hook runs. The `true` after the
// call makes the matching operand end the fold, since the hook itself returns nothing. The index
// is tested before `get`, which therefore reads the alternative that is held.
template <class V, std::size_t... I>
void visit_alternative(VisitMut& v, V& var, std::index_sequence<I...>) {
  (void)((var.index() == I ? (hook(v, corvane::get<I>(var)), true) : false) || ...);
}

// Visits the alternative a variant holds with its hook.
template <class V>
void visit_alternative(VisitMut& v, V& var) {
  visit_alternative(v, var, std::make_index_sequence<corvane::variant_size_v<V>>{});
}

void visit_attrs(VisitMut& v, Attrs& attrs) {
  for (Attribute& a : attrs) v.visit_attribute(a);
}

// Elements are visited by reference in list order, so a visitor can change them in place.
template <class T>
void visit_all(VisitMut& v, Vec<T>& list) {
  for (T& x : list) hook(v, x);
}

// Visits the values; the separators between them are not passed to the visitor.
template <class T, class P>
void visit_all(VisitMut& v, Punctuated<T, P>& list) {
  for (T& x : list) hook(v, x);
}

// An empty box is skipped, so built nodes with a missing child can be traversed.
template <class T>
void visit_box(VisitMut& v, Box<T>& b) {
  if (b) hook(v, *b);
}

template <class T>
void visit_opt(VisitMut& v, Opt<T>& x) {
  if (x) hook(v, *x);
}

// Chosen over the template because a non-template overload is the better match. The `= expr` pair
// is passed over and its expression is visited directly; the overload for EqType does the same
// with its type.
void visit_opt(VisitMut& v, Opt<EqExpr>& x) {
  if (x) visit_box(v, x->expr);
}

void visit_opt(VisitMut& v, Opt<EqType>& x) {
  if (x) visit_box(v, x->ty);
}

// Attributes, visibility and name, which most items start with.
template <class T>
void visit_head(VisitMut& v, T& node) {
  // Needs `attrs`, `vis` and `ident` directly in the node. Functions keep their name in the
  // signature and trait items have no visibility, so those traversals spell out the steps
  // themselves.
  visit_attrs(v, node.attrs);
  v.visit_visibility(node.vis);
  v.visit_ident(node.ident);
}

template <class T>
void visit_macro_node(VisitMut& v, T& node) {
  visit_attrs(v, node.attrs);
  v.visit_macro(node.mac);
}

}  // namespace

void visit_vis_restricted_default(VisitMut& v, VisRestricted& node) { v.visit_path(node.path); }

void visit_visibility_default(VisitMut& v, Visibility& node) {
  // Only the restricted form has a child, its path; `pub` and an inherited visibility hold nothing
  // to visit.
  if (VisRestricted* r = node.get<VisRestricted>()) v.visit_vis_restricted(*r);
}

void visit_receiver_default(VisitMut& v, Receiver& node) {
  visit_attrs(v, node.attrs);
  if (node.reference) visit_opt(v, node.reference->lifetime);
  if (node.typed) visit_box(v, node.typed->ty);
}

void visit_fn_arg_default(VisitMut& v, FnArg& node) { visit_alternative(v, node.v); }

void visit_variadic_default(VisitMut& v, Variadic& node) {
  visit_attrs(v, node.attrs);
  if (node.pat) visit_box(v, node.pat->pat);
}

void visit_signature_default(VisitMut& v, Signature& node) {
  visit_opt(v, node.abi);
  v.visit_ident(node.ident);
  // The generics include the where clause, so its predicates are visited before the parameters and
  // the return type, although they are printed after both.
  v.visit_generics(node.generics);
  visit_all(v, node.inputs);
  visit_box(v, node.variadic);
  visit_opt(v, node.output);
}

void visit_field_default(VisitMut& v, Field& node) {
  visit_attrs(v, node.attrs);
  v.visit_visibility(node.vis);
  if (node.name) v.visit_ident(node.name->ident);
  visit_box(v, node.ty);
  visit_opt(v, node.default_value);
}

void visit_fields_named_default(VisitMut& v, FieldsNamed& node) { visit_all(v, node.named); }

void visit_fields_unnamed_default(VisitMut& v, FieldsUnnamed& node) { visit_all(v, node.unnamed); }

void visit_fields_default(VisitMut& v, Fields& node) {
  if (FieldsNamed* n = node.get<FieldsNamed>()) v.visit_fields_named(*n);
  if (FieldsUnnamed* u = node.get<FieldsUnnamed>()) v.visit_fields_unnamed(*u);
}

void visit_enum_variant_default(VisitMut& v, EnumVariant& node) {
  visit_head(v, node);
  v.visit_fields(node.fields);
  visit_opt(v, node.discriminant);
}

void visit_item_const_default(VisitMut& v, ItemConst& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  visit_box(v, node.ty);
  visit_opt(v, node.value);
}

void visit_item_enum_default(VisitMut& v, ItemEnum& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  visit_all(v, node.variants);
}

void visit_item_extern_crate_default(VisitMut& v, ItemExternCrate& node) {
  visit_head(v, node);
  if (node.rename) v.visit_ident(node.rename->ident);
}

void visit_item_fn_default(VisitMut& v, ItemFn& node) {
  visit_attrs(v, node.attrs);
  v.visit_visibility(node.vis);
  // The name is reached through the signature, so it is not visited separately here.
  v.visit_signature(node.sig);
  visit_box(v, node.block);
}

void visit_foreign_item_fn_default(VisitMut& v, ForeignItemFn& node) {
  visit_attrs(v, node.attrs);
  v.visit_visibility(node.vis);
  v.visit_signature(node.sig);
}

void visit_foreign_item_static_default(VisitMut& v, ForeignItemStatic& node) {
  visit_head(v, node);
  // A foreign static has no value to visit; one written with a value is stored as tokens.
  visit_box(v, node.ty);
}

void visit_foreign_item_type_default(VisitMut& v, ForeignItemType& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
}

void visit_foreign_item_macro_default(VisitMut& v, ForeignItemMacro& node) { visit_macro_node(v, node); }

// Verbatim nodes are leaves: a visitor does not see the paths or names in their tokens. The same
// holds for the verbatim nodes of impls, traits and items.
void visit_foreign_item_verbatim_default(VisitMut&, ForeignItemVerbatim&) {}

void visit_foreign_item_default(VisitMut& v, ForeignItem& node) { visit_alternative(v, node.v); }

void visit_item_foreign_mod_default(VisitMut& v, ItemForeignMod& node) {
  visit_attrs(v, node.attrs);
  v.visit_abi(node.abi);
  visit_all(v, node.items);
}

void visit_impl_item_const_default(VisitMut& v, ImplItemConst& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  visit_box(v, node.ty);
  visit_box(v, node.expr);
}

void visit_impl_item_fn_default(VisitMut& v, ImplItemFn& node) {
  visit_attrs(v, node.attrs);
  v.visit_visibility(node.vis);
  v.visit_signature(node.sig);
  v.visit_block(node.block);
}

void visit_impl_item_type_default(VisitMut& v, ImplItemType& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  visit_box(v, node.ty);
}

void visit_impl_item_macro_default(VisitMut& v, ImplItemMacro& node) { visit_macro_node(v, node); }

void visit_impl_item_verbatim_default(VisitMut&, ImplItemVerbatim&) {}

void visit_impl_item_default(VisitMut& v, ImplItem& node) { visit_alternative(v, node.v); }

void visit_item_impl_default(VisitMut& v, ItemImpl& node) {
  visit_attrs(v, node.attrs);
  // Generics come first and bring the where clause along, so a visitor knows the parameters before
  // it meets the trait path and the self type that use them.
  v.visit_generics(node.generics);
  if (node.trait_) v.visit_path(node.trait_->path);
  visit_box(v, node.self_ty);
  visit_all(v, node.items);
}

void visit_item_macro_default(VisitMut& v, ItemMacro& node) {
  visit_macro_node(v, node);
  // Set for the named form such as `macro_rules! name`; it is visited after the macro, although
  // the name stands before the body.
  visit_opt(v, node.ident);
}

void visit_item_mod_default(VisitMut& v, ItemMod& node) {
  visit_head(v, node);
  // `mod name;` has an empty list, so nothing follows its head.
  visit_all(v, node.items);
}

void visit_item_static_default(VisitMut& v, ItemStatic& node) {
  visit_head(v, node);
  visit_box(v, node.ty);
  visit_opt(v, node.value);
}

void visit_item_struct_default(VisitMut& v, ItemStruct& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  v.visit_fields(node.fields);
}

void visit_trait_item_const_default(VisitMut& v, TraitItemConst& node) {
  visit_attrs(v, node.attrs);
  v.visit_ident(node.ident);
  v.visit_generics(node.generics);
  visit_box(v, node.ty);
  visit_opt(v, node.default_value);
}

void visit_trait_item_fn_default(VisitMut& v, TraitItemFn& node) {
  visit_attrs(v, node.attrs);
  v.visit_signature(node.sig);
  // A required function has no default body and ends with its signature.
  visit_opt(v, node.default_body);
}

void visit_trait_item_type_default(VisitMut& v, TraitItemType& node) {
  visit_attrs(v, node.attrs);
  v.visit_ident(node.ident);
  v.visit_generics(node.generics);
  // Bounds come before the default type, as they are printed. The where clause has already been
  // seen through the generics, on whichever side of the default it was written.
  visit_all(v, node.bounds);
  visit_opt(v, node.default_type);
}

void visit_trait_item_macro_default(VisitMut& v, TraitItemMacro& node) { visit_macro_node(v, node); }

void visit_trait_item_verbatim_default(VisitMut&, TraitItemVerbatim&) {}

void visit_trait_item_default(VisitMut& v, TraitItem& node) { visit_alternative(v, node.v); }

void visit_item_trait_default(VisitMut& v, ItemTrait& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  visit_all(v, node.supertraits);
  visit_all(v, node.items);
}

void visit_item_trait_alias_default(VisitMut& v, ItemTraitAlias& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  visit_all(v, node.bounds);
}

void visit_item_type_default(VisitMut& v, ItemType& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  visit_box(v, node.ty);
}

void visit_item_union_default(VisitMut& v, ItemUnion& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  // Goes to the named-field hook directly, since a union has no other form of fields; a visitor
  // that overrides `visit_fields` alone does not see them.
  v.visit_fields_named(node.fields);
}

void visit_use_path_default(VisitMut& v, UsePath& node) {
  v.visit_ident(node.ident);
  // Descends one path segment at a time: for `a::b::c` the visitor gets `a`, then the tree for
  // `b::c`, and so on.
  visit_box(v, node.tree);
}

void visit_use_name_default(VisitMut& v, UseName& node) { v.visit_ident(node.ident); }

void visit_use_rename_default(VisitMut& v, UseRename& node) {
  // Both names go to the same hook, the original first; a visitor that must tell them apart has to
  // override the hook of the rename node.
  v.visit_ident(node.ident);
  v.visit_ident(node.rename);
}

void visit_use_glob_default(VisitMut&, UseGlob&) {}

void visit_use_group_default(VisitMut& v, UseGroup& node) { visit_all(v, node.items); }

void visit_use_tree_default(VisitMut& v, UseTree& node) { visit_alternative(v, node.v); }

void visit_item_use_default(VisitMut& v, ItemUse& node) {
  visit_attrs(v, node.attrs);
  v.visit_visibility(node.vis);
  v.visit_use_tree(node.tree);
}

void visit_item_verbatim_default(VisitMut&, ItemVerbatim&) {}

void visit_item_default(VisitMut& v, Item& node) { visit_alternative(v, node.v); }

void visit_file_default(VisitMut& v, File& node) {
  visit_attrs(v, node.attrs);
  visit_all(v, node.items);
}

}  // namespace corvane::syntax
