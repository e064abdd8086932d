// Generic parameters, bounds, `for<..>` binders and where clauses: parsing,
// printing and default traversals.
#include "platform/syntax/types_internal.h"

namespace corvane::syntax {


namespace {

// A `~const`, `const`, `[const]`, `async` or `!` modifier, which the tree
// keeps as raw tokens with the bound they modify.
Result<bool> parse_nightly_modifiers(ParseStream& in, bool allow_const) {
  // Reads the modifiers in a fixed order, a `const` form first and then `async`, and returns
  // whether one was found. The caller then swaps the finished bound for its raw tokens, so no
  // modifier is stored in the TraitBound itself.
  bool any = false;
  if (in.peek_group(Delimiter::Bracket)) {
    CV_TRY(Delimited bracket, in.parse_group(Delimiter::Bracket));
    CV_CHECK(bracket.content.parse_keyword(Kw::Const));
    CV_CHECK(bracket.content.check_empty());
    // The group is read before `allow_const` is tested, so a bracket with other content, such as
    // `[T]`, reports that content rather than the ban on `[const]`.
    if (!allow_const) return Error("`[const]` is not allowed here", bracket.span.whole);
    any = true;
  } else if (in.peek_keyword(Kw::Const) || (in.peek_punct(Punc::Tilde) && in.peek2_keyword(Kw::Const))) {
    Span start = in.span();
    in.parse_opt_punct(Punc::Tilde);
    CV_CHECK(in.parse_keyword(Kw::Const));
    if (!allow_const) return Error("`const` is not allowed here", start);
    any = true;
  }
  // `async` does not depend on `allow_const` and may follow a `const` form, as in `const async
  // Fn()`.
  if (in.parse_opt_keyword(Kw::Async)) any = true;
  return any;
}

// What comes before the path of a trait bound: `for<..>`, modifiers and
// `?`. True for a modifier the tree keeps as raw tokens.
Result<bool> parse_trait_bound_prefix(ParseStream& in, TraitBound& bound, bool allow_const) {
  // A binder may stand before the modifiers or after the `?`, and the second place is tried only
  // while `lifetimes` is empty. `?for<'a> T` is read in full so that finish_trait_bound can refuse
  // the pair with its own message.
  if (in.peek_keyword(Kw::For)) {
    CV_TRY(bound.lifetimes, parse_bound_lifetimes(in));
  }
  CV_TRY(bool verbatim, parse_nightly_modifiers(in, allow_const));
  if (in.peek_punct(Punc::Question)) {
    CV_TRY(bound.question_token, in.parse_punct(Punc::Question));
    if (!bound.lifetimes && in.peek_keyword(Kw::For)) {
      CV_TRY(bound.lifetimes, parse_bound_lifetimes(in));
    }
  } else if (in.parse_opt_punct(Punc::Bang)) {
    // The `!` is not stored in `bound`; returning true is what keeps it, through the raw tokens.
    verbatim = true;
  }
  return verbatim;
}

// Checks the bound just read and, for a nightly modifier, keeps it as the
// raw tokens from `begin`.
Step finish_trait_bound(TypeParamBound& out, Cursor begin, const ParseStream& in, bool verbatim) {
  // `bound` refers to the node inside `out`, which the emplace below destroys, so the check on it
  // has to come first. A verbatim bound is therefore held to the same rule as a plain one.
  const TraitBound& bound = *out.get<TraitBound>();
  if (bound.lifetimes && bound.question_token) {
    return Error("`for<...>` binder not allowed with `?` trait polarity modifier", *bound.question_token);
  }
  if (verbatim) out.v.emplace<BoundVerbatim>().tokens = tokens_between(begin, in.cursor());
  return Unit{};
}

// Parses straight into the TraitBound inside `out`. `begin` is taken before the prefix, so when
// finish_trait_bound replaces the node, the raw tokens run from a leading `for<..>` or `~` to the
// end of the path.
Step parse_trait_bound_into(ParseStream& in, TypeParamBound& out, bool allow_const) {
  Cursor begin = in.cursor();
  CV_TRY(bool verbatim, parse_trait_bound_prefix(in, out.v.emplace<TraitBound>(), allow_const));
  CV_CHECK(parse_path_into(in, out.get<TraitBound>()->path, PathStyle::Type));
  return finish_trait_bound(out, begin, in, verbatim);
}

// `(Trait)`, `(?Sized)`
Step parse_paren_trait_bound(ParseStream& in, TypeParamBound& out, bool allow_const) {
  Cursor begin = in.cursor();
  CV_TRY(Delimited paren, in.parse_group(Delimiter::Parenthesis));
  CV_CHECK(parse_trait_bound_into(paren.content, out, allow_const));
  // One bound is read, so `(A + B)` fails here on the leftover `+ B`.
  CV_CHECK(paren.content.check_empty());
  if (TraitBound* bound = out.get<TraitBound>()) {
    bound->paren_token = paren.span;
  } else {
    // The inner parse turned the bound into raw tokens taken inside the parentheses. For `(~const
    // T)` it kept `~const T`, which is replaced by the whole group, so that printing gives the
    // parentheses back.
    out.get<BoundVerbatim>()->tokens = tokens_between(begin, in.cursor());
  }
  return Unit{};
}

// Reads `use<'a, T>`, where the list may be empty or end in a comma. Two fresh lookaheads per
// round, one for a parameter or `>` and one for `,` or `>`, keep the error to what could stand at
// that place.
Step parse_precise_capture(ParseStream& in, PreciseCapture& capture) {
  CV_TRY(capture.use_token, in.parse_keyword(Kw::Use));
  CV_TRY(capture.lt_token, in.parse_punct(Punc::Lt));
  for (;;) {
    Lookahead1 look = in.lookahead1();
    if (look.peek_lifetime()) {
      CV_TRY(Lifetime lt, parse_lifetime(in));
      capture.params.push_value(CapturedParam(std::move(lt)));
    } else if (look.peek_ident() || in.peek_keyword(Kw::SelfType)) {
      CV_TRY(Ident ident, in.parse_any_ident());
      capture.params.push_value(CapturedParam(std::move(ident)));
    } else if (look.peek_punct(Punc::Gt)) {
      break;
    } else {
      return look.error();
    }
    Lookahead1 sep = in.lookahead1();
    if (sep.peek_punct(Punc::Comma)) {
      CV_TRY(TokenSpan comma, in.parse_punct(Punc::Comma));
      capture.params.push_sep(comma);
    } else if (sep.peek_punct(Punc::Gt)) {
      break;
    } else {
      return sep.error();
    }
  }
  CV_TRY(capture.gt_token, in.parse_punct(Punc::Gt));
  return Unit{};
}

// The list is read before `allow` is looked at, so a malformed `use<..>` reports its own error,
// and a well-formed one in the wrong place is reported at its `use`.
Step parse_precise_capture_bound(ParseStream& in, TypeParamBound& out, bool allow) {
  PreciseCapture& capture = out.v.emplace<PreciseCapture>();
  CV_CHECK(parse_precise_capture(in, capture));
  if (allow) return Unit{};
  return Error("`use<...>` precise capturing syntax is not allowed here", capture.use_token);
}

enum class BoundForm : std::uint8_t { Lifetime, PreciseCapture, ParenTrait, Trait };

// Trait is the fallback rather than a tested form: a token that starts no bound also ends there,
// and the trait parser reports it.
BoundForm classify_bound(const ParseStream& in) {
  if (in.peek_lifetime()) return BoundForm::Lifetime;
  if (in.peek_keyword(Kw::Use)) return BoundForm::PreciseCapture;
  if (in.peek_group(Delimiter::Parenthesis)) return BoundForm::ParenTrait;
  return BoundForm::Trait;
}

Step parse_lifetime_bound(ParseStream& in, TypeParamBound& out) {
  CV_TRY(out.v.emplace<Lifetime>(), parse_lifetime(in));
  return Unit{};
}

// Reads a `+` into `bounds` where `allow_plus`; whether another bound may
// follow it.
Result<bool> parse_bound_plus(ParseStream& in, Punctuated<TypeParamBound>& bounds, bool allow_plus,
                              bool allow_const);

// Whether another bound may follow a `+` in a bound list.
bool peek_bound_after_plus(Cursor c, bool allow_const) {
  // is_any_ident takes keywords too, which admits `for`, `const`, `async` and `use` after a `+`.
  // The bracket counts only with `allow_const`, since it is there for `[const]`.
  return is_any_ident(c) || c.is_punct(Punc::PathSep) || c.is_punct(Punc::Question) || c.is_lifetime() ||
         c.is_group(Delimiter::Parenthesis) || c.is_punct(Punc::Tilde) || c.is_punct(Punc::Bang) ||
         (allow_const && c.is_group(Delimiter::Bracket));
}

Result<bool> parse_bound_plus(ParseStream& in, Punctuated<TypeParamBound>& bounds, bool allow_plus,
                              bool allow_const) {
  // Without `allow_plus` a `+` stays in the stream for the caller. With it, the `+` is stored even
  // if no bound follows, and the false returned then ends the list with a trailing separator.
  if (!allow_plus || !in.peek_punct(Punc::Plus)) return false;
  CV_CHECK(parse_sep(in, Punc::Plus, bounds));
  return peek_bound_after_plus(in.cursor(), allow_const);
}

// Whether a bound starts here, for lists that may be empty.
bool peek_bound_start(Cursor c) {
  // `where` would pass as an identifier below, so it is ruled out first; `type A: where ..` then
  // has an empty bound list.
  if (c.is_keyword(Kw::Where)) return false;
  return peek_bound_after_plus(c, true);
}

// Testing for `,` and `>` before a lifetime is read admits an empty list, as in `'a: ,`, and a
// trailing `+`, as in `'a: 'b + >`.
Step parse_lifetime_bounds(ParseStream& in, Punctuated<Lifetime>& bounds) {
  while (!in.peek_punct(Punc::Comma) && !in.peek_punct(Punc::Gt)) {
    CV_TRY(Lifetime lt, parse_lifetime(in));
    bounds.push_value(std::move(lt));
    if (!in.peek_punct(Punc::Plus)) break;
    CV_TRY(TokenSpan plus, in.parse_punct(Punc::Plus));
    bounds.push_sep(plus);
  }
  return Unit{};
}

// Bounds of a type parameter or where predicate, up to the end or a token
// that `stop` recognizes.
template <class Stop>
Step parse_bounds_until(ParseStream& in, Punctuated<TypeParamBound>& bounds, Stop&& stop) {
  // `stop` is asked again after a `+`, so `T: A + ,` ends with the `+` kept as a trailing
  // separator. The bound is parsed in place in the list, with `use<..>` refused and the `const`
  // modifiers allowed.
  while (!in.is_empty() && !stop(in)) {
    bounds.emplace_back();
    CV_CHECK(parse_bound_into(in, bounds.back(), false, true));
    if (!in.peek_punct(Punc::Plus)) break;
    CV_TRY(TokenSpan plus, in.parse_punct(Punc::Plus));
    bounds.push_sep(plus);
  }
  return Unit{};
}

Step parse_lifetime_param(ParseStream& in, LifetimeParam& param) {
  CV_TRY(param.lifetime, parse_lifetime(in));
  param.colon_token = in.parse_opt_punct(Punc::Colon);
  if (!param.colon_token) return Unit{};
  return parse_lifetime_bounds(in, param.bounds);
}

// `=` is included because a type parameter's default follows its bounds, as in `T: A = B`.
bool stops_type_param_bounds(const ParseStream& in) {
  return in.peek_punct(Punc::Comma) || in.peek_punct(Punc::Gt) || in.peek_punct(Punc::Eq);
}

// `_` is a keyword and takes parse_any_ident. Whether it may be used as a name was settled by
// classify_param, so it is not checked again.
Step parse_type_param(ParseStream& in, TypeParam& param) {
  if (is_underscore(in.cursor())) {
    CV_TRY(param.ident, in.parse_any_ident());
  } else {
    CV_TRY(param.ident, in.parse_ident());
  }
  param.colon_token = in.parse_opt_punct(Punc::Colon);
  if (param.colon_token) CV_CHECK(parse_bounds_until(in, param.bounds, stops_type_param_bounds));
  Opt<TokenSpan> eq = in.parse_opt_punct(Punc::Eq);
  if (!eq) return Unit{};
  EqType& def = param.default_type.emplace();
  def.eq_token = *eq;
  return parse_boxed_type(in, def.ty, true);
}

Step parse_const_param(ParseStream& in, ConstParam& param) {
  CV_TRY(param.const_token, in.parse_keyword(Kw::Const));
  CV_TRY(param.ident, in.parse_ident());
  CV_TRY(param.colon_token, in.parse_punct(Punc::Colon));
  CV_CHECK(parse_boxed_type(in, param.ty, true));
  Opt<TokenSpan> eq = in.parse_opt_punct(Punc::Eq);
  if (!eq) return Unit{};
  EqExpr& def = param.default_value.emplace();
  def.eq_token = *eq;
  // The default is a const argument, not a full expression, so the `>` that closes the list is not
  // taken for a comparison.
  return parse_const_argument_into(in, def.expr);
}

enum class ParamForm : std::uint8_t { Lifetime, Type, Const };

// Which kind of generic parameter starts here; in a `<..>` list `_` is
// also admitted as a type parameter's name.
Opt<ParamForm> classify_param(const ParseStream& in, bool allow_underscore, Expect& look) {
  if (look.peek_lifetime()) return ParamForm::Lifetime;
  // `_` is tested on the cursor and not through `look`, so it is not named in an "expected"
  // message.
  if (look.peek_ident() || (allow_underscore && is_underscore(in.cursor()))) return ParamForm::Type;
  if (look.peek_keyword(Kw::Const)) return ParamForm::Const;
  return std::nullopt;
}

// The kind of a parameter is known only after its attributes are read, so they are moved into the
// alternative once it exists. The reference stays valid until `out.v` is given another
// alternative.
template <class P>
P& start_param(GenericParam& out, Attrs attrs) {
  P& param = out.v.emplace<P>();
  param.attrs = std::move(attrs);
  return param;
}

Step parse_param_after_attrs(ParseStream& in, GenericParam& out, Attrs attrs, bool allow_underscore) {
  CV_TRY(ParamForm form,
         classify_quietly(in, [&](Expect& look) { return classify_param(in, allow_underscore, look); }));
  switch (form) {
    case ParamForm::Lifetime: return parse_lifetime_param(in, start_param<LifetimeParam>(out, std::move(attrs)));
    case ParamForm::Type: return parse_type_param(in, start_param<TypeParam>(out, std::move(attrs)));
    case ParamForm::Const: break;
  }
  return parse_const_param(in, start_param<ConstParam>(out, std::move(attrs)));
}

Step parse_generic_param_into(ParseStream& in, GenericParam& out, bool allow_underscore) {
  CV_TRY(Attrs attrs, parse_outer_attrs(in));
  return parse_param_after_attrs(in, out, std::move(attrs), allow_underscore);
}

// Ends the whole clause as well as the bounds of a single type predicate, since parse_where_clause
// and parse_bounds_until both ask it. A brace group is an item's body. `::` can start a path, so
// it is kept out of the `:` test, which would match its first character.
bool stops_where_clause(const ParseStream& in) {
  return in.is_empty() || in.peek_group(Delimiter::Brace) || in.peek_punct(Punc::Comma) || in.peek_punct(Punc::Semi) ||
         (in.peek_punct(Punc::Colon) && !in.peek_punct(Punc::PathSep)) || in.peek_punct(Punc::Eq);
}

Step parse_predicate_lifetime(ParseStream& in, PredicateLifetime& pred) {
  CV_TRY(pred.lifetime, parse_lifetime(in));
  CV_TRY(pred.colon_token, in.parse_punct(Punc::Colon));
  while (!stops_where_clause(in) && !in.peek_punct(Punc::Colon)) {
    CV_TRY(Lifetime lt, parse_lifetime(in));
    pred.bounds.push_value(std::move(lt));
    if (!in.peek_punct(Punc::Plus)) break;
    CV_TRY(TokenSpan plus, in.parse_punct(Punc::Plus));
    pred.bounds.push_sep(plus);
  }
  return Unit{};
}

Step parse_predicate_type(ParseStream& in, PredicateType& pred) {
  // A leading `for<..>` goes to the predicate and not to the type: in `for<'a> fn(&'a u8): Copy`
  // the bounded type is `fn(&'a u8)`.
  if (in.peek_keyword(Kw::For)) {
    CV_TRY(pred.lifetimes, parse_bound_lifetimes(in));
  }
  CV_CHECK(parse_boxed_type(in, pred.bounded_ty, true));
  CV_TRY(pred.colon_token, in.parse_punct(Punc::Colon));
  return parse_bounds_until(in, pred.bounds, stops_where_clause);
}

Step parse_where_predicate_into(ParseStream& in, WherePredicate& out) {
  Cursor c = in.cursor();
  // skip_token passes both tokens of the lifetime to find the `:`. A lifetime without one goes to
  // the type parser instead.
  if (c.is_lifetime() && skip_token(c).is_punct(Punc::Colon)) {
    return parse_predicate_lifetime(in, out.v.emplace<PredicateLifetime>());
  }
  return parse_predicate_type(in, out.v.emplace<PredicateType>());
}

}  // namespace


// Bounds nest through generic arguments (`dyn A<dyn B<..>>`), so they
// count towards the nesting limit too.
Step parse_bound_into(ParseStream& in, TypeParamBound& out, bool allow_precise_capture, bool allow_const) {
  DepthGuard guard(in);
  if (guard.exceeded()) return depth_error(guard);
  switch (classify_bound(in)) {
    case BoundForm::Lifetime: return parse_lifetime_bound(in, out);
    case BoundForm::PreciseCapture: return parse_precise_capture_bound(in, out, allow_precise_capture);
    case BoundForm::ParenTrait: return parse_paren_trait_bound(in, out, allow_const);
    case BoundForm::Trait: break;
  }
  return parse_trait_bound_into(in, out, allow_const);
}

// With `allow_plus` false exactly one bound is read. With it, `A + 'a +` reads two: the first `+`
// sees a lifetime and goes on, the second sees no bound start and stops, kept as a trailing
// separator. An empty list is an error from parse_bound_into.
Step parse_bounds_into(ParseStream& in, Punctuated<TypeParamBound>& bounds, bool allow_plus,
                       bool allow_precise_capture, bool allow_const) {
  for (;;) {
    CV_CHECK(parse_bound_into(in, bounds.emplace_back(), allow_precise_capture, allow_const));
    CV_TRY(bool more, parse_bound_plus(in, bounds, allow_plus, allow_const));
    if (!more) return Unit{};
  }
}


Result<TypeParamBound> parse_type_param_bound(ParseStream& in) {
  TypeParamBound bound;
  CV_CHECK(parse_bound_into(in, bound, true, true));
  return bound;
}

Result<Punctuated<TypeParamBound>> parse_type_param_bounds(ParseStream& in) {
  Punctuated<TypeParamBound> bounds;
  // Unlike parse_bounds_into, this accepts an empty list. The start test runs again after a `+`,
  // so a trailing one is kept.
  while (peek_bound_start(in.cursor())) {
    bounds.emplace_back();
    CV_CHECK(parse_bound_into(in, bounds.back(), true, true));
    if (!in.peek_punct(Punc::Plus)) break;
    CV_TRY(TokenSpan plus, in.parse_punct(Punc::Plus));
    bounds.push_sep(plus);
  }
  return bounds;
}

Result<BoundLifetimes> parse_bound_lifetimes(ParseStream& in) {
  BoundLifetimes binder;
  CV_TRY(binder.for_token, in.parse_keyword(Kw::For));
  CV_TRY(binder.lt_token, in.parse_punct(Punc::Lt));
  // `for<>` gives an empty list. The elements are general parameters, so a type or const parameter
  // parses here too, but `_` is refused as a name.
  while (!in.peek_punct(Punc::Gt)) {
    binder.lifetimes.emplace_back();
    CV_CHECK(parse_generic_param_into(in, binder.lifetimes.back(), false));
    if (in.peek_punct(Punc::Gt)) break;
    CV_TRY(TokenSpan comma, in.parse_punct(Punc::Comma));
    binder.lifetimes.push_sep(comma);
  }
  CV_TRY(binder.gt_token, in.parse_punct(Punc::Gt));
  return binder;
}

Result<GenericParam> parse_generic_param(ParseStream& in) {
  GenericParam param;
  CV_CHECK(parse_generic_param_into(in, param, false));
  return param;
}

Result<Generics> parse_generics(ParseStream& in) {
  Generics generics;
  // Without a `<` nothing is read and the result is an empty Generics, not an error.
  // `where_clause` is left unset; parse_where_clause reads it separately.
  if (!in.peek_punct(Punc::Lt)) return generics;
  CV_TRY(generics.lt_token, in.parse_punct(Punc::Lt));
  while (!in.peek_punct(Punc::Gt)) {
    generics.params.emplace_back();
    CV_CHECK(parse_generic_param_into(in, generics.params.back(), true));
    if (in.peek_punct(Punc::Gt)) break;
    CV_TRY(TokenSpan comma, in.parse_punct(Punc::Comma));
    generics.params.push_sep(comma);
  }
  CV_TRY(generics.gt_token, in.parse_punct(Punc::Gt));
  return generics;
}

// Tells `<T: A>` from `<T as Trait>::X` by up to three tokens and reads nothing. `<>`, `<#` and
// `<const` are generics at once; after a lifetime or identifier the next token must be `>`, `,`,
// `:` or `=`. `<Vec<u8> as A>` fails on its third token `<`, and `<T::X as A>` on `::`, which the
// `:` test would match without the extra check.
bool choose_generics_over_qpath(const ParseStream& in) {
  Cursor c = in.cursor();
  if (!c.is_punct(Punc::Lt)) return false;
  Cursor second = c.next();
  if (second.is_punct(Punc::Gt) || second.is_punct(Punc::Pound) || second.is_keyword(Kw::Const)) return true;
  if (!second.is_lifetime() && !second.is_ident()) return false;
  Cursor third = skip_token(second);
  return third.is_punct(Punc::Gt) || third.is_punct(Punc::Comma) ||
         (third.is_punct(Punc::Colon) && !third.is_punct(Punc::PathSep)) || third.is_punct(Punc::Eq);
}

Result<Opt<WhereClause>> parse_where_clause(ParseStream& in) {
  Opt<WhereClause> clause;
  if (!in.peek_keyword(Kw::Where)) return clause;
  WhereClause& where = clause.emplace();
  CV_TRY(where.where_token, in.parse_keyword(Kw::Where));
  // `where <T as A>::X: Copy` passes this test and parses as a predicate, while `where<T> ..` is
  // refused.
  if (choose_generics_over_qpath(in)) {
    return in.error("generic parameters on `where` clauses are reserved for future use");
  }
  // `where {` gives a clause with no predicates, which differs from no clause at all. A comma
  // before the `{` is kept as trailing.
  while (!stops_where_clause(in)) {
    where.predicates.emplace_back();
    CV_CHECK(parse_where_predicate_into(in, where.predicates.back()));
    if (!in.peek_punct(Punc::Comma)) break;
    CV_TRY(TokenSpan comma, in.parse_punct(Punc::Comma));
    where.predicates.push_sep(comma);
  }
  return clause;
}

Result<WherePredicate> parse_where_predicate(ParseStream& in) {
  WherePredicate pred;
  CV_CHECK(parse_where_predicate_into(in, pred));
  return pred;
}

// ---- Printing ------------------------------------------------------------------

namespace {

// Lifetime parameters first, then the others in list order. Every element
// keeps its stored comma, a call-site comma goes where two elements would
// touch, and the last printed element keeps its comma only when the list
// as written ended in one.
void print_lifetimes_first(TokenStream& out, const Punctuated<GenericParam>& params) {
  // Wraps for an empty list, so the caller must rule that out, as to_tokens for Generics does.
  // When the list holds lifetimes alone, the initial value stands.
  std::size_t last = params.size() - 1;  // the element printed last
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (!params[i].is<LifetimeParam>()) last = i;
  }
  // For `<T, 'a>`, `last` is 0. Printing `'a` finds no stored comma and sets `comma_owed`; `T`
  // then puts a call-site comma in front of itself and drops its stored one, as the list has no
  // trailing comma. The result is `<'a, T>`.
  bool comma_owed = false;
  auto emit = [&](std::size_t i) {
    if (comma_owed) print_punct(out, Punc::Comma, Span::call_site());
    to_tokens(params[i], out);
    const TokenSpan* sep = params.sep_after(i);
    // With `<T, 'a,>` both stored commas are kept, which gives `<'a, T,>`.
    bool keep = sep && (i != last || params.trailing());
    if (keep) print_punct(out, Punc::Comma, *sep);
    comma_owed = !keep;
  };
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].is<LifetimeParam>()) emit(i);
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (!params[i].is<LifetimeParam>()) emit(i);
  }
}

}  // namespace

