// Printers of the item area's nodes. Outer attributes print in front of a
// node, inner ones at the head of its body; a where clause prints where the
// grammar puts it for the node (after a signature's return type, after a
// tuple struct's fields, ...). Tokens that a built node lacks but its form
// needs print with the call-site span.
#include <utility>

#include "platform/syntax/print.h"

namespace corvane::syntax {

namespace {

void print_ident(TokenStream& out, const Ident& id) { out.emplace_back(id); }

// For a token the caller has already decided must appear. A missing `t` changes just the span,
// whereas print_opt_punct is used where a missing token means the punctuation is left out.
void print_punct_or_call_site(TokenStream& out, char c, const Opt<TokenSpan>& t) {
  print_punct(out, c, t ? *t : Span::call_site());
}

// Kept apart from printing the generics themselves, because the parameters follow the name while
// the clause comes later, at a place that differs by item. Without a clause it prints nothing, so
// callers need no check of their own.
void print_where(TokenStream& out, const Generics& g) {
  if (g.where_clause) to_tokens(*g.where_clause, out);
}

template <class T>
void print_opt(TokenStream& out, const Opt<T>& x) {
  if (x) to_tokens(*x, out);
}

// Prints the alternative a variant holds.
template <class V, std::size_t... I>
void print_alternative(const V& v, TokenStream& out, std::index_sequence<I...>) {
  (void)((v.index() == I ? (to_tokens(corvane::get<I>(v), out), true) : false) || ...);
}

// Builds the index list 0..N-1 and lets the fold in the overload above compare each index with the
// held one. If the variant holds index 2, the tests for 0 and 1 give false, 2 prints and gives
// true, and `||` stops there. `to_tokens` is instantiated for each alternative, so a type added to
// a variant needs its own overload or this stops compiling.
template <class V>
void print_alternative(const V& v, TokenStream& out) {
  print_alternative(v, out, std::make_index_sequence<corvane::variant_size_v<V>>{});
}

// `{ #![inner] ... }` with the rest written by `fill`.
template <class F>
void print_body(TokenStream& out, const DelimSpan& brace, const Attrs& attrs, F&& fill) {
  // `attrs` is the node's whole attribute list, the same one its printer hands to
  // print_outer_attrs. The inner ones must be written before `fill` runs, since Rust accepts
  // `#![...]` only at the start of a body. `fill` gets the stream inside the braces, not `out`;
  // writing to `out` from it would put tokens outside the group.
  print_group(out, Delimiter::Brace, brace, [&](TokenStream& o) {
    print_inner_attrs(o, attrs);
    fill(o);
  });
}

// The attributes come from the function node rather than the block, because `#![...]` at the head
// of a function body is kept in the function's own list.
void print_fn_body(TokenStream& out, const Attrs& attrs, const Block& block) {
  print_body(out, block.brace, attrs, [&](TokenStream& o) { print_each(o, block.stmts); });
}

// A statement, the tokens of a verbatim expression moved rather than copied.
void print_stmt_moving_verbatim(TokenStream& out, Stmt& stmt) {
  StmtExpr* e = stmt.get<StmtExpr>();
  // Null unless the statement is an expression statement, has an expression, and that expression
  // is verbatim. The checks run in that order, so an empty expression pointer is not dereferenced;
  // such a statement takes the copying path below.
  ExprVerbatim* verbatim = e && e->expr ? e->expr->get<ExprVerbatim>() : nullptr;
  if (!verbatim) {
    to_tokens(stmt, out);
    return;
  }
  // This empties the node's stream into `out`, so the statement must not be printed again
  // afterwards.
  append(out, std::move(verbatim->tokens));
  // The semicolon is written only if the statement has one. Adding it to a tail expression would
  // turn the block's value into `()`.
  print_opt_punct(out, ';', e->semi);
}

// Only the block's direct statements are candidates for moving. A verbatim expression nested
// deeper, such as inside an `if`, is reached through the ordinary to_tokens of its statement.
void print_fn_body_moving_verbatim(TokenStream& out, const Attrs& attrs, Block& block) {
  print_body(out, block.brace, attrs, [&](TokenStream& o) {
    for (Stmt& stmt : block.stmts) print_stmt_moving_verbatim(o, stmt);
  });
}

// An impl's function, its body written by `body`.
template <class F>
void print_impl_fn(const ImplItemFn& node, TokenStream& out, F&& body) {
  // Everything up to the body is shared by the copying and the moving printer, so a change to the
  // header applies to both. `node` is const here; a moving `body` reaches the same function
  // through its own non-const reference.
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_opt_keyword(out, "default", node.defaultness);
  to_tokens(node.sig, out);
  body(out);
}

// A trait's function, a default body written by `body`.
template <class F>
void print_trait_fn(const TraitItemFn& node, TokenStream& out, F&& body) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.sig, out);
  // `body` is called only when a default body exists, and the callers' lambdas rely on this when
  // they dereference `default_body`. A method without one must end in `;`, so that token is
  // supplied if missing.
  if (node.default_body) {
    body(out);
  } else {
    print_punct_or_call_site(out, ';', node.semi);
  }
}

