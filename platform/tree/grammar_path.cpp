// Paths, qualified selves, generic arguments and const arguments.
#include "platform/tree/grammar_type_internal.h"

namespace corvane::tree {

namespace type_grammar {

// ---- Shared questions about the nodes made --------------------------------------

const Node& node_at(const Parser& p, std::uint32_t i) { return p.tree().node(i); }

Done last_node(const Parser& p) {
  const Tree& t = p.tree();
  std::uint32_t i = t.root();
  return Done{i, t.node(i).first, t.node(i).kind};
}

std::uint32_t subtree_start(const Parser& p, std::uint32_t i) { return i + 1 - node_at(p, i).size; }

std::uint32_t first_child(const Parser& p, std::uint32_t i) {
  std::uint32_t stop = subtree_start(p, i);
  std::uint32_t c = i - 1;
  while (subtree_start(p, c) > stop) c = subtree_start(p, c) - 1;
  return c;
}

bool single_child(const Parser& p, std::uint32_t i) {
  return node_at(p, i).size > 1 && node_at(p, i - 1).size + 1 == node_at(p, i).size;
}

// The literal token, or `true` / `false`, here: a Literal node. Its text is
// not checked, as in const arguments and ABIs it never was.
Done plain_literal(Parser& p) {
  Marker m = p.start();
  p.bump();
  return p.complete(m, NodeKind::Literal);
}

namespace {

// A literal, `true`/`false`, or `-` followed by a numeric literal.
bool at_lit_start(const Parser& p) {
  if (p.at_literal() || p.at_kw(Kw::True) || p.at_kw(Kw::False)) return true;
  if (!p.at(Punc::Minus)) return false;
  const Literal* lit = p.nth(1).literal();
  return lit && !lit->text.empty() && lit->text[0] >= '0' && lit->text[0] <= '9';
}

// A non-keyword identifier that refers: a NameRef.
Done name_ref_ident(Parser& p) {
  Marker m = p.start();
  if (!p.expect_ident()) return Done{};
  return p.complete(m, NodeKind::NameRef);
}

// ---- Paths ------------------------------------------------------------------------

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
  p.unwrap(ty);            // TypePath
  p.unwrap(last_node(p));  // Path
  p.unwrap(last_node(p));  // PathSegment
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

}  // namespace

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

}  // namespace type_grammar

using namespace type_grammar;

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

}  // namespace corvane::tree
