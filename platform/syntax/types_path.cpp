// Paths, qualified paths and generic arguments: parsing, printing and
// default traversals.
#include <algorithm>

#include "platform/syntax/types_internal.h"

namespace corvane::syntax {


namespace {

// `Self` is absent because it may be followed by generic arguments: parse_segment_ident returns
// None at once for the four keywords tested here, but sends `Self` on to
// classify_segment_arguments like an ordinary identifier.
bool peek_segment_keyword(Cursor c) {
  return c.is_keyword(Kw::Super) || c.is_keyword(Kw::SelfValue) || c.is_keyword(Kw::Crate) || c.is_keyword(Kw::Try);
}

// Whether a module-style segment (an identifier or a path keyword) starts here.
bool peek_mod_segment(Cursor c) { return c.is_ident() || peek_segment_keyword(c) || c.is_keyword(Kw::SelfType); }

// Declared ahead of its definition because parse_path_segment, which comes first, dispatches to
// it.
Step parse_parenthesized_arguments(ParseStream& in, ParenthesizedGenericArguments& args);

// Decided by lookahead alone, so parse_path_segment can emplace the matching alternative before
// any token of the arguments is read.
enum class SegmentArguments : std::uint8_t { None, Angle, Parenthesized };

// The generic arguments that may follow a segment's identifier in `style`.
SegmentArguments classify_segment_arguments(const ParseStream& in, PathStyle style) {
  Cursor c = in.cursor();
  // A module-style path takes no arguments, so a `<` or `(` after its last segment is left for the
  // caller.
  if (style == PathStyle::Mod) return SegmentArguments::None;
  // `::<` opens arguments in every style but Mod. skip_puncts(2) steps over the two colons, so the
  // `<` tested is the one after them.
  bool turbofish = c.is_punct(Punc::PathSep) && c.skip_puncts(2).is_punct(Punc::Lt);
  // A bare `<` counts only in a type; elsewhere it may be a comparison. `<=` and `<<=` begin with
  // the same character, so they are ruled out, or the start of an operator would be taken for an
  // opening bracket.
  bool angle = style == PathStyle::Type && c.is_punct(Punc::Lt) && !c.is_punct(Punc::Le) && !c.is_punct(Punc::ShlEq);
  if (angle || turbofish) return SegmentArguments::Angle;
  // `Fn(A)` and `Fn::(A)` carry arguments only in a type. In other styles the parenthesis after a
  // path, as in the call `f(x)`, is not part of the path.
  if (style == PathStyle::Type &&
      (c.is_group(Delimiter::Parenthesis) ||
       (c.is_punct(Punc::PathSep) && c.skip_puncts(2).is_group(Delimiter::Parenthesis)))) {
    return SegmentArguments::Parenthesized;
  }
  return SegmentArguments::None;
}

// The identifier of a segment and which arguments follow it; `self`,
// `super`, `crate` and `try` take none.
Result<SegmentArguments> parse_segment_ident(ParseStream& in, PathSegment& seg, PathStyle style) {
  // The keyword case returns before the argument check, so a `<` after `crate` stays unread in
  // every style.
  if (peek_segment_keyword(in.cursor())) {
    CV_TRY(seg.ident, in.parse_any_ident());
    return SegmentArguments::None;
  }
  if (in.peek_keyword(Kw::SelfType)) {
    CV_TRY(seg.ident, in.parse_any_ident());
  } else {
    CV_TRY(seg.ident, in.parse_ident());
  }
  return classify_segment_arguments(in, style);
}

// Reads the identifier, then creates the argument alternative and parses into it in place. If the
// arguments fail, `seg` is left partly filled and the error goes up to the caller.
Step parse_path_segment(ParseStream& in, PathSegment& seg, PathStyle style) {
  CV_TRY(SegmentArguments args, parse_segment_ident(in, seg, style));
  switch (args) {
    case SegmentArguments::None: return Unit{};
    case SegmentArguments::Angle:
      return parse_angle_arguments_into(in, seg.arguments.v.emplace<AngleBracketedGenericArguments>());
    case SegmentArguments::Parenthesized:
      return parse_parenthesized_arguments(in, seg.arguments.v.emplace<ParenthesizedGenericArguments>());
  }
  return Unit{};
}

// Appends a segment to `path` and parses it.
Step parse_next_segment(ParseStream& in, Path& path, PathStyle style) {
  // The segment is added first so that it can be filled in place. `path.segments` must be empty or
  // end in a separator at this point.
  path.segments.emplace_back();
  return parse_path_segment(in, path.segments.back(), style);
}

// The optional `::` of `Fn::(A)` is kept in the node so that printing gives it back. The returned
// group has a content stream of its own, so the inputs cannot run past the closing parenthesis.
Result<Delimited> parse_parenthesized_open(ParseStream& in, ParenthesizedGenericArguments& args) {
  args.colon2_token = in.parse_opt_op<Punc::PathSep>();
  CV_TRY(Delimited paren, in.parse_group(Delimiter::Parenthesis));
  args.paren_token = paren.span;
  return paren;
}

// Each round adds one input and, unless the content is used up, needs a comma after it. `(A, B,)`
// gives two inputs and a trailing comma, after which the loop condition ends the list. The output
// is parsed without `+`, so `Fn(A) -> B + Send` leaves `+ Send` to the surrounding bounds.
Step parse_parenthesized_arguments(ParseStream& in, ParenthesizedGenericArguments& args) {
  CV_TRY(Delimited paren, parse_parenthesized_open(in, args));
  while (!paren.content.is_empty()) {
    args.inputs.emplace_back();
    CV_CHECK(parse_type_into(paren.content, args.inputs.back(), true));
    if (paren.content.is_empty()) break;
    CV_CHECK(parse_sep(paren.content, Punc::Comma, args.inputs));
  }
  return parse_return_type_into(in, args.output, false);
}

// Whether the type argument just read is the name of an associated item
// bound with `=` or `:`.
bool peek_assoc_binding(const ParseStream& in, const Type& ty) {
  const TypePath* tp = ty.get<TypePath>();
  // Only a lone segment can name an associated item, so in `a::Item = T`, `::Item = T` and
  // `<T>::Item = T` the `=` stays unread. Angle-bracketed arguments are fine, as in `Item<'a> =
  // T`.
  if (!tp || tp->qself || tp->path.leading_colon_token || tp->path.segments.size() != 1) return false;
  if (tp->path.segments[0].arguments.is<ParenthesizedGenericArguments>()) return false;
  // A colon is also the first half of `::`, so the path separator is excluded before `:` counts as
  // the start of bounds.
  return in.peek_punct(Punc::Eq) || (in.peek_punct(Punc::Colon) && !in.peek_punct(Punc::PathSep));
}

// Turns the one-segment type argument in `arg` into an associated item
// binding `A` with the segment's name and generic arguments.
template <class A>
A& to_assoc(GenericArgument& arg) {
  // The type is moved to a local because emplacing `A` destroys the alternative that held it;
  // `seg` refers into that local and stays valid. Nothing is checked here, so peek_assoc_binding
  // must have accepted the argument first.
  Box<Type> ty = std::move(*arg.get<Box<Type>>());
  PathSegment& seg = ty->get<TypePath>()->path.segments[0];
  A& assoc = arg.v.emplace<A>();
  assoc.ident = std::move(seg.ident);
  // `Item<'a> = T` becomes the ident `Item` with generics `<'a>`; without arguments `generics` is
  // not assigned.
  if (auto* args = seg.arguments.get<AngleBracketedGenericArguments>()) assoc.generics = std::move(*args);
  return assoc;
}

Step parse_constraint(ParseStream& in, Constraint& constraint) {
  CV_CHECK(expect_punct(in, Punc::Colon, constraint.colon_token));
  // Tested before each bound, so both `Item:` without bounds and a trailing `+` before `,` or `>`
  // are accepted.
  while (!in.peek_punct(Punc::Comma) && !in.peek_punct(Punc::Gt)) {
    constraint.bounds.emplace_back();
    CV_CHECK(parse_bound_into(in, constraint.bounds.back(), false, true));
    if (!in.peek_punct(Punc::Plus)) break;
    CV_CHECK(parse_sep(in, Punc::Plus, constraint.bounds));
  }
  return Unit{};
}

enum class AssocForm : std::uint8_t { Type, Const, Constraint };

// Reads the `=` of a binding; which form of binding this is.
Result<AssocForm> parse_assoc_eq(ParseStream& in, TokenSpan& eq) {
  // peek_assoc_binding lets through only `=` and `:`, so a missing `=` means bounds follow. The
  // colon itself is left for parse_constraint.
  if (!in.peek_punct(Punc::Eq)) return AssocForm::Constraint;
  CV_CHECK(expect_punct(in, Punc::Eq, eq));
  // Neither a literal nor a brace can start a type, so `N = 3` and `N = { M }` are constants. A
  // plain name, as in `N = M`, is read as a type.
  if (is_lit_start(in.cursor()) || in.peek_group(Delimiter::Brace)) return AssocForm::Const;
  return AssocForm::Type;
}

// `Item = T`, `N = 3` or `Item: Bound` after the associated item's name.
Step parse_assoc_argument(ParseStream& in, GenericArgument& arg) {
  // The `=` is read before the kind of binding is known, so its span waits here until to_assoc has
  // created the node that stores it.
  TokenSpan eq;
  CV_TRY(AssocForm form, parse_assoc_eq(in, eq));
  switch (form) {
    case AssocForm::Constraint: return parse_constraint(in, to_assoc<Constraint>(arg));
    case AssocForm::Const: {
      AssocConst& assoc = to_assoc<AssocConst>(arg);
      assoc.eq_token = eq;
      return parse_const_argument_into(in, assoc.value);
    }
    case AssocForm::Type: break;
  }
  AssocType& assoc = to_assoc<AssocType>(arg);
  assoc.eq_token = eq;
  return parse_boxed_type(in, assoc.ty, true);
}

enum class ArgumentForm : std::uint8_t { Lifetime, Const, Type };

ArgumentForm classify_argument(const ParseStream& in) {
  Cursor c = in.cursor();
  // `'a` alone is a lifetime argument, but in `'a + Trait` it is the first bound of a trait
  // object, so a following `+` sends it to the type parser.
  if (c.is_lifetime() && !skip_token(c).is_punct(Punc::Plus)) return ArgumentForm::Lifetime;
  if (is_lit_start(c) || c.is_group(Delimiter::Brace)) return ArgumentForm::Const;
  return ArgumentForm::Type;
}

Step parse_lifetime_argument(ParseStream& in, GenericArgument& arg) {
  CV_TRY(arg.v.emplace<Lifetime>(), parse_lifetime(in));
  return Unit{};
}

Step parse_generic_argument(ParseStream& in, GenericArgument& arg) {
  switch (classify_argument(in)) {
    case ArgumentForm::Lifetime: return parse_lifetime_argument(in, arg);
    case ArgumentForm::Const: return parse_const_argument_into(in, arg.v.emplace<Box<Expr>>());
    case ArgumentForm::Type: break;
  }
  // Even a binding is first read as a type: in `Item = u8`, `Item` parses as a one-segment path,
  // the `=` is then seen, and parse_assoc_argument rebuilds `arg`. That rebuild replaces the box
  // `ty` refers to, so `ty` must not be used after it.
  Box<Type>& ty = arg.v.emplace<Box<Type>>();
  CV_CHECK(parse_boxed_type(in, ty, true));
  if (!peek_assoc_binding(in, *ty)) return Unit{};
  return parse_assoc_argument(in, arg);
}

// `1` becomes a plain ExprLit; `-1` becomes a Neg ExprUnary around an ExprLit, with the span of
// the sign kept in the operator. `out` is allocated only once the literal has parsed.
Step parse_lit_const_argument(ParseStream& in, Box<Expr>& out) {
  Opt<TokenSpan> minus = in.parse_opt_punct(Punc::Minus);
  CV_TRY(Lit lit, parse_lit(in));
  out = new_node<Expr>();
  if (!minus) {
    out->v.emplace<ExprLit>().lit = std::move(lit);
    return Unit{};
  }
  ExprUnary& neg = out->v.emplace<ExprUnary>();
  neg.op = UnOp{UnOpKind::Neg, *minus};
  neg.expr = new_node<Expr>();
  neg.expr->v.emplace<ExprLit>().lit = std::move(lit);
  return Unit{};
}

// Reads the `::` before another segment when one follows; false at the end
// of the path. `::(` is left alone: it is not a segment.
Result<bool> parse_segment_sep(ParseStream& in, Path& path, PathStyle style) {
  if (!in.peek_punct(Punc::PathSep) || in.cursor().skip_puncts(2).is_group(Delimiter::Parenthesis)) return false;
  CV_TRY(Op<2> sep, in.parse_op<Punc::PathSep>());
  // The separator is stored before the next segment exists, so after a true result the path ends
  // in `::` and the caller must parse a segment next.
  path.segments.push_sep(sep);
  if (style == PathStyle::Mod && !peek_mod_segment(in.cursor())) {
    return in.error("expected path segment after `::`");
  }
  return true;
}

void parse_leading_colon(ParseStream& in, Path& path) { path.leading_colon_token = in.parse_opt_op<Punc::PathSep>(); }

// `<T as Trait>::` or `<T>::` of a qualified path, up to its first segment.
Step parse_qself(ParseStream& in, QSelf& q, Path& path) {
  CV_TRY(q.lt_token, in.parse_punct(Punc::Lt));
  CV_CHECK(parse_boxed_type(in, q.ty, true));
  // With `as`, the trait's path goes into `path` itself and `position` counts the segments that
  // belong inside the brackets. `<T as a::B>::C` gives position 2 and, once the rest is read,
  // three segments.
  if (in.peek_keyword(Kw::As)) {
    CV_TRY(q.as_token, in.parse_keyword(Kw::As));
    CV_CHECK(parse_path_into(in, path, PathStyle::Type));
    q.position = path.segments.size();
  }
  CV_TRY(q.gt_token, in.parse_punct(Punc::Gt));
  CV_TRY(Op<2> colon2, in.parse_op<Punc::PathSep>());
  // After a trait path this `::` separates the trait's last segment from the next one. Without a
  // trait there is no earlier segment to attach it to, so it becomes the leading colon, and
  // print_qpath puts it back after the `>`.
  if (q.as_token) {
    path.segments.push_sep(colon2);
  } else {
    path.leading_colon_token = colon2;
  }
  return Unit{};
}

// The segments after a qualified self, separated by `::`.
Step parse_qualified_segments(ParseStream& in, Path& path, PathStyle style) {
  // At least one segment is required, since parse_qself has already read the `::` before it. Each
  // later `::` is taken without looking beyond it, so one with nothing after it fails in
  // parse_next_segment.
  for (;;) {
    CV_CHECK(parse_next_segment(in, path, style));
    if (!in.peek_punct(Punc::PathSep)) return Unit{};
    CV_TRY(Op<2> sep, in.parse_op<Punc::PathSep>());
    path.segments.push_sep(sep);
  }
}

Step parse_angle_open(ParseStream& in, AngleBracketedGenericArguments& args) {
  args.colon2_token = in.parse_opt_op<Punc::PathSep>();
  return expect_punct(in, Punc::Lt, args.lt_token);
}

// Between generic arguments: reads the comma after the previous one and
// starts the next, or reads the closing `>` and returns false.
Result<bool> start_next_argument(ParseStream& in, AngleBracketedGenericArguments& args) {
  // The comma is due only when the last argument has no separator yet. For `<A, B>` the first call
  // adds an argument, the second reads the comma and adds another, and the third finds `>`. For
  // `<A,>` the second call reads the comma and then the `>`.
  if (!in.peek_punct(Punc::Gt) && !args.args.empty() && !args.args.trailing())
    CV_CHECK(parse_sep(in, Punc::Comma, args.args));
  if (in.peek_punct(Punc::Gt)) {
    CV_CHECK(expect_punct(in, Punc::Gt, args.gt_token));
    return false;
  }
  args.args.emplace_back();
  return true;
}

}  // namespace


// `path` must already end in a segment. The type parser also uses this to go on with a path taken
// out of a type group.
Step parse_path_rest(ParseStream& in, Path& path, PathStyle style) {
  for (;;) {
    CV_TRY(bool more, parse_segment_sep(in, path, style));
    if (!more) return Unit{};
    CV_CHECK(parse_next_segment(in, path, style));
  }
}

Step parse_path_into(ParseStream& in, Path& path, PathStyle style) {
  parse_leading_colon(in, path);
  CV_CHECK(parse_next_segment(in, path, style));
  return parse_path_rest(in, path, style);
}

Step parse_qpath_into(ParseStream& in, Box<QSelf>& qself, Path& path, PathStyle style) {
  // Without `<` this is an ordinary path and `qself` is not touched, which is how print_qpath
  // tells the two apart.
  if (!in.peek_punct(Punc::Lt)) return parse_path_into(in, path, style);
  qself = QSelf{};
  CV_CHECK(parse_qself(in, *qself, path));
  return parse_qualified_segments(in, path, style);
}

Step parse_angle_arguments_into(ParseStream& in, AngleBracketedGenericArguments& args) {
  CV_CHECK(parse_angle_open(in, args));
  for (;;) {
    CV_TRY(bool more, start_next_argument(in, args));
    if (!more) return Unit{};
    CV_CHECK(parse_generic_argument(in, args.args.back()));
  }
}

Step parse_const_argument_into(ParseStream& in, Box<Expr>& out) {
  Lookahead1 look = in.lookahead1();
  // The tests go through `look` so that, when none matches, look.error() can say what was
  // expected.
  if (look.record(is_lit_start(in.cursor()), "literal")) return parse_lit_const_argument(in, out);
  if (look.peek_ident()) {
    // A lone identifier becomes a one-segment path expression, and a `::` after it is not read.
    // Generic arguments do not come this way: classify_argument takes the `N` of `Foo<N>` for a
    // type.
    CV_TRY(Ident ident, in.parse_ident());
    out = new_node<Expr>();
    out->v.emplace<ExprPath>().path.segments.push_value(PathSegment{std::move(ident), {}});
    return Unit{};
  }
  if (look.peek_group(Delimiter::Brace)) {
    out = new_node<Expr>();
    ExprBlock& block = out->v.emplace<ExprBlock>();
    CV_TRY(block.block, parse_block_with_inner_attrs(in, block.attrs));
    return Unit{};
  }
  return look.error();
}


// A path that fails halfway is dropped with the local, so callers never receive a partial one.
Result<Path> parse_path(ParseStream& in, PathStyle style) {
  Path path;
  CV_CHECK(parse_path_into(in, path, style));
  return path;
}

Result<QPath> parse_qpath(ParseStream& in, PathStyle style) {
  QPath qp;
  CV_CHECK(parse_qpath_into(in, qp.qself, qp.path, style));
  return qp;
}

Result<AngleBracketedGenericArguments> parse_angle_bracketed_generic_arguments(ParseStream& in) {
  AngleBracketedGenericArguments args;
  CV_CHECK(parse_angle_arguments_into(in, args));
  return args;
}

// ---- Printing ------------------------------------------------------------------

void print_qpath(TokenStream& out, const Box<QSelf>& qself, const Path& path) {
  if (!qself) {
    to_tokens(path, out);
    return;
  }
  print_punct(out, Punc::Lt, qself->lt_token);
  print_box(out, qself->ty);
  // Clamped because the tree may have been edited since parsing; a position beyond the last
  // segment would otherwise index past the end. The `>` then follows the last segment.
  std::size_t pos = std::min(qself->position, path.segments.size());
  std::size_t i = 0;
  if (pos > 0) {
    print_keyword(out, Kw::As, qself->as_token.value_or(Span::call_site()));
    if (path.leading_colon_token) print_op<Punc::PathSep>(out, *path.leading_colon_token);
    for (; i < pos; ++i) {
      to_tokens(path.segments[i], out);
      // The `>` goes between the last trait segment and the separator stored after that segment.
      // With position 2, `<T as a::B>::C` prints `a`, `::`, `B`, `>`, `::` here, and the final
      // loop goes on with `C`.
      if (i + 1 == pos) print_punct(out, Punc::Gt, qself->gt_token);
      if (const Op<2>* sep = path.segments.sep_after(i)) print_op<Punc::PathSep>(out, *sep);
    }
  } else {
    print_punct(out, Punc::Gt, qself->gt_token);
    if (path.leading_colon_token) print_op<Punc::PathSep>(out, *path.leading_colon_token);
  }
  for (; i < path.segments.size(); ++i) {
    to_tokens(path.segments[i], out);
    if (const Op<2>* sep = path.segments.sep_after(i)) print_op<Punc::PathSep>(out, *sep);
  }
}

void to_tokens(const AngleBracketedGenericArguments& node, TokenStream& out) {
  if (node.colon2_token) print_op<Punc::PathSep>(out, *node.colon2_token);
  print_punct(out, Punc::Lt, node.lt_token);
  print_punctuated(out, node.args, Punc::Comma);
  print_punct(out, Punc::Gt, node.gt_token);
}

void to_tokens(const ParenthesizedGenericArguments& node, TokenStream& out) {
  if (node.colon2_token) print_op<Punc::PathSep>(out, *node.colon2_token);
  print_group(out, Delimiter::Parenthesis, node.paren_token,
              [&](TokenStream& inner) { print_punctuated(inner, node.inputs, Punc::Comma); });
  print_node(out, node.output);
}

void to_tokens(const PathArguments& node, TokenStream& out) { print_variant(out, node.v); }

void to_tokens(const PathSegment& node, TokenStream& out) {
  to_tokens(node.ident, out);
  to_tokens(node.arguments, out);
}

void to_tokens(const Path& node, TokenStream& out) {
  if (node.leading_colon_token) print_op<Punc::PathSep>(out, *node.leading_colon_token);
  print_punctuated(out, node.segments, Punc::PathSep);
}

// Alone a qualified self has no trait to name: `<Type>`. Paths print their
// qualified self through print_qpath.
void to_tokens(const QSelf& node, TokenStream& out) {
  print_punct(out, Punc::Lt, node.lt_token);
  print_box(out, node.ty);
  print_punct(out, Punc::Gt, node.gt_token);
}

void to_tokens(const AssocType& node, TokenStream& out) {
  to_tokens(node.ident, out);
  print_node(out, node.generics);
  print_punct(out, Punc::Eq, node.eq_token);
  print_box(out, node.ty);
}

void to_tokens(const AssocConst& node, TokenStream& out) {
  to_tokens(node.ident, out);
  print_node(out, node.generics);
  print_punct(out, Punc::Eq, node.eq_token);
  print_box(out, node.value);
}

void to_tokens(const Constraint& node, TokenStream& out) {
  to_tokens(node.ident, out);
  print_node(out, node.generics);
  print_punct(out, Punc::Colon, node.colon_token);
  print_punctuated(out, node.bounds, Punc::Plus);
}

void to_tokens(const GenericArgument& node, TokenStream& out) { print_variant(out, node.v); }

// ---- Traversal -----------------------------------------------------------------

void visit_angle_bracketed_generic_arguments_default(VisitMut& v, AngleBracketedGenericArguments& node) {
  visit_node(v, node.args);
}

void visit_parenthesized_generic_arguments_default(VisitMut& v, ParenthesizedGenericArguments& node) {
  visit_node(v, node.inputs);
  visit_node(v, node.output);
}

void visit_path_arguments_default(VisitMut& v, PathArguments& node) { visit_variant(v, node.v); }

// Children are reached through the visitor's own methods, in source order, so an override of
// visit_ident or visit_path_arguments takes effect for each segment.
void visit_path_segment_default(VisitMut& v, PathSegment& node) {
  v.visit_ident(node.ident);
  v.visit_path_arguments(node.arguments);
}

void visit_path_default(VisitMut& v, Path& node) { visit_node(v, node.segments); }

// The trait's segments are not visited here: they are in the path stored beside the qualified
// self. A visitor that adds or removes segments there has to keep `position` in step.
void visit_qself_default(VisitMut& v, QSelf& node) { visit_node(v, node.ty); }

void visit_assoc_type_default(VisitMut& v, AssocType& node) {
  v.visit_ident(node.ident);
  visit_node(v, node.generics);
  visit_node(v, node.ty);
}

void visit_assoc_const_default(VisitMut& v, AssocConst& node) {
  v.visit_ident(node.ident);
  visit_node(v, node.generics);
  visit_node(v, node.value);
}

void visit_constraint_default(VisitMut& v, Constraint& node) {
  v.visit_ident(node.ident);
  visit_node(v, node.generics);
  visit_node(v, node.bounds);
}

void visit_generic_argument_default(VisitMut& v, GenericArgument& node) { visit_variant(v, node.v); }

}  // namespace corvane::syntax
