// Applying the macro the way the compiler would: to a single item, or to
// every annotated item of a whole source file.
#pragma once

#include <cstddef>

#include "platform/token.h"

namespace corvane {

// Whether the macro's output is a rejection (`::core::compile_error! ...`).
bool is_rejection(const TokenStream& output);

struct Expansion {
  TokenStream tokens;
  bool rejected = false;  // some expansion was a rejection
};

// Replaces every item of `file` that carries `#[corvane]`, `#[corvane(...)]`
// or an attribute path ending in `::corvane` by the macro's output, inside
// inline modules too. The macro receives the item without that attribute.
Expansion expand_file(const TokenStream& file);

// The end (one past the last token) of the item that starts at `ts[start]`,
// after its outer attributes. Items are found at token level: an item ends
// with its first top-level `;` or brace group, except that braces inside
// `<...>` or after a top-level `=` do not end it, and a `use` item ends
// only with `;`.
std::size_t find_item_end(const TokenStream& ts, std::size_t start);

}  // namespace corvane