void to_tokens(const Generics& node, TokenStream& out) {
  // An empty list prints no `<>`, even where one was written. The where clause is not printed here
  // and needs its own call.
  if (node.params.empty()) return;
  print_punct(out, Punc::Lt, node.lt_token.value_or(Span::call_site()));
  print_lifetimes_first(out, node.params);
  print_punct(out, Punc::Gt, node.gt_token.value_or(Span::call_site()));
}

void to_tokens(const WhereClause& node, TokenStream& out) {
  // A `where` without predicates is dropped, so `where {` does not print back as written.
  if (node.predicates.empty()) return;
  print_keyword(out, Kw::Where, node.where_token);
  print_punctuated(out, node.predicates, Punc::Comma);
}

void to_tokens(const BoundLifetimes& node, TokenStream& out) {
  print_keyword(out, Kw::For, node.for_token);
  print_punct(out, Punc::Lt, node.lt_token);
  print_punctuated(out, node.lifetimes, Punc::Comma);
  print_punct(out, Punc::Gt, node.gt_token);
}

void to_tokens(const TraitBound& node, TokenStream& out) {
  // `?` is printed ahead of the binder, but a parsed bound has at most one of them, as
  // finish_trait_bound refuses both.
  auto body = [&](TokenStream& o) {
    print_opt_punct(o, Punc::Question, node.question_token);
    print_node(o, node.lifetimes);
    to_tokens(node.path, o);
  };
  if (node.paren_token) {
    print_group(out, Delimiter::Parenthesis, *node.paren_token, body);
  } else {
    body(out);
  }
}

