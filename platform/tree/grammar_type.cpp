// Paths, types, generic arguments and parameters, bounds and where clauses.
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
#include "platform/tree/grammar.h"

namespace corvane::tree {

namespace {

using Entry = TokenBuffer::Entry;

// ---- Small questions ------------------------------------------------------------

const Node& node_at(const Parser& p, std::uint32_t i) { return p.tree().node(i); }

// The last node made.
Done last_node(const Parser& p) {
  const Tree& t = p.tree();
  std::uint32_t i = t.root();
  return Done{i, t.node(i).first, t.node(i).kind};
}

// The index of the first node in the subtree of `i`.
std::uint32_t subtree_start(const Parser& p, std::uint32_t i) { return i + 1 - node_at(p, i).size; }

// The first child of `i`, which has children.
std::uint32_t first_child(const Parser& p, std::uint32_t i) {
  std::uint32_t stop = subtree_start(p, i);
  std::uint32_t c = i - 1;
  while (subtree_start(p, c) > stop) c = subtree_start(p, c) - 1;
  return c;
}

// Whether `i` has exactly one child: the node right before it.
bool single_child(const Parser& p, std::uint32_t i) {
  return node_at(p, i).size > 1 && node_at(p, i - 1).size + 1 == node_at(p, i).size;
}

// A marker at the invisible group exactly here, which start() would see
// through.
Marker start_at_group(const Parser& p) {
  const Tree& t = p.tree();
  return Marker{static_cast<std::uint32_t>(t.nodes().size()), t.index_of(p.cursor().raw())};
}

// A literal, `true`/`false`, or `-` followed by a numeric literal.
bool at_lit_start(const Parser& p) {
  if (p.at_literal() || p.at_kw(Kw::True) || p.at_kw(Kw::False)) return true;
  if (!p.at(Punc::Minus)) return false;
  const Literal* lit = p.nth(1).literal();
  return lit && !lit->text.empty() && lit->text[0] >= '0' && lit->text[0] <= '9';
}

bool is_string_literal(const Literal* lit) {
  if (!lit || lit->text.empty()) return false;
  std::string_view t = lit->text;
  return t[0] == '"' || (t[0] == 'r' && t.size() > 1 && (t[1] == '"' || t[1] == '#'));
}

// The literal token, or `true` / `false`, here: a Literal node. Its text is
// not checked, as in const arguments and ABIs it never was.
Done plain_literal(Parser& p) {
  Marker m = p.start();
  p.bump();
  return p.complete(m, NodeKind::Literal);
}

// A non-keyword identifier that refers: a NameRef.
Done name_ref_ident(Parser& p) {
  Marker m = p.start();
  if (!p.expect_ident()) return Done{};
  return p.complete(m, NodeKind::NameRef);
}

// An identifier or `_` that a node defines.
Done name_or_underscore(Parser& p) {
  if (!p.at_kw(Kw::Underscore)) return name(p);
  Marker m = p.start();
  p.bump();
  return p.complete(m, NodeKind::Name);
}

// A group with delimiter `d` here, skipped whole.
void skip_group(Parser& p, Delimiter d) {
  if (p.at_group(d)) {
    p.bump();
    return;
  }
  p.error(std::string("expected ") + syntax::delimiter_name(d));
}

// ---- Forward declarations ---------------------------------------------------------

Done type_in(Parser& p, bool allow_plus);
Done return_type_in(Parser& p, bool allow_plus);
Done bound(Parser& p, bool allow_precise_capture, bool allow_const);
Done bound_lifetimes(Parser& p);
Done const_argument(Parser& p);
void path_segment(Parser& p, PathStyle style, unsigned& flags);
Done plain_path(Parser& p);

// ---- Paths ------------------------------------------------------------------------

// What a path read: a qualified self, generic arguments on a segment.
constexpr unsigned kPathQSelf = 1;
constexpr unsigned kPathArgs = 2;

bool at_segment_keyword(const Parser& p) {
  return p.at_kw(Kw::Super) || p.at_kw(Kw::SelfValue) || p.at_kw(Kw::Crate) || p.at_kw(Kw::Try);
}

// Whether a module-style segment (an identifier or a path keyword) starts here.
bool at_mod_segment(const Parser& p) { return p.at_ident() || at_segment_keyword(p) || p.at_kw(Kw::SelfType); }

// `(A, B) -> C`, with an optional `::` before it.
void parenthesized_arguments(Parser& p) {
  Marker m = p.start();
  p.eat(Punc::PathSep);
  Parser::Group g = p.enter(Delimiter::Parenthesis);
  while (!p.at_end()) {
    type_in(p, true);
    if (p.at_end()) break;
    p.expect(Punc::Comma);
  }
  p.leave(g);
  return_type_in(p, false);
  p.complete(m, NodeKind::ParenthesizedGenericArguments);
}

// Whether the type argument `ty` just read is the name of an associated
// item bound with `=` or `:`: a path of one segment, without a qualified
// self, a leading `::` or parenthesized arguments.
bool at_assoc_binding(const Parser& p, Done ty) {
  if (p.failed() || ty.kind != NodeKind::TypePath || !single_child(p, ty.node)) return false;
  std::uint32_t path = ty.node - 1;
  if (!single_child(p, path) || node_at(p, path - 1).kind != NodeKind::PathSegment) return false;
  const Entry* first = p.tree().entry(node_at(p, path).first);
  if (first->kind == Entry::kLeaf && first->cls >= Entry::kPunct) return false;  // a leading `::`
  std::uint32_t seg = path - 1;
  if (node_at(p, seg).size > 2 && node_at(p, seg - 1).kind == NodeKind::ParenthesizedGenericArguments) return false;
  return p.at(Punc::Eq) || (p.at(Punc::Colon) && !p.at(Punc::PathSep));
}

// `Item = T`, `N = 3` or `Item: Bound` after the type argument `ty`, which
// holds the associated item's name and generic arguments.
void assoc_argument(Parser& p, Done ty) {
  Marker m = p.precede(ty);
  p.unwrap(ty);                    // TypePath
  p.unwrap(last_node(p));          // Path
  p.unwrap(last_node(p));          // PathSegment
  if (!p.at(Punc::Eq)) {
    p.bump_punct(Punc::Colon);
    while (!p.at(Punc::Comma) && !p.at(Punc::Gt)) {
      bound(p, false, true);
      if (!p.eat(Punc::Plus)) break;
    }
    p.complete(m, NodeKind::Constraint);
    return;
  }
  p.bump_punct(Punc::Eq);
  if (at_lit_start(p) || p.at_group(Delimiter::Brace)) {
    const_argument(p);
    p.complete(m, NodeKind::AssocConst);
    return;
  }
  type_in(p, true);
  p.complete(m, NodeKind::AssocType);
}

void generic_argument(Parser& p) {
  if (p.at_lifetime() && !p.nth_at(2, Punc::Plus)) {
    lifetime(p);
    return;
  }
  if (at_lit_start(p) || p.at_group(Delimiter::Brace)) {
    const_argument(p);
    return;
  }
  Done ty = type_in(p, true);
  if (ty && at_assoc_binding(p, ty)) assoc_argument(p, ty);
}

Done angle_arguments(Parser& p) {
  Marker m = p.start();
  p.eat(Punc::PathSep);
  p.expect(Punc::Lt);
  bool after_argument = false;
  for (;;) {
    if (after_argument && !p.at(Punc::Gt)) p.expect(Punc::Comma);
    if (p.eat(Punc::Gt) || p.failed()) break;
    generic_argument(p);
    after_argument = true;
  }
  return p.complete(m, NodeKind::AngleBracketedGenericArguments);
}

enum class SegmentArguments : std::uint8_t { None, Angle, Parenthesized };

// The generic arguments that may follow a segment's identifier in `style`.
SegmentArguments segment_arguments(const Parser& p, PathStyle style) {
  if (style == PathStyle::Mod) return SegmentArguments::None;
  bool turbofish = p.at(Punc::PathSep) && p.nth_at(2, Punc::Lt);
  bool angle = style == PathStyle::Type && p.at(Punc::Lt) && !p.at(Punc::Le) && !p.at(Punc::ShlEq);
  if (angle || turbofish) return SegmentArguments::Angle;
  if (style == PathStyle::Type &&
      (p.at_group(Delimiter::Parenthesis) || (p.at(Punc::PathSep) && p.nth_at_group(2, Delimiter::Parenthesis)))) {
    return SegmentArguments::Parenthesized;
  }
  return SegmentArguments::None;
}

// An identifier and the arguments that follow it; `self`, `super`, `crate`
// and `try` take none.
void path_segment(Parser& p, PathStyle style, unsigned& flags) {
  Marker m = p.start();
  SegmentArguments args = SegmentArguments::None;
  if (at_segment_keyword(p)) {
    name_ref(p);
  } else {
    if (p.at_kw(Kw::SelfType)) {
      name_ref(p);
    } else {
      name_ref_ident(p);
    }
    args = segment_arguments(p, style);
  }
  if (args == SegmentArguments::Angle) angle_arguments(p);
  if (args == SegmentArguments::Parenthesized) parenthesized_arguments(p);
  if (args != SegmentArguments::None) flags |= kPathArgs;
  p.complete(m, NodeKind::PathSegment);
}

// Further `::segment`s. `::(` is left alone: it is not a segment.
void path_rest(Parser& p, PathStyle style, unsigned& flags) {
  while (p.at(Punc::PathSep) && !p.nth_at_group(2, Delimiter::Parenthesis)) {
    p.bump_punct(Punc::PathSep);
    if (style == PathStyle::Mod && !at_mod_segment(p)) {
      p.error("expected path segment after `::`");
      return;
    }
    path_segment(p, style, flags);
  }
}

// `<T as Trait>::` or `<T>::`: the QSelf node, then the `::`.
void qself(Parser& p) {
  Marker m = p.start();
  p.bump_punct(Punc::Lt);
  type_in(p, true);
  if (p.eat_kw(Kw::As)) plain_path(p);
  p.expect(Punc::Gt);
  p.complete(m, NodeKind::QSelf);
  p.expect(Punc::PathSep);
}

// A path's children and tokens, without its node; a qualified self only
// when `allow_qself`. What it read, as kPath flags.
unsigned path_body(Parser& p, PathStyle style, bool allow_qself) {
  unsigned flags = 0;
  if (allow_qself && p.at(Punc::Lt)) {
    flags |= kPathQSelf;
    qself(p);
    for (;;) {
      path_segment(p, style, flags);
      if (!p.eat(Punc::PathSep)) break;
    }
    return flags;
  }
  p.eat(Punc::PathSep);
  path_segment(p, style, flags);
  path_rest(p, style, flags);
  return flags;
}

// A path without a qualified self, as trait bounds take.
Done plain_path(Parser& p) {
  Marker m = p.start();
  path_body(p, PathStyle::Type, false);
  return p.complete(m, NodeKind::Path);
}

// ---- Const arguments ----------------------------------------------------------------

// A const generic argument or default: a literal, `-lit`, an identifier or
// a block.
Done const_argument(Parser& p) {
  Marker m = p.start();
  if (at_lit_start(p)) {
    p.eat(Punc::Minus);
    plain_literal(p);
  } else if (p.at_ident()) {
    Marker path = p.start();
    Marker seg = p.start();
    name_ref_ident(p);
    p.complete(seg, NodeKind::PathSegment);
    p.complete(path, NodeKind::Path);
  } else if (p.at_group(Delimiter::Brace)) {
    block_with_inner_attrs(p);
  } else {
    Lookahead look(p);
    look.note(false, "literal");
    look.at_ident();
    look.at_group(Delimiter::Brace);
    look.fail();
    return Done{};
  }
  return p.complete(m, NodeKind::ConstArg);
}

// ---- Bounds -------------------------------------------------------------------------

// What a list of bounds held: a trait bound, a bound kept as tokens.
constexpr unsigned kBoundTrait = 1;
constexpr unsigned kBoundVerbatim = 2;

unsigned bound_flags(Done b) {
  if (b.kind == NodeKind::TraitBound) return kBoundTrait;
  if (b.kind == NodeKind::BoundVerbatim) return kBoundVerbatim;
  return 0;
}

// A `~const`, `const`, `[const]` or `async` modifier, which the syntax
// library keeps as raw tokens with the bound they modify.
bool bound_modifiers(Parser& p, bool allow_const) {
  bool any = false;
  if (p.at_group(Delimiter::Bracket)) {
    Span whole = p.span();
    Parser::Group g = p.enter(Delimiter::Bracket);
    p.expect_kw(Kw::Const);
    p.leave(g);
    if (!allow_const) p.error_at(whole, "`[const]` is not allowed here");
    any = true;
  } else if (p.at_kw(Kw::Const) || (p.at(Punc::Tilde) && p.nth_at_kw(1, Kw::Const))) {
    Span start = p.span();
    p.eat(Punc::Tilde);
    p.expect_kw(Kw::Const);
    if (!allow_const) p.error_at(start, "`const` is not allowed here");
    any = true;
  }
  if (p.eat_kw(Kw::Async)) any = true;
  return any;
}

// `for<..>`, modifiers, `?` or `!`, then the path of a trait bound, without
// its node. True for a bound the syntax library keeps as tokens.
bool trait_bound_body(Parser& p, bool allow_const) {
  bool lifetimes = false;
  if (p.at_kw(Kw::For)) {
    bound_lifetimes(p);
    lifetimes = true;
  }
  bool verbatim = bound_modifiers(p, allow_const);
  bool question = false;
  Span question_span = p.span();
  if (p.eat(Punc::Question)) {
    question = true;
    if (!lifetimes && p.at_kw(Kw::For)) {
      bound_lifetimes(p);
      lifetimes = true;
    }
  } else if (p.eat(Punc::Bang)) {
    verbatim = true;
  }
  plain_path(p);
  if (lifetimes && question) {
    p.error_at(question_span, "`for<...>` binder not allowed with `?` trait polarity modifier");
  }
  return verbatim;
}

// `(Trait)`, `(?Sized)`: the parentheses are the bound's.
Done paren_trait_bound(Parser& p, bool allow_const) {
  Marker m = p.start();
  Parser::Group g = p.enter(Delimiter::Parenthesis);
  bool verbatim = trait_bound_body(p, allow_const);
  p.leave(g);
  return p.complete(m, verbatim ? NodeKind::BoundVerbatim : NodeKind::TraitBound);
}

void precise_capture_expected(Parser& p, bool param) {
  Lookahead look(p);
  if (param) {
    look.at_lifetime();
    look.at_ident();
  } else {
    look.at(Punc::Comma);
  }
  look.at(Punc::Gt);
  look.fail();
}

// `use<'a, T>`
Done precise_capture(Parser& p, bool allow) {
  Marker m = p.start();
  Span use_span = p.span();
  p.bump();
  p.expect(Punc::Lt);
  while (!p.failed()) {
    if (p.at_lifetime()) {
      lifetime(p);
    } else if (p.at_ident() || p.at_kw(Kw::SelfType)) {
      name_ref(p);
    } else if (p.at(Punc::Gt)) {
      break;
    } else {
      precise_capture_expected(p, true);
      break;
    }
    if (p.eat(Punc::Comma)) continue;
    if (!p.at(Punc::Gt)) precise_capture_expected(p, false);
    break;
  }
  p.expect(Punc::Gt);
  Done d = p.complete(m, NodeKind::PreciseCapture);
  if (!allow) p.error_at(use_span, "`use<...>` precise capturing syntax is not allowed here");
  return d;
}

// One bound. `use<..>` is accepted only with `allow_precise_capture`, the
// `const` modifiers only with `allow_const`. Bounds nest through generic
// arguments (`dyn A<dyn B<..>>`), so they count towards the nesting limit.
Done bound(Parser& p, bool allow_precise_capture, bool allow_const) {
  Parser::Nest nest(p);
  if (!nest.ok()) return Done{};
  if (p.at_lifetime()) return lifetime(p);
  if (p.at_kw(Kw::Use)) return precise_capture(p, allow_precise_capture);
  if (p.at_group(Delimiter::Parenthesis)) return paren_trait_bound(p, allow_const);
  Marker m = p.start();
  bool verbatim = trait_bound_body(p, allow_const);
  return p.complete(m, verbatim ? NodeKind::BoundVerbatim : NodeKind::TraitBound);
}

// Whether another bound may follow a `+` in a bound list.
bool at_bound_after_plus(const Parser& p, bool allow_const) {
  return p.at_any_ident() || p.at(Punc::PathSep) || p.at(Punc::Question) || p.at_lifetime() ||
         p.at_group(Delimiter::Parenthesis) || p.at(Punc::Tilde) || p.at(Punc::Bang) ||
         (allow_const && p.at_group(Delimiter::Bracket));
}

// One or more bounds, separated by `+` only when `allow_plus`; a trailing
// `+` is kept when no bound follows it. What they held, as kBound flags.
unsigned bound_list(Parser& p, bool allow_plus, bool allow_precise_capture, bool allow_const) {
  unsigned flags = 0;
  for (;;) {
    flags |= bound_flags(bound(p, allow_precise_capture, allow_const));
    if (!allow_plus || !p.eat(Punc::Plus) || !at_bound_after_plus(p, allow_const)) return flags;
  }
}

// Bounds of a type parameter or where predicate, up to the end or a token
// that stops them.
bool stops_param_bounds(const Parser& p) { return p.at(Punc::Comma) || p.at(Punc::Gt) || p.at(Punc::Eq); }

bool stops_where_clause(const Parser& p) {
  return p.at_end() || p.at_group(Delimiter::Brace) || p.at(Punc::Comma) || p.at(Punc::Semi) ||
         (p.at(Punc::Colon) && !p.at(Punc::PathSep)) || p.at(Punc::Eq);
}

void param_bounds(Parser& p, bool where) {
  while (!p.at_end() && !(where ? stops_where_clause(p) : stops_param_bounds(p))) {
    bound(p, false, true);
    if (!p.eat(Punc::Plus)) break;
  }
}

// ---- Types --------------------------------------------------------------------------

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

// Which form starts here; None after reporting what was expected.
TypeForm classify_type(Parser& p, bool after_binder) {
  TypeForm form = classify_type_with(p, after_binder, nullptr);
  if (form != TypeForm::None) return form;
  Lookahead look(p);
  classify_type_with(p, after_binder, &look);
  look.fail();
  return TypeForm::None;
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
      first = p.complete(m, verbatim ? NodeKind::BoundVerbatim : NodeKind::TraitBound);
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
  return p.complete(m, star ? NodeKind::TypeVerbatim : NodeKind::TypeTraitObject);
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
  return p.complete(m, NodeKind::TypeVerbatim);
}

// Nightly `builtin # name(..)`, kept as tokens.
Done builtin_type(Parser& p, Marker m) {
  p.bump();
  p.expect(Punc::Pound);
  p.expect_ident();
  skip_group(p, Delimiter::Parenthesis);
  return p.complete(m, NodeKind::TypeVerbatim);
}

// `$T` of a macro_rules substitution, and what may continue it outside the
// group: `$T::Assoc` (the group is the qualified self, or when it holds a
// path, the path goes on), `$P<Args>` (the arguments of its last segment).
Done type_group(Parser& p) {
  Marker m = start_at_group(p);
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
    case TypeForm::Group: return type_group(p);
    case TypeForm::Binder: return binder_type(p, allow_plus);
    case TypeForm::Paren: return paren_type(p, allow_plus);
    case TypeForm::UnsafeBinder: return unsafe_binder(p, allow_plus, m);
    case TypeForm::BareFn: return bare_fn(p, m);
    case TypeForm::Builtin: return builtin_type(p, m);
    case TypeForm::Typeof:
      p.bump();
      skip_group(p, Delimiter::Parenthesis);
      return p.complete(m, NodeKind::TypeVerbatim);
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

// ---- Generic parameters -------------------------------------------------------------

void lifetime_param(Parser& p) {
  lifetime(p);
  if (!p.eat(Punc::Colon)) return;
  while (!p.at(Punc::Comma) && !p.at(Punc::Gt)) {
    lifetime(p);
    if (!p.eat(Punc::Plus)) break;
  }
}

void type_param(Parser& p) {
  name_or_underscore(p);
  if (p.eat(Punc::Colon)) param_bounds(p, false);
  if (p.eat(Punc::Eq)) type_in(p, true);
}

void const_param(Parser& p) {
  p.bump();
  name(p);
  p.expect(Punc::Colon);
  type_in(p, true);
  if (p.eat(Punc::Eq)) const_argument(p);
}

// One parameter with its attributes; in a `<..>` list `_` is also admitted
// as a type parameter's name.
void generic_param(Parser& p, bool allow_underscore) {
  Marker m = p.start();
  outer_attrs(p);
  if (p.at_lifetime()) {
    lifetime_param(p);
    p.complete(m, NodeKind::LifetimeParam);
  } else if (p.at_ident() || (allow_underscore && p.at_kw(Kw::Underscore))) {
    type_param(p);
    p.complete(m, NodeKind::TypeParam);
  } else if (p.at_kw(Kw::Const)) {
    const_param(p);
    p.complete(m, NodeKind::ConstParam);
  } else {
    Lookahead look(p);
    look.at_lifetime();
    look.at_ident();
    look.at_kw(Kw::Const);
    look.fail();
  }
}

// `for<'a, 'b>`
Done bound_lifetimes(Parser& p) {
  Marker m = p.start();
  p.expect_kw(Kw::For);
  p.expect(Punc::Lt);
  while (!p.at(Punc::Gt) && !p.failed()) {
    generic_param(p, false);
    if (p.at(Punc::Gt)) break;
    p.expect(Punc::Comma);
  }
  p.expect(Punc::Gt);
  return p.complete(m, NodeKind::BoundLifetimes);
}

void where_predicate(Parser& p) {
  Marker m = p.start();
  if (p.at_lifetime() && p.nth_at(2, Punc::Colon)) {
    lifetime(p);
    p.expect(Punc::Colon);
    while (!stops_where_clause(p) && !p.at(Punc::Colon)) {
      lifetime(p);
      if (!p.eat(Punc::Plus)) break;
    }
    p.complete(m, NodeKind::PredicateLifetime);
    return;
  }
  if (p.at_kw(Kw::For)) bound_lifetimes(p);
  type_in(p, true);
  p.expect(Punc::Colon);
  param_bounds(p, true);
  p.complete(m, NodeKind::PredicateType);
}

}  // namespace

// ---- Entry points ------------------------------------------------------------------

Done path(Parser& p, PathStyle style) {
  Marker m = p.start();
  path_body(p, style, style != PathStyle::Mod);
  return p.complete(m, NodeKind::Path);
}

bool path_is_plain(const Parser& p, Done path) {
  if (path.kind != NodeKind::Path) return false;
  std::uint32_t stop = subtree_start(p, path.node);
  for (std::uint32_t c = path.node; c > stop;) {
    --c;
    const Node& child = node_at(p, c);
    if (child.kind == NodeKind::QSelf || (child.kind == NodeKind::PathSegment && child.size > 2)) return false;
    c = c + 1 - child.size;
  }
  return true;
}

Done generic_args(Parser& p) { return angle_arguments(p); }

Done type(Parser& p) { return type_in(p, true); }

Done type_no_plus(Parser& p) { return type_in(p, false); }

Done cast_type(Parser& p) {
  if (!p.at_none_group()) return type_in(p, false);
  // `x as $t < y` compares: the compiler ends a substituted type with its
  // group, where a path written out would go on with generic arguments.
  Marker m = start_at_group(p);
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

Done generic_params(Parser& p) {
  if (!p.at(Punc::Lt)) return Done{};
  Marker m = p.start();
  p.bump_punct(Punc::Lt);
  while (!p.at(Punc::Gt) && !p.failed()) {
    generic_param(p, true);
    if (p.at(Punc::Gt)) break;
    p.expect(Punc::Comma);
  }
  p.expect(Punc::Gt);
  return p.complete(m, NodeKind::Generics);
}

Done where_clause(Parser& p) {
  if (!p.at_kw(Kw::Where)) return Done{};
  Marker m = p.start();
  p.bump();
  if (at_generics_not_qpath(p)) {
    p.error("generic parameters on `where` clauses are reserved for future use");
    return Done{};
  }
  while (!stops_where_clause(p)) {
    where_predicate(p);
    if (!p.eat(Punc::Comma)) break;
  }
  return p.complete(m, NodeKind::WhereClause);
}

Done type_bounds(Parser& p) {
  Done last;
  while (!p.at_kw(Kw::Where) && at_bound_after_plus(p, true)) {
    last = bound(p, true, true);
    if (!p.eat(Punc::Plus)) break;
  }
  return last;
}

bool at_generics_not_qpath(Parser& p) {
  if (!p.at(Punc::Lt)) return false;
  if (p.nth_at(1, Punc::Gt) || p.nth_at(1, Punc::Pound) || p.nth_at_kw(1, Kw::Const)) return true;
  bool lifetime = p.nth_at_lifetime(1);
  if (!lifetime && !p.nth_at_ident(1)) return false;
  std::size_t third = lifetime ? 3 : 2;
  return p.nth_at(third, Punc::Gt) || p.nth_at(third, Punc::Comma) ||
         (p.nth_at(third, Punc::Colon) && !p.nth_at(third, Punc::PathSep)) || p.nth_at(third, Punc::Eq);
}

}  // namespace corvane::tree