// A macro call in item position needs a closing `;` unless it uses braces. So `m!(a)` without a
// stored semicolon prints as `m!(a);`, `m!{a}` stays as it is, and `m!{a};` keeps the semicolon it
// was given.
void print_macro_semi(TokenStream& out, const Macro& mac, const Opt<TokenSpan>& semi) {
  if (semi || mac.delimiter != Delimiter::Brace) print_punct_or_call_site(out, ';', semi);
}

// Shared by the macro items of extern blocks, impls and traits; `T` needs the members `attrs`,
// `mac` and `semi`.
template <class T>
void print_macro_node(TokenStream& out, const T& node) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.mac, out);
  print_macro_semi(out, node.mac, node.semi);
}

}  // namespace

void to_tokens(const VisRestricted& node, TokenStream& out) {
  print_keyword(out, "pub", node.pub_kw);
  print_group(out, Delimiter::Parenthesis, node.paren, [&](TokenStream& o) {
    // `in` is written only if the node has it and is not derived from the path. Rust needs it for
    // a path such as `pub(in a::b)`, while `pub(crate)` goes without, so code that builds a node
    // must set it to suit.
    print_opt_keyword(o, "in", node.in_kw);
    to_tokens(node.path, o);
  });
}

// A visibility that holds neither alternative is the inherited one and prints nothing.
void to_tokens(const Visibility& node, TokenStream& out) {
  if (const VisPublic* p = node.get<VisPublic>()) print_keyword(out, "pub", p->pub_kw);
  if (const VisRestricted* r = node.get<VisRestricted>()) to_tokens(*r, out);
}

void to_tokens(const Receiver& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_opt_punct(out, '&', node.and_token);
  // A lifetime has a place only after `&`, as in `&'a mut self`, so one stored on a by-value
  // receiver is left out.
  if (node.and_token) print_opt(out, node.lifetime);
  print_opt_keyword(out, "mut", node.mutability);
  print_keyword(out, "self", node.self_token);
  // The type is spelled out only for the by-value form, as in `self: Box<Self>`. With `&` the
  // shorthand `&self` already fixes the type, and Rust has no `&self: T`, so a stored `ty` is
  // skipped there.
  if (node.ty && !node.and_token) {
    print_punct_or_call_site(out, ':', node.colon);
    to_tokens(*node.ty, out);
  }
}

void to_tokens(const FnArg& node, TokenStream& out) { print_alternative(node.v, out); }

void to_tokens(const Variadic& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  // Without a pattern just `...` is printed; with one it is `args: ...`, and the colon is supplied
  // if the node lacks it.
  if (node.pat) {
    to_tokens(*node.pat, out);
    print_punct_or_call_site(out, ':', node.colon);
  }
  print_op(out, "...", node.dots);
  print_opt_punct(out, ',', node.comma);
}

void to_tokens(const Signature& node, TokenStream& out) {
  // The qualifiers must come in this order, since Rust parses `const async unsafe extern "C" fn`
  // but rejects them shuffled.
  print_opt_keyword(out, "const", node.constness);
  print_opt_keyword(out, "async", node.asyncness);
  print_opt_keyword(out, "unsafe", node.unsafety);
  print_opt_keyword(out, "safe", node.safe_kw);
  print_opt(out, node.abi);
  print_keyword(out, "fn", node.fn_kw);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  print_group(out, Delimiter::Parenthesis, node.paren, [&](TokenStream& o) {
    print_punctuated(o, node.inputs, ",");
    if (node.variadic) {
      // The variadic is not an element of `inputs`, so the comma between them must be added here.
      // Inputs `a: i32` without a trailing comma give `(a: i32, ...)`. With a trailing comma the
      // separator is already there, and with no inputs the result is `(...)`; adding one in either
      // case would leave a stray comma.
      if (!node.inputs.empty() && !node.inputs.trailing()) print_punct(o, ',', Span::call_site());
      to_tokens(*node.variadic, o);
    }
  });
  to_tokens(node.output, out);
  print_where(out, node.generics);
}