void to_tokens(const CapturedParam& node, TokenStream& out) { print_variant(out, node.v); }

void to_tokens(const PreciseCapture& node, TokenStream& out) {
  print_keyword(out, Kw::Use, node.use_token);
  print_punct(out, Punc::Lt, node.lt_token);
  print_punctuated(out, node.params, Punc::Comma);
  print_punct(out, Punc::Gt, node.gt_token);
}

void to_tokens(const BoundVerbatim& node, TokenStream& out) { append(out, node.tokens); }

void to_tokens(const TypeParamBound& node, TokenStream& out) { print_variant(out, node.v); }

void to_tokens(const LifetimeParam& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_lifetime(out, node.lifetime);
  // A written colon is printed back even without bounds, and bounds without a stored colon get
  // one, as they could not be read back otherwise.
  if (node.colon_token || !node.bounds.empty())
    print_punct(out, Punc::Colon, node.colon_token.value_or(Span::call_site()));
  print_punctuated(out, node.bounds, Punc::Plus);
}

void to_tokens(const TypeParam& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.ident, out);
  if (node.colon_token || !node.bounds.empty())
    print_punct(out, Punc::Colon, node.colon_token.value_or(Span::call_site()));
  print_punctuated(out, node.bounds, Punc::Plus);
  print_node(out, node.default_type);
}

