// Paths, qualified paths and generic arguments: parsing, printing and
// default traversals.
#include <algorithm>

#include "platform/syntax/types_internal.h"

namespace corvane::syntax {

using namespace types_detail;

namespace {

bool peek_segment_keyword(Cursor c) {
  return c.is_keyword("super") || c.is_keyword("self") || c.is_keyword("crate") || c.is_keyword("try");
}

// Whether a module-style segment (an identifier or a path keyword) starts here.
bool peek_mod_segment(Cursor c) { return c.is_ident() || peek_segment_keyword(c) || c.is_keyword("Self"); }

Result<ParenthesizedGenericArguments> parse_parenthesized_arguments(ParseStream& in) {
  ParenthesizedGenericArguments args;
  args.colon2 = in.parse_opt_op<2>("::");
  CV_TRY(Delimited paren, in.parse_group(Delimiter::Parenthesis));
  args.paren = paren.span;
  ParseStream& content = paren.content;
  while (!content.is_empty()) {
    CV_TRY(Type ty, parse_type(content));
    args.inputs.push_value(std::move(ty));
    if (content.is_empty()) break;
    CV_TRY(Tok comma, content.parse_punct(','));
    args.inputs.push_sep(comma);
  }
  CV_TRY(args.output, parse_return_type_with(in, false));
  return args;
}

// The generic arguments that may follow a segment's identifier in `style`.
Result<PathArguments> parse_segment_arguments(ParseStream& in, PathStyle style) {
  Cursor c = in.cursor();
  bool turbofish = c.is_punct("::") && c.skip_puncts(2).is_punct("<");
  bool angle = style == PathStyle::Type && c.is_punct("<") && !c.is_punct("<=") && !c.is_punct("<<=");
  if (angle || turbofish) {
    CV_TRY(AngleBracketedGenericArguments args, parse_angle_bracketed_generic_arguments(in));
    return PathArguments(std::move(args));
  }
  if (style == PathStyle::Type &&
      (c.is_group(Delimiter::Parenthesis) ||
       (c.is_punct("::") && c.skip_puncts(2).is_group(Delimiter::Parenthesis)))) {
    CV_TRY(ParenthesizedGenericArguments args, parse_parenthesized_arguments(in));
    return PathArguments(std::move(args));
  }
  return PathArguments();
}

Result<PathSegment> parse_path_segment(ParseStream& in, PathStyle style) {
  PathSegment seg;
  if (peek_segment_keyword(in.cursor())) {
    CV_TRY(seg.ident, in.parse_any_ident());
    return seg;
  }
  if (in.peek_keyword("Self")) {
    CV_TRY(seg.ident, in.parse_any_ident());
  } else {
    CV_TRY(seg.ident, in.parse_ident());
  }
  if (style != PathStyle::Mod) {
    CV_TRY(seg.arguments, parse_segment_arguments(in, style));
  }
  return seg;
}

bool is_assoc_item_name(const TypePath& tp) {
  if (tp.qself || tp.path.leading_colon || tp.path.segments.size() != 1) return false;
  return !tp.path.segments[0].arguments.is<ParenthesizedGenericArguments>();
}

std::optional<AngleBracketedGenericArguments> take_angle_arguments(PathSegment& seg) {
  if (auto* args = seg.arguments.get<AngleBracketedGenericArguments>()) return std::move(*args);
  return std::nullopt;
}

// `Item = T`, `N = 3` or `Item: Bound` after the associated item's name.
Result<GenericArgument> parse_assoc_argument(ParseStream& in, PathSegment seg) {
  std::optional<AngleBracketedGenericArguments> generics = take_angle_arguments(seg);
  if (in.peek_punct("=")) {
    CV_TRY(Tok eq, in.parse_punct('='));
    if (is_lit_start(in.cursor()) || in.peek_group(Delimiter::Brace)) {
      CV_TRY(Expr value, parse_const_argument(in));
      return GenericArgument(AssocConst{std::move(seg.ident), std::move(generics), eq, std::move(value)});
    }
    CV_TRY(Type ty, parse_type(in));
    return GenericArgument(AssocType{std::move(seg.ident), std::move(generics), eq, std::move(ty)});
  }
  Constraint constraint{std::move(seg.ident), std::move(generics), {}, {}};
  CV_TRY(constraint.colon, in.parse_punct(':'));
  while (!in.peek_punct(",") && !in.peek_punct(">")) {
    CV_TRY(TypeParamBound bound, parse_bound(in, false, true));
    constraint.bounds.push_value(std::move(bound));
    if (!in.peek_punct("+")) break;
    CV_TRY(Tok plus, in.parse_punct('+'));
    constraint.bounds.push_sep(plus);
  }
  return GenericArgument(std::move(constraint));
}

Result<GenericArgument> parse_generic_argument(ParseStream& in) {
  Cursor c = in.cursor();
  if (c.is_lifetime() && !skip_token(c).is_punct("+")) {
    CV_TRY(Lifetime lt, parse_lifetime(in));
    return GenericArgument(std::move(lt));
  }
  if (is_lit_start(c) || c.is_group(Delimiter::Brace)) {
    CV_TRY(Expr value, parse_const_argument(in));
    return GenericArgument(Box<Expr>(std::move(value)));
  }
  CV_TRY(Type ty, parse_type(in));
  if (TypePath* tp = ty.get<TypePath>(); tp && is_assoc_item_name(*tp)) {
    if (in.peek_punct("=") || (in.peek_punct(":") && !in.peek_punct("::"))) {
      return parse_assoc_argument(in, std::move(tp->path.segments[0]));
    }
  }
  return GenericArgument(Box<Type>(std::move(ty)));
}

ExprLit expr_lit(Lit lit) { return ExprLit{{}, std::move(lit)}; }

}  // namespace

namespace types_detail {

Result<Unit> parse_path_rest(ParseStream& in, Path& path, PathStyle style) {
  while (in.peek_punct("::") && !in.cursor().skip_puncts(2).is_group(Delimiter::Parenthesis)) {
    CV_TRY(Op<2> sep, in.parse_op<2>("::"));
    path.segments.push_sep(sep);
    if (style == PathStyle::Mod && !peek_mod_segment(in.cursor())) {
      return in.error("expected path segment after `::`");
    }
    CV_TRY(PathSegment seg, parse_path_segment(in, style));
    path.segments.push_value(std::move(seg));
  }
  return Unit{};
}

bool is_mod_style(const Path& path) {
  for (const PathSegment& seg : path.segments) {
    if (!seg.arguments.is_none()) return false;
  }
  return true;
}

Result<Expr> parse_const_argument(ParseStream& in) {
  Lookahead1 look = in.lookahead1();
  if (look.record(is_lit_start(in.cursor()), "literal")) {
    std::optional<Tok> minus = in.parse_opt_punct('-');
    CV_TRY(Lit lit, parse_lit(in));
    if (!minus) return Expr(expr_lit(std::move(lit)));
    return Expr(ExprUnary{{}, UnOp{UnOpKind::Neg, *minus}, Box<Expr>(Expr(expr_lit(std::move(lit))))});
  }
  if (look.peek_ident()) {
    CV_TRY(Ident ident, in.parse_ident());
    ExprPath path;
    path.path.segments.push_value(PathSegment{std::move(ident), {}});
    return Expr(std::move(path));
  }
  if (look.peek_group(Delimiter::Brace)) {
    ExprBlock block;
    CV_TRY(block.block, parse_block_with_inner_attrs(in, block.attrs));
    return Expr(std::move(block));
  }
  return look.error();
}

}  // namespace types_detail

Result<Path> parse_path(ParseStream& in, PathStyle style) {
  Path path;
  path.leading_colon = in.parse_opt_op<2>("::");
  CV_TRY(PathSegment first, parse_path_segment(in, style));
  path.segments.push_value(std::move(first));
  CV_CHECK(parse_path_rest(in, path, style));
  return path;
}

Result<QPath> parse_qpath(ParseStream& in, PathStyle style) {
  if (!in.peek_punct("<")) {
    CV_TRY(Path path, parse_path(in, style));
    return QPath{std::nullopt, std::move(path)};
  }
  QSelf qself;
  CV_TRY(qself.lt, in.parse_punct('<'));
  CV_TRY(qself.ty, parse_type(in));
  std::optional<Path> trait_path;
  if (in.peek_keyword("as")) {
    CV_TRY(qself.as_kw, in.parse_keyword("as"));
    CV_TRY(trait_path, parse_path(in, PathStyle::Type));
  }
  CV_TRY(qself.gt, in.parse_punct('>'));
  CV_TRY(Op<2> colon2, in.parse_op<2>("::"));
  Path path;
  if (trait_path) {
    path = std::move(*trait_path);
    qself.position = path.segments.size();
    path.segments.push_sep(colon2);
  } else {
    path.leading_colon = colon2;
  }
  for (;;) {
    CV_TRY(PathSegment seg, parse_path_segment(in, style));
    path.segments.push_value(std::move(seg));
    if (!in.peek_punct("::")) break;
    CV_TRY(Op<2> sep, in.parse_op<2>("::"));
    path.segments.push_sep(sep);
  }
  return QPath{std::move(qself), std::move(path)};
}

Result<AngleBracketedGenericArguments> parse_angle_bracketed_generic_arguments(ParseStream& in) {
  AngleBracketedGenericArguments args;
  args.colon2 = in.parse_opt_op<2>("::");
  CV_TRY(args.lt, in.parse_punct('<'));
  while (!in.peek_punct(">")) {
    CV_TRY(GenericArgument arg, parse_generic_argument(in));
    args.args.push_value(std::move(arg));
    if (in.peek_punct(">")) break;
    CV_TRY(Tok comma, in.parse_punct(','));
    args.args.push_sep(comma);
  }
  CV_TRY(args.gt, in.parse_punct('>'));
  return args;
}

// ---- Printing ------------------------------------------------------------------

void print_qpath(TokenStream& out, const std::optional<QSelf>& qself, const Path& path) {
  if (!qself) {
    to_tokens(path, out);
    return;
  }
  print_punct(out, '<', qself->lt);
  print_box(out, qself->ty);
  std::size_t pos = std::min(qself->position, path.segments.size());
  std::size_t i = 0;
  if (pos > 0) {
    print_keyword(out, "as", qself->as_kw.value_or(Span::call_site()));
    if (path.leading_colon) print_op(out, "::", *path.leading_colon);
    for (; i < pos; ++i) {
      to_tokens(path.segments[i], out);
      if (i + 1 == pos) print_punct(out, '>', qself->gt);
      if (const Op<2>* sep = path.segments.sep_after(i)) print_op(out, "::", *sep);
    }
  } else {
    print_punct(out, '>', qself->gt);
    if (path.leading_colon) print_op(out, "::", *path.leading_colon);
  }
  for (; i < path.segments.size(); ++i) {
    to_tokens(path.segments[i], out);
    if (const Op<2>* sep = path.segments.sep_after(i)) print_op(out, "::", *sep);
  }
}

void to_tokens(const AngleBracketedGenericArguments& node, TokenStream& out) {
  if (node.colon2) print_op(out, "::", *node.colon2);
  print_punct(out, '<', node.lt);
  print_punctuated(out, node.args, ",");
  print_punct(out, '>', node.gt);
}

void to_tokens(const ParenthesizedGenericArguments& node, TokenStream& out) {
  if (node.colon2) print_op(out, "::", *node.colon2);
  print_group(out, Delimiter::Parenthesis, node.paren,
              [&](TokenStream& inner) { print_punctuated(inner, node.inputs, ","); });
  to_tokens(node.output, out);
}

void to_tokens(const PathArguments& node, TokenStream& out) { print_variant(out, node.v); }

void to_tokens(const PathSegment& node, TokenStream& out) {
  to_tokens(node.ident, out);
  to_tokens(node.arguments, out);
}

void to_tokens(const Path& node, TokenStream& out) {
  if (node.leading_colon) print_op(out, "::", *node.leading_colon);
  print_punctuated(out, node.segments, "::");
}

// Alone a qualified self has no trait to name: `<Type>`. Paths print their
// qualified self through print_qpath.
void to_tokens(const QSelf& node, TokenStream& out) {
  print_punct(out, '<', node.lt);
  print_box(out, node.ty);
  print_punct(out, '>', node.gt);
}

void to_tokens(const AssocType& node, TokenStream& out) {
  to_tokens(node.ident, out);
  print_node(out, node.generics);
  print_punct(out, '=', node.eq);
  print_box(out, node.ty);
}

void to_tokens(const AssocConst& node, TokenStream& out) {
  to_tokens(node.ident, out);
  print_node(out, node.generics);
  print_punct(out, '=', node.eq);
  print_box(out, node.value);
}

void to_tokens(const Constraint& node, TokenStream& out) {
  to_tokens(node.ident, out);
  print_node(out, node.generics);
  print_punct(out, ':', node.colon);
  print_punctuated(out, node.bounds, "+");
}

void to_tokens(const GenericArgument& node, TokenStream& out) { print_variant(out, node.v); }

// ---- Traversal -----------------------------------------------------------------

void visit_angle_bracketed_generic_arguments_default(VisitMut& v, AngleBracketedGenericArguments& node) {
  visit_node(v, node.args);
}

void visit_parenthesized_generic_arguments_default(VisitMut& v, ParenthesizedGenericArguments& node) {
  visit_node(v, node.inputs);
  v.visit_return_type(node.output);
}

void visit_path_arguments_default(VisitMut& v, PathArguments& node) { visit_variant(v, node.v); }

void visit_path_segment_default(VisitMut& v, PathSegment& node) {
  v.visit_ident(node.ident);
  v.visit_path_arguments(node.arguments);
}

void visit_path_default(VisitMut& v, Path& node) { visit_node(v, node.segments); }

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
