// Types, return types and ABIs: parsing, printing and default traversals.
//
// `+` is ambiguous after `&T`, `*const T`, `fn() -> T`, `Fn() -> T` and
// `as T`, so those positions parse their type without `+` and leave it to
// the enclosing context: in them `&dyn A + B` is `&dyn A` followed by `+`.
#include "platform/syntax/types_internal.h"

namespace corvane::syntax {


namespace {

// The forms a type may take, told apart by its first tokens.
enum class TypeForm : std::uint8_t {
  // Binder leads to a second classification of what follows the `for<..>`; the other forms go
  // straight to their parser in parse_type_form. UnsafeBinder, Builtin and Typeof end up as raw
  // tokens in a TypeVerbatim.
  Group, Binder, Paren, UnsafeBinder, BareFn, Builtin, Typeof, Path, Dyn, Bracket, Ptr, Reference, Never, Impl,
  Infer, LifetimeObject,
};

// Asks the stream rather than the lookahead, so these keywords are not recorded as expected tokens
// when no form matches.
bool peek_path_keyword(const ParseStream& in) {
  return in.peek_keyword(Kw::Super) || in.peek_keyword(Kw::SelfValue) || in.peek_keyword(Kw::SelfType) ||
         in.peek_keyword(Kw::Crate);
}

// Which form starts here, if any. After a `for<..>` binder only a bare
// function or a trait may follow.
Opt<TypeForm> classify_type_with(const ParseStream& in, bool after_binder, Expect& look) {
  // Groups and binders are recognised only at the start of a type. After a binder they are passed
  // over, so `for<'a> for<'b> T` is refused and parse_binder_type cannot nest into itself.
  if (!after_binder && in.cursor().none_group()) return TypeForm::Group;
  if (!after_binder && in.peek_keyword(Kw::For)) return TypeForm::Binder;
  if (after_binder) {
    // Each test goes through `look`, so a failure can list them all. Neither `<` nor a leading
    // `::` is among them, so a qualified path cannot follow a binder.
    bool ok = look.peek_ident() || look.peek_keyword(Kw::Fn) || look.peek_keyword(Kw::Unsafe) ||
              look.peek_keyword(Kw::Extern) || look.peek_keyword(Kw::Super) || look.peek_keyword(Kw::SelfValue) ||
              look.peek_keyword(Kw::SelfType) || look.peek_keyword(Kw::Crate);
    if (!ok || in.peek_keyword(Kw::Dyn)) return std::nullopt;
  } else {
    // `for` was ruled out above; recording it as unmatched only adds it to the tokens the error
    // names.
    look.record(false, "`for`");
  }
  if (look.peek_group(Delimiter::Parenthesis)) return TypeForm::Paren;
  // Has to come before the bare function test, which accepts any `unsafe`: `unsafe<'a> T` is a
  // binder, `unsafe fn()` a function.
  if (look.peek_keyword(Kw::Unsafe) && in.peek2_punct(Punc::Lt)) return TypeForm::UnsafeBinder;
  if (look.peek_keyword(Kw::Fn) || in.peek_keyword(Kw::Unsafe) || look.peek_keyword(Kw::Extern))
    return TypeForm::BareFn;
  // `builtin` and `typeof` count only together with the token that must follow, `#` or a
  // parenthesis. Otherwise the tests below decide.
  if (in.peek_keyword(Kw::Builtin) && in.peek2_punct(Punc::Pound)) return TypeForm::Builtin;
  if (in.peek_keyword(Kw::Typeof) && in.cursor().next().is_group(Delimiter::Parenthesis)) return TypeForm::Typeof;
  if (look.peek_ident() || peek_path_keyword(in) || look.peek_punct(Punc::PathSep) || look.peek_punct(Punc::Lt)) {
    return TypeForm::Path;
  }
  if (look.peek_keyword(Kw::Dyn)) return TypeForm::Dyn;
  if (look.peek_group(Delimiter::Bracket)) return TypeForm::Bracket;
  if (look.peek_punct(Punc::Star)) return TypeForm::Ptr;
  if (look.peek_punct(Punc::Amp)) return TypeForm::Reference;
  // `!=` begins with `!` as well, but it is an operator and not the never type.
  if (look.peek_punct(Punc::Bang) && !in.peek_punct(Punc::Ne)) return TypeForm::Never;
  if (look.peek_keyword(Kw::Impl)) return TypeForm::Impl;
  if (look.record(is_underscore(in.cursor()), "`_`")) return TypeForm::Infer;
  if (look.peek_lifetime()) return TypeForm::LifetimeObject;
  return std::nullopt;
}

// Which form starts here, or the lookahead's error.
Result<TypeForm> classify_type(const ParseStream& in, bool after_binder) {
  return classify_quietly(in, [&](Expect& look) { return classify_type_with(in, after_binder, look); });
}

// `verbatim_counts` says whether a bound kept as raw tokens may stand for a trait:
// require_impl_trait passes true, require_object_trait false. An empty list, or one of lifetimes
// alone, gives false.
bool has_trait_bound(const Punctuated<TypeParamBound>& bounds, bool verbatim_counts) {
  for (const TypeParamBound& b : bounds) {
    if (b.is<TraitBound>() || (verbatim_counts && b.is<BoundVerbatim>())) return true;
  }
  return false;
}

// `start` is where the error points. `dyn 'a + Tr` passes, while `dyn 'a` names no trait and
// fails.
Step require_object_trait(const Punctuated<TypeParamBound>& bounds, Span start) {
  if (has_trait_bound(bounds, false)) return Unit{};
  return Error("at least one trait is required for an object type", start);
}

// Bounds of a trait object, which must name a trait.
Step parse_object_bounds(ParseStream& in, Punctuated<TypeParamBound>& bounds, bool allow_plus, Span start) {
  CV_CHECK(parse_bounds_into(in, bounds, allow_plus, false, false));
  return require_object_trait(bounds, start);
}

// Reads a `+` into `obj` when one is here and, when `need_bound`, is
// followed by something that can start a bound.
Result<bool> parse_object_plus(ParseStream& in, TypeTraitObject& obj, bool need_bound) {
  if (!in.peek_punct(Punc::Plus)) return false;
  // The `+` is stored before the token after it is looked at. With `need_bound`, false can
  // therefore mean that a `+` was read and kept as a trailing one, as in `Trait +`. Without it,
  // any `+` gives true, and a missing bound is reported by the caller's bound parser.
  CV_CHECK(parse_sep(in, Punc::Plus, obj.bounds));
  if (!need_bound) return true;
  Cursor c = in.cursor();
  return is_any_ident(c) || c.is_punct(Punc::PathSep) || c.is_punct(Punc::Question) || c.is_lifetime() ||
         c.is_group(Delimiter::Parenthesis);
}

// Bounds after the first one of a trait object without `dyn`. After a path
// (2015 style `Box<Trait + Send>`) a trailing `+` is kept; after a
// parenthesized first bound every `+` needs a bound.
Step parse_object_rest(ParseStream& in, TypeTraitObject& obj, bool trailing_plus_ok) {
  // `obj` must already hold its first bound. For `A + B + C` with `A` in place, two rounds add `B`
  // and `C` and the third finds no `+`.
  for (;;) {
    CV_TRY(bool more, parse_object_plus(in, obj, trailing_plus_ok));
    if (!more) return Unit{};
    obj.bounds.emplace_back();
    CV_CHECK(parse_bound_into(in, obj.bounds.back(), false, false));
  }
}

// Turns the path type in `out` into the first bound of a trait object.
TypeTraitObject& path_to_trait_object(Type& out, BoundLifetimes* lifetimes) {
  // The path is moved into `first` before emplace replaces the TypePath that held it; references
  // into the old node are dead afterwards. A given binder is moved into the bound, so `for<'a>
  // Tr<'a>` keeps its lifetimes there.
  TraitBound first;
  if (lifetimes) first.lifetimes = std::move(*lifetimes);
  first.path = std::move(out.get<TypePath>()->path);
  TypeTraitObject& obj = out.v.emplace<TypeTraitObject>();
  obj.bounds.emplace_back(std::move(first));
  return obj;
}

Step finish_type_macro(ParseStream& in, Type& out) {
  // The path leaves `out` before the macro is parsed, so after an error `out` is a path type
  // without its path and must not be used.
  Path path = std::move(out.get<TypePath>()->path);
  CV_TRY(Macro mac, parse_macro_after_path(in, std::move(path)));
  out.v.emplace<TypeMacro>().mac = std::move(mac);
  return Unit{};
}

// What may follow the path of a path type: `!` of a macro, or `+` bounds
// of a trait object without `dyn`.
Step finish_path_type(ParseStream& in, Type& out, bool allow_plus, BoundLifetimes* lifetimes) {
  const TypePath& tp = *out.get<TypePath>();
  // A qualified path names neither a macro nor a trait, so after `<T>::A` a `!` or `+` is left
  // unread.
  if (tp.qself) return Unit{};
  if (in.peek_punct(Punc::Bang) && !in.peek_punct(Punc::Ne) && tp.path.is_mod_style())
    return finish_type_macro(in, out);
  // A binder makes a trait object even without `+`, because a TypePath has no place for the
  // lifetimes. Without a binder, a path becomes an object only when a `+` is both present and
  // allowed.
  if (!lifetimes && !(allow_plus && in.peek_punct(Punc::Plus))) return Unit{};
  TypeTraitObject& obj = path_to_trait_object(out, lifetimes);
  // In `&for<'a> Tr<'a> + Send` no `+` is allowed, so the object ends with its one bound.
  return allow_plus ? parse_object_rest(in, obj, true) : Step(Unit{});
}

Step parse_path_type(ParseStream& in, Type& out, bool allow_plus, BoundLifetimes* lifetimes) {
  TypePath& tp = out.v.emplace<TypePath>();
  CV_CHECK(parse_qpath_into(in, tp.qself, tp.path, PathStyle::Type));
  return finish_path_type(in, out, allow_plus, lifetimes);
}

// The parenthesized type `first` as a trait bound, if it can be one
// without losing tokens.
Opt<TraitBound> paren_as_bound(Type& first, DelimSpan paren) {
  // The parentheses are recorded on the bound. A qualified path cannot name a trait and falls
  // through to the end.
  if (TypePath* tp = first.get<TypePath>(); tp && !tp->qself) {
    return TraitBound{paren, std::nullopt, std::nullopt, std::move(tp->path)};
  }
  // An object such as `(for<'a> Tr<'a>)` can give up its single bound. A `dyn`, a second bound, a
  // trailing `+` or parentheses already on the bound would have no place in one TraitBound, so
  // those cases return nothing and leave `first` as it was.
  if (TypeTraitObject* obj = first.get<TypeTraitObject>();
      obj && !obj->dyn_token && obj->bounds.size() == 1 && !obj->bounds.trailing()) {
    TraitBound* b = obj->bounds[0].get<TraitBound>();
    if (b && !b->paren_token) {
      TraitBound bound = std::move(*b);
      bound.paren_token = paren;
      return bound;
    }
  }
  return std::nullopt;
}

// `(A) + B`: makes `out` a trait object when the parenthesized `first` can
// be its first bound; false leaves `out` alone.
bool start_paren_object(Type& out, Type& first, DelimSpan paren) {
  Opt<TraitBound> bound = paren_as_bound(first, paren);
  if (!bound) return false;
  out.v.emplace<TypeTraitObject>().bounds.emplace_back(std::move(*bound));
  return true;
}

Step parse_tuple_rest(ParseStream& content, Type& out) {
  // `out` must already hold a tuple with its first element, and a comma must come next. In `(T,)`
  // that comma uses up the content, so the loop adds nothing and the tuple has one element.
  TypeTuple& tuple = *out.get<TypeTuple>();
  CV_CHECK(parse_sep(content, Punc::Comma, tuple.elems));
  while (!content.is_empty()) {
    tuple.elems.emplace_back();
    CV_CHECK(parse_type_into(content, tuple.elems.back(), true));
    if (content.is_empty()) break;
    CV_CHECK(parse_sep(content, Punc::Comma, tuple.elems));
  }
  return Unit{};
}

// `('a + Trait)`
Step parse_paren_lifetime_object(ParseStream& content, Type& out) {
  // The caller has already put a TypeParen into `out`, and the object becomes its element. `+` is
  // allowed here whatever the outer context says, since the parentheses enclose the bounds.
  TypeParen& p = *out.get<TypeParen>();
  p.elem = new_node<Type>();
  TypeTraitObject& obj = p.elem->v.emplace<TypeTraitObject>();
  CV_CHECK(parse_object_bounds(content, obj.bounds, true, content.span()));
  return content.check_empty();
}

// `(?Sized)`, possibly followed by `+` bounds.
Step parse_paren_maybe_object(ParseStream& in, ParseStream& content, DelimSpan paren, Type& out) {
  TypeTraitObject& obj = out.v.emplace<TypeTraitObject>();
  obj.bounds.emplace_back();
  // This reference points into the bound list, so it is used only before parse_object_rest appends
  // more bounds.
  TypeParamBound& bound = obj.bounds.back();
  CV_CHECK(parse_bound_into(content, bound, false, false));
  CV_CHECK(content.check_empty());
  // Here the parentheses belong to the bound and not to the type, so no TypeParen is created; they
  // can be recorded only once the bound has been parsed.
  if (TraitBound* tb = bound.get<TraitBound>()) tb->paren_token = paren;
  return parse_object_rest(in, obj, false);
}

// After `(T)`: a tuple when a comma follows, a trait object when `+`
// follows and `T` can be a bound, else a parenthesized type.
Step finish_paren_type(ParseStream& in, ParseStream& content, Type& out, bool allow_plus) {
  TypeParen& p = *out.get<TypeParen>();
  if (content.peek_punct(Punc::Comma)) {
    // Both fields are taken out of `p` first, because emplacing the tuple destroys the TypeParen
    // that `p` refers to.
    DelimSpan paren = p.paren_token;
    Box<Type> first = std::move(p.elem);
    TypeTuple& tuple = out.v.emplace<TypeTuple>();
    tuple.paren_token = paren;
    tuple.elems.push_value(std::move(*first));
    return parse_tuple_rest(content, out);
  }
  // Without a comma, the parentheses must hold exactly one type; `(A B)` fails here.
  CV_CHECK(content.check_empty());
  if (!allow_plus || !in.peek_punct(Punc::Plus)) return Unit{};
  // The element is moved out before the attempt because success replaces `out`. On failure nothing
  // has changed, so the element is put back and the `+` stays unread, as after `(&T) + B`.
  Box<Type> first = std::move(p.elem);
  DelimSpan paren = p.paren_token;
  if (start_paren_object(out, *first, paren)) return parse_object_rest(in, *out.get<TypeTraitObject>(), false);
  out.get<TypeParen>()->elem = std::move(first);
  return Unit{};
}

// Known from the first token inside the parentheses. Type covers tuples, parenthesized types and
// `(A) + B`, which part ways only after the first element has been read.
enum class ParenForm : std::uint8_t { Unit, LifetimeObject, MaybeObject, Type };

ParenForm classify_paren_content(const ParseStream& content) {
  if (content.is_empty()) return ParenForm::Unit;
  if (content.peek_lifetime()) return ParenForm::LifetimeObject;
  if (content.peek_punct(Punc::Question)) return ParenForm::MaybeObject;
  return ParenForm::Type;
}

// `()`, `(T,)`, `(A, B)`, `(T)`, `('a + Trait)`, `(?Sized)`, `(A) + B`.
Step parse_paren_type(ParseStream& in, Type& out, bool allow_plus) {
  CV_TRY(Delimited paren, in.parse_group(Delimiter::Parenthesis));
  switch (classify_paren_content(paren.content)) {
    case ParenForm::Unit: out.v.emplace<TypeTuple>().paren_token = paren.span; return Unit{};
    case ParenForm::LifetimeObject:
      out.v.emplace<TypeParen>().paren_token = paren.span;
      return parse_paren_lifetime_object(paren.content, out);
    case ParenForm::MaybeObject: return parse_paren_maybe_object(in, paren.content, paren.span, out);
    case ParenForm::Type: break;
  }
  TypeParen& p = out.v.emplace<TypeParen>();
  p.paren_token = paren.span;
  // `+` is always allowed inside the parentheses; `allow_plus` applies to what follows the closing
  // one.
  CV_CHECK(parse_boxed_type(paren.content, p.elem, true));
  return finish_paren_type(in, paren.content, out, allow_plus);
}

// Replaces whatever node `out` holds with the tokens from `begin` to the current position. `begin`
// must be taken before the type's first token is read, or that token would be missing when
// printed.
Step to_verbatim(ParseStream& in, Cursor begin, Type& out) {
  out.v.emplace<TypeVerbatim>().tokens = tokens_between(begin, in.cursor());
  return Unit{};
}

// Returns whether a `*` was read. The star is not stored in the TypeTraitObject, which is why
// finish_dyn_type falls back to raw tokens when there is one.
Result<bool> parse_dyn_prefix(ParseStream& in, TypeTraitObject& obj) {
  CV_TRY(obj.dyn_token, in.parse_keyword(Kw::Dyn));
  return in.parse_opt_punct(Punc::Star).has_value();  // nightly `dyn* Trait`
}

// Requires a trait in the bounds of `dyn`; `dyn* Trait` becomes raw tokens.
Step finish_dyn_type(ParseStream& in, Cursor begin, Type& out, bool star) {
  const TypeTraitObject& obj = *out.get<TypeTraitObject>();
  // This check has to come first, since to_verbatim replaces the object `obj` refers to. It makes
  // `dyn* 'a` fail just as `dyn 'a` does.
  CV_CHECK(require_object_trait(obj.bounds, *obj.dyn_token));
  return star ? to_verbatim(in, begin, out) : Step(Unit{});
}

Step parse_dyn_type(ParseStream& in, Type& out, bool allow_plus) {
  // Taken before `dyn` is read, so that the raw tokens of `dyn* Trait` include the keyword.
  Cursor begin = in.cursor();
  CV_TRY(bool star, parse_dyn_prefix(in, out.v.emplace<TypeTraitObject>()));
  CV_CHECK(parse_bounds_into(in, out.get<TypeTraitObject>()->bounds, allow_plus, false, false));
  return finish_dyn_type(in, begin, out, star);
}

// Runs after all the bounds have been read, so the trait may stand anywhere in the list: `impl 'a
// + Tr` passes, `impl 'a` fails with the error placed at `impl`.
Step require_impl_trait(const TypeImplTrait& impl) {
  if (has_trait_bound(impl.bounds, true)) return Unit{};
  return Error("at least one trait must be specified", impl.impl_token);
}

Step parse_impl_keyword(ParseStream& in, TypeImplTrait& impl) {
  CV_TRY(impl.impl_token, in.parse_keyword(Kw::Impl));
  return Unit{};
}

Step parse_impl_type(ParseStream& in, Type& out, bool allow_plus) {
  TypeImplTrait& impl = out.v.emplace<TypeImplTrait>();
  CV_CHECK(parse_impl_keyword(in, impl));
  CV_CHECK(parse_bounds_into(in, impl.bounds, allow_plus, true, true));
  return require_impl_trait(impl);
}

// After `[T`: a slice at the end, an array after `;`.
Step finish_bracket_type(ParseStream& content, Type& out) {
  // Anything but `;` has to be the end of the brackets, so `[T]` stays the slice
  // parse_bracket_type began and `[T U]` is an error.
  if (!content.peek_punct(Punc::Semi)) return content.check_empty();
  // The slice is moved to a local because emplacing the array destroys it. For `[u8; 4]` the
  // brackets and the element `u8` carry over, and `4` is then parsed as the length.
  TypeSlice slice = std::move(*out.get<TypeSlice>());
  TypeArray& array = out.v.emplace<TypeArray>();
  array.bracket_token = slice.bracket_token;
  array.elem = std::move(slice.elem);
  CV_CHECK(expect_punct(content, Punc::Semi, array.semi_token));
  CV_CHECK(parse_boxed_expr(content, array.len));
  return content.check_empty();
}

Step parse_bracket_type(ParseStream& in, Type& out) {
  CV_TRY(Delimited bracket, in.parse_group(Delimiter::Bracket));
  // Begun as a slice, because only the token after the element type shows whether this is an
  // array.
  TypeSlice& slice = out.v.emplace<TypeSlice>();
  slice.bracket_token = bracket.span;
  CV_CHECK(parse_boxed_type(bracket.content, slice.elem, true));
  return finish_bracket_type(bracket.content, out);
}

Step parse_ptr_prefix(ParseStream& in, TypePtr& ptr) {
  CV_TRY(ptr.star_token, in.parse_punct(Punc::Star));
  // One of `const` and `mut` has to follow the star. `*T` is an error, built from the two keywords
  // tried through `look`.
  Lookahead1 look = in.lookahead1();
  if (look.peek_keyword(Kw::Const)) {
    ptr.const_token = in.parse_opt_keyword(Kw::Const);
  } else if (look.peek_keyword(Kw::Mut)) {
    ptr.mut_token = in.parse_opt_keyword(Kw::Mut);
  } else {
    return look.error();
  }
  return Unit{};
}

Step parse_ptr_type(ParseStream& in, Type& out) {
  TypePtr& ptr = out.v.emplace<TypePtr>();
  CV_CHECK(parse_ptr_prefix(in, ptr));
  return parse_boxed_type(in, ptr.elem, false);
}

Step parse_reference_prefix(ParseStream& in, TypeReference& ref) {
  CV_TRY(ref.and_token, in.parse_punct(Punc::Amp));
  // Lifetime and `mut` are both optional, but their order is fixed. After `&mut`, a lifetime
  // already belongs to the element type and is not stored on the reference.
  if (in.peek_lifetime()) {
    CV_TRY(ref.lifetime, parse_lifetime(in));
  }
  ref.mut_token = in.parse_opt_keyword(Kw::Mut);
  return Unit{};
}

Step parse_reference_type(ParseStream& in, Type& out) {
  TypeReference& ref = out.v.emplace<TypeReference>();
  CV_CHECK(parse_reference_prefix(in, ref));
  return parse_boxed_type(in, ref.elem, false);
}

// `name:` of a bare function argument, when written.
Step parse_bare_fn_arg_name(ParseStream& in, Opt<BareFnArgName>& out) {
  Cursor c = in.cursor();
  // Two tokens decide: `x: T` and `_: T` have a name, while `x::T` is a path type whose first
  // colon must not pass for the one after a name. Without a name nothing is read and `out` stays
  // empty.
  if (!(c.is_ident() || is_underscore(c)) || !c.next().is_punct(Punc::Colon) || c.next().is_punct(Punc::PathSep)) {
    return Unit{};
  }
  BareFnArgName& name = out.emplace();
  CV_TRY(name.name, in.parse_any_ident());
  CV_TRY(name.colon_token, in.parse_punct(Punc::Colon));
  return Unit{};
}

// Matches `...` as well as `args: ...` and `_: ...`, using lookahead only, so the name is still
// there for parse_bare_variadic to read.
bool peek_bare_variadic(const ParseStream& in) {
  Cursor c = in.cursor();
  if (c.is_punct(Punc::DotDotDot)) return true;
  return (c.is_ident() || is_underscore(c)) && c.next().is_punct(Punc::Colon) &&
         c.next().next().is_punct(Punc::DotDotDot);
}

Step parse_bare_variadic(ParseStream& args, TypeBareFn& fn) {
  BareVariadic& variadic = fn.variadic.emplace();
  // parse_bare_fn_arg_start has already appended an argument to hold the attributes. They move to
  // the variadic before that argument is removed; the other way round they would be lost.
  variadic.attrs = std::move(fn.inputs.back().attrs);
  fn.inputs.pop_back();
  CV_CHECK(parse_bare_fn_arg_name(args, variadic.name));
  CV_TRY(variadic.dots_token, args.parse_op<Punc::DotDotDot>());
  // One trailing comma is kept on the variadic itself. Anything after it is an error, since the
  // variadic ends the list.
  variadic.comma_token = args.parse_opt_punct(Punc::Comma);
  return args.check_empty();
}

// Starts the next argument with its attributes and name; true when it is
// the variadic `...`, which ends the list.
Result<bool> parse_bare_fn_arg_start(ParseStream& args, TypeBareFn& fn) {
  // Has to be read before the append below, after which the list ends in an argument and no longer
  // in a comma.
  bool variadic_allowed = fn.inputs.empty() || fn.inputs.trailing();
  fn.inputs.emplace_back();
  BareFnArg& arg = fn.inputs.back();
  // Attributes stand before the name and before `...`, so they are read before it is known which
  // of the two kinds of argument this is.
  CV_TRY(arg.attrs, parse_outer_attrs(args));
  if (variadic_allowed && peek_bare_variadic(args)) {
    CV_CHECK(parse_bare_variadic(args, fn));
    return true;
  }
  CV_CHECK(parse_bare_fn_arg_name(args, arg.name));
  return false;
}

Step parse_bare_fn_inputs(ParseStream& args, TypeBareFn& fn) {
  while (!args.is_empty()) {
    CV_TRY(bool variadic, parse_bare_fn_arg_start(args, fn));
    // The variadic parser has checked that the list is used up, so no comma is looked for.
    if (variadic) return Unit{};
    CV_CHECK(parse_boxed_type(args, fn.inputs.back().ty, true));
    if (args.is_empty()) break;
    CV_CHECK(parse_sep(args, Punc::Comma, fn.inputs));
  }
  return Unit{};
}

Result<Delimited> parse_bare_fn_prefix(ParseStream& in, TypeBareFn& fn, BoundLifetimes* lifetimes) {
  // `lifetimes` is null when no `for<..>` came before. Otherwise its content is moved into the
  // node, and the rest of the prefix is read in its fixed order: `unsafe`, `extern` with its ABI,
  // `fn`, arguments.
  if (lifetimes) fn.lifetimes = std::move(*lifetimes);
  fn.unsafe_token = in.parse_opt_keyword(Kw::Unsafe);
  if (in.peek_keyword(Kw::Extern)) {
    CV_TRY(fn.abi, parse_abi(in));
  }
  CV_TRY(fn.fn_token, in.parse_keyword(Kw::Fn));
  CV_TRY(Delimited args, in.parse_group(Delimiter::Parenthesis));
  fn.paren_token = args.span;
  return args;
}

// The return type is parsed only after the argument group has been read through its own stream,
// and without `+`, so in `fn() -> A + B` the `+ B` is left to the caller.
Step parse_bare_fn(ParseStream& in, Type& out, BoundLifetimes* lifetimes) {
  TypeBareFn& fn = out.v.emplace<TypeBareFn>();
  CV_TRY(Delimited args, parse_bare_fn_prefix(in, fn, lifetimes));
  CV_CHECK(parse_bare_fn_inputs(args.content, fn));
  return parse_return_type_into(in, fn.output, false);
}

// Nightly `unsafe<'a> T`, kept as raw tokens.
Step parse_unsafe_binder(ParseStream& in, Type& out, bool allow_plus) {
  Cursor begin = in.cursor();
  CV_CHECK(in.parse_keyword(Kw::Unsafe));
  CV_CHECK(in.parse_punct(Punc::Lt));
  // Accepts an empty list and a trailing comma. The parsed lifetimes are dropped, since the tokens
  // are taken again from the cursor range at the end.
  while (!in.peek_punct(Punc::Gt)) {
    CV_CHECK(parse_lifetime(in));
    if (in.peek_punct(Punc::Gt)) break;
    CV_CHECK(in.parse_punct(Punc::Comma));
  }
  CV_CHECK(in.parse_punct(Punc::Gt));
  // `out` serves as scratch space: parsing the inner type checks it and finds where it ends, then
  // to_verbatim overwrites the result.
  CV_CHECK(parse_type_into(in, out, allow_plus));
  return to_verbatim(in, begin, out);
}

// Nightly `builtin # name(..)`, kept as raw tokens.
Step parse_builtin(ParseStream& in, Type& out) {
  Cursor begin = in.cursor();
  CV_CHECK(in.parse_any_ident());
  CV_CHECK(in.parse_punct(Punc::Pound));
  CV_CHECK(in.parse_ident());
  // Only the presence of the group is checked; its content is kept without being parsed.
  CV_CHECK(in.parse_group(Delimiter::Parenthesis));
  return to_verbatim(in, begin, out);
}

// The reserved `typeof(expr)`, which the compiler's parser accepts before
// rejecting it, kept as raw tokens.
Step parse_typeof(ParseStream& in, Type& out) {
  Cursor begin = in.cursor();
  CV_CHECK(in.parse_keyword(Kw::Typeof));
  CV_CHECK(in.parse_group(Delimiter::Parenthesis));
  return to_verbatim(in, begin, out);
}

Step parse_never(ParseStream& in, Type& out) {
  CV_TRY(out.v.emplace<TypeNever>().bang_token, in.parse_punct(Punc::Bang));
  return Unit{};
}

Step parse_infer(ParseStream& in, Type& out) {
  // `_` is read as an identifier, but only its span goes into the node.
  CV_TRY(Ident underscore, in.parse_any_ident());
  out.v.emplace<TypeInfer>().underscore_token = underscore.span;
  return Unit{};
}

Step parse_lifetime_object(ParseStream& in, Type& out, bool allow_plus) {
  TypeTraitObject& obj = out.v.emplace<TypeTraitObject>();
  // The span is taken before any bound is read, so the error for a lone `'a` points to where the
  // type starts.
  return parse_object_bounds(in, obj.bounds, allow_plus, in.span());
}

// `$T` as the qualified self of a following `::name`.
Step group_as_qself(ParseStream& in, Type& out) {
  TypeGroup& group = *out.get<TypeGroup>();
  // Element and span are taken out before emplace destroys the group. No brackets were written, so
  // both get the span of the whole group. With `$T` = `[u8]`, `$T::Assoc` becomes `<[u8]>::Assoc`;
  // parse_path_into stores the `::` as the leading colon, just as parse_qself does without `as`.
  Box<Type> elem = std::move(group.elem);
  Span span = group.group_token.whole;
  TypePath& tp = out.v.emplace<TypePath>();
  tp.qself = QSelf{};
  QSelf& qself = *tp.qself;
  qself.lt_token = span;
  qself.ty = std::move(elem);
  qself.gt_token = span;
  return parse_path_into(in, tp.path, PathStyle::Type);
}

// AsQSelf wraps the group's element in a qualified path; PathRest and Arguments dissolve the group
// and extend the path inside it.
enum class GroupContinuation : std::uint8_t { None, AsQSelf, PathRest, Arguments };

GroupContinuation classify_group_continuation(const ParseStream& in, const TypeGroup& group) {
  Cursor c = in.cursor();
  bool assoc = c.is_punct(Punc::PathSep) && is_any_ident(c.skip_puncts(2));
  bool generic = c.is_punct(Punc::Lt) || (c.is_punct(Punc::PathSep) && c.skip_puncts(2).is_punct(Punc::Lt));
  const TypePath* inner = group.elem->get<TypePath>();
  // A path in the group is simply extended: with `$P` = `a::B`, `$P::C` becomes `a::B::C`. Any
  // other type can only be the self of a qualified path.
  if (assoc) return inner ? GroupContinuation::PathRest : GroupContinuation::AsQSelf;
  // Arguments attach only to a last segment that has none: `$P<X>` is joined for `$P` = `Vec`,
  // while for `Vec<u8>` the `<` stays unread. back() is valid because parsing a path type adds at
  // least one segment.
  if (generic && inner && inner->path.segments.back().arguments.is_none()) return GroupContinuation::Arguments;
  return GroupContinuation::None;
}

// Replaces the group in `out` by the path type it holds.
TypePath& ungroup_path(Type& out) {
  // The box is moved to a local first, because assigning to `out` destroys the group that owned
  // it. The group's element must be a path type, or the returned pointer would be null.
  Box<Type> elem = std::move(out.get<TypeGroup>()->elem);
  out = std::move(*elem);
  return *out.get<TypePath>();
}

// What may continue a type group outside it: `$T::Assoc`, `$P<Args>`.
Step continue_type_group(ParseStream& in, Type& out) {
  switch (classify_group_continuation(in, *out.get<TypeGroup>())) {
    case GroupContinuation::None: return Unit{};
    case GroupContinuation::AsQSelf: return group_as_qself(in, out);
    case GroupContinuation::PathRest: break;
    case GroupContinuation::Arguments: {
      // `args` refers into the path now held directly by `out`, so the group has to be dissolved
      // before the arguments are parsed. More segments may follow, as in `$P<X>::Y`.
      PathArguments& args = ungroup_path(out).path.segments.back().arguments;
      CV_CHECK(parse_angle_arguments_into(in, args.v.emplace<AngleBracketedGenericArguments>()));
      return parse_path_rest(in, out.get<TypePath>()->path, PathStyle::Type);
    }
  }
  return parse_path_rest(in, ungroup_path(out).path, PathStyle::Type);
}

// The content of the invisible group here, which must be exactly a type.
Step parse_group_content(ParseStream& in, TypeGroup& group) {
  CV_TRY(Delimited content, in.parse_none_group());
  group.group_token = content.span;
  CV_CHECK(parse_boxed_type(content.content, group.elem, true));
  return content.content.check_empty();
}

Step parse_type_group(ParseStream& in, Type& out) {
  CV_CHECK(parse_group_content(in, out.v.emplace<TypeGroup>()));
  return continue_type_group(in, out);
}

// Declared ahead because the two functions call each other: parse_type_form hands a `for<..>` to
// this one, which calls back with the form that follows the binder.
Step parse_binder_type(ParseStream& in, Type& out, bool allow_plus);

Step parse_type_form(ParseStream& in, Type& out, bool allow_plus, TypeForm form, BoundLifetimes* lifetimes) {
  switch (form) {
    case TypeForm::Group: {
      CV_CHECK(parse_type_group(in, out));
      // continue_type_group may have turned the group into a path, so the alternative is checked
      // again. The flag records that no `+` was allowed here, and printing uses it to decide
      // whether the group must stay visible as a unit.
      if (TypeGroup* group = out.get<TypeGroup>()) group->no_plus = !allow_plus;
      return Unit{};
    }
    case TypeForm::Binder: return parse_binder_type(in, out, allow_plus);
    case TypeForm::Paren: return parse_paren_type(in, out, allow_plus);
    case TypeForm::UnsafeBinder: return parse_unsafe_binder(in, out, allow_plus);
    case TypeForm::BareFn: return parse_bare_fn(in, out, lifetimes);
    case TypeForm::Builtin: return parse_builtin(in, out);
    case TypeForm::Typeof: return parse_typeof(in, out);
    case TypeForm::Path: return parse_path_type(in, out, allow_plus, lifetimes);
    case TypeForm::Dyn: return parse_dyn_type(in, out, allow_plus);
    case TypeForm::Bracket: return parse_bracket_type(in, out);
    case TypeForm::Ptr: return parse_ptr_type(in, out);
    case TypeForm::Reference: return parse_reference_type(in, out);
    case TypeForm::Never: return parse_never(in, out);
    case TypeForm::Impl: return parse_impl_type(in, out, allow_plus);
    case TypeForm::Infer: return parse_infer(in, out);
    case TypeForm::LifetimeObject: return parse_lifetime_object(in, out, allow_plus);
  }
  return Unit{};
}

// `for<'a>` followed by a bare function or a trait.
Step parse_binder_type(ParseStream& in, Type& out, bool allow_plus) {
  // The binder lives in this frame, and parse_type_form gets a pointer to it so that the parser of
  // the form can move the lifetimes into its node.
  CV_TRY(BoundLifetimes lifetimes, parse_bound_lifetimes(in));
  CV_TRY(TypeForm form, classify_type(in, true));
  return parse_type_form(in, out, allow_plus, form, &lifetimes);
}

}  // namespace


Step parse_type_into(ParseStream& in, Type& out, bool allow_plus) {
  // Element types, arguments and bounds that hold types come back through here, so the guard
  // limits recursion: a long run of `&` ends in an error instead of exhausting the stack. It has
  // to stay in scope until the nested parse returns.
  DepthGuard guard(in);
  if (guard.exceeded()) return depth_error(guard);
  CV_TRY(TypeForm form, classify_type(in, false));
  return parse_type_form(in, out, allow_plus, form, nullptr);
}

Step parse_boxed_type(ParseStream& in, Box<Type>& out, bool allow_plus) {
  // Allocated before parsing so the type can be filled in place; after an error `out` holds a
  // partly built node.
  out = new_node<Type>();
  return parse_type_into(in, *out, allow_plus);
}

Step parse_return_type_into(ParseStream& in, Opt<ReturnType>& out, bool allow_plus) {
  // A missing arrow is no error: `out` stays empty and nothing is read.
  if (!in.peek_punct(Punc::RArrow)) return Unit{};
  ReturnType& ret = out.emplace();
  CV_TRY(ret.arrow_token, in.parse_op<Punc::RArrow>());
  return parse_boxed_type(in, ret.ty, allow_plus);
}

Step parse_boxed_expr(ParseStream& in, Box<Expr>& out) {
  // The expression is parsed into a result first, so `out` keeps its old value on failure.
  auto expr = parse_expr(in);
  if (!expr.ok()) return std::move(expr).error();
  out = new_node<Expr>();
  *out = std::move(*expr);
  return Unit{};
}


Result<Type> parse_type(ParseStream& in) {
  Type ty;
  CV_CHECK(parse_type_into(in, ty, true));
  return ty;
}

Result<Type> parse_type_no_plus(ParseStream& in) {
  Type ty;
  CV_CHECK(parse_type_into(in, ty, false));
  return ty;
}

Result<Type> parse_cast_type(ParseStream& in) {
  if (!in.cursor().none_group()) return parse_type_no_plus(in);
  // `x as $t < y` compares: the compiler ends a substituted type with its
  // group, where a path written out would go on with generic arguments.
  Type ty;
  // Calls parse_group_content directly and leaves out continue_type_group, so a `<` or `::` after
  // the group stays unread.
  TypeGroup& group = ty.v.emplace<TypeGroup>();
  CV_CHECK(parse_group_content(in, group));
  group.no_plus = true;
  return ty;
}

Result<Opt<ReturnType>> parse_return_type(ParseStream& in) {
  Opt<ReturnType> ret;
  // `+` is allowed here, so `-> impl A + B` is read whole, unlike the return type of a bare
  // function or of `Fn(..)`.
  CV_CHECK(parse_return_type_into(in, ret, true));
  return ret;
}

Result<Abi> parse_abi(ParseStream& in) {
  Abi abi;
  CV_TRY(abi.extern_token, in.parse_keyword(Kw::Extern));
  // The name is optional, and `extern fn()` leaves it unset. Only a string literal is taken; any
  // other literal stays in the stream.
  const Literal* lit = in.cursor().literal();
  if (lit && is_string_literal(*lit)) {
    CV_TRY(abi.name, in.parse_literal());
  }
  return abi;
}

// ---- Printing ------------------------------------------------------------------

void to_tokens(const ReturnType& node, TokenStream& out) {
  print_op<Punc::RArrow>(out, node.arrow_token);
  print_box(out, node.ty);
}

void to_tokens(const Abi& node, TokenStream& out) {
  print_keyword(out, Kw::Extern, node.extern_token);
  if (node.name) out.emplace_back(*node.name);
}

namespace {

void print_arg_name(TokenStream& out, const Opt<BareFnArgName>& name) {
  if (!name) return;
  to_tokens(name->name, out);
  print_punct(out, Punc::Colon, name->colon_token);
}

}  // namespace

void to_tokens(const BareFnArg& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_arg_name(out, node.name);
  print_box(out, node.ty);
}

void to_tokens(const BareVariadic& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_arg_name(out, node.name);
  print_op<Punc::DotDotDot>(out, node.dots_token);
  print_opt_punct(out, Punc::Comma, node.comma_token);
}

void to_tokens(const TypeArray& node, TokenStream& out) {
  print_group(out, Delimiter::Bracket, node.bracket_token, [&](TokenStream& inner) {
    print_box(inner, node.elem);
    print_punct(inner, Punc::Semi, node.semi_token);
    print_box(inner, node.len);
  });
}

void to_tokens(const TypeBareFn& node, TokenStream& out) {
  print_node(out, node.lifetimes);
  print_opt_keyword(out, Kw::Unsafe, node.unsafe_token);
  print_node(out, node.abi);
  print_keyword(out, Kw::Fn, node.fn_token);
  print_group(out, Delimiter::Parenthesis, node.paren_token, [&](TokenStream& inner) {
    print_punctuated(inner, node.inputs, Punc::Comma);
    if (node.variadic) {
      // A tree built in code may hold a variadic after inputs that do not end in a comma. For the
      // input `i32` this adds the missing one, giving `i32, ...`.
      if (!node.inputs.empty() && !node.inputs.trailing()) print_punct(inner, Punc::Comma, Span::call_site());
      to_tokens(*node.variadic, inner);
    }
  });
  print_node(out, node.output);
}

namespace {

// Looks through groups before testing. `dyn A + B` and `impl A + B` give true; a single bound, or
// any type that is not itself a bound list, such as `&T`, gives false.
bool has_plus(const Type& ty) {
  const Type& t = ungrouped(ty);
  if (const TypeTraitObject* object = t.get<TypeTraitObject>()) return object->bounds.size() > 1;
  const TypeImplTrait* impl = t.get<TypeImplTrait>();
  return impl && impl->bounds.size() > 1;
}

}  // namespace

// Only bounds run on past a type's own tokens, and only where a type takes
// no `+` (`&$t` with `$t = dyn A + B`); any other type reads the same
// ungrouped, where parentheses would draw the `unused_parens` warning.
void to_tokens(const TypeGroup& node, TokenStream& out) {
  print_group(out, Delimiter::None, node.group_token, [&](TokenStream& inner) { print_box(inner, node.elem); });
  // Relies on print_group having just appended the group as the last token of `out`.
  out.back().group()->needs_grouping = node.no_plus && has_plus(*node.elem);
}

void to_tokens(const TypeImplTrait& node, TokenStream& out) {
  print_keyword(out, Kw::Impl, node.impl_token);
  print_punctuated(out, node.bounds, Punc::Plus);
}

void to_tokens(const TypeInfer& node, TokenStream& out) { print_keyword(out, Kw::Underscore, node.underscore_token); }

void to_tokens(const TypeMacro& node, TokenStream& out) { to_tokens(node.mac, out); }

void to_tokens(const TypeNever& node, TokenStream& out) { print_punct(out, Punc::Bang, node.bang_token); }

void to_tokens(const TypeParen& node, TokenStream& out) {
  print_group(out, Delimiter::Parenthesis, node.paren_token, [&](TokenStream& inner) { print_box(inner, node.elem); });
}

void to_tokens(const TypePath& node, TokenStream& out) { print_qpath(out, node.qself, node.path); }

void to_tokens(const TypePtr& node, TokenStream& out) {
  print_punct(out, Punc::Star, node.star_token);
  // A raw pointer needs one of the two keywords, so `const` is printed whenever `mut` is not set,
  // even if the node has no `const` token; it then gets the call-site span.
  if (node.mut_token) {
    print_keyword(out, Kw::Mut, *node.mut_token);
  } else {
    print_keyword(out, Kw::Const, node.const_token.value_or(Span::call_site()));
  }
  print_box(out, node.elem);
}

void to_tokens(const TypeReference& node, TokenStream& out) {
  print_punct(out, Punc::Amp, node.and_token);
  print_node(out, node.lifetime);
  print_opt_keyword(out, Kw::Mut, node.mut_token);
  print_box(out, node.elem);
}

void to_tokens(const TypeSlice& node, TokenStream& out) {
  print_group(out, Delimiter::Bracket, node.bracket_token, [&](TokenStream& inner) { print_box(inner, node.elem); });
}

void to_tokens(const TypeTraitObject& node, TokenStream& out) {
  print_opt_keyword(out, Kw::Dyn, node.dyn_token);
  print_punctuated(out, node.bounds, Punc::Plus);
}

void to_tokens(const TypeTuple& node, TokenStream& out) {
  print_group(out, Delimiter::Parenthesis, node.paren_token, [&](TokenStream& inner) {
    print_punctuated(inner, node.elems, Punc::Comma);
    // One element needs its comma to stay a tuple.
    if (node.elems.size() == 1 && !node.elems.trailing()) print_punct(inner, Punc::Comma, Span::call_site());
  });
}

// The tokens go out as they were read, so forms without a node of their own, such as `typeof(..)`,
// survive parsing and printing.
void to_tokens(const TypeVerbatim& node, TokenStream& out) { append(out, node.tokens); }

void to_tokens(const Type& node, TokenStream& out) { print_variant(out, node.v); }

// ---- Traversal -----------------------------------------------------------------

void visit_return_type_default(VisitMut& v, ReturnType& node) { visit_node(v, node.ty); }

// The ABI name is a literal, not an identifier, and is not handed to the visitor.
void visit_abi_default(VisitMut&, Abi&) {}

void visit_bare_fn_arg_default(VisitMut& v, BareFnArg& node) {
  visit_node(v, node.attrs);
  // `_` is stored as an identifier too, so a visitor that renames identifiers meets it here.
  if (node.name) v.visit_ident(node.name->name);
  visit_node(v, node.ty);
}

void visit_bare_variadic_default(VisitMut& v, BareVariadic& node) {
  visit_node(v, node.attrs);
  if (node.name) v.visit_ident(node.name->name);
}

void visit_type_array_default(VisitMut& v, TypeArray& node) {
  visit_node(v, node.elem);
  visit_node(v, node.len);
}

void visit_type_bare_fn_default(VisitMut& v, TypeBareFn& node) {
  // Visited in source order, so a visitor sees the lifetimes the binder declares before the
  // argument and return types that may use them.
  visit_node(v, node.lifetimes);
  visit_node(v, node.abi);
  visit_node(v, node.inputs);
  visit_node(v, node.variadic);
  visit_node(v, node.output);
}

void visit_type_group_default(VisitMut& v, TypeGroup& node) { visit_node(v, node.elem); }

void visit_type_impl_trait_default(VisitMut& v, TypeImplTrait& node) { visit_node(v, node.bounds); }

void visit_type_infer_default(VisitMut&, TypeInfer&) {}

void visit_type_macro_default(VisitMut& v, TypeMacro& node) { v.visit_macro(node.mac); }

void visit_type_never_default(VisitMut&, TypeNever&) {}

void visit_type_paren_default(VisitMut& v, TypeParen& node) { visit_node(v, node.elem); }

void visit_type_path_default(VisitMut& v, TypePath& node) {
  // The self type comes first, then the path, which also holds the segments of the trait in `<T as
  // Trait>::Name`.
  visit_node(v, node.qself);
  v.visit_path(node.path);
}

void visit_type_ptr_default(VisitMut& v, TypePtr& node) { visit_node(v, node.elem); }

void visit_type_reference_default(VisitMut& v, TypeReference& node) {
  visit_node(v, node.lifetime);
  visit_node(v, node.elem);
}

void visit_type_slice_default(VisitMut& v, TypeSlice& node) { visit_node(v, node.elem); }

void visit_type_trait_object_default(VisitMut& v, TypeTraitObject& node) { visit_node(v, node.bounds); }

void visit_type_tuple_default(VisitMut& v, TypeTuple& node) { visit_node(v, node.elems); }

// Raw tokens are not walked, so a visitor does not see the names inside `dyn* Trait` or
// `unsafe<'a> T`.
void visit_type_verbatim_default(VisitMut&, TypeVerbatim&) {}

void visit_type_default(VisitMut& v, Type& node) { visit_variant(v, node.v); }

}  // namespace corvane::syntax
