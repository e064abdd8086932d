// Applying the macro the way the compiler would: to a single item, or to
// every annotated item of a whole source file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/token/token.h"

namespace corvane {

// One `::core::compile_error! { "MESSAGE" }` of the macro's output.
struct Rejection {
  std::string message;
  Span span;
};

// The compile errors at the top level of the macro's output `output`; empty
// when the output is not a rejection.
std::vector<Rejection> rejections_in(const TokenStream& output);

struct Expansion {
  TokenStream tokens;
  // Every compile error that an expansion returned, and for each the span of
  // the attribute that asked for it (where the compiler reports errors at
  // the call site).
  std::vector<Rejection> rejections;
  std::vector<Span> rejection_sites;
  // Set when the annotated items were found token by token instead of by
  // the parser: why (normally because the file does not parse), and where.
  std::optional<Rejection> token_level;
};

// Replaces every item of `file` that carries `#[corvane]`, `#[corvane(...)]`
// or an attribute path ending in `::corvane` by the macro's output, at any
// depth of modules and blocks. The macro receives the item without that
// attribute, its other attributes in order. The file is parsed as a whole;
// when it does not parse, items are found token by token (see
// find_item_end), at any depth of inline modules.
Expansion expand_file(const TokenStream& file);

// The end (one past the last token) of the item that starts at `ts[start]`,
// after its outer attributes. Items are found at token level: an item ends
// with its first top-level `;` or brace group, except that braces inside
// `<...>` or after a top-level `=` do not end it, and a `use` item ends
// only with `;`.
std::size_t find_item_end(const TokenStream& ts, std::size_t start);

}  // namespace corvane
