// The annotated item read into the tree: outer attributes, then a trait
// definition or a trait implementation, accepted and rejected with the
// messages of the syntax library's trait and impl parsers.
//
// The tree's item rule reads more than those parsers do (trait aliases,
// items of other kinds after a visibility, implementations it keeps as
// tokens). Where it would take such a turn, the head is read first the way
// those parsers read it, so that their error comes at their place; then
// the item rule reads the item from its start.
#include "platform/tree/grammar.h"
#include "src/on_tree/expand.h"

namespace corvane::on_tree {

namespace {

using tree::Lookahead;
using tree::Parser;

enum class Annotated { None, Trait, Impl };

// `pub` or `trait` start a trait definition, `impl` an implementation.
Annotated choose(Lookahead& look) {
  if (look.at_kw(Kw::Pub) || look.at_kw(Kw::Trait)) return Annotated::Trait;
  if (look.at_kw(Kw::Impl)) return Annotated::Impl;
  look.fail();
  return Annotated::None;
}

// Decides on the token after any `unsafe`, which is not consumed: both
// items read it themselves.
Annotated annotated_kind(Parser& p) {
  Lookahead look(p);
  if (!look.at_kw(Kw::Unsafe)) return choose(look);
  Parser::Checkpoint at_unsafe = p.checkpoint();
  p.bump();
  Lookahead ahead(p);
  Annotated kind = choose(ahead);
  if (kind != Annotated::None) p.rewind(at_unsafe);
  return kind;
}

// `vis unsafe? auto? trait Name<...>`, and for a trait without qualifiers
// what may follow its generics: a trait, never an alias.
void trait_head(Parser& p) {
  tree::visibility(p);
  bool qualified = p.eat_kw(Kw::Unsafe);
  qualified = p.eat_kw(Kw::Auto) || qualified;
  p.expect_kw(Kw::Trait);
  if (qualified) return;
  tree::name(p);
  tree::generic_params(p);
  if (!p.at(Punc::Colon) && !p.at_kw(Kw::Where) && !p.at_group(Delimiter::Brace)) p.enter(Delimiter::Brace);
}

// A path type, seen through invisible groups, without a qualified self.
bool is_trait_path(NodeRef ty) {
  NodeRef path = ungrouped(ty);
  if (!path.is(NodeKind::TypePath)) return false;
  NodeRef inner = path.child(NodeKind::Path);
  return inner && !inner.child(NodeKind::QSelf);
}

// `unsafe? impl<...> !? Type for?`: a trait before `for` must be a path,
// and no `const` stands before it.
void impl_head(Parser& p) {
  p.eat_kw(Kw::Unsafe);
  p.expect_kw(Kw::Impl);
  if (tree::at_generics_not_qpath(p)) tree::generic_params(p);
  if (p.at(Punc::Bang) && !p.nth_at_group(1, Delimiter::Brace)) p.bump();
  Span first_span = p.span();
  tree::Done first = tree::type(p);
  if (p.failed() || !p.at_kw(Kw::For)) return;
  if (!first || !is_trait_path(NodeRef(p.tree(), first.node))) p.error_at(first_span, "expected trait path");
}

void annotated_item(Parser& p) {
  tree::Marker m = p.start();
  tree::outer_attrs(p);
  Annotated kind = annotated_kind(p);
  if (kind == Annotated::None) return;
  Parser::Checkpoint head = p.checkpoint();
  if (kind == Annotated::Trait) {
    trait_head(p);
  } else {
    impl_head(p);
  }
  if (p.failed()) return;
  p.rewind(head);
  // The syntax library's trait and impl parsers give the item itself no
  // level of nesting, which the item rule takes: the limit makes room for
  // it, so that input too deep is rejected at the same token.
  ++p.state().limit;
  tree::Done item = tree::item_after_attrs(p, m);
  --p.state().limit;
  if (p.failed()) return;
  NodeRef node = item ? NodeRef(p.tree(), item.node) : NodeRef();
  NodeKind expected = kind == Annotated::Trait ? NodeKind::ItemTrait : NodeKind::ItemImpl;
  if (!node.is(expected)) {
    // Not reached: the head read above leaves the item rule no other turn.
    p.error_at(Span::call_site(), "expected a trait or a trait impl");
  } else if (kind == Annotated::Impl && !node.token(Kw::For)) {
    // Checked only after the whole implementation parsed, so a syntax
    // error inside an inherent implementation is reported as such.
    p.error_at(Span::call_site(), "expected a trait impl");
  }
}

}  // namespace

ParsedItem parse_item(const syntax::TokenBuffer& item, Tree& tree) {
  ParsedItem parsed;
  parsed.error = tree::parse_all(item, tree, annotated_item);
  if (!parsed.error) parsed.item = NodeRef::root(tree);
  return parsed;
}

}  // namespace corvane::on_tree
