// Attributes, visibility, names, literals and macro invocations.
#include "platform/tree/grammar.h"

namespace corvane::tree {

namespace {

bool at_any_group(Parser& p) {
  return p.at_group(Delimiter::Parenthesis) || p.at_group(Delimiter::Bracket) || p.at_group(Delimiter::Brace);
}

// One segment of a path without generic arguments: any identifier,
// keywords included.
void plain_segment(Parser& p) {
  Marker m = p.start();
  name_ref(p);
  p.complete(m, NodeKind::PathSegment);
}

// The path of a meta item: identifiers of any kind separated by `::`, an
// optional leading `::`, no generic arguments.
Done meta_path(Parser& p) {
  Marker m = p.start();
  p.eat(Punc::PathSep);
  if (!p.at_any_ident()) {
    if (p.at_end()) {
      p.error("expected nested attribute");
    } else if (p.at_literal()) {
      p.error("unexpected literal in nested attribute, expected ident");
    } else {
      p.error("unexpected token in nested attribute, expected ident");
    }
    return Done{};
  }
  do {
    plain_segment(p);
  } while (p.eat(Punc::PathSep));
  return p.complete(m, NodeKind::Path);
}

// `path`, `path(...)` (any delimiter) or `path = expr`.
void meta(Parser& p) {
  Done path = meta_path(p);
  if (!path) return;
  Marker m = p.precede(path);
  if (at_any_group(p)) {
    token_trees(p);
    p.complete(m, NodeKind::MetaList);
    return;
  }
  if (p.at(Punc::Eq) && !p.at(Punc::EqEq) && !p.at(Punc::FatArrow)) {
    p.bump_punct(Punc::Eq);
    if (p.at(Punc::Pound) && p.nth_at_group(1, Delimiter::Bracket)) {
      p.error("unexpected attribute inside of attribute");
      return;
    }
    expr(p);
    p.complete(m, NodeKind::MetaNameValue);
    return;
  }
  p.complete(m, NodeKind::MetaPath);
}

// `#` (and `!` for an inner one), then `[meta]` or `[unsafe(meta)]`.
void attr(Parser& p, bool inner) {
  Marker m = p.start();
  p.bump_punct(Punc::Pound);
  if (inner) p.bump_punct(Punc::Bang);
  Parser::Group bracket = p.enter(Delimiter::Bracket);
  if (p.at_kw(Kw::Unsafe) && p.nth_at_group(1, Delimiter::Parenthesis)) {
    p.bump();
    Parser::Group paren = p.enter(Delimiter::Parenthesis);
    meta(p);
    p.leave(paren);
  } else {
    meta(p);
  }
  p.leave(bracket);
  p.complete(m, inner ? NodeKind::InnerAttr : NodeKind::Attr);
}

// The parentheses after `pub` when they hold exactly `crate`, `self`,
// `super` or `in path`; anything else (a tuple field's type such as
// `pub (crate::A, B)`) is left unread, and the visibility is plain `pub`.
void restriction(Parser& p) {
  Parser::Checkpoint before = p.checkpoint();
  Parser::Group paren = p.enter(Delimiter::Parenthesis);
  if (p.at_kw(Kw::Crate) || p.at_kw(Kw::SelfValue) || p.at_kw(Kw::Super)) {
    Marker m = p.start();
    plain_segment(p);
    p.complete(m, NodeKind::Path);
    if (!p.at_end()) {
      p.rewind(before);
      return;
    }
  } else if (p.eat_kw(Kw::In)) {
    path(p, PathStyle::Mod);
  } else {
    p.rewind(before);
    return;
  }
  p.leave(paren);
}

}  // namespace

// Every `#` starts an attribute, as in the syntax library: a `#` without
// its brackets is an error rather than the end of the attributes.
void outer_attrs(Parser& p) {
  while (p.at(Punc::Pound)) attr(p, false);
}

void inner_attrs(Parser& p) {
  while (p.at(Punc::Pound) && p.nth_at(1, Punc::Bang)) attr(p, true);
}

Done visibility(Parser& p) {
  if (!p.at_kw(Kw::Pub)) return Done{};
  Marker m = p.start();
  p.bump();
  if (p.at_group(Delimiter::Parenthesis)) restriction(p);
  return p.complete(m, NodeKind::Visibility);
}

// The lexer checks a literal's text; the syntax library's parsers take any
// literal token, and so does this rule.
Done literal(Parser& p) {
  Marker m = p.start();
  if (!p.expect_literal()) return Done{};
  return p.complete(m, NodeKind::Literal);
}

Done lifetime(Parser& p) {
  Marker m = p.start();
  if (!p.expect_lifetime()) return Done{};
  return p.complete(m, NodeKind::Lifetime);
}

Done name(Parser& p) {
  Marker m = p.start();
  if (!p.expect_ident()) return Done{};
  return p.complete(m, NodeKind::Name);
}

Done name_ref(Parser& p) {
  Marker m = p.start();
  if (!p.expect_any_ident()) return Done{};
  return p.complete(m, NodeKind::NameRef);
}

Done token_trees(Parser& p) {
  if (!at_any_group(p)) {
    p.error("expected delimiter");
    return Done{};
  }
  Marker m = p.start();
  p.bump();
  return p.complete(m, NodeKind::TokenTrees);
}

Done macro_call_after_path(Parser& p, Done path) {
  if (!path) return Done{};
  Marker m = p.precede(path);
  p.expect(Punc::Bang);
  token_trees(p);
  return p.complete(m, NodeKind::MacroCall);
}

}  // namespace corvane::tree