void to_tokens(const Field& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  // A tuple field has no name and so no colon either: `pub u8` against `pub x: u8`. A colon stored
  // on an unnamed field is ignored.
  if (node.ident) {
    print_ident(out, *node.ident);
    print_punct_or_call_site(out, ':', node.colon);
  }
  print_box(out, node.ty);
  if (node.default_value) {
    print_punct_or_call_site(out, '=', node.eq);
    to_tokens(*node.default_value, out);
  }
}

void to_tokens(const FieldsNamed& node, TokenStream& out) {
  print_group(out, Delimiter::Brace, node.brace, [&](TokenStream& o) { print_punctuated(o, node.named, ","); });
}

void to_tokens(const FieldsUnnamed& node, TokenStream& out) {
  print_group(out, Delimiter::Parenthesis, node.paren,
              [&](TokenStream& o) { print_punctuated(o, node.unnamed, ","); });
}

// Unit fields match neither alternative and print nothing, so an enum variant without fields is
// just its name.
void to_tokens(const Fields& node, TokenStream& out) {
  if (const FieldsNamed* n = node.get<FieldsNamed>()) to_tokens(*n, out);
  if (const FieldsUnnamed* u = node.get<FieldsUnnamed>()) to_tokens(*u, out);
}

void to_tokens(const EnumVariant& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_ident(out, node.ident);
  to_tokens(node.fields, out);
  // The value decides whether `= 3` appears. A stored `eq` without a discriminant is not printed,
  // and a discriminant without `eq` still gets one.
  if (node.discriminant) {
    print_punct_or_call_site(out, '=', node.eq);
    to_tokens(*node.discriminant, out);
  }
}

void to_tokens(const ItemConst& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, "const", node.const_kw);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  print_punct(out, ':', node.colon);
  print_box(out, node.ty);
  // The value is optional, and `=` is printed only together with it. The where clause follows the
  // value, just before the semicolon.
  if (node.expr) {
    print_punct_or_call_site(out, '=', node.eq);
    to_tokens(*node.expr, out);
  }
  print_where(out, node.generics);
  print_punct(out, ';', node.semi);
}

void to_tokens(const ItemEnum& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, "enum", node.enum_kw);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  print_where(out, node.generics);
  print_group(out, Delimiter::Brace, node.brace, [&](TokenStream& o) { print_punctuated(o, node.variants, ","); });
}

void to_tokens(const ItemExternCrate& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, "extern", node.extern_kw);
  print_keyword(out, "crate", node.crate_kw);
  print_ident(out, node.ident);
  if (node.rename) {
    // `as` depends on `rename`, not on its own token: a rename built without `as_kw` still prints
    // as `extern crate a as b;`.
    print_keyword(out, "as", node.as_kw ? *node.as_kw : Span::call_site());
    print_ident(out, *node.rename);
  }
  print_punct(out, ';', node.semi);
}

void to_tokens(const ItemFn& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_opt_keyword(out, "default", node.defaultness);
  to_tokens(node.sig, out);
  if (node.block) print_fn_body(out, node.attrs, *node.block);
}

void to_tokens(const ForeignItemFn& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  to_tokens(node.sig, out);
  print_punct(out, ';', node.semi);
}

void to_tokens(const ForeignItemStatic& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  // `safety` alone decides whether a keyword is written and which one; `safety_kw` only lends its
  // span. `Safe` without a token prints `safe` at the call site, and `Default` prints none even if
  // a token is stored.
  if (node.safety != StaticSafety::Default) {
    print_keyword(out, node.safety == StaticSafety::Safe ? "safe" : "unsafe",
                  node.safety_kw ? *node.safety_kw : Span::call_site());
  }
  print_keyword(out, "static", node.static_kw);
  print_opt_keyword(out, "mut", node.mutability);
  print_ident(out, node.ident);
  print_punct(out, ':', node.colon);
  print_box(out, node.ty);
  print_punct(out, ';', node.semi);
}

void to_tokens(const ForeignItemType& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, "type", node.type_kw);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  print_where(out, node.generics);
  print_punct(out, ';', node.semi);
}

void to_tokens(const ForeignItemMacro& node, TokenStream& out) { print_macro_node(out, node); }

// The node is const, so its tokens stay in place for later prints; `append` adds them to the
// stream without an enclosing group.
void to_tokens(const ForeignItemVerbatim& node, TokenStream& out) { append(out, node.tokens); }

