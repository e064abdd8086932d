// What the expression and statement rules share: the statement-boundary
// expression, and the classifications that decide where statements and
// match arms end.
#pragma once

#include "platform/tree/grammar.h"

namespace corvane::tree {

// An expression where a block-like expression (`if`, `match`, loops,
// blocks, `unsafe {}`, `const {}`, `try {}`) ends it unless a `.` or `?`
// follows: statements and match arm bodies.
Done expr_early(Parser& p);

// Whether `e` is block-like, also in an invisible group: it ends a
// statement or a match arm without `;` or `,`.
bool is_block_like(Parser& p, Done e);
// Whether the last token of `e` is a braced group: such an initializer
// takes no let-else `else`, and a macro invoked with braces needs no `;`.
bool ends_in_brace(Parser& p, Done e);

// The first child of node `i`, which has one.
std::uint32_t first_child(const Tree& t, std::uint32_t i);

}  // namespace corvane::tree