void to_tokens(const ConstParam& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::Const, node.const_token);
  to_tokens(node.ident, out);
  print_punct(out, Punc::Colon, node.colon_token);
  print_box(out, node.ty);
  print_node(out, node.default_value);
}

void to_tokens(const GenericParam& node, TokenStream& out) { print_variant(out, node.v); }

void to_tokens(const PredicateLifetime& node, TokenStream& out) {
  print_lifetime(out, node.lifetime);
  print_punct(out, Punc::Colon, node.colon_token);
  print_punctuated(out, node.bounds, Punc::Plus);
}

void to_tokens(const PredicateType& node, TokenStream& out) {
  print_node(out, node.lifetimes);
  print_box(out, node.bounded_ty);
  print_punct(out, Punc::Colon, node.colon_token);
  print_punctuated(out, node.bounds, Punc::Plus);
}

void to_tokens(const WherePredicate& node, TokenStream& out) { print_variant(out, node.v); }

// ---- Traversal -----------------------------------------------------------------

void visit_bound_lifetimes_default(VisitMut& v, BoundLifetimes& node) { visit_node(v, node.lifetimes); }

void visit_trait_bound_default(VisitMut& v, TraitBound& node) {
  // The binder goes first, so a visitor meets the lifetimes it declares before the path that uses
  // them.
  visit_node(v, node.lifetimes);
  v.visit_path(node.path);
}