void to_tokens(const ForeignItem& node, TokenStream& out) { print_alternative(node.v, out); }

void to_tokens(const ItemForeignMod& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_opt_keyword(out, "unsafe", node.unsafety);
  // The ABI is a required part of an extern block, unlike in a signature, where it is printed only
  // if present.
  to_tokens(node.abi, out);
  print_body(out, node.brace, node.attrs, [&](TokenStream& o) { print_each(o, node.items); });
}

void to_tokens(const ImplItemConst& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_opt_keyword(out, "default", node.defaultness);
  print_keyword(out, "const", node.const_kw);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  print_punct(out, ':', node.colon);
  print_box(out, node.ty);
  print_punct(out, '=', node.eq);
  print_box(out, node.expr);
  print_where(out, node.generics);
  print_punct(out, ';', node.semi);
}

void to_tokens(const ImplItemFn& node, TokenStream& out) {
  print_impl_fn(node, out, [&](TokenStream& o) { print_fn_body(o, node.attrs, node.block); });
}

void to_tokens(const ImplItemType& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_opt_keyword(out, "default", node.defaultness);
  print_keyword(out, "type", node.type_kw);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  // The clause can stand on either side of the type: `type A<T> where T: B = C;` or `type A<T> = C
  // where T: B;`. The flag keeps the position the node asks for, and as the two tests are
  // opposites, the clause is printed at most once.
  if (!node.where_after_ty) print_where(out, node.generics);
  print_punct(out, '=', node.eq);
  print_box(out, node.ty);
  if (node.where_after_ty) print_where(out, node.generics);
  print_punct(out, ';', node.semi);
}

void to_tokens(const ImplItemMacro& node, TokenStream& out) { print_macro_node(out, node); }

void to_tokens(const ImplItemVerbatim& node, TokenStream& out) { append(out, node.tokens); }

void to_tokens(const ImplItem& node, TokenStream& out) { print_alternative(node.v, out); }

namespace {

// An impl, its items written by `items`.
template <class F>
void print_item_impl(const ItemImpl& node, TokenStream& out, F&& items) {
  print_outer_attrs(out, node.attrs);
  print_opt_keyword(out, "default", node.defaultness);
  print_opt_keyword(out, "unsafe", node.unsafety);
  print_keyword(out, "impl", node.impl_kw);
  to_tokens(node.generics, out);
  // An inherent impl has no trait part and goes straight to the self type. The `!` and `for`
  // belong to the trait part, so they appear only with it, as in `impl !Send for T`.
  if (node.trait_) {
    print_opt_punct(out, '!', node.trait_->bang);
    to_tokens(node.trait_->path, out);
    print_keyword(out, "for", node.trait_->for_kw);
  }
  print_box(out, node.self_ty);
  print_where(out, node.generics);
  // The items are written last, after the whole header. The moving printer relies on `items`
  // running just once, since it empties token streams as it goes.
  print_body(out, node.brace, node.attrs, items);
}

}  // namespace

void to_tokens(const ItemImpl& node, TokenStream& out) {
  print_item_impl(node, out, [&](TokenStream& o) { print_each(o, node.items); });
}

void to_tokens(const ItemMacro& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  // An unnamed macro item prints as an ordinary call. A named one, such as `macro_rules! m { ...
  // }`, has its name between the `!` and the delimited tokens, so the macro must be taken apart
  // and its group built here.
  if (!node.ident) {
    to_tokens(node.mac, out);
  } else {
    to_tokens(node.mac.path, out);
    print_punct(out, '!', node.mac.bang);
    print_ident(out, *node.ident);
    out.emplace_back(Group{node.mac.delimiter, node.mac.tokens, node.mac.delim_span});
  }
  print_macro_semi(out, node.mac, node.semi);
}

void to_tokens(const ItemMod& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_opt_keyword(out, "unsafe", node.unsafety);
  print_keyword(out, "mod", node.mod_kw);
  print_ident(out, node.ident);
  // The brace, not the item list, tells the two forms apart: an empty inline module stays `mod a
  // {}`. Without a brace the output is `mod a;`, and neither `items` nor the inner attributes are
  // printed.
  if (node.brace) {
    print_body(out, *node.brace, node.attrs, [&](TokenStream& o) { print_each(o, node.items); });
  } else {
    print_punct_or_call_site(out, ';', node.semi);
  }
}

