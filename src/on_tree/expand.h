// The expansion over the node-array tree (platform/tree): the same rewrite
// as src/expand.h, read from a parsed tree and written as edits to it.
//
// The rewrites read the tree as it was written and register their changes
// in a tree::Writer, which writes each associated item out with them. What
// they generate is built as token trees (quasi-quotation included), every
// token with the span the rewrite states; what they keep of the input is
// the input's own tokens, written by the writer.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include "platform/base/vec.h"

#include "platform/base/variant.h"
#include "platform/syntax/error.h"
#include "platform/token/token.h"
#include "platform/token/token_sink.h"
#include "platform/tree/view.h"
#include "platform/tree/write.h"

namespace corvane::on_tree {

using tree::NodeKind;
using tree::NodeRef;
using tree::Tree;
using tree::Writer;

// What the rewrites read of the enclosing trait or implementation.
struct Context {
  struct Trait {
    NodeRef generics;     // the trait's Generics, or none
    NodeRef supertraits;  // the node of its supertrait bounds, or none
  };
  struct Impl {
    NodeRef impl_generics;  // the impl's Generics, or none
    // The associated types the impl defines as impl-trait types.
    const Vec<std::string_view>* associated_type_impl_traits;
  };
  corvane::Variant<Trait, Impl> v;

  // The enclosing LifetimeParam nodes whose names occur in `used` (names
  // without the apostrophe), in the enclosing list's order, each once.
  Vec<NodeRef> lifetimes(const Vec<std::string_view>& used) const;
};

// ---- The driver, entry and attributes (driver.cpp, parse.cpp, lint.cpp) ----

// Parses `item` as the annotated item: a trait definition or a trait
// implementation with its outer attributes, with the messages of
// src/parse.cpp. On success `tree` holds it and the result is its node.
struct ParsedItem {
  NodeRef item;                       // an ItemTrait or ItemImpl node
  std::optional<syntax::Error> error;  // set when it is not acceptable
};
ParsedItem parse_item(const syntax::TokenBuffer& item, Tree& tree);

// Rewrites every async function of `item` and writes the item into `sink`
// as src/expand.h's expand_into does: the head, then the body's group, its
// inner attributes and each associated item in a piece of its own.
void expand_into(NodeRef item, bool is_local, TokenSink& sink);

// The lint-allow attribute, as src/expand/lint.cpp builds it.
TokenStream lint_suppress_with_body();
TokenStream lint_suppress_without_body();

// The name of a Lifetime node: the identifier after its apostrophe.
std::string_view lifetime_name(NodeRef lifetime);

// The node inside any invisible-group nodes (TypeGroup, PatGroup,
// ExprGroup) around it.
NodeRef ungrouped(NodeRef n);

// ---- The signature rewrite (signature.cpp, lifetime/, bound.cpp) -------------

// Registers the rewrite of the Signature node `sig` of an async function.
void transform_sig(const Context& context, Writer& writer, NodeRef sig, bool has_self, bool has_default,
                   bool is_local);

// ---- The body rewrite and `self` (body.cpp, receiver/, positional.cpp) --------

// Registers the rewrite of the function's body (a Block node) into
// `Box::pin(async move { ... })`, with its bindings and `self` replaced.
void transform_block(const Context& context, Writer& writer, NodeRef sig, NodeRef block);
// Whether the signature / body mentions `Self` or has a self parameter.
bool has_self_in_sig(NodeRef sig);
bool has_self_in_block(NodeRef block);
// `__argN` at the pattern's location, resolved at the mixed site.
Ident positional_arg(std::size_t index, NodeRef pat);
// The `mut` of the last mutable binding of a pattern, as an entry, or null.
const tree::Entry* mut_pat(NodeRef pat);

}  // namespace corvane::on_tree
