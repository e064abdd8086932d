// Naming elided lifetimes, and bounding impl-trait parameter types.
#pragma once

#include <string_view>
#include "platform/base/vec.h"

#include "platform/tree/write.h"

namespace corvane::on_tree {

// What naming the lifetimes of a signature's inputs found: the span of each
// new lifetime `'lifeN` (N its index), and the names (without the
// apostrophe) of the named lifetimes met, in the order met.
struct CollectedLifetimes {
  Vec<Span> elided;
  Vec<std::string_view> explicit_lifetimes;
};

// Gives every elided or `'_` lifetime in the inputs of the Signature node
// `sig` a fresh name `'life0`, `'life1`, ..., registered as edits: the
// lifetimes of `&self` forms, and in the types of typed receivers and
// parameters those of references and lifetime generic arguments. Others
// (`dyn Trait + '_`, `for<'a>` binders, `use<'_>`) are neither renamed nor
// recorded; macro tokens are not looked into.
CollectedLifetimes collect_lifetimes(tree::Writer& writer, tree::NodeRef sig);

// The span of a Lifetime node: its apostrophe's joined with its name's.
Span lifetime_span(tree::NodeRef lifetime);

// `'life0`, ... : a joint apostrophe and the identifier, both at `span`.
void push_elided_lifetime(std::size_t index, Span span, TokenStream& out);

// Registers the bound `'corvane` in front of the bounds of every impl-trait
// type in the parameter type `ty`, the impl-trait types behind `&`, `*` and
// the `->` of a function pointer parenthesized, and the invisible groups
// that now hold a `+` where none is taken marked as needing their grouping.
// Types inside expressions (array lengths, const arguments) are left as
// written.
void add_lifetime_to_impl_trait(tree::Writer& writer, tree::NodeRef ty);

}  // namespace corvane::on_tree