void to_tokens(const ItemStatic& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, "static", node.static_kw);
  print_opt_keyword(out, "mut", node.mutability);
  print_ident(out, node.ident);
  print_punct(out, ':', node.colon);
  print_box(out, node.ty);
  // An initializer brings its `=` along; without one the declaration ends right after the type.
  if (node.expr) {
    print_punct_or_call_site(out, '=', node.eq);
    to_tokens(*node.expr, out);
  }
  print_punct(out, ';', node.semi);
}

void to_tokens(const ItemStruct& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, "struct", node.struct_kw);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  // With named fields the clause comes before the braces, `struct A<T> where T: B { x: T }`, and
  // the closing brace ends the item. A semicolon is therefore kept only if stored, and the early
  // return skips the required one below.
  if (const FieldsNamed* named = node.fields.get<FieldsNamed>()) {
    print_where(out, node.generics);
    to_tokens(*named, out);
    print_opt_punct(out, ';', node.semi);
    return;
  }
  // A tuple struct puts the clause after its fields, `struct A<T>(T) where T: B;`, and a unit
  // struct puts it right after the generics.
  if (const FieldsUnnamed* unnamed = node.fields.get<FieldsUnnamed>()) {
    to_tokens(*unnamed, out);
    print_where(out, node.generics);
  } else {
    print_where(out, node.generics);
  }
  // Reached only by tuple and unit structs, which do not parse without a closing semicolon.
  print_punct_or_call_site(out, ';', node.semi);
}

void to_tokens(const TraitItemConst& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, "const", node.const_kw);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  print_punct(out, ':', node.colon);
  print_box(out, node.ty);
  if (node.default_value) {
    print_punct_or_call_site(out, '=', node.eq);
    to_tokens(*node.default_value, out);
  }
  print_where(out, node.generics);
  print_punct(out, ';', node.semi);
}

void to_tokens(const TraitItemFn& node, TokenStream& out) {
  // Dereferencing `default_body` relies on print_trait_fn calling this lambda only when a default
  // body is set.
  print_trait_fn(node, out, [&](TokenStream& o) { print_fn_body(o, node.attrs, *node.default_body); });
}

void to_tokens(const TraitItemType& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, "type", node.type_kw);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  // Bounds without a stored colon still need one, or `type A: B` would lose its separator. A colon
  // without bounds is kept too, since Rust accepts `type A:;`.
  if (node.colon || !node.bounds.empty()) {
    print_punct_or_call_site(out, ':', node.colon);
    print_punctuated(out, node.bounds, "+");
  }
  if (!node.where_after_ty) print_where(out, node.generics);
  if (node.default_type) {
    print_punct_or_call_site(out, '=', node.eq);
    to_tokens(*node.default_type, out);
  }
  // The flag places the clause after the default type. If there is no default type, both positions
  // give the same output.
  if (node.where_after_ty) print_where(out, node.generics);
  print_punct(out, ';', node.semi);
}

void to_tokens(const TraitItemMacro& node, TokenStream& out) { print_macro_node(out, node); }

void to_tokens(const TraitItemVerbatim& node, TokenStream& out) { append(out, node.tokens); }

void to_tokens(const TraitItem& node, TokenStream& out) { print_alternative(node.v, out); }

namespace {

// A trait, its items written by `items`.
template <class F>
void print_item_trait(const ItemTrait& node, TokenStream& out, F&& items) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_opt_keyword(out, "unsafe", node.unsafety);
  print_opt_keyword(out, "auto", node.auto_kw);
  print_keyword(out, "trait", node.trait_kw);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  // As with associated types, either a stored colon or a non-empty list is enough, so `trait A:
  // {}` is printed back with its colon.
  if (node.colon || !node.supertraits.empty()) {
    print_punct_or_call_site(out, ':', node.colon);
    print_punctuated(out, node.supertraits, "+");
  }
  print_where(out, node.generics);
  print_body(out, node.brace, node.attrs, items);
}

}  // namespace

void to_tokens(const ItemTrait& node, TokenStream& out) {
  print_item_trait(node, out, [&](TokenStream& o) { print_each(o, node.items); });
}

namespace {

// The items of a trait or an impl; each function is printed by `print_fn`.
template <class Fn, class ItemT, class F>
void print_items_with_fns(Vec<ItemT>& items, TokenStream& out, F&& print_fn) {
  // `Fn` cannot be deduced from the arguments, so callers name it explicitly. Items keep their
  // order; functions go to `print_fn` as non-const references so that their bodies can be moved
  // from, and the rest go through the copying printers.
  for (ItemT& item : items) {
    if (Fn* fn = item.template get<Fn>()) {
      print_fn(*fn, out);
    } else {
      to_tokens(item, out);
    }
  }
}

}  // namespace

