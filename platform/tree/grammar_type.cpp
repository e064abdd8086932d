// Types, return types and ABIs.
//
// `+` is ambiguous after `&T`, `*const T`, `fn() -> T`, `Fn() -> T` and
// `as T`, so those positions read their type without `+` and leave it to
// the enclosing context: in them `&dyn A + B` is `&dyn A` followed by `+`.
//
// Some forms are known only once a type is read: a path type followed by
// `+` is the first bound of a trait object, `(A) + B` makes the
// parenthesized path a bound, `Item = T` in generic arguments names an
// associated type, `$T::Assoc` continues a substituted path. Those rules
// unwrap the nodes already made and complete the right ones around their
// children.
#include "platform/tree/grammar_type_internal.h"

namespace corvane::tree {

namespace type_grammar {

namespace {

bool is_string_literal(const Literal* lit) {
  if (!lit || lit->text.empty()) return false;
  std::string_view t = lit->text;
  return t[0] == '"' || (t[0] == 'r' && t.size() > 1 && (t[1] == '"' || t[1] == '#'));
}

// A group with delimiter `d` here, skipped whole.
void skip_group(Parser& p, Delimiter d) {
  if (p.at_group(d)) {
    p.bump();
    return;
  }
  p.error(std::string("expected ") + syntax::delimiter_name(d));
}

// The forms a type may take, told apart by its first tokens.
enum class TypeForm : std::uint8_t {
  None, Group, Binder, Paren, UnsafeBinder, BareFn, Builtin, Typeof, Path, Dyn, Bracket, Ptr, Reference, Never,
  Impl, Infer, LifetimeObject,
};

// The questions of the type classifier: quiet without a lookahead, recorded
// in one when the quiet pass found nothing and the error is to be made.
bool ask_kw(const Parser& p, Lookahead* look, Kw kw) { return look ? look->at_kw(kw) : p.at_kw(kw); }
bool ask(const Parser& p, Lookahead* look, Punc op) { return look ? look->at(op) : p.at(op); }
bool ask_ident(const Parser& p, Lookahead* look) { return look ? look->at_ident() : p.at_ident(); }
bool ask_group(const Parser& p, Lookahead* look, Delimiter d) { return look ? look->at_group(d) : p.at_group(d); }
bool ask_note(Lookahead* look, bool hit, std::string_view display) { return look ? look->note(hit, display) : hit; }

bool at_path_keyword(const Parser& p) {
  return p.at_kw(Kw::Super) || p.at_kw(Kw::SelfValue) || p.at_kw(Kw::SelfType) || p.at_kw(Kw::Crate);
}

// Which form starts here. After a `for<..>` binder only a bare function or
// a trait may follow.
TypeForm classify_type_with(const Parser& p, bool after_binder, Lookahead* look) {
  if (!after_binder && p.at_none_group()) return TypeForm::Group;
  if (!after_binder && p.at_kw(Kw::For)) return TypeForm::Binder;
  if (after_binder) {
    bool ok = ask_ident(p, look) || ask_kw(p, look, Kw::Fn) || ask_kw(p, look, Kw::Unsafe) ||
              ask_kw(p, look, Kw::Extern) || ask_kw(p, look, Kw::Super) || ask_kw(p, look, Kw::SelfValue) ||
              ask_kw(p, look, Kw::SelfType) || ask_kw(p, look, Kw::Crate);
    if (!ok || p.at_kw(Kw::Dyn)) return TypeForm::None;
  } else {
    ask_note(look, false, "`for`");
  }
  if (ask_group(p, look, Delimiter::Parenthesis)) return TypeForm::Paren;
  if (ask_kw(p, look, Kw::Unsafe) && p.nth_at(1, Punc::Lt)) return TypeForm::UnsafeBinder;
  if (ask_kw(p, look, Kw::Fn) || p.at_kw(Kw::Unsafe) || ask_kw(p, look, Kw::Extern)) return TypeForm::BareFn;
  if (p.at_kw(Kw::Builtin) && p.nth_at(1, Punc::Pound)) return TypeForm::Builtin;
  if (p.at_kw(Kw::Typeof) && p.nth_at_group(1, Delimiter::Parenthesis)) return TypeForm::Typeof;
  if (ask_ident(p, look) || at_path_keyword(p) || ask(p, look, Punc::PathSep) || ask(p, look, Punc::Lt)) {
    return TypeForm::Path;
  }
  if (ask_kw(p, look, Kw::Dyn)) return TypeForm::Dyn;
  if (ask_group(p, look, Delimiter::Bracket)) return TypeForm::Bracket;
  if (ask(p, look, Punc::Star)) return TypeForm::Ptr;
  if (ask(p, look, Punc::Amp)) return TypeForm::Reference;
  if (ask(p, look, Punc::Bang) && !p.at(Punc::Ne)) return TypeForm::Never;
  if (ask_kw(p, look, Kw::Impl)) return TypeForm::Impl;
  if (ask_note(look, p.at_kw(Kw::Underscore), "`_`")) return TypeForm::Infer;
  if (look ? look->at_lifetime() : p.at_lifetime()) return TypeForm::LifetimeObject;
  return TypeForm::None;
}

// Reports what a type could have started with.
void type_expected(Parser& p, bool after_binder) {
  Lookahead look(p);
  classify_type_with(p, after_binder, &look);
  look.fail();
}

// Which form starts here; None after reporting what was expected.
TypeForm classify_type(Parser& p, bool after_binder) {
  TypeForm form = classify_type_with(p, after_binder, nullptr);
  if (form == TypeForm::None) type_expected(p, after_binder);
  return form;
}

void require_trait(Parser& p, unsigned flags, unsigned wanted, Span at, const char* message) {
  if (!(flags & wanted)) p.error_at(at, message);
}

constexpr const char* kObjectNeedsTrait = "at least one trait is required for an object type";

// Bounds after the first one of a trait object without `dyn`. After a path
// (2015 style `Box<Trait + Send>`) a trailing `+` is kept; after a
// parenthesized first bound every `+` needs a bound.
void object_rest(Parser& p, bool trailing_plus_ok) {
  while (p.eat(Punc::Plus)) {
    if (trailing_plus_ok && !(p.at_any_ident() || p.at(Punc::PathSep) || p.at(Punc::Question) ||
                              p.at_lifetime() || p.at_group(Delimiter::Parenthesis))) {
      return;
    }
    bound(p, false, false);
  }
}

// A path type, or what its path turns out to begin: a macro, or the first
// bound of a trait object without `dyn`. `m` is where the type starts, at
// the `for<..>` binder when `binder`.
Done path_type(Parser& p, bool allow_plus, Marker m, bool binder) {
  Marker pm = p.start();
  unsigned flags = path_body(p, PathStyle::Type, true);
  Done path = p.complete(pm, NodeKind::Path);
  if (flags & kPathQSelf) return p.complete(m, NodeKind::TypePath);
  if (p.at(Punc::Bang) && !p.at(Punc::Ne) && !(flags & kPathArgs)) {
    macro_call_after_path(p, path);
    return p.complete(m, NodeKind::TypeMacro);
  }
  if (!binder && !(allow_plus && p.at(Punc::Plus))) return p.complete(m, NodeKind::TypePath);
  Done first = p.complete(m, NodeKind::TraitBound);
  Marker object = p.precede(first);
  if (allow_plus) object_rest(p, true);
  return p.complete(object, NodeKind::TypeTraitObject);
}

// Whether the type `inner` of `(inner) + ...` can be the trait object's
// first bound: a path type without a qualified self, or a trait object
// without `dyn` of one unparenthesized trait bound (`for<'a> Trait`).
bool paren_can_be_bound(const Parser& p, Done inner) {
  if (p.failed()) return false;
  if (inner.kind == NodeKind::TypePath) return node_at(p, first_child(p, inner.node - 1)).kind != NodeKind::QSelf;
  if (inner.kind != NodeKind::TypeTraitObject || !single_child(p, inner.node)) return false;
  const Node& object = node_at(p, inner.node);
  const Node& b = node_at(p, inner.node - 1);
  if (b.kind != NodeKind::TraitBound || b.first != object.first || b.end != object.end) return false;
  const Entry* first = p.tree().entry(b.first);
  return !(first->kind == Entry::kBegin && first->token.group.delimiter == Delimiter::Parenthesis);
}

// `()`, `(T,)`, `(A, B)`, `(T)`, `('a + Trait)`, `(?Sized)`, `(A) + B`.
Done paren_type(Parser& p, bool allow_plus) {
  Marker m = p.start();
  Parser::Group g = p.enter(Delimiter::Parenthesis);
  if (p.at_end()) {
    p.leave(g);
    return p.complete(m, NodeKind::TypeTuple);
  }
  if (p.at_lifetime()) {
    Marker object = p.start();
    Span start = p.span();
    unsigned flags = bound_list(p, true, false, false);
    require_trait(p, flags, kBoundTrait, start, kObjectNeedsTrait);
    p.complete(object, NodeKind::TypeTraitObject);
    p.leave(g);
    return p.complete(m, NodeKind::TypeParen);
  }
  if (p.at(Punc::Question)) {
    // The bound holds the parentheses; a trait object follows, with or
    // without `+`.
    Done first;
    {
      Parser::Nest nest(p);
      if (!nest.ok()) return Done{};
      bool verbatim = trait_bound_body(p, false);
      p.leave(g);
      first = verbatim ? p.complete_tokens(m, NodeKind::BoundVerbatim) : p.complete(m, NodeKind::TraitBound);
    }
    Marker object = p.precede(first);
    object_rest(p, false);
    return p.complete(object, NodeKind::TypeTraitObject);
  }
  Done inner = type_in(p, true);
  if (p.eat(Punc::Comma)) {
    while (!p.at_end()) {
      type_in(p, true);
      if (p.at_end()) break;
      p.expect(Punc::Comma);
    }
    p.leave(g);
    return p.complete(m, NodeKind::TypeTuple);
  }
  p.leave(g);
  Done paren = p.complete(m, NodeKind::TypeParen);
  if (!allow_plus || !p.at(Punc::Plus) || !inner || !paren_can_be_bound(p, inner)) return paren;
  Marker b = p.precede(paren);
  p.unwrap(paren);
  if (inner.kind == NodeKind::TypeTraitObject) {
    p.unwrap(inner);
    p.unwrap(last_node(p));  // the TraitBound in it
  } else {
    p.unwrap(inner);
  }
  Done first = p.complete(b, NodeKind::TraitBound);
  Marker object = p.precede(first);
  object_rest(p, false);
  return p.complete(object, NodeKind::TypeTraitObject);
}

// `dyn Trait + 'a`; `dyn* Trait` is kept as tokens.
Done dyn_type(Parser& p, bool allow_plus) {
  Marker m = p.start();
  Span dyn_span = p.span();
  p.bump();
  bool star = p.eat(Punc::Star);
  unsigned flags = bound_list(p, allow_plus, false, false);
  require_trait(p, flags, kBoundTrait, dyn_span, kObjectNeedsTrait);
  return star ? p.complete_tokens(m, NodeKind::TypeVerbatim) : p.complete(m, NodeKind::TypeTraitObject);
}

Done impl_type(Parser& p, bool allow_plus) {
  Marker m = p.start();
  Span impl_span = p.span();
  p.bump();
  unsigned flags = bound_list(p, allow_plus, true, true);
  require_trait(p, flags, kBoundTrait | kBoundVerbatim, impl_span, "at least one trait must be specified");
  return p.complete(m, NodeKind::TypeImplTrait);
}

// `[T]`, `[T; N]`
Done bracket_type(Parser& p) {
  Marker m = p.start();
  Parser::Group g = p.enter(Delimiter::Bracket);
  type_in(p, true);
  bool array = p.eat(Punc::Semi);
  if (array) expr(p);
  p.leave(g);
  return p.complete(m, array ? NodeKind::TypeArray : NodeKind::TypeSlice);
}

Done ptr_type(Parser& p) {
  Marker m = p.start();
  p.bump_punct(Punc::Star);
  if (!p.eat_kw(Kw::Const) && !p.eat_kw(Kw::Mut)) {
    Lookahead look(p);
    look.at_kw(Kw::Const);
    look.at_kw(Kw::Mut);
    look.fail();
  }
  type_in(p, false);
  return p.complete(m, NodeKind::TypePtr);
}

Done reference_type(Parser& p) {
  Marker m = p.start();
  p.bump_punct(Punc::Amp);
  if (p.at_lifetime()) lifetime(p);
  p.eat_kw(Kw::Mut);
  type_in(p, false);
  return p.complete(m, NodeKind::TypeReference);
}

// `name:` of a bare function argument, when written: an identifier or `_`.
bool at_bare_fn_arg_name(const Parser& p) {
  return (p.at_ident() || p.at_kw(Kw::Underscore)) && p.nth_at(1, Punc::Colon) && !p.nth_at(1, Punc::PathSep);
}

void bare_fn_arg_name(Parser& p) {
  if (!at_bare_fn_arg_name(p)) return;
  name_or_underscore(p);
  p.bump_punct(Punc::Colon);
}

bool at_bare_variadic(const Parser& p) {
  if (p.at(Punc::DotDotDot)) return true;
  return (p.at_ident() || p.at_kw(Kw::Underscore)) && p.nth_at(1, Punc::Colon) && p.nth_at(2, Punc::DotDotDot);
}

// The arguments of a bare function, each with its attributes and name; a
// variadic `...` ends them.
void bare_fn_inputs(Parser& p) {
  while (!p.at_end()) {
    Marker arg = p.start();
    outer_attrs(p);
    if (at_bare_variadic(p)) {
      bare_fn_arg_name(p);
      p.expect(Punc::DotDotDot);
      p.eat(Punc::Comma);
      p.complete(arg, NodeKind::BareVariadic);
      return;
    }
    bare_fn_arg_name(p);
    type_in(p, true);
    p.complete(arg, NodeKind::BareFnArg);
    if (p.at_end()) break;
    p.expect(Punc::Comma);
  }
}

// `unsafe extern "C" fn(A, b: B, ...) -> R`, after any binder at `m`.
Done bare_fn(Parser& p, Marker m) {
  p.eat_kw(Kw::Unsafe);
  abi(p);
  p.expect_kw(Kw::Fn);
  Parser::Group g = p.enter(Delimiter::Parenthesis);
  bare_fn_inputs(p);
  p.leave(g);
  return_type_in(p, false);
  return p.complete(m, NodeKind::TypeBareFn);
}

// Nightly `unsafe<'a> T`, kept as tokens.
Done unsafe_binder(Parser& p, bool allow_plus, Marker m) {
  p.bump();
  p.bump_punct(Punc::Lt);
  while (!p.at(Punc::Gt) && !p.failed()) {
    lifetime(p);
    if (p.at(Punc::Gt)) break;
    p.expect(Punc::Comma);
  }
  p.expect(Punc::Gt);
  type_in(p, allow_plus);
  return p.complete_tokens(m, NodeKind::TypeVerbatim);
}

// Nightly `builtin # name(..)`, kept as tokens.
Done builtin_type(Parser& p, Marker m) {
  p.bump();
  p.expect(Punc::Pound);
  p.expect_ident();
  skip_group(p, Delimiter::Parenthesis);
  return p.complete_tokens(m, NodeKind::TypeVerbatim);
}

// `$T` of a macro_rules substitution, and what may continue it outside the
// group: `$T::Assoc` (the group is the qualified self, or when it holds a
// path, the path goes on), `$P<Args>` (the arguments of its last segment).
Done type_group(Parser& p) {
  Marker m = p.start();
  Parser::Group g = p.enter_none();
  Done inner = type_in(p, true);
  p.leave(g);
  Done group = p.complete(m, NodeKind::TypeGroup);
  if (!inner || p.failed()) return group;
  bool assoc = p.at(Punc::PathSep) && p.nth(2).any_ident() != nullptr;
  bool generic = p.at(Punc::Lt) || (p.at(Punc::PathSep) && p.nth_at(2, Punc::Lt));
  bool path = inner.kind == NodeKind::TypePath;
  if (assoc && !path) {
    p.retype(group, NodeKind::QSelf);
    Marker pm = p.precede(group);
    unsigned flags = 0;
    p.eat(Punc::PathSep);
    path_segment(p, PathStyle::Type, flags);
    path_rest(p, PathStyle::Type, flags);
    Done full = p.complete(pm, NodeKind::Path);
    return p.complete(p.precede(full), NodeKind::TypePath);
  }
  // The last segment of the path in the group.
  bool bare_last = path && node_at(p, inner.node - 2).kind == NodeKind::PathSegment &&
                   node_at(p, inner.node - 2).size == 2;
  if (!assoc && !(generic && bare_last)) return group;
  Marker pm = p.precede(group);
  p.unwrap(group);
  p.unwrap(inner);
  p.unwrap(last_node(p));  // the Path
  if (!assoc) {
    Done seg = last_node(p);
    Marker sm = p.precede(seg);
    p.unwrap(seg);
    angle_arguments(p);
    p.complete(sm, NodeKind::PathSegment);
  }
  unsigned flags = 0;
  path_rest(p, PathStyle::Type, flags);
  Done full = p.complete(pm, NodeKind::Path);
  return p.complete(p.precede(full), NodeKind::TypePath);
}

Done type_form(Parser& p, bool allow_plus, TypeForm form, const Marker* binder);

// `for<'a>` followed by a bare function or a trait.
Done binder_type(Parser& p, bool allow_plus) {
  Marker m = p.start();
  bound_lifetimes(p);
  TypeForm form = classify_type(p, true);
  if (form == TypeForm::None) return Done{};
  return type_form(p, allow_plus, form, &m);
}

Done type_form(Parser& p, bool allow_plus, TypeForm form, const Marker* binder) {
  Marker m = binder ? *binder : p.start();
  switch (form) {
    case TypeForm::None: return Done{};
    case TypeForm::Group:
      if (!allow_plus) p.mark_group_here(kNoPlusGroup);
      return type_group(p);
    case TypeForm::Binder: return binder_type(p, allow_plus);
    case TypeForm::Paren: return paren_type(p, allow_plus);
    case TypeForm::UnsafeBinder: return unsafe_binder(p, allow_plus, m);
    case TypeForm::BareFn: return bare_fn(p, m);
    case TypeForm::Builtin: return builtin_type(p, m);
    case TypeForm::Typeof:
      p.bump();
      skip_group(p, Delimiter::Parenthesis);
      return p.complete_tokens(m, NodeKind::TypeVerbatim);
    case TypeForm::Path: return path_type(p, allow_plus, m, binder != nullptr);
    case TypeForm::Dyn: return dyn_type(p, allow_plus);
    case TypeForm::Bracket: return bracket_type(p);
    case TypeForm::Ptr: return ptr_type(p);
    case TypeForm::Reference: return reference_type(p);
    case TypeForm::Never:
      p.bump_punct(Punc::Bang);
      return p.complete(m, NodeKind::TypeNever);
    case TypeForm::Impl: return impl_type(p, allow_plus);
    case TypeForm::Infer:
      p.bump();
      return p.complete(m, NodeKind::TypeInfer);
    case TypeForm::LifetimeObject: {
      Span start = p.span();
      unsigned flags = bound_list(p, allow_plus, false, false);
      require_trait(p, flags, kBoundTrait, start, kObjectNeedsTrait);
      return p.complete(m, NodeKind::TypeTraitObject);
    }
  }
  return Done{};
}

}  // namespace

// A type; `allow_plus` admits `+` in bare trait objects and impl-trait
// bounds.
Done type_in(Parser& p, bool allow_plus) {
  Parser::Nest nest(p);
  if (!nest.ok()) return Done{};
  return type_form(p, allow_plus, classify_type(p, false), nullptr);
}

// An optional `-> Type` whose type takes `+` only when `allow_plus`.
Done return_type_in(Parser& p, bool allow_plus) {
  if (!p.at(Punc::RArrow)) return Done{};
  Marker m = p.start();
  p.bump_punct(Punc::RArrow);
  type_in(p, allow_plus);
  return p.complete(m, NodeKind::ReturnType);
}

}  // namespace type_grammar

using namespace type_grammar;

// ---- Entry points ------------------------------------------------------------------

Done type(Parser& p) { return type_in(p, true); }

Done type_no_plus(Parser& p) { return type_in(p, false); }

Done cast_type(Parser& p) {
  if (!p.at_none_group()) return type_in(p, false);
  // `x as $t < y` compares: the compiler ends a substituted type with its
  // group, where a path written out would go on with generic arguments.
  p.mark_group_here(kNoPlusGroup);
  Marker m = p.start();
  Parser::Group g = p.enter_none();
  type_in(p, true);
  p.leave(g);
  return p.complete(m, NodeKind::TypeGroup);
}

Done return_type(Parser& p) { return return_type_in(p, true); }

Done abi(Parser& p) {
  if (!p.at_kw(Kw::Extern)) return Done{};
  Marker m = p.start();
  p.bump();
  if (is_string_literal(p.literal())) plain_literal(p);
  return p.complete(m, NodeKind::Abi);
}

}  // namespace corvane::tree
