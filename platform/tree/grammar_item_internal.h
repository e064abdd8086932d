// The parts that the item area's files share: signatures and their
// parameters, fields and variants, and the helpers of items that a tree
// keeps as tokens.
#pragma once

#include "platform/tree/grammar.h"

namespace corvane::tree::item_detail {

// A Name node over any identifier, keywords included (`self`, `_`, `try`).
Done any_name(Parser& p);
// Whether a function signature starts `n` token trees on: `const`?
// `async`? (`unsafe` | `safe`)? (`extern` literal?)? `fn`.
bool at_signature(Parser& p, std::size_t n);
// A Signature node. Returns false when parameters follow a C variadic,
// which rustc's parser accepts and an item then keeps as tokens.
bool signature(Parser& p);
// `{ fields }` and `( fields )`: FieldsNamed and FieldsUnnamed nodes.
void fields_named(Parser& p);
void fields_unnamed(Parser& p);
// EnumVariant nodes (`name (fields)? (= expr)?`), comma separated, up to
// the end of the group.
void variants(Parser& p);

}  // namespace corvane::tree::item_detail