// The rvalue reference tells the caller that the node is given up, but it is not moved as a whole.
// The header is read through a const reference, and only verbatim statements directly in function
// bodies lose their tokens. The remaining parts are printed as in the const overload, so both give
// the same output for a node not yet moved from.
void to_tokens_moving_verbatim(ItemImpl&& node, TokenStream& out) {
  print_item_impl(node, out, [&](TokenStream& o) {
    print_items_with_fns<ImplItemFn>(node.items, o, [](ImplItemFn& fn, TokenStream& f) {
      print_impl_fn(fn, f, [&](TokenStream& b) { print_fn_body_moving_verbatim(b, fn.attrs, fn.block); });
    });
  });
}

void to_tokens_moving_verbatim(ItemTrait&& node, TokenStream& out) {
  print_item_trait(node, out, [&](TokenStream& o) {
    print_items_with_fns<TraitItemFn>(node.items, o, [](TraitItemFn& fn, TokenStream& f) {
      // print_trait_fn checks `default_body` before it calls the inner lambda, so a method without
      // a body ends in `;` and has nothing to move.
      print_trait_fn(fn, f, [&](TokenStream& b) { print_fn_body_moving_verbatim(b, fn.attrs, *fn.default_body); });
    });
  });
}

void to_tokens(const ItemTraitAlias& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, "trait", node.trait_kw);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  print_punct(out, '=', node.eq);
  print_punctuated(out, node.bounds, "+");
  // In an alias the clause follows the bounds, `trait A<T> = B + C where T: D;`, whereas a full
  // trait has it before the braces.
  print_where(out, node.generics);
  print_punct(out, ';', node.semi);
}

void to_tokens(const ItemType& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, "type", node.type_kw);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  if (!node.where_after_ty) print_where(out, node.generics);
  print_punct(out, '=', node.eq);
  print_box(out, node.ty);
  if (node.where_after_ty) print_where(out, node.generics);
  print_punct(out, ';', node.semi);
}

void to_tokens(const ItemUnion& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, "union", node.union_kw);
  print_ident(out, node.ident);
  to_tokens(node.generics, out);
  print_where(out, node.generics);
  // A union's fields are always braced, so the clause goes before them and no semicolon follows.
  to_tokens(node.fields, out);
}

// Prints one segment and hands the rest to `tree`, which may be another path. `a::b::c` is a path
// `a` holding a path `b` holding the name `c`; each level writes its own `::`, and the recursion
// ends at a name, rename, glob or group.
void to_tokens(const UsePath& node, TokenStream& out) {
  print_ident(out, node.ident);
  print_op(out, "::", node.colon2);
  print_box(out, node.tree);
}

void to_tokens(const UseName& node, TokenStream& out) { print_ident(out, node.ident); }

void to_tokens(const UseRename& node, TokenStream& out) {
  print_ident(out, node.ident);
  print_keyword(out, "as", node.as_kw);
  print_ident(out, node.rename);
}

void to_tokens(const UseGlob& node, TokenStream& out) { print_punct(out, '*', node.star); }

void to_tokens(const UseGroup& node, TokenStream& out) {
  // Group members are full use trees, so nesting such as `{a, b::{c, d as e}}` comes from the same
  // recursion.
  print_group(out, Delimiter::Brace, node.brace, [&](TokenStream& o) { print_punctuated(o, node.items, ","); });
}

void to_tokens(const UseTree& node, TokenStream& out) { print_alternative(node.v, out); }

void to_tokens(const ItemUse& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.vis, out);
  print_keyword(out, "use", node.use_kw);
  // The leading `::` belongs to the whole declaration, not to the first path segment, so it is
  // written once before the tree: `use ::a::b;`.
  if (node.leading_colon) print_op(out, "::", *node.leading_colon);
  to_tokens(node.tree, out);
  print_punct(out, ';', node.semi);
}

void to_tokens(const ItemVerbatim& node, TokenStream& out) { append(out, node.tokens); }

void to_tokens(const Item& node, TokenStream& out) { print_alternative(node.v, out); }

void to_tokens(const File& node, TokenStream& out) {
  // A file has no braces, so its inner attributes go straight into `out`, ahead of the first item,
  // instead of through print_body.
  print_inner_attrs(out, node.attrs);
  print_each(out, node.items);
}

}  // namespace corvane::syntax
