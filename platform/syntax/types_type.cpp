// Types, return types and ABIs: parsing, printing and default traversals.
//
// `+` is ambiguous after `&T`, `*const T`, `fn() -> T`, `Fn() -> T` and
// `as T`, so those positions parse their type without `+` and leave it to
// the enclosing context: in them `&dyn A + B` is `&dyn A` followed by `+`.
#include "platform/syntax/types_internal.h"

namespace corvane::syntax {

using namespace types_detail;

namespace {

bool is_trait_bound(const TypeParamBound& b) { return b.is<TraitBound>(); }

// Bounds of `dyn` or of a trait object without `dyn`, which must name a trait.
Result<Punctuated<TypeParamBound>> parse_object_bounds(ParseStream& in, bool allow_plus, Span start) {
  CV_TRY(Punctuated<TypeParamBound> bounds, parse_bounds(in, allow_plus, false, false));
  for (const TypeParamBound& b : bounds) {
    if (is_trait_bound(b)) return bounds;
  }
  return Error("at least one trait is required for an object type", start);
}

// A trait object without `dyn` after `for<..>` or from a path followed by
// `+` (2015 style): the first bound is read, the rest follow `+`.
Result<Type> parse_bare_trait_object(ParseStream& in, bool allow_plus, TraitBound first) {
  TypeTraitObject obj;
  obj.bounds.push_value(TypeParamBound(std::move(first)));
  if (allow_plus) {
    while (in.peek_punct("+")) {
      CV_TRY(Tok plus, in.parse_punct('+'));
      obj.bounds.push_sep(plus);
      Cursor c = in.cursor();
      if (!is_any_ident(c) && !c.is_punct("::") && !c.is_punct("?") && !c.is_lifetime() &&
          !c.is_group(Delimiter::Parenthesis)) {
        break;
      }
      CV_TRY(TypeParamBound bound, parse_bound(in, false, false));
      obj.bounds.push_value(std::move(bound));
    }
  }
  return Type(std::move(obj));
}

// `(A) + B`, `(?Sized) + B`: a parenthesized first bound followed by `+`
// bounds, each of which must be present.
Result<Type> parse_paren_trait_object(ParseStream& in, TraitBound first) {
  TypeTraitObject obj;
  obj.bounds.push_value(TypeParamBound(std::move(first)));
  while (in.peek_punct("+")) {
    CV_TRY(Tok plus, in.parse_punct('+'));
    obj.bounds.push_sep(plus);
    CV_TRY(TypeParamBound bound, parse_bound(in, false, false));
    obj.bounds.push_value(std::move(bound));
  }
  return Type(std::move(obj));
}

// The parenthesized type `first` as the first bound of a trait object, if
// it can be one without losing tokens.
std::optional<TraitBound> paren_as_bound(Type& first, DelimSpan paren) {
  if (TypePath* tp = first.get<TypePath>(); tp && !tp->qself) {
    return TraitBound{paren, std::nullopt, std::nullopt, std::move(tp->path)};
  }
  if (TypeTraitObject* obj = first.get<TypeTraitObject>();
      obj && !obj->dyn_kw && obj->bounds.size() == 1 && !obj->bounds.trailing()) {
    TraitBound* b = obj->bounds[0].get<TraitBound>();
    if (b && !b->paren) {
      TraitBound out = std::move(*b);
      out.paren = paren;
      return out;
    }
  }
  return std::nullopt;
}

Result<Type> parse_tuple_rest(ParseStream& content, DelimSpan paren, Type first) {
  TypeTuple tuple;
  tuple.paren = paren;
  tuple.elems.push_value(std::move(first));
  CV_TRY(Tok comma, content.parse_punct(','));
  tuple.elems.push_sep(comma);
  while (!content.is_empty()) {
    CV_TRY(Type elem, parse_type(content));
    tuple.elems.push_value(std::move(elem));
    if (content.is_empty()) break;
    CV_TRY(Tok sep, content.parse_punct(','));
    tuple.elems.push_sep(sep);
  }
  return Type(std::move(tuple));
}

// `()`, `(T,)`, `(A, B)`, `(T)`, `('a + Trait)`, `(?Sized)`, `(A) + B`.
Result<Type> parse_paren_type(ParseStream& in, bool allow_plus) {
  CV_TRY(Delimited paren, in.parse_group(Delimiter::Parenthesis));
  ParseStream& content = paren.content;
  if (content.is_empty()) return Type(TypeTuple{paren.span, {}});
  if (content.peek_lifetime()) {
    TypeTraitObject obj;
    CV_TRY(obj.bounds, parse_object_bounds(content, true, content.span()));
    CV_CHECK(content.check_empty());
    return Type(TypeParen{paren.span, Type(std::move(obj))});
  }
  if (content.peek_punct("?")) {
    CV_TRY(TypeParamBound bound, parse_bound(content, false, false));
    CV_CHECK(content.check_empty());
    TraitBound* tb = bound.get<TraitBound>();
    if (!tb) return Error("expected trait bound", paren.span.open);
    tb->paren = paren.span;
    return parse_paren_trait_object(in, std::move(*tb));
  }
  CV_TRY(Type first, parse_type(content));
  if (content.peek_punct(",")) return parse_tuple_rest(content, paren.span, std::move(first));
  CV_CHECK(content.check_empty());
  if (allow_plus && in.peek_punct("+")) {
    if (std::optional<TraitBound> bound = paren_as_bound(first, paren.span)) {
      return parse_paren_trait_object(in, std::move(*bound));
    }
  }
  return Type(TypeParen{paren.span, std::move(first)});
}

Result<Type> parse_path_type(ParseStream& in, bool allow_plus, std::optional<BoundLifetimes> lifetimes) {
  CV_TRY(QPath qp, parse_qpath(in, PathStyle::Type));
  if (qp.qself) return Type(TypePath{std::move(qp.qself), std::move(qp.path)});
  if (in.peek_punct("!") && !in.peek_punct("!=") && is_mod_style(qp.path)) {
    CV_TRY(Macro mac, parse_macro_after_path(in, std::move(qp.path)));
    return Type(TypeMacro{std::move(mac)});
  }
  if (lifetimes || (allow_plus && in.peek_punct("+"))) {
    TraitBound first{std::nullopt, std::nullopt, std::move(lifetimes), std::move(qp.path)};
    return parse_bare_trait_object(in, allow_plus, std::move(first));
  }
  return Type(TypePath{std::nullopt, std::move(qp.path)});
}

Result<Type> parse_dyn_type(ParseStream& in, bool allow_plus) {
  Cursor begin = in.cursor();
  TypeTraitObject obj;
  CV_TRY(obj.dyn_kw, in.parse_keyword("dyn"));
  bool star = in.parse_opt_punct('*').has_value();  // nightly `dyn* Trait`
  CV_TRY(obj.bounds, parse_object_bounds(in, allow_plus, *obj.dyn_kw));
  if (star) return Type(TypeVerbatim{tokens_between(begin, in.cursor())});
  return Type(std::move(obj));
}

Result<Type> parse_impl_type(ParseStream& in, bool allow_plus) {
  TypeImplTrait impl;
  CV_TRY(impl.impl_kw, in.parse_keyword("impl"));
  CV_TRY(impl.bounds, parse_bounds(in, allow_plus, true, true));
  for (const TypeParamBound& b : impl.bounds) {
    if (b.is<TraitBound>() || b.is<BoundVerbatim>()) return Type(std::move(impl));
  }
  return Error("at least one trait must be specified", impl.impl_kw);
}

Result<Type> parse_bracket_type(ParseStream& in) {
  CV_TRY(Delimited bracket, in.parse_group(Delimiter::Bracket));
  ParseStream& content = bracket.content;
  CV_TRY(Type elem, parse_type(content));
  if (!content.peek_punct(";")) {
    CV_CHECK(content.check_empty());
    return Type(TypeSlice{bracket.span, std::move(elem)});
  }
  TypeArray array;
  array.bracket = bracket.span;
  array.elem = std::move(elem);
  CV_TRY(array.semi, content.parse_punct(';'));
  CV_TRY(array.len, parse_expr(content));
  CV_CHECK(content.check_empty());
  return Type(std::move(array));
}

Result<Type> parse_ptr_type(ParseStream& in) {
  TypePtr ptr;
  CV_TRY(ptr.star, in.parse_punct('*'));
  Lookahead1 look = in.lookahead1();
  if (look.peek_keyword("const")) {
    ptr.const_kw = in.parse_opt_keyword("const");
  } else if (look.peek_keyword("mut")) {
    ptr.mut_kw = in.parse_opt_keyword("mut");
  } else {
    return look.error();
  }
  CV_TRY(ptr.elem, parse_type_no_plus(in));
  return Type(std::move(ptr));
}

Result<Type> parse_reference_type(ParseStream& in) {
  TypeReference ref;
  CV_TRY(ref.and_token, in.parse_punct('&'));
  if (in.peek_lifetime()) {
    CV_TRY(ref.lifetime, parse_lifetime(in));
  }
  ref.mutability = in.parse_opt_keyword("mut");
  CV_TRY(ref.elem, parse_type_no_plus(in));
  return Type(std::move(ref));
}

// `name:` of a bare function argument, when written.
Result<std::optional<BareFnArgName>> parse_bare_fn_arg_name(ParseStream& in) {
  Cursor c = in.cursor();
  if (!(c.is_ident() || is_underscore(c)) || !c.next().is_punct(":") || c.next().is_punct("::")) {
    return std::optional<BareFnArgName>();
  }
  BareFnArgName name;
  CV_TRY(name.name, in.parse_any_ident());
  CV_TRY(name.colon, in.parse_punct(':'));
  return std::optional<BareFnArgName>(std::move(name));
}

bool peek_bare_variadic(const ParseStream& in) {
  Cursor c = in.cursor();
  if (c.is_punct("...")) return true;
  return (c.is_ident() || is_underscore(c)) && c.next().is_punct(":") && c.next().next().is_punct("...");
}

Result<Unit> parse_bare_fn_inputs(ParseStream& args, TypeBareFn& fn) {
  while (!args.is_empty()) {
    CV_TRY(Attrs attrs, parse_outer_attrs(args));
    if ((fn.inputs.empty() || fn.inputs.trailing()) && peek_bare_variadic(args)) {
      BareVariadic variadic;
      variadic.attrs = std::move(attrs);
      CV_TRY(variadic.name, parse_bare_fn_arg_name(args));
      CV_TRY(variadic.dots, args.parse_op<3>("..."));
      variadic.comma = args.parse_opt_punct(',');
      fn.variadic = std::move(variadic);
      break;
    }
    BareFnArg arg;
    arg.attrs = std::move(attrs);
    CV_TRY(arg.name, parse_bare_fn_arg_name(args));
    CV_TRY(arg.ty, parse_type(args));
    fn.inputs.push_value(std::move(arg));
    if (args.is_empty()) break;
    CV_TRY(Tok comma, args.parse_punct(','));
    fn.inputs.push_sep(comma);
  }
  return args.check_empty();
}

Result<Type> parse_bare_fn(ParseStream& in, std::optional<BoundLifetimes> lifetimes) {
  TypeBareFn fn;
  fn.lifetimes = std::move(lifetimes);
  fn.unsafety = in.parse_opt_keyword("unsafe");
  if (in.peek_keyword("extern")) {
    CV_TRY(fn.abi, parse_abi(in));
  }
  CV_TRY(fn.fn_kw, in.parse_keyword("fn"));
  CV_TRY(Delimited args, in.parse_group(Delimiter::Parenthesis));
  fn.paren = args.span;
  CV_CHECK(parse_bare_fn_inputs(args.content, fn));
  CV_TRY(fn.output, parse_return_type_with(in, false));
  return Type(std::move(fn));
}

// Nightly syntax kept as raw tokens: `unsafe<'a> T`, `builtin # name(..)`.
Result<Type> parse_unsafe_binder(ParseStream& in, bool allow_plus) {
  Cursor begin = in.cursor();
  CV_CHECK(in.parse_keyword("unsafe"));
  CV_CHECK(in.parse_punct('<'));
  while (!in.peek_punct(">")) {
    CV_CHECK(parse_lifetime(in));
    if (in.peek_punct(">")) break;
    CV_CHECK(in.parse_punct(','));
  }
  CV_CHECK(in.parse_punct('>'));
  CV_CHECK(parse_type_with(in, allow_plus));
  return Type(TypeVerbatim{tokens_between(begin, in.cursor())});
}

Result<Type> parse_builtin(ParseStream& in) {
  Cursor begin = in.cursor();
  CV_CHECK(in.parse_any_ident());
  CV_CHECK(in.parse_punct('#'));
  CV_CHECK(in.parse_ident());
  CV_CHECK(in.parse_group(Delimiter::Parenthesis));
  return Type(TypeVerbatim{tokens_between(begin, in.cursor())});
}

// A type that exactly fills an invisible group, and what may continue it
// outside the group: `$T::Assoc`, `$P<Args>`.
Result<Type> parse_type_group(ParseStream& in) {
  Cursor here = in.cursor();
  TypeGroup group;
  group.group = here.none_group()->span;
  ParseStream content(here.inside_none(), in.state());
  CV_TRY(group.elem, parse_type(content));
  CV_CHECK(content.check_empty());
  in.set_cursor(here.after_none());

  Cursor c = in.cursor();
  if (c.is_punct("::") && is_any_ident(c.skip_puncts(2))) {
    if (TypePath* tp = group.elem->get<TypePath>()) {
      TypePath path = std::move(*tp);
      CV_CHECK(parse_path_rest(in, path.path, PathStyle::Type));
      return Type(std::move(path));
    }
    QSelf qself{group.group.whole, std::move(group.elem), 0, std::nullopt, group.group.whole};
    CV_TRY(Path path, parse_path(in, PathStyle::Type));
    return Type(TypePath{std::move(qself), std::move(path)});
  }
  if (c.is_punct("<") || (c.is_punct("::") && c.skip_puncts(2).is_punct("<"))) {
    TypePath* tp = group.elem->get<TypePath>();
    if (tp && tp->path.segments.back().arguments.is_none()) {
      TypePath path = std::move(*tp);
      CV_TRY(path.path.segments.back().arguments, parse_angle_bracketed_generic_arguments(in));
      CV_CHECK(parse_path_rest(in, path.path, PathStyle::Type));
      return Type(std::move(path));
    }
  }
  return Type(std::move(group));
}

bool peek_path_keyword(const ParseStream& in) {
  return in.peek_keyword("super") || in.peek_keyword("self") || in.peek_keyword("Self") ||
         in.peek_keyword("crate");
}

// The forms that begin with a keyword or punctuation, after any `for<..>`.
Result<Type> parse_type_form(ParseStream& in, bool allow_plus, Lookahead1& look,
                             std::optional<BoundLifetimes> lifetimes) {
  if (look.peek_group(Delimiter::Parenthesis)) return parse_paren_type(in, allow_plus);
  if (look.peek_keyword("unsafe") && in.peek2_punct("<")) return parse_unsafe_binder(in, allow_plus);
  if (look.peek_keyword("fn") || in.peek_keyword("unsafe") || look.peek_keyword("extern")) {
    return parse_bare_fn(in, std::move(lifetimes));
  }
  if (in.peek_keyword("builtin") && in.peek2_punct("#")) return parse_builtin(in);
  if (look.peek_ident() || peek_path_keyword(in) || look.peek_punct("::") || look.peek_punct("<")) {
    return parse_path_type(in, allow_plus, std::move(lifetimes));
  }
  if (look.peek_keyword("dyn")) return parse_dyn_type(in, allow_plus);
  if (look.peek_group(Delimiter::Bracket)) return parse_bracket_type(in);
  if (look.peek_punct("*")) return parse_ptr_type(in);
  if (look.peek_punct("&")) return parse_reference_type(in);
  if (look.peek_punct("!") && !in.peek_punct("!=")) {
    CV_TRY(Tok bang, in.parse_punct('!'));
    return Type(TypeNever{bang});
  }
  if (look.peek_keyword("impl")) return parse_impl_type(in, allow_plus);
  if (look.record(is_underscore(in.cursor()), "`_`")) {
    CV_TRY(Ident underscore, in.parse_any_ident());
    return Type(TypeInfer{underscore.span});
  }
  if (look.peek_lifetime()) {
    TypeTraitObject obj;
    CV_TRY(obj.bounds, parse_object_bounds(in, allow_plus, in.span()));
    return Type(std::move(obj));
  }
  return look.error();
}

bool peek_after_binder(Lookahead1& look, const ParseStream& in) {
  bool ok = look.peek_ident() || look.peek_keyword("fn") || look.peek_keyword("unsafe") ||
            look.peek_keyword("extern") || look.peek_keyword("super") || look.peek_keyword("self") ||
            look.peek_keyword("Self") || look.peek_keyword("crate");
  return ok && !in.peek_keyword("dyn");
}

}  // namespace

namespace types_detail {

Result<Type> parse_type_with(ParseStream& in, bool allow_plus) {
  DepthGuard guard(in);
  if (guard.exceeded()) return guard.error();
  if (in.cursor().none_group()) return parse_type_group(in);
  Lookahead1 look = in.lookahead1();
  if (!look.peek_keyword("for")) return parse_type_form(in, allow_plus, look, std::nullopt);
  CV_TRY(BoundLifetimes lifetimes, parse_bound_lifetimes(in));
  Lookahead1 after = in.lookahead1();
  if (!peek_after_binder(after, in)) return after.error();
  return parse_type_form(in, allow_plus, after, std::move(lifetimes));
}

Result<ReturnType> parse_return_type_with(ParseStream& in, bool allow_plus) {
  ReturnType ret;
  if (!in.peek_punct("->")) return ret;
  CV_TRY(ret.arrow, in.parse_op<2>("->"));
  CV_TRY(ret.ty, parse_type_with(in, allow_plus));
  return ret;
}

}  // namespace types_detail

Result<Type> parse_type(ParseStream& in) { return parse_type_with(in, true); }

Result<Type> parse_type_no_plus(ParseStream& in) { return parse_type_with(in, false); }

Result<ReturnType> parse_return_type(ParseStream& in) { return parse_return_type_with(in, true); }

Result<Abi> parse_abi(ParseStream& in) {
  Abi abi;
  CV_TRY(abi.extern_kw, in.parse_keyword("extern"));
  const Literal* lit = in.cursor().literal();
  if (lit && is_string_literal(*lit)) {
    CV_TRY(abi.name, in.parse_literal());
  }
  return abi;
}

// ---- Printing ------------------------------------------------------------------

void to_tokens(const ReturnType& node, TokenStream& out) {
  if (!node.arrow) return;
  print_op(out, "->", *node.arrow);
  print_box(out, node.ty);
}

void to_tokens(const Abi& node, TokenStream& out) {
  print_keyword(out, "extern", node.extern_kw);
  if (node.name) out.emplace_back(*node.name);
}

namespace {

void print_arg_name(TokenStream& out, const std::optional<BareFnArgName>& name) {
  if (!name) return;
  to_tokens(name->name, out);
  print_punct(out, ':', name->colon);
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
  print_op(out, "...", node.dots);
  print_opt_punct(out, ',', node.comma);
}

void to_tokens(const TypeArray& node, TokenStream& out) {
  print_group(out, Delimiter::Bracket, node.bracket, [&](TokenStream& inner) {
    print_box(inner, node.elem);
    print_punct(inner, ';', node.semi);
    print_box(inner, node.len);
  });
}

void to_tokens(const TypeBareFn& node, TokenStream& out) {
  print_node(out, node.lifetimes);
  print_opt_keyword(out, "unsafe", node.unsafety);
  print_node(out, node.abi);
  print_keyword(out, "fn", node.fn_kw);
  print_group(out, Delimiter::Parenthesis, node.paren, [&](TokenStream& inner) {
    print_punctuated(inner, node.inputs, ",");
    if (node.variadic) {
      if (!node.inputs.empty() && !node.inputs.trailing()) print_punct(inner, ',', Span::call_site());
      to_tokens(*node.variadic, inner);
    }
  });
  to_tokens(node.output, out);
}

void to_tokens(const TypeGroup& node, TokenStream& out) {
  print_group(out, Delimiter::None, node.group, [&](TokenStream& inner) { print_box(inner, node.elem); });
}

void to_tokens(const TypeImplTrait& node, TokenStream& out) {
  print_keyword(out, "impl", node.impl_kw);
  print_punctuated(out, node.bounds, "+");
}

void to_tokens(const TypeInfer& node, TokenStream& out) { print_keyword(out, "_", node.underscore); }

void to_tokens(const TypeMacro& node, TokenStream& out) { to_tokens(node.mac, out); }

void to_tokens(const TypeNever& node, TokenStream& out) { print_punct(out, '!', node.bang); }

void to_tokens(const TypeParen& node, TokenStream& out) {
  print_group(out, Delimiter::Parenthesis, node.paren, [&](TokenStream& inner) { print_box(inner, node.elem); });
}

void to_tokens(const TypePath& node, TokenStream& out) { print_qpath(out, node.qself, node.path); }

void to_tokens(const TypePtr& node, TokenStream& out) {
  print_punct(out, '*', node.star);
  if (node.mut_kw) {
    print_keyword(out, "mut", *node.mut_kw);
  } else {
    print_keyword(out, "const", node.const_kw.value_or(Span::call_site()));
  }
  print_box(out, node.elem);
}

void to_tokens(const TypeReference& node, TokenStream& out) {
  print_punct(out, '&', node.and_token);
  print_node(out, node.lifetime);
  print_opt_keyword(out, "mut", node.mutability);
  print_box(out, node.elem);
}

void to_tokens(const TypeSlice& node, TokenStream& out) {
  print_group(out, Delimiter::Bracket, node.bracket, [&](TokenStream& inner) { print_box(inner, node.elem); });
}

void to_tokens(const TypeTraitObject& node, TokenStream& out) {
  print_opt_keyword(out, "dyn", node.dyn_kw);
  print_punctuated(out, node.bounds, "+");
}

void to_tokens(const TypeTuple& node, TokenStream& out) {
  print_group(out, Delimiter::Parenthesis, node.paren, [&](TokenStream& inner) {
    print_punctuated(inner, node.elems, ",");
    // One element needs its comma to stay a tuple.
    if (node.elems.size() == 1 && !node.elems.trailing()) print_punct(inner, ',', Span::call_site());
  });
}

void to_tokens(const TypeVerbatim& node, TokenStream& out) { append(out, node.tokens); }

void to_tokens(const Type& node, TokenStream& out) { print_variant(out, node.v); }

// ---- Traversal -----------------------------------------------------------------

void visit_return_type_default(VisitMut& v, ReturnType& node) { visit_node(v, node.ty); }

void visit_abi_default(VisitMut&, Abi&) {}

void visit_bare_fn_arg_default(VisitMut& v, BareFnArg& node) {
  visit_node(v, node.attrs);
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
  visit_node(v, node.lifetimes);
  visit_node(v, node.abi);
  visit_node(v, node.inputs);
  visit_node(v, node.variadic);
  v.visit_return_type(node.output);
}

void visit_type_group_default(VisitMut& v, TypeGroup& node) { visit_node(v, node.elem); }

void visit_type_impl_trait_default(VisitMut& v, TypeImplTrait& node) { visit_node(v, node.bounds); }

void visit_type_infer_default(VisitMut&, TypeInfer&) {}

void visit_type_macro_default(VisitMut& v, TypeMacro& node) { v.visit_macro(node.mac); }

void visit_type_never_default(VisitMut&, TypeNever&) {}

void visit_type_paren_default(VisitMut& v, TypeParen& node) { visit_node(v, node.elem); }

void visit_type_path_default(VisitMut& v, TypePath& node) {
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

void visit_type_verbatim_default(VisitMut&, TypeVerbatim&) {}

void visit_type_default(VisitMut& v, Type& node) { visit_variant(v, node.v); }

}  // namespace corvane::syntax
