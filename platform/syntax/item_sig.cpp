// Parsers of visibility, function signatures and their parameters, struct
// fields and enum variants.
#include "platform/syntax/item_internal.h"

namespace corvane::syntax {


namespace {

Path single_segment_path(Ident ident) {
  Path path;
  path.segments.push_value(PathSegment{std::move(ident), {}});
  return path;
}

// `pub(crate)`, `pub(self)`, `pub(super)` and `pub(in path)` when the
// parentheses hold exactly that; anything else after `pub` (a tuple field's
// type such as `pub (crate::A, B)`) leaves the visibility plain `pub`.
Result<Opt<VisRestricted>> parse_restriction(ParseStream& in, TokenSpan pub_kw) {
  // An empty result here is a success and means the `pub` is unrestricted. An error is returned
  // only for parentheses that cannot be read or that start with `in` and then go wrong.
  if (!in.peek_group(Delimiter::Parenthesis)) return Opt<VisRestricted>();
  // All reading happens on a fork, so each early return leaves `in` in front of the parentheses.
  // For the tuple field `pub (crate::A, B)`, `crate` is taken from the fork, `::A, B` remains, the
  // result is empty, and parse_unnamed_field then reads the whole group as the field's type.
  ParseStream ahead = in.fork();
  CV_TRY(Delimited paren, ahead.parse_group(Delimiter::Parenthesis));
  ParseStream& content = paren.content;
  VisRestricted vis;
  vis.pub_kw = pub_kw;
  vis.paren = paren.span;
  if (content.peek_keyword("crate") || content.peek_keyword("self") || content.peek_keyword("super")) {
    CV_TRY(Ident name, content.parse_any_ident());
    if (!content.is_empty()) return Opt<VisRestricted>();
    vis.path = single_segment_path(std::move(name));
  } else if (content.peek_keyword("in")) {
    vis.in_kw = *content.parse_keyword("in");
    CV_TRY(Path path, parse_path(content, PathStyle::Mod));
    // Once `in` has been seen there is no falling back to plain `pub`: a bad path or leftover
    // tokens make the whole visibility fail.
    CV_CHECK(content.check_empty());
    vis.path = std::move(path);
  } else {
    return Opt<VisRestricted>();
  }
  // Only a complete restriction moves the caller's stream past the parentheses.
  in.advance_to(ahead);
  return Opt<VisRestricted>(std::move(vis));
}

// The receiver shapes: `self`, `mut self`, `&self`, `&mut self`, `&'a self`,
// `&'a mut self`, each possibly typed when not a reference.
bool peek_receiver(const ParseStream& in) {
  // The cursor is a local copy, so peeking consumes nothing and parse_receiver can start again
  // from the same token.
  Cursor c = in.cursor();
  if (c.is_punct("&")) {
    c = c.next();
    // A lifetime takes two cursor steps, so both are skipped before `mut` or `self` is tested.
    if (c.is_lifetime()) c = c.next().next();
  }
  if (c.is_keyword("mut")) c = c.next();
  return c.is_keyword("self");
}

// Expects peek_receiver to have matched and the attributes to have been read already. The optional
// parts are taken in the same order as in peek_receiver, so the two must change together.
Result<Receiver> parse_receiver(ParseStream& in, Attrs attrs) {
  Receiver r;
  r.attrs = std::move(attrs);
  r.and_token = in.parse_opt_punct('&');
  if (r.and_token && in.peek_lifetime()) {
    CV_TRY(Lifetime lt, parse_lifetime(in));
    r.lifetime = std::move(lt);
  }
  r.mutability = in.parse_opt_keyword("mut");
  CV_TRY(TokenSpan self_kw, in.parse_keyword("self"));
  r.self_token = self_kw;
  // A colon is looked for only without `&`. In `&self: T` it stays in the stream, and
  // parse_fn_args then fails because it wants a comma there.
  if (!r.and_token) r.colon = in.parse_opt_punct(':');
  if (r.colon) {
    CV_TRY(Type ty, parse_type(in));
    r.ty = std::move(ty);
  }
  return r;
}

// One parameter; when `variadic` is given, a C variadic `name: ...` is
// stored there instead and no parameter is returned.
Result<Opt<FnArg>> parse_fn_arg_or_variadic(ParseStream& in, Attrs attrs,
                                                      Opt<Variadic>* variadic) {
  // The receiver is tested first because it needs no `: type`, which every other parameter must
  // have.
  if (peek_receiver(in)) {
    CV_TRY(Receiver r, parse_receiver(in, std::move(attrs)));
    return Opt<FnArg>(std::move(r));
  }
  CV_TRY(Pat pat, parse_pat(in));
  CV_TRY(TokenSpan colon, in.parse_punct(':'));
  // With a null `variadic` the dots are left to parse_type, so the function then yields a
  // parameter or an error, but no empty result. parse_fn_arg relies on this.
  if (variadic && in.peek_punct("...")) {
    Variadic v;
    v.attrs = std::move(attrs);
    v.pat = std::move(pat);
    v.colon = colon;
    v.dots = *in.parse_op<3>("...");
    *variadic = std::move(v);
    return Opt<FnArg>();
  }
  CV_TRY(Type ty, parse_type(in));
  PatType typed;
  typed.attrs = std::move(attrs);
  typed.pat = std::move(pat);
  typed.colon = colon;
  typed.ty = std::move(ty);
  return Opt<FnArg>(std::move(typed));
}

// The content of a signature's parentheses: parameters, a receiver only
// first, and an optional C variadic last. Parameters after the variadic,
// which rustc's parser accepts, are read when `exact` is given and clear
// it: the signature cannot hold them.
Result<Unit> parse_fn_args(ParseStream& in, Signature& sig, bool* exact) {
  while (!in.is_empty()) {
    CV_TRY(Attrs attrs, parse_outer_attrs(in));
    // A `...` without a name has no pattern to parse, so it is taken here. The named form `args:
    // ...` is stored by parse_fn_arg_or_variadic in the same sig.variadic.
    if (in.peek_punct("...")) {
      Variadic v;
      v.attrs = std::move(attrs);
      v.dots = *in.parse_op<3>("...");
      sig.variadic = std::move(v);
    } else {
      CV_TRY(Opt<FnArg> arg, parse_fn_arg_or_variadic(in, std::move(attrs), &sig.variadic));
      if (arg) {
        // Both checks run before the push, so they see only earlier parameters. `(self, self)`
        // gives the first error and `(x: u8, self)` the second. The order matters, since inputs is
        // also non-empty in the first case.
        if (const Receiver* r = arg->get<Receiver>()) {
          if (sig.receiver()) return Error("unexpected second method receiver", r->self_token);
          if (!sig.inputs.empty()) return Error("unexpected method receiver", r->self_token);
        }
        sig.inputs.push_value(std::move(*arg));
      }
    }
    // Reached after either form of variadic. Its trailing comma is stored with the variadic, not
    // in inputs, which received no element to go with it.
    if (sig.variadic) {
      if (!in.is_empty()) {
        CV_TRY(TokenSpan comma, in.parse_punct(','));
        sig.variadic->comma = comma;
      }
      // The rest is parsed into a throwaway signature, so it is consumed and checked for errors
      // but not kept. For `(a: u8, ..., b: u8)`, sig holds `a` and the variadic, and `*exact`
      // becomes false. With a null `exact`, `b: u8` stays unread and parse_signature_into rejects
      // it.
      if (exact && !in.is_empty()) {
        *exact = false;
        Signature rest;
        return parse_fn_args(in, rest, exact);
      }
      break;
    }
    // The last parameter may end without a comma. With a trailing comma, as in `(a: u8,)`, the
    // separator is recorded and the loop condition ends the loop.
    if (in.is_empty()) break;
    CV_TRY(TokenSpan comma, in.parse_punct(','));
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
  bool unnamed = in.peek_keyword("_");
  // `_` counts as a keyword here, so it needs parse_any_ident, while other names go through
  // parse_ident.
  CV_TRY(Ident ident, unnamed ? in.parse_any_ident() : in.parse_ident());
  f.ident = std::move(ident);
  CV_TRY(TokenSpan colon, in.parse_punct(':'));
  f.colon = colon;
  // The brace must follow directly. Otherwise the tokens go to parse_type like those of any other
  // field.
  if (unnamed && (in.peek_keyword("struct") || in.peek_keyword("union")) &&
      in.cursor().next().is_group(Delimiter::Brace)) {
    // Marks where the verbatim type starts. The fields are parsed only to check them and to move
    // `in` to the end of the braces; the type keeps the tokens between the two positions.
    ParseStream begin = in.fork();
    (void)in.parse_any_ident();
    CV_CHECK(parse_fields_named(in));
    f.ty = Type(TypeVerbatim{verbatim({}, begin, in)});
  } else {
    CV_TRY(Type ty, parse_type(in));
    f.ty = std::move(ty);
  }
  f.eq = in.parse_opt_punct('=');
  if (f.eq) {
    CV_TRY(Expr value, parse_expr(in));
    f.default_value = std::move(value);
  }
  return f;
}

// The name, colon and default value of the field stay unset, since a tuple field has only
// attributes, visibility and type.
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


// Accepts the qualifiers in the order in which parse_signature_into consumes them, so keep both in
// step. `const unsafe extern "C" fn` matches, while `unsafe const fn` and `const X: u8` do not.
bool peek_signature(const ParseStream& in) {
  Cursor c = in.cursor();
  if (c.is_keyword("const")) c = c.next();
  if (c.is_keyword("async")) c = c.next();
  if (c.is_keyword("unsafe") || c.is_keyword("safe")) c = c.next();
  if (c.is_keyword("extern")) {
    c = c.next();
    // The ABI string is optional, as in `extern fn`.
    if (c.is_literal()) c = c.next();
  }
  return c.is_keyword("fn");
}

// Parses the braces as a stream of their own. It and parse_named_field call each other, which lets
// anonymous structs and unions nest.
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
  v.vis = std::move(vis);
  CV_TRY(Ident ident, in.parse_ident());
  v.ident = std::move(ident);
  // With neither kind of group, fields keeps its default value. A discriminant may follow in all
  // cases, as in `A = 1` or `A(u8) = 3`.
  if (in.peek_group(Delimiter::Brace)) {
    CV_TRY(FieldsNamed named, parse_fields_named(in));
    v.fields = std::move(named);
  } else if (in.peek_group(Delimiter::Parenthesis)) {
    CV_TRY(FieldsUnnamed unnamed, parse_fields_unnamed(in));
    v.fields = std::move(unnamed);
  }
  v.eq = in.parse_opt_punct('=');
  if (v.eq) {
    CV_TRY(Expr discriminant, parse_expr(in));
    v.discriminant = std::move(discriminant);
  }
  return v;
}


Result<Visibility> parse_visibility(ParseStream& in) {
  Opt<TokenSpan> pub_kw = in.parse_opt_keyword("pub");
  // Nothing is consumed without `pub`, so callers can call this unconditionally.
  if (!pub_kw) return Visibility();
  CV_TRY(Opt<VisRestricted> restricted, parse_restriction(in, *pub_kw));
  if (restricted) return Visibility(std::move(*restricted));
  return Visibility(VisPublic{*pub_kw});
}

Result<FnArg> parse_fn_arg(ParseStream& in) {
  CV_TRY(Attrs attrs, parse_outer_attrs(in));
  CV_TRY(Opt<FnArg> arg, parse_fn_arg_or_variadic(in, std::move(attrs), nullptr));
  // The dereference holds because the null pointer passed above rules out the one branch that
  // returns an empty result.
  return std::move(*arg);
}


// Fills the caller's sig step by step, so after an error it may be partly filled. `*exact` is only
// ever set to false, so the caller has to initialise it to true.
Result<Unit> parse_signature_into(ParseStream& in, Signature& sig, bool* exact) {
  sig.constness = in.parse_opt_keyword("const");
  sig.asyncness = in.parse_opt_keyword("async");
  sig.unsafety = in.parse_opt_keyword("unsafe");
  // `unsafe` and `safe` exclude each other: after `unsafe`, a `safe` is left in place and parsing
  // fails at `fn`.
  if (!sig.unsafety) sig.safe_kw = in.parse_opt_keyword("safe");
  if (in.peek_keyword("extern")) {
    CV_TRY(Abi abi, parse_abi(in));
    sig.abi = std::move(abi);
  }
  CV_TRY(TokenSpan fn_kw, in.parse_keyword("fn"));
  sig.fn_kw = fn_kw;
  CV_TRY(Ident ident, in.parse_ident());
  sig.ident = std::move(ident);
  CV_TRY(Generics generics, parse_generics(in));
  sig.generics = std::move(generics);
  CV_TRY(Delimited params, in.parse_group(Delimiter::Parenthesis));
  sig.paren = params.span;
  CV_CHECK(parse_fn_args(params.content, sig, exact));
  // Catches what parse_fn_args leaves behind when it stops at a variadic.
  CV_CHECK(params.content.check_empty());
  CV_TRY(ReturnType output, parse_return_type(in));
  sig.output = std::move(output);
  CV_TRY(Opt<WhereClause> where_clause, parse_where_clause(in));
  // The where clause is written after the return type but stored in the generics. It must be set
  // after sig.generics is assigned, or that assignment would overwrite it.
  sig.generics.where_clause = std::move(where_clause);
  return Unit{};
}


Result<Signature> parse_signature(ParseStream& in) {
  Signature sig;
  // A null `exact` makes parameters after a variadic an error, so a signature returned from here
  // has lost none.
  CV_CHECK(parse_signature_into(in, sig, nullptr));
  return sig;
}

}  // namespace corvane::syntax
