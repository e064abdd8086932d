// Parsers of items, the items of traits, impls and extern blocks, use trees
// and whole files.
#include <memory>

#include "platform/syntax/item_internal.h"
#include "platform/syntax/print.h"

namespace corvane::syntax {



// Recursive-descent parsing of Rust items from a token stream into tree nodes, mostly built in
// place inside the caller's node. The entry points read attributes and visibility, then a
// dispatcher peeks at the next tokens and hands over to the parser for that form. Forms that a
// node has no room for are still parsed, which checks them and moves the stream on, and are then
// replaced by their raw tokens. A stream forked earlier marks where those tokens begin: after the
// outer attributes for file and module items, whose attributes are printed back, but before them
// for the members of traits, impls and extern blocks.
TokenStream verbatim(const Attrs& attrs, const ParseStream& begin, const ParseStream& end) {
  using Entry = TokenBuffer::Entry;
  TokenStream out;
  print_outer_attrs(out, attrs);
  const Entry* p = begin.cursor().raw();
  const Entry* stop = end.cursor().raw();
  // Both cursors must point into the same buffer, since the range is walked by comparing raw entry
  // pointers.
  while (p < stop) {
    if (p->kind == Entry::kLeaf) {
      out.push_back(*p->tree);
      // `link` is the distance from a group's begin entry to its end entry. With a begin at index
      // 4 and a link of 3, the end is at 7: a stop of 8 takes the whole group and resumes at 8,
      // while a stop of 6 steps inside and copies the contents one by one.
      ++p;
    } else if (p->kind == Entry::kBegin && p + p->link < stop) {
      out.push_back(*p->tree);  // the whole group
      p += p->link + 1;
    } else {
      ++p;  // into or out of an invisible group that the range cuts
    }
  }
  return out;
}

// A path counts only when it ends on a segment. `a::b!` yields the cursor at `!`, but `a::<T>` or
// `a::*` leaves the loop after a `::` with no segment behind it and yields `start`, so a caller
// tests for a path by comparing the result with `start`.
Cursor skip_mod_path(Cursor start) {
  Cursor c = start;
  if (c.is_punct("::")) c = c.skip_puncts(2);
  while (c.is_ident() || c.is_keyword("self") || c.is_keyword("super") || c.is_keyword("Self") ||
         c.is_keyword("crate")) {
    c = c.next();
    if (!c.is_punct("::")) return c;
    c = c.skip_puncts(2);
  }
  return start;
}


namespace {

bool is_str_literal(const Literal* lit) {
  if (!lit || lit->text.empty()) return false;
  const std::string& t = lit->text;
  // Accepts plain and raw strings, `"C"`, `r"C"` and `r#"C"#`. A literal with another prefix, such
  // as `b"C"`, is turned down by its first character.
  return t[0] == '"' || (t[0] == 'r' && t.size() > 1 && (t[1] == '"' || t[1] == '#'));
}

// Records the starts of a macro invocation's path (for the error message) and
// says whether one is here.
bool peek_path_start(Lookahead1& look) {
  bool hit = look.peek_ident();
  // Each peek stands to the left of `|| hit` so that it runs even after an earlier hit. Swapping
  // the operands would short-circuit and leave the remaining starts out of the error message.
  hit = look.peek_keyword("self") || hit;
  hit = look.peek_keyword("super") || hit;
  hit = look.peek_keyword("crate") || hit;
  hit = look.peek_punct("::") || hit;
  return hit;
}

// `default` as a qualifier, not the start of a macro call `default!()`.
bool peek_defaultness(const ParseStream& in) { return in.peek_keyword("default") && !in.peek2_punct("!"); }

// Replaces whatever `out` holds by the tokens from `begin` to `in`, after
// the outer attributes `attrs`.
template <class Node>
Result<Unit> keep_tokens(Node& out, const Attrs& attrs, const ParseStream& begin, const ParseStream& in) {
  // The tokens are built before the emplace below, which destroys whatever node `out` held. The
  // token form is found by position, so it has to be the last alternative of each node variant
  // passed here.
  TokenStream tokens = verbatim(attrs, begin, in);
  using Verbatim = corvane::variant_alternative_t<corvane::variant_size_v<decltype(out.v)> - 1, decltype(out.v)>;
  out.v.template emplace<Verbatim>(Verbatim{std::move(tokens)});
  return Unit{};
}

// keep_tokens with attributes held by the node that `out` holds.
template <class Node>
Result<Unit> keep_outer_tokens(Node& out, Attrs& node_attrs, const ParseStream& begin, const ParseStream& in) {
  // The attributes move to a local first, because replacing the content of `out` destroys the node
  // that owns them and would leave the reference dangling.
  Attrs attrs = std::move(node_attrs);
  return keep_tokens(out, attrs, begin, in);
}

// A macro invocation `path! (...)` with the `;` that a body not in braces
// needs, as item-like nodes hold it.
template <class T, class Wrapper>
Result<Unit> parse_macro_node(ParseStream& in, Attrs& attrs, Wrapper& out) {
  T& node = out.v.template emplace<T>();
  // The caller's attributes are consumed here, so after a failure further down neither they nor
  // the half-filled node in `out` can be used to try another form.
  node.attrs = std::move(attrs);
  CV_TRY(Path path, parse_path(in, PathStyle::Mod));
  CV_TRY(Macro mac, parse_macro_after_path(in, std::move(path)));
  node.mac = std::move(mac);
  if (node.mac.delimiter != Delimiter::Brace) CV_CHECK(assign(node.semi, [](ParseStream& s) { return s.parse_punct(';'); }, in));
  return Unit{};
}

// The body of a macro invocation: any delimited group.
Result<Unit> parse_macro_body(ParseStream& in, Macro& mac) {
  for (Delimiter d : {Delimiter::Parenthesis, Delimiter::Brace, Delimiter::Bracket}) {
    // The peek makes the parse below certain to find its group, and at most one delimiter can
    // match, so the order of the three does not matter.
    if (!in.peek_group(d)) continue;
    CV_TRY(Group g, in.parse_group_tokens(d));
    mac.delimiter = d;
    mac.delim_span = g.span;
    mac.tokens = std::move(g.stream);
    return Unit{};
  }
  return in.error("expected delimiter");
}

Result<TokenSpan> parse_semi(ParseStream& in) { return in.parse_punct(';'); }

// `path! name { ... }` (`macro_rules!`) or an item-position invocation.
Result<Unit> parse_item_macro(ParseStream& in, Attrs& attrs, Item& out) {
  // The node is created in `out` before anything is parsed and filled field by field. When a step
  // fails, `out` stays half filled and only the error is meaningful; the other item parsers that
  // emplace first behave the same way.
  ItemMacro& m = out.v.emplace<ItemMacro>();
  m.attrs = std::move(attrs);
  CV_CHECK(assign(m.mac.path, [](ParseStream& s) { return parse_path(s, PathStyle::Mod); }, in));
  CV_TRY(TokenSpan bang, in.parse_punct('!'));
  m.mac.bang = bang;
  // The name is optional: `macro_rules! m { }` has one, `m! { }` does not. `try` is a keyword, so
  // it needs its own peek and parse_any_ident to be taken as a name.
  if (in.peek_ident() || in.peek_keyword("try")) m.ident = *in.parse_any_ident();
  CV_CHECK(parse_macro_body(in, m.mac));
  if (m.mac.delimiter != Delimiter::Brace) CV_CHECK(assign(m.semi, parse_semi, in));
  return Unit{};
}

// `macro name(args) { body }` or `macro name { rules }`, kept as tokens.
Result<Unit> parse_macro2(ParseStream& in, const ParseStream& begin, Attrs& attrs, Item& out) {
  CV_CHECK(in.parse_keyword("macro"));
  CV_CHECK(in.parse_ident());
  // Without an argument list the same lookahead goes on to the brace test, so an error names both
  // `(` and `{`. After an argument list it is taken anew and only `{` is expected.
  Lookahead1 look = in.lookahead1();
  if (look.peek_group(Delimiter::Parenthesis)) {
    CV_CHECK(in.parse_group_tokens(Delimiter::Parenthesis));
    look = in.lookahead1();
  }
  if (!look.peek_group(Delimiter::Brace)) return look.error();
  CV_CHECK(in.parse_group_tokens(Delimiter::Brace));
  // No visibility is passed along because `begin` lies before it, so the raw tokens already
  // contain it.
  return keep_tokens(out, attrs, begin, in);
}

// A function with its body, the body's inner attributes appended to the
// function's: ItemFn, ImplItemFn, TraitItemFn.
Result<Unit> parse_fn_body(ParseStream& in, Attrs& attrs, Block& block) {
  CV_TRY(Block body, parse_block_with_inner_attrs(in, attrs));
  block = std::move(body);
  return Unit{};
}

Result<Unit> parse_item_fn(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                           Opt<TokenSpan> defaultness, Item& out) {
  ItemFn& f = out.v.emplace<ItemFn>();
  // Cleared by parse_signature_into when the signature has parameters after a C variadic, which
  // the node cannot represent.
  bool exact = true;
  CV_CHECK(parse_signature_into(in, f.sig, &exact));
  // A function without a body, `fn f();`, becomes tokens. The attributes are still in `attrs` at
  // this point, which is why they move into the node only afterwards.
  if (in.parse_opt_punct(';')) return keep_tokens(out, attrs, begin, in);
  f.attrs = std::move(attrs);
  f.vis = std::move(vis);
  f.defaultness = defaultness;
  f.block = Block();
  CV_CHECK(parse_fn_body(in, f.attrs, *f.block));
  // By now the attributes belong to `f`, which the token form is about to replace, so they are
  // taken back from the node. The body had to be parsed in any case to bring `in` to the end of
  // the range.
  return exact ? Unit{} : keep_outer_tokens(out, f.attrs, begin, in);
}

Result<Unit> parse_extern_crate(ParseStream& in, Attrs& attrs, Visibility& vis, Item& out) {
  ItemExternCrate& e = out.v.emplace<ItemExternCrate>();
  e.attrs = std::move(attrs);
  e.vis = std::move(vis);
  // Dereferenced without a check: the caller has already seen `extern` at this position. The other
  // unchecked `*in.parse_...` calls rest on a peek in the same way.
  e.extern_kw = *in.parse_keyword("extern");
  CV_TRY(TokenSpan crate_kw, in.parse_keyword("crate"));
  e.crate_kw = crate_kw;
  // `self` is a keyword that parse_ident is not asked to take, so `extern crate self as name;`
  // goes through parse_any_ident. The same holds for `_` in `extern crate name as _;` below.
  CV_TRY(Ident ident, in.peek_keyword("self") ? in.parse_any_ident() : in.parse_ident());
  e.ident = std::move(ident);
  e.as_kw = in.parse_opt_keyword("as");
  if (e.as_kw) {
    CV_TRY(Ident rename, in.peek_keyword("_") ? in.parse_any_ident() : in.parse_ident());
    e.rename = std::move(rename);
  }
  return assign(e.semi, parse_semi, in);
}

// `type` in any position: bounds, a definition and a where clause before
// the `=` or after the type are all accepted here; each position keeps the
// forms its node can hold and the rest as tokens.
struct FlexibleType {
  TokenSpan type_kw;
  Ident ident;
  Generics generics;
  Opt<TokenSpan> colon;
  Punctuated<TypeParamBound> bounds;
  Opt<TokenSpan> eq;
  Box<Type> ty;
  // True only when the sole where clause follows the type, as in `type A<T> = B<T> where T: C;`.
  // The clause is stored in `generics` either way, so this flag is what records its position.
  bool where_after_ty = false;
  // When set, `generics` holds just the first clause and the second is lost, so a caller has to
  // keep the item as tokens.
  bool two_wheres = false;
  TokenSpan semi;
};

Result<Unit> parse_flexible_type(ParseStream& in, FlexibleType& t) {
  CV_CHECK(assign(t.type_kw, [](ParseStream& s) { return s.parse_keyword("type"); }, in));
  CV_CHECK(assign(t.ident, [](ParseStream& s) { return s.parse_ident(); }, in));
  CV_CHECK(assign(t.generics, parse_generics, in));
  t.colon = in.parse_opt_punct(':');
  if (t.colon) CV_CHECK(assign(t.bounds, parse_type_param_bounds, in));
  // A where clause is tried before the `=` and again after the type. `type A where X: Y;` is
  // caught by the first attempt, so without a `=` the second one finds nothing and
  // `where_after_ty` stays false.
  CV_TRY(Opt<WhereClause> before, parse_where_clause(in));
  t.eq = in.parse_opt_punct('=');
  if (t.eq) CV_CHECK(assign(t.ty, parse_type, in));
  CV_TRY(Opt<WhereClause> after, parse_where_clause(in));
  t.two_wheres = before && after;
  t.where_after_ty = !before && after;
  // The flags above must be computed first, since this line moves the clauses away.
  t.generics.where_clause = before ? std::move(before) : std::move(after);
  return assign(t.semi, parse_semi, in);
}

// Moves the parts of a type alias that ItemType, ImplItemType and
// TraitItemType share.
template <class T>
void take_type_alias(T& x, FlexibleType& t) {
  // The `=`, the type and any bounds are left to the callers, because the nodes differ in which of
  // them are optional.
  x.type_kw = t.type_kw;
  x.ident = std::move(t.ident);
  x.generics = std::move(t.generics);
  x.semi = t.semi;
  x.where_after_ty = t.where_after_ty;
}

Result<Unit> parse_item_type(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis, Item& out) {
  FlexibleType t;
  CV_CHECK(parse_flexible_type(in, t));
  // A bound, a missing `=` or a second where clause does not fit ItemType: `type A: B = C;` and
  // `type A;` both end up as tokens. The test comes before the attributes are moved, as
  // keep_tokens still has to print them.
  if (t.colon || !t.eq || t.two_wheres) return keep_tokens(out, attrs, begin, in);
  ItemType& x = out.v.emplace<ItemType>();
  x.attrs = std::move(attrs);
  x.vis = std::move(vis);
  take_type_alias(x, t);
  x.eq = *t.eq;
  x.ty = std::move(t.ty);
  return Unit{};
}

Result<Unit> parse_item_static(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                               Item& out) {
  ItemStatic& s = out.v.emplace<ItemStatic>();
  s.static_kw = *in.parse_keyword("static");
  s.mutability = in.parse_opt_keyword("mut");
  CV_CHECK(assign(s.ident, [](ParseStream& p) { return p.parse_ident(); }, in));
  // The expression and `;` are parsed only to check them and to move `in` past them; the results
  // are dropped, and the tokens replace the ItemStatic begun above.
  if (in.parse_opt_punct('=')) {  // no type: kept as tokens
    CV_CHECK(parse_expr(in));
    CV_CHECK(in.parse_punct(';'));
    return keep_tokens(out, attrs, begin, in);
  }
  CV_CHECK(assign(s.colon, [](ParseStream& p) { return p.parse_punct(':'); }, in));
  CV_CHECK(assign(s.ty, parse_type, in));
  s.eq = in.parse_opt_punct('=');
  // The value is optional once a type is given: `static X: T;` gives a node with no `eq` and no
  // `expr`.
  if (s.eq) CV_CHECK(assign(s.expr, parse_expr, in));
  CV_CHECK(assign(s.semi, parse_semi, in));
  // Moved last because the path without a type, above, needs the attributes in the caller's hands.
  s.attrs = std::move(attrs);
  s.vis = std::move(vis);
  return Unit{};
}

// `name` or `_` after `const`.
Result<Ident> parse_const_name(ParseStream& in) {
  Lookahead1 look = in.lookahead1();
  if (look.peek_ident() || look.peek_keyword("_")) return in.parse_any_ident();
  return look.error();
}

// `const name<...>: Type (= expr)? where? ;` into a constant node whose
// value field is `value`.
template <class T>
Result<Unit> parse_const(ParseStream& in, T& c, Opt<TokenSpan>& eq, Box<Expr>& value) {
  // `eq` and `value` come in as separate references because the nodes name or type these fields
  // differently: a trait constant stores its value in `default_value`, and an impl constant needs
  // a `=` that is not optional.
  c.const_kw = *in.parse_keyword("const");
  CV_CHECK(assign(c.ident, parse_const_name, in));
  CV_CHECK(assign(c.generics, parse_generics, in));
  CV_CHECK(assign(c.colon, [](ParseStream& s) { return s.parse_punct(':'); }, in));
  CV_CHECK(assign(c.ty, parse_type, in));
  eq = in.parse_opt_punct('=');
  if (eq) CV_CHECK(assign(value, parse_expr, in));
  CV_CHECK(assign(c.generics.where_clause, parse_where_clause, in));
  return assign(c.semi, parse_semi, in);
}

// Declared ahead because the parser for `const` items passes `const trait` and `const impl` on to
// these two.
Result<Unit> parse_trait_or_alias(ParseStream& in, Attrs& attrs, Visibility& vis, Item& out);
Result<Unit> parse_item_impl_here(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                  Item& out);

// `const trait` (nightly), kept as tokens.
bool peek_const_trait(const ParseStream& in) {
  // Expects `in` to stand on `const`, so the examination starts at the token after it. Nothing is
  // consumed.
  Cursor c = in.cursor().next();
  if (c.is_keyword("unsafe") || c.is_keyword("auto")) c = c.next();
  return c.is_keyword("trait");
}

Result<Unit> parse_item_const(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis, Item& out) {
  if (peek_const_trait(in)) {
    (void)in.parse_keyword("const");
    // The trait is parsed without attributes or visibility, just to move `in` to its end.
    // keep_tokens then throws that node away and prints the real `attrs`, followed by the raw
    // tokens from the visibility and `const` onwards.
    Attrs none;
    Visibility inherited;
    CV_CHECK(parse_trait_or_alias(in, none, inherited, out));
    return keep_tokens(out, attrs, begin, in);
  }
  if (in.peek2_keyword("impl")) {  // `const impl` (nightly), kept as tokens
    (void)in.parse_keyword("const");
    Attrs none;
    Visibility inherited;
    CV_CHECK(parse_item_impl_here(in, begin, none, inherited, out));
    return keep_tokens(out, attrs, begin, in);
  }
  ItemConst& c = out.v.emplace<ItemConst>();
  c.attrs = std::move(attrs);
  c.vis = std::move(vis);
  return parse_const(in, c, c.eq, c.expr);
}

Result<Unit> parse_where_into(ParseStream& in, Generics& g) { return assign(g.where_clause, parse_where_clause, in); }

// After a struct's generics: `where`? and named fields, `where`? `;`, or
// tuple fields `where`? `;`.
Result<Unit> parse_struct_body(ParseStream& in, ItemStruct& s) {
  Lookahead1 look = in.lookahead1();
  if (look.peek_keyword("where")) {
    CV_CHECK(parse_where_into(in, s.generics));
    look = in.lookahead1();
  }
  // Tuple fields are accepted only if no where clause came first, because theirs follows the
  // fields: `struct S<T>(T) where T: C;`. After an early clause the parenthesis is not even
  // peeked, so the error message does not offer it.
  if (!s.generics.where_clause && look.peek_group(Delimiter::Parenthesis)) {
    CV_CHECK(assign(s.fields, parse_fields_unnamed, in));
    // Each time something is consumed the lookahead is taken again, otherwise the next peek would
    // examine the old position and the error would list tokens that are no longer possible.
    look = in.lookahead1();
    if (look.peek_keyword("where")) {
      CV_CHECK(parse_where_into(in, s.generics));
      look = in.lookahead1();
    }
    if (!look.peek_punct(";")) return look.error();
    s.semi = *in.parse_punct(';');
  } else if (look.peek_group(Delimiter::Brace)) {
    CV_CHECK(assign(s.fields, parse_fields_named, in));
  } else if (look.peek_punct(";")) {
    // A unit struct; `fields` keeps the value it was constructed with.
    s.semi = *in.parse_punct(';');
  } else {
    return look.error();
  }
  return Unit{};
}

// `keyword Name<...>` of a struct, enum or union.
template <class T>
Result<Unit> parse_adt_head(ParseStream& in, T& x, TokenSpan& kw, const char* keyword, Attrs& attrs, Visibility& vis) {
  x.attrs = std::move(attrs);
  x.vis = std::move(vis);
  // `kw` refers to a field of `x`, passed separately because each node names its keyword field
  // differently.
  kw = *in.parse_keyword(keyword);
  CV_CHECK(assign(x.ident, [](ParseStream& s) { return s.parse_ident(); }, in));
  return assign(x.generics, parse_generics, in);
}

Result<Unit> parse_item_struct(ParseStream& in, Attrs& attrs, Visibility& vis, Item& out) {
  ItemStruct& s = out.v.emplace<ItemStruct>();
  CV_CHECK(parse_adt_head(in, s, s.struct_kw, "struct", attrs, vis));
  return parse_struct_body(in, s);
}

Result<Unit> parse_item_enum(ParseStream& in, Attrs& attrs, Visibility& vis, Item& out) {
  ItemEnum& e = out.v.emplace<ItemEnum>();
  CV_CHECK(parse_adt_head(in, e, e.enum_kw, "enum", attrs, vis));
  CV_CHECK(parse_where_into(in, e.generics));
  // parse_group moves `in` past the closing brace at once and hands out the content as its own
  // stream, so the variants are read from `body.content` up to its end.
  CV_TRY(Delimited body, in.parse_group(Delimiter::Brace));
  e.brace = body.span;
  return assign(e.variants, [](ParseStream& s) { return parse_terminated<EnumVariant>(s, parse_variant); }, body.content);
}

Result<Unit> parse_item_union(ParseStream& in, Attrs& attrs, Visibility& vis, Item& out) {
  ItemUnion& u = out.v.emplace<ItemUnion>();
  CV_CHECK(parse_adt_head(in, u, u.union_kw, "union", attrs, vis));
  CV_CHECK(parse_where_into(in, u.generics));
  return assign(u.fields, parse_fields_named, in);
}

Result<Unit> parse_item_into(ParseStream& in, Item& out);

Result<Unit> parse_item_mod(ParseStream& in, Attrs& attrs, Visibility& vis, Item& out) {
  ItemMod& m = out.v.emplace<ItemMod>();
  m.attrs = std::move(attrs);
  m.vis = std::move(vis);
  m.unsafety = in.parse_opt_keyword("unsafe");
  CV_CHECK(assign(m.mod_kw, [](ParseStream& s) { return s.parse_keyword("mod"); }, in));
  // `try` is a keyword but is accepted as a module name, so `mod try;` takes the parse_any_ident
  // route.
  CV_CHECK(assign(m.ident, [](ParseStream& s) { return s.peek_keyword("try") ? s.parse_any_ident() : s.parse_ident(); }, in));
  Lookahead1 look = in.lookahead1();
  if (look.peek_punct(";")) return assign(m.semi, parse_semi, in);
  if (!look.peek_group(Delimiter::Brace)) return look.error();
  // Inner attributes join the outer ones already in `m.attrs`. Each nested item comes back through
  // parse_item_into and so through the depth guard, which bounds how deep modules can nest.
  CV_TRY(DelimSpan brace, parse_braced_items(in, m.attrs, m.items, parse_item_into));
  m.brace = brace;
  return Unit{};
}

// ---- extern blocks -------------------------------------------------------------

Result<Unit> parse_foreign_fn(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                              ForeignItem& out) {
  ForeignItemFn& f = out.v.emplace<ForeignItemFn>();
  bool exact = true;
  CV_CHECK(parse_signature_into(in, f.sig, &exact));
  // `fn f() {}` and `fn f(..., x: T);` are both legal input here that ForeignItemFn cannot hold.
  // The first must be read to the end of its block, the second to its `;`, so that the kept range
  // covers the whole item.
  if (in.peek_group(Delimiter::Brace) || !exact) {  // a body or parameters only the tokens keep
    Attrs inner;
    if (in.peek_group(Delimiter::Brace)) {
      CV_CHECK(parse_block_with_inner_attrs(in, inner));
    } else {
      CV_CHECK(in.parse_punct(';'));
    }
    // No attributes are passed because `begin` was forked before them and the raw tokens include
    // them. Passing `attrs` would print them twice.
    return keep_tokens(out, {}, begin, in);
  }
  CV_CHECK(assign(f.semi, parse_semi, in));
  f.attrs = std::move(attrs);
  f.vis = std::move(vis);
  return Unit{};
}

Result<Unit> parse_foreign_static(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                  ForeignItem& out) {
  ForeignItemStatic& s = out.v.emplace<ForeignItemStatic>();
  s.safety_kw = in.parse_opt_keyword("unsafe");
  // `unsafe` and `safe` exclude each other; whichever is found leaves its span in `safety_kw`.
  // With neither, `safety_kw` stays empty and `safety` is not touched.
  if (s.safety_kw) {
    s.safety = StaticSafety::Unsafe;
  } else if ((s.safety_kw = in.parse_opt_keyword("safe"))) {
    s.safety = StaticSafety::Safe;
  }
  CV_CHECK(assign(s.static_kw, [](ParseStream& p) { return p.parse_keyword("static"); }, in));
  s.mutability = in.parse_opt_keyword("mut");
  CV_CHECK(assign(s.ident, [](ParseStream& p) { return p.parse_ident(); }, in));
  CV_CHECK(assign(s.colon, [](ParseStream& p) { return p.parse_punct(':'); }, in));
  CV_CHECK(assign(s.ty, parse_type, in));
  if (in.parse_opt_punct('=')) {  // a value, which only the tokens keep
    CV_CHECK(parse_expr(in));
    CV_CHECK(in.parse_punct(';'));
    return keep_tokens(out, {}, begin, in);
  }
  CV_CHECK(assign(s.semi, parse_semi, in));
  s.attrs = std::move(attrs);
  s.vis = std::move(vis);
  return Unit{};
}

Result<Unit> parse_foreign_type(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                ForeignItem& out) {
  FlexibleType t;
  CV_CHECK(parse_flexible_type(in, t));
  // The reverse of the item-level rule: a `=` is what does not fit here, since a foreign type has
  // no definition. Without a `=` a single where clause cannot come after a type, so
  // `where_after_ty` need not be carried over.
  if (t.colon || t.eq || t.two_wheres) return keep_tokens(out, {}, begin, in);
  ForeignItemType& x = out.v.emplace<ForeignItemType>();
  x.attrs = std::move(attrs);
  x.vis = std::move(vis);
  x.type_kw = t.type_kw;
  x.ident = std::move(t.ident);
  x.generics = std::move(t.generics);
  x.semi = t.semi;
  return Unit{};
}

Result<Unit> parse_foreign_item(ParseStream& in, ForeignItem& out) {
  // Forked before the attributes, unlike for file and module items. This is why the parsers called
  // from here pass empty attributes to keep_tokens.
  ParseStream begin = in.fork();
  CV_TRY(Attrs attrs, parse_outer_attrs(in));
  CV_TRY(Visibility vis, parse_visibility(in));
  Lookahead1 look = in.lookahead1();
  // The signature test comes before the `static` test, so that `unsafe fn` goes this way and
  // `unsafe static` falls through to the next branch.
  if (look.peek_keyword("fn") || peek_signature(in)) return parse_foreign_fn(in, begin, attrs, vis, out);
  if (look.peek_keyword("static") ||
      ((in.peek_keyword("unsafe") || in.peek_keyword("safe")) && in.peek2_keyword("static"))) {
    return parse_foreign_static(in, begin, attrs, vis, out);
  }
  if (look.peek_keyword("type")) return parse_foreign_type(in, begin, attrs, vis, out);
  // A macro call is considered only without a visibility: `pub m!();` ends in the error below.
  if (vis.is_inherited() && peek_path_start(look)) return parse_macro_node<ForeignItemMacro>(in, attrs, out);
  return look.error();
}

Result<Unit> parse_foreign_mod(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                               Item& out) {
  ItemForeignMod& m = out.v.emplace<ItemForeignMod>();
  m.attrs = std::move(attrs);
  m.unsafety = in.parse_opt_keyword("unsafe");
  CV_CHECK(assign(m.abi, parse_abi, in));
  CV_TRY(DelimSpan brace, parse_braced_items(in, m.attrs, m.items, parse_foreign_item));
  m.brace = brace;
  // A visibility is not stored in the node, so `pub extern "C" { }` is kept as tokens after it was
  // parsed in full. The attributes are moved out first because they live in the node being
  // replaced.
  if (!vis.is_inherited()) {
    Attrs outer = std::move(m.attrs);
    return keep_tokens(out, outer, begin, in);
  }
  return Unit{};
}

// After `extern`: `crate`, a block, or an ABI string and a block (`extern
// "C" fn` was taken as a function already).
Result<Unit> parse_extern(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis, Item& out) {
  // Only a cursor looks beyond `extern`; `in` stays in place, as the parsers chosen here read the
  // keyword themselves.
  Cursor after = in.cursor().next();
  Lookahead1 look(after);
  if (look.peek_keyword("crate")) return parse_extern_crate(in, attrs, vis, out);
  if (look.peek_group(Delimiter::Brace)) return parse_foreign_mod(in, begin, attrs, vis, out);
  // `record` enters the outcome of a test made outside the lookahead, so that the error can
  // mention the string literal as well.
  if (look.record(is_str_literal(after.literal()), "string literal")) {
    Lookahead1 look2(after.next());
    if (look2.peek_group(Delimiter::Brace)) return parse_foreign_mod(in, begin, attrs, vis, out);
    return look2.error();
  }
  return look.error();
}

// ---- traits -----------------------------------------------------------------------

Result<Unit> parse_trait_item_fn(ParseStream& in, const ParseStream& begin, Attrs& attrs, TraitItem& out) {
  TraitItemFn& f = out.v.emplace<TraitItemFn>();
  // Can be moved before it is known whether the node survives, because the token form at the end
  // takes the attributes from the raw range instead.
  f.attrs = std::move(attrs);
  bool exact = true;
  CV_CHECK(parse_signature_into(in, f.sig, &exact));
  Lookahead1 look = in.lookahead1();
  if (look.peek_group(Delimiter::Brace)) {
    // The body is created only when `{` is seen, so an empty `default_body` means the function is
    // just declared with `;`.
    f.default_body.emplace();
    CV_CHECK(parse_fn_body(in, f.attrs, *f.default_body));
  } else if (look.peek_punct(";")) {
    CV_CHECK(assign(f.semi, parse_semi, in));
  } else {
    return look.error();
  }
  return exact ? Unit{} : keep_tokens(out, {}, begin, in);
}

Result<Unit> parse_trait_item_type(ParseStream& in, const ParseStream& begin, Attrs& attrs, TraitItem& out) {
  FlexibleType t;
  CV_CHECK(parse_flexible_type(in, t));
  // A trait member can hold bounds, a default and either where position, so `type A: B;` and `type
  // A: B = C;` both become nodes, and only two where clauses force tokens.
  if (t.two_wheres) return keep_tokens(out, {}, begin, in);
  TraitItemType& x = out.v.emplace<TraitItemType>();
  x.attrs = std::move(attrs);
  take_type_alias(x, t);
  x.colon = t.colon;
  x.bounds = std::move(t.bounds);
  x.eq = t.eq;
  x.default_type = std::move(t.ty);
  return Unit{};
}

Result<Unit> parse_trait_item_kind(ParseStream& in, const ParseStream& begin, Attrs& attrs, bool qualified,
                                   TraitItem& out) {
  Lookahead1 look = in.lookahead1();
  if (look.peek_keyword("fn") || peek_signature(in)) return parse_trait_item_fn(in, begin, attrs, out);
  if (look.peek_keyword("const")) {
    TraitItemConst& c = out.v.emplace<TraitItemConst>();
    c.attrs = std::move(attrs);
    return parse_const(in, c, c.eq, c.default_value);
  }
  if (look.peek_keyword("type")) return parse_trait_item_type(in, begin, attrs, out);
  // After a visibility or `default` a macro call is refused, and its possible starts are then left
  // out of the error message.
  if (!qualified && peek_path_start(look)) return parse_macro_node<TraitItemMacro>(in, attrs, out);
  return look.error();
}

Result<Unit> parse_trait_item_into(ParseStream& in, TraitItem& out) {
  ParseStream begin = in.fork();
  Attrs attrs;
  CV_CHECK(assign(attrs, parse_outer_attrs, in));
  Visibility vis;
  CV_CHECK(assign(vis, parse_visibility, in));
  Opt<TokenSpan> defaultness;
  if (peek_defaultness(in)) defaultness = *in.parse_keyword("default");
  // A trait member is not expected to have a visibility or `default`. Either one lets the member
  // parse as usual but has the result replaced by tokens below: `pub fn f();` first fills a
  // TraitItemFn, then becomes the tokens from `pub` to `;`.
  bool qualified = !vis.is_inherited() || defaultness;
  CV_CHECK(parse_trait_item_kind(in, begin, attrs, qualified, out));
  if (qualified) return keep_tokens(out, {}, begin, in);
  return Unit{};
}

Result<Unit> parse_rest_of_trait(ParseStream& in, ItemTrait& t) {
  t.colon = in.parse_opt_punct(':');
  if (t.colon) CV_CHECK(assign(t.supertraits, parse_type_param_bounds, in));
  CV_CHECK(parse_where_into(in, t.generics));
  // The clause before this has to be read already, as the items are expected to start at the next
  // `{`. Inner attributes of the trait are appended to `t.attrs`.
  CV_TRY(DelimSpan brace, parse_braced_items(in, t.attrs, t.items, parse_trait_item_into));
  t.brace = brace;
  return Unit{};
}

// `= bounds where? ;` of a trait alias, whose head `t` holds.
Result<Unit> parse_trait_alias(ParseStream& in, ItemTrait& t, Item& out) {
  // Built as a local because `t` lives inside `out`: the emplace at the end destroys `t`, so
  // everything worth keeping is moved over first.
  ItemTraitAlias a;
  a.attrs = std::move(t.attrs);
  a.vis = std::move(t.vis);
  a.trait_kw = t.trait_kw;
  a.ident = std::move(t.ident);
  a.generics = std::move(t.generics);
  a.eq = *in.parse_punct('=');
  CV_CHECK(assign(a.bounds, parse_type_param_bounds, in));
  CV_CHECK(parse_where_into(in, a.generics));
  CV_CHECK(assign(a.semi, parse_semi, in));
  out.v.emplace<ItemTraitAlias>(std::move(a));
  return Unit{};
}

// `unsafe`? `auto`? `trait Name<...>`.
Result<Unit> parse_trait_head(ParseStream& in, ItemTrait& t) {
  t.unsafety = in.parse_opt_keyword("unsafe");
  t.auto_kw = in.parse_opt_keyword("auto");
  CV_CHECK(assign(t.trait_kw, [](ParseStream& s) { return s.parse_keyword("trait"); }, in));
  CV_CHECK(assign(t.ident, [](ParseStream& s) { return s.parse_ident(); }, in));
  return assign(t.generics, parse_generics, in);
}

// A trait, or a trait alias when no qualifier is written and `=` follows
// the generics.
Result<Unit> parse_trait_or_alias(ParseStream& in, Attrs& attrs, Visibility& vis, Item& out) {
  ItemTrait& t = out.v.emplace<ItemTrait>();
  t.attrs = std::move(attrs);
  t.vis = std::move(vis);
  CV_CHECK(parse_trait_head(in, t));
  // With `unsafe` or `auto` the alias form is not considered, and a `=` after the generics fails
  // in parse_rest_of_trait, which expects a body.
  if (!t.unsafety && !t.auto_kw) {
    Lookahead1 look = in.lookahead1();
    // All three peeks run whatever the earlier ones gave, so that the error after a wrong token
    // lists `{`, `:` and `where` along with `=`.
    bool trait = look.peek_group(Delimiter::Brace);
    trait = look.peek_punct(":") || trait;
    trait = look.peek_keyword("where") || trait;
    if (!trait) {
      if (look.peek_punct("=")) return parse_trait_alias(in, t, out);
      return look.error();
    }
  }
  return parse_rest_of_trait(in, t);
}

// ---- impls ------------------------------------------------------------------------

// The trait path of `impl Trait for`, when the type before `for` is a plain
// path (seen through invisible groups).
Path* trait_path_of(Type& ty) {
  Type* t = &ty;
  while (TypeGroup* g = t->get<TypeGroup>()) t = g->elem.get();
  TypePath* p = t->get<TypePath>();
  // A path with a qualified self, such as `<T as A>::B`, does not count as a trait path. The
  // result points into `ty`, so it must be used before `ty` goes away.
  return p && !p->qself ? &p->path : nullptr;
}

// `default`? `unsafe`? `impl<...>` `!`? Trait `for`? Type `where`? With
// `allow_verbatim`, the forms the tree keeps as tokens (`impl const Trait`,
// a non-path trait) set `*as_tokens` instead of failing.
Result<Unit> parse_impl_head(ParseStream& in, ItemImpl& x, bool allow_verbatim, bool* as_tokens) {
  if (peek_defaultness(in)) x.defaultness = *in.parse_keyword("default");
  x.unsafety = in.parse_opt_keyword("unsafe");
  CV_CHECK(assign(x.impl_kw, [](ParseStream& s) { return s.parse_keyword("impl"); }, in));
  // A `<` after `impl` can open generics, `impl<T> S<T>`, or a qualified self type, `impl <T as
  // A>::B`, so this has to be settled before anything is consumed.
  if (choose_generics_over_qpath(in)) CV_CHECK(assign(x.generics, parse_generics, in));
  // The `?` and `const` are consumed without being stored, which is sound only because the caller
  // answers `*as_tokens` by keeping the whole impl as raw tokens.
  if (allow_verbatim && (in.peek_keyword("const") || (in.peek_punct("?") && in.peek2_keyword("const")))) {
    (void)in.parse_opt_punct('?');
    (void)in.parse_keyword("const");
    *as_tokens = true;
  }
  Opt<TokenSpan> bang;
  // In `impl ! { }` the `!` is the never type being implemented, not a negation, so it is left for
  // parse_type when a brace follows.
  if (in.peek_punct("!") && !in.cursor().next().is_group(Delimiter::Brace)) bang = *in.parse_punct('!');
  // Taken before the type is parsed, so that the error about the trait path points to its start.
  Span first_span = in.span();
  CV_TRY(Type first, parse_type(in));
  // What was read first is the trait if `for` follows and the self type if not, so it is parsed as
  // a type in both cases and sorted out afterwards.
  if (Opt<TokenSpan> for_kw = in.parse_opt_keyword("for")) {
    if (Path* path = trait_path_of(first)) {
      x.trait_ = ImplTrait{bang, std::move(*path), *for_kw};
    } else if (!allow_verbatim) {
      return Error("expected trait path", first_span);
    } else {
      *as_tokens = true;
    }
    CV_CHECK(assign(x.self_ty, parse_type, in));
  } else if (bang) {
    // A `!` makes sense only with a trait: `impl !Send for S { }` passes, `impl !S { }` is
    // reported at the `!`.
    return Error("inherent impls cannot be negative", *bang);
  } else {
    x.self_ty = std::move(first);
  }
  return parse_where_into(in, x.generics);
}

Result<Unit> parse_impl_item_into(ParseStream& in, ImplItem& out);

Result<Unit> parse_impl(ParseStream& in, Attrs& attrs, ItemImpl& x, bool allow_verbatim, bool* as_tokens) {
  x.attrs = std::move(attrs);
  CV_CHECK(parse_impl_head(in, x, allow_verbatim, as_tokens));
  CV_TRY(DelimSpan brace, parse_braced_items(in, x.attrs, x.items, parse_impl_item_into));
  x.brace = brace;
  return Unit{};
}

Result<Unit> parse_impl_item_fn(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                Opt<TokenSpan> defaultness, ImplItem& out) {
  ImplItemFn& f = out.v.emplace<ImplItemFn>();
  bool exact = true;
  CV_CHECK(parse_signature_into(in, f.sig, &exact));
  // A function without a body: rustc's parser accepts it, the tree keeps
  // its tokens from the first attribute through the `;`.
  if (in.parse_opt_punct(';')) return keep_tokens(out, {}, begin, in);
  // Unlike the signature, these move only once a body is sure to follow; the tokens kept for a
  // bodiless function come from the raw range and do not need them.
  f.attrs = std::move(attrs);
  f.vis = std::move(vis);
  f.defaultness = defaultness;
  CV_CHECK(parse_fn_body(in, f.attrs, f.block));
  return exact ? Unit{} : keep_tokens(out, {}, begin, in);
}

Result<Unit> parse_impl_item_const(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                   Opt<TokenSpan> defaultness, ImplItem& out) {
  ImplItemConst& c = out.v.emplace<ImplItemConst>();
  // parse_const wants an optional `=`, while the node's own `eq` is mandatory. It goes through
  // this local, and `const A: T;` without a value is kept as tokens.
  Opt<TokenSpan> eq;
  CV_CHECK(parse_const(in, c, eq, c.expr));
  if (!eq) return keep_tokens(out, {}, begin, in);
  c.eq = *eq;
  c.attrs = std::move(attrs);
  c.vis = std::move(vis);
  c.defaultness = defaultness;
  return Unit{};
}

Result<Unit> parse_impl_item_type(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                  Opt<TokenSpan> defaultness, ImplItem& out) {
  FlexibleType t;
  CV_CHECK(parse_flexible_type(in, t));
  // The same rule as for a type alias outside an impl, but with `begin` before the attributes, so
  // none are passed on.
  if (t.colon || !t.eq || t.two_wheres) return keep_tokens(out, {}, begin, in);
  ImplItemType& x = out.v.emplace<ImplItemType>();
  x.attrs = std::move(attrs);
  x.vis = std::move(vis);
  x.defaultness = defaultness;
  take_type_alias(x, t);
  x.eq = *t.eq;
  x.ty = std::move(t.ty);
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
  // The same test as peek_defaultness, made through the lookahead so that `default` is among the
  // expected tokens if nothing matches.
  if (look.peek_keyword("default") && !in.peek2_punct("!")) {
    defaultness = *in.parse_keyword("default");
    look = in.lookahead1();
  }
  if (look.peek_keyword("fn") || peek_signature(in)) return parse_impl_item_fn(in, begin, attrs, vis, defaultness, out);
  if (look.peek_keyword("const")) return parse_impl_item_const(in, begin, attrs, vis, defaultness, out);
  if (look.peek_keyword("type")) return parse_impl_item_type(in, begin, attrs, vis, defaultness, out);
  // `default` followed by `!` was not taken as a qualifier above and reaches this line as the path
  // of a macro call.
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
  // The caller has checked that a name or one of the accepted keywords is here, so this cannot
  // come back empty.
  Ident ident = *in.parse_any_ident();
  if (in.peek_punct("::")) {
    UsePath p;
    p.ident = std::move(ident);
    p.colon2 = *in.parse_op<2>("::");
    // Each `::` goes through parse_use_tree again, so a long path such as `a::b::c` adds one level
    // per segment to the depth that its guard counts.
    CV_TRY(Opt<UseTree> tree, parse_use_tree(in));
    // The empty result is not an error. It travels up through all enclosing paths and groups to
    // parse_item_use, which keeps the whole `use` as tokens.
    if (!tree) return Opt<UseTree>();
    p.tree = std::move(*tree);
    return Opt<UseTree>(std::move(p));
  }
  if (Opt<TokenSpan> as_kw = in.parse_opt_keyword("as")) {
    UseRename r;
    r.ident = std::move(ident);
    r.as_kw = *as_kw;
    if (!in.peek_ident() && !in.peek_keyword("_")) return in.error("expected identifier or underscore");
    r.rename = *in.parse_any_ident();
    return Opt<UseTree>(std::move(r));
  }
  return Opt<UseTree>(UseName{std::move(ident)});
}

Result<Opt<UseTree>> parse_use_group(ParseStream& in) {
  CV_TRY(Delimited body, in.parse_group(Delimiter::Brace));
  ParseStream& content = body.content;
  UseGroup group;
  group.brace = body.span;
  // Once set it stays set. For `{::a, b}` the first round sets it, neither `a` nor `b` nor the
  // comma is stored, and the group returns empty. Parsing still goes on to the end, so a syntax
  // error in `b` is reported.
  bool rooted = false;
  while (!content.is_empty()) {
    // The `::` must be consumed even when `rooted` is already true, so the parse stands to the
    // left of `||`. In `{::a, ::b}` a swapped order would leave the second `::` in front of
    // parse_use_tree, which does not accept it.
    rooted = content.parse_opt_op<2>("::").has_value() || rooted;
    CV_TRY(Opt<UseTree> tree, parse_use_tree(content));
    if (tree && !rooted) group.items.push_value(std::move(*tree));
    // A nested group that came back empty makes this one empty as well, however valid its other
    // members are.
    rooted = rooted || !tree;
    if (content.is_empty()) break;
    CV_TRY(TokenSpan comma, content.parse_punct(','));
    if (!rooted) group.items.push_sep(comma);
  }
  if (rooted) return Opt<UseTree>();
  return Opt<UseTree>(std::move(group));
}

Result<Opt<UseTree>> parse_use_tree(ParseStream& in) {
  // Names and groups both recurse through this function, so a single guard here bounds the nesting
  // of use trees.
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  Lookahead1 look = in.lookahead1();
  bool name = look.peek_ident();
  // `Self` is accepted as rustc's parser does (name resolution rejects it).
  for (const char* kw : {"self", "super", "crate", "try", "Self"}) name = look.peek_keyword(kw) || name;
  if (name) return parse_use_name(in);
  if (look.peek_punct("*")) return Opt<UseTree>(UseGlob{*in.parse_punct('*')});
  if (look.peek_group(Delimiter::Brace)) return parse_use_group(in);
  return look.error();
}

Result<Unit> parse_item_use(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis, Item& out) {
  ItemUse& u = out.v.emplace<ItemUse>();
  u.use_kw = *in.parse_keyword("use");
  // A `::` at the very front has its own field, so `use ::a::b;` becomes a node. Only one inside a
  // group leads to tokens.
  u.leading_colon = in.parse_opt_op<2>("::");
  CV_TRY(Opt<UseTree> tree, parse_use_tree(in));
  // The `;` is read before the empty tree is dealt with, because the kept range ends where `in`
  // stands and has to include it.
  CV_CHECK(assign(u.semi, parse_semi, in));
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
  CV_CHECK(parse_impl(in, attrs, x, true, &as_tokens));
  // ItemImpl is given no visibility here, so `pub impl S { }` is kept as tokens, like the head
  // forms that set `as_tokens`. parse_impl moved the attributes into `x`, and they are taken out
  // again before `x` is replaced.
  if (as_tokens || !vis.is_inherited()) {
    Attrs outer = std::move(x.attrs);
    return keep_tokens(out, outer, begin, in);
  }
  return Unit{};
}

// After `unsafe` (an `unsafe fn` was taken as a function already).
Result<Unit> parse_unsafe_item(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                               Item& out) {
  // `in` stays on `unsafe`, since each parser chosen below reads that qualifier into its own node.
  Cursor after = in.cursor().next();
  Lookahead1 look(after);
  if (look.peek_keyword("trait") || (look.peek_keyword("auto") && after.next().is_keyword("trait"))) {
    return parse_trait_or_alias(in, attrs, vis, out);
  }
  if (look.peek_keyword("impl")) return parse_item_impl_here(in, begin, attrs, vis, out);
  if (look.peek_keyword("extern")) return parse_foreign_mod(in, begin, attrs, vis, out);
  if (look.peek_keyword("mod")) return parse_item_mod(in, attrs, vis, out);
  return look.error();
}

// After `default`: a function, or an impl.
Result<Unit> parse_default_item(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                Item& out) {
  // The fork looks past `default` without committing. A function needs `in` moved beyond it and
  // gets the span as an argument, while parse_impl_head reads `default` itself, so for an impl
  // `in` must not move.
  ParseStream after = in.fork();
  TokenSpan default_kw = *after.parse_keyword("default");
  if (after.peek_keyword("fn") || peek_signature(after)) {
    in.advance_to(after);
    return parse_item_fn(in, begin, attrs, vis, default_kw, out);
  }
  return parse_item_impl_here(in, begin, attrs, vis, out);
}

// Everything after the visibility, which `begin` precedes.
Result<Unit> parse_rest_of_item(ParseStream& in, const ParseStream& begin, Attrs& attrs, Visibility& vis,
                                Item& out) {
  Lookahead1 look = in.lookahead1();
  // Has to come first: `extern "C" fn`, `const fn` and `unsafe fn` start with keywords that the
  // branches below would claim for blocks, constants and other items.
  if (look.peek_keyword("fn") || peek_signature(in)) return parse_item_fn(in, begin, attrs, vis, std::nullopt, out);
  if (look.peek_keyword("extern")) return parse_extern(in, begin, attrs, vis, out);
  if (look.peek_keyword("use")) return parse_item_use(in, begin, attrs, vis, out);
  if (look.peek_keyword("static")) return parse_item_static(in, begin, attrs, vis, out);
  if (look.peek_keyword("const")) return parse_item_const(in, begin, attrs, vis, out);
  if (look.peek_keyword("unsafe")) return parse_unsafe_item(in, begin, attrs, vis, out);
  if (look.peek_keyword("mod")) return parse_item_mod(in, attrs, vis, out);
  if (look.peek_keyword("type")) return parse_item_type(in, begin, attrs, vis, out);
  if (look.peek_keyword("struct")) return parse_item_struct(in, attrs, vis, out);
  if (look.peek_keyword("enum")) return parse_item_enum(in, attrs, vis, out);
  // `union` is an item only when a name follows. `union!()` or `union::m!()` is left for the macro
  // branch.
  if (look.peek_keyword("union") && in.peek2_ident()) return parse_item_union(in, attrs, vis, out);
  if (look.peek_keyword("trait")) return parse_trait_or_alias(in, attrs, vis, out);
  if (look.peek_keyword("auto") && in.peek2_keyword("trait")) return parse_trait_or_alias(in, attrs, vis, out);
  if (look.peek_keyword("impl")) return parse_item_impl_here(in, begin, attrs, vis, out);
  if (look.peek_keyword("default") && !in.peek2_punct("!")) return parse_default_item(in, begin, attrs, vis, out);
  if (look.peek_keyword("macro")) return parse_macro2(in, begin, attrs, out);
  // Tried last, since a macro path may start with a word that an earlier branch gives a special
  // meaning. A visibility rules it out.
  if (vis.is_inherited() && peek_path_start(look)) return parse_item_macro(in, attrs, out);
  // Reports what the peeks made through `look` expected; tests made directly on `in`, such as
  // peek_signature, add nothing to the message.
  return look.error();
}

}  // namespace

Result<Unit> parse_item_with_attrs_into(ParseStream& in, Attrs& attrs, Item& out) {
  // The guard lives until the item is finished, so items nested in modules or bodies that come
  // back through here count as deeper levels.
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  // Forked after the outer attributes and before the visibility. Token forms of these items
  // therefore need `attrs` printed in front of the raw range, and must not print the visibility
  // separately.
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
  auto item = std::make_unique<Item>();
  CV_CHECK(parse_item_into(in, *item));
  return std::move(*item);
}

Result<Item> parse_item_with_attrs(ParseStream& in, Attrs attrs) {
  auto item = std::make_unique<Item>();  // off the stack, which nested items deepen
  CV_CHECK(parse_item_with_attrs_into(in, attrs, *item));
  return std::move(*item);
}

// Decides from a few tokens and consumes nothing. A true result means that an item seems to start
// here, not that it will parse.
bool peek_item(const ParseStream& in) {
  Cursor c = in.cursor();
  Cursor c2 = c.next();
  Cursor path_end = skip_mod_path(c);
  // `macro_rules! m { }` has a name after the `!` and counts as an item, while a plain call such
  // as `m!(x)` does not, although parse_item would accept it.
  if (path_end != c && path_end.is_punct("!")) {
    Cursor name = path_end.next();
    if (name.is_ident() || name.is_keyword("try")) return true;  // `macro_rules! name`
  }
  for (const char* kw : {"pub", "extern", "use", "fn", "mod", "type", "struct", "enum", "trait", "impl", "macro"}) {
    if (c.is_keyword(kw)) return true;
  }
  // `crate::a` is a path; `crate` before anything else is taken as a visibility.
  if (c.is_keyword("crate")) return !c2.is_punct("::");
  // `static` can also open a closure, as in `static || x`, so a name or `mut` has to follow.
  if (c.is_keyword("static")) return c2.is_keyword("mut") || c2.is_ident();
  if (c.is_keyword("const")) {
    // Not a const block, a closure, or `const async` block.
    if (c2.is_group(Delimiter::Brace) || c2.is_keyword("static") || c2.is_keyword("move") || c2.is_punct("|")) {
      return false;
    }
    // `const async` needs a third token: with `fn`, `unsafe` or `extern` it is a function, and
    // otherwise it is taken for a block.
    if (c2.is_keyword("async")) {
      Cursor c3 = c2.next();
      return c3.is_keyword("unsafe") || c3.is_keyword("extern") || c3.is_keyword("fn");
    }
    return true;
  }
  // `unsafe { }` is a block expression; with anything else after it, `unsafe` is read as a
  // qualifier of an item.
  if (c.is_keyword("unsafe")) return !c2.is_group(Delimiter::Brace);
  if (c.is_keyword("async")) return c2.is_keyword("unsafe") || c2.is_keyword("extern") || c2.is_keyword("fn");
  if (c.is_keyword("union")) return c2.is_ident();
  if (c.is_keyword("auto")) return c2.is_keyword("trait");
  if (c.is_keyword("default")) return c2.is_keyword("unsafe") || c2.is_keyword("impl");
  return false;
}

Result<ItemTrait> parse_item_trait(ParseStream& in) {
  ItemTrait t;
  CV_CHECK(assign(t.attrs, parse_outer_attrs, in));
  CV_CHECK(assign(t.vis, parse_visibility, in));
  // Goes from the head straight to the body without the alias test, so `trait A = B;` is an error
  // here, whereas parse_item accepts it.
  CV_CHECK(parse_trait_head(in, t));
  CV_CHECK(parse_rest_of_trait(in, t));
  return t;
}

Result<ItemImpl> parse_item_impl(ParseStream& in) {
  CV_TRY(Attrs attrs, parse_outer_attrs(in));
  ItemImpl x;
  // Needed only as an argument. With `allow_verbatim` false, parse_impl_head never sets it and
  // fails on a trait that is not a path, so the result is always a full ItemImpl.
  bool as_tokens = false;
  CV_CHECK(parse_impl(in, attrs, x, false, &as_tokens));
  return x;
}

Result<TraitItem> parse_trait_item(ParseStream& in) {
  TraitItem item;
  // Qualified or otherwise unrepresentable members succeed here too, as the token form of
  // TraitItem.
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
  // Inner attributes have to be taken before the loop, as the item parser looks only for outer
  // ones.
  CV_CHECK(parse_inner_attrs(in, file.attrs));
  while (!in.is_empty()) {
    // Each item is parsed in its final place in the vector. The first failure returns the error
    // and drops the items read so far.
    file.items.emplace_back();
    CV_CHECK(parse_item_into(in, file.items.back()));
  }
  return file;
}

}  // namespace corvane::syntax
