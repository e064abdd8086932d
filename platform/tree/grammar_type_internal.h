// The rules that the files of paths (grammar_path.cpp), types
// (grammar_type.cpp) and generics (grammar_generics.cpp) call across each
// other, with context flags the entry points in grammar.h do not take.
#pragma once

#include "platform/tree/grammar.h"

namespace corvane::tree::type_grammar {

using Entry = TokenBuffer::Entry;

// ---- Questions about the nodes made (grammar_path.cpp) ----------------------------

const Node& node_at(const Parser& p, std::uint32_t i);
// The last node made.
Done last_node(const Parser& p);
// The index of the first node in the subtree of `i`.
std::uint32_t subtree_start(const Parser& p, std::uint32_t i);
// The first child of `i`, which has children.
std::uint32_t first_child(const Parser& p, std::uint32_t i);
// Whether `i` has exactly one child: the node right before it.
bool single_child(const Parser& p, std::uint32_t i);

// ---- Paths (grammar_path.cpp) -------------------------------------------------------

// What a path read: a qualified self, generic arguments on a segment.
constexpr unsigned kPathQSelf = 1;
constexpr unsigned kPathArgs = 2;

// A path's children and tokens, without its node; a qualified self only
// when `allow_qself`. What it read, as kPath flags, added to `flags` by the
// segment rules.
unsigned path_body(Parser& p, PathStyle style, bool allow_qself);
void path_segment(Parser& p, PathStyle style, unsigned& flags);
// Further `::segment`s.
void path_rest(Parser& p, PathStyle style, unsigned& flags);
// A type-style path without a qualified self, as trait bounds take.
Done plain_path(Parser& p);
Done angle_arguments(Parser& p);
// A const generic argument or default: a literal, `-lit`, an identifier or
// a block.
Done const_argument(Parser& p);
// The literal token, or `true` / `false`, here: a Literal node.
Done plain_literal(Parser& p);

// ---- Types (grammar_type.cpp) -------------------------------------------------------

// A type; `allow_plus` admits `+` in bare trait objects and impl-trait
// bounds.
Done type_in(Parser& p, bool allow_plus);
// An optional `-> Type` whose type takes `+` only when `allow_plus`.
Done return_type_in(Parser& p, bool allow_plus);

// ---- Bounds and generics (grammar_generics.cpp) ---------------------------------------

// What a list of bounds held: a trait bound, a bound kept as tokens.
constexpr unsigned kBoundTrait = 1;
constexpr unsigned kBoundVerbatim = 2;

// One bound. `use<..>` is accepted only with `allow_precise_capture`, the
// `const` modifiers only with `allow_const`.
Done bound(Parser& p, bool allow_precise_capture, bool allow_const);
// One or more bounds, separated by `+` only when `allow_plus`. What they
// held, as kBound flags.
unsigned bound_list(Parser& p, bool allow_plus, bool allow_precise_capture, bool allow_const);
// Whether another bound may follow a `+` in a bound list.
bool at_bound_after_plus(const Parser& p, bool allow_const);
// `for<..>`, modifiers, `?` or `!`, then the path of a trait bound, without
// its node. True for a bound the syntax library keeps as tokens.
bool trait_bound_body(Parser& p, bool allow_const);
// An identifier or `_` that a node defines.
Done name_or_underscore(Parser& p);

}  // namespace corvane::tree::type_grammar