void visit_captured_param_default(VisitMut& v, CapturedParam& node) { visit_variant(v, node.v); }

void visit_precise_capture_default(VisitMut& v, PreciseCapture& node) { visit_node(v, node.params); }

// Raw tokens hold no nodes, so a visitor does not see the path in a bound like `~const T`.
void visit_bound_verbatim_default(VisitMut&, BoundVerbatim&) {}

void visit_type_param_bound_default(VisitMut& v, TypeParamBound& node) { visit_variant(v, node.v); }

void visit_lifetime_param_default(VisitMut& v, LifetimeParam& node) {
  visit_node(v, node.attrs);
  v.visit_lifetime(node.lifetime);
  visit_node(v, node.bounds);
}

void visit_type_param_default(VisitMut& v, TypeParam& node) {
  visit_node(v, node.attrs);
  v.visit_ident(node.ident);
  visit_node(v, node.bounds);
  if (node.default_type) visit_node(v, node.default_type->ty);
}

void visit_const_param_default(VisitMut& v, ConstParam& node) {
  visit_node(v, node.attrs);
  v.visit_ident(node.ident);
  visit_node(v, node.ty);
  if (node.default_value) visit_node(v, node.default_value->expr);
}

void visit_generic_param_default(VisitMut& v, GenericParam& node) { visit_variant(v, node.v); }

void visit_predicate_lifetime_default(VisitMut& v, PredicateLifetime& node) {
  v.visit_lifetime(node.lifetime);
  visit_node(v, node.bounds);
}

void visit_predicate_type_default(VisitMut& v, PredicateType& node) {
  visit_node(v, node.lifetimes);
  visit_node(v, node.bounded_ty);
  visit_node(v, node.bounds);
}

void visit_where_predicate_default(VisitMut& v, WherePredicate& node) { visit_variant(v, node.v); }

void visit_where_clause_default(VisitMut& v, WhereClause& node) { visit_node(v, node.predicates); }

void visit_generics_default(VisitMut& v, Generics& node) {
  visit_node(v, node.params);
  // The where clause is part of the traversal, though to_tokens for Generics leaves it out.
  visit_node(v, node.where_clause);
}

}  // namespace corvane::syntax
