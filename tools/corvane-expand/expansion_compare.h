// `--compare-expansion FILE...`: every trait definition and trait
// implementation of each file, at any depth, expanded by the macro's entry
// (over the node-array tree) and by the reference entry over the syntax
// library's nodes (src/lib.h), in several variants; the two outputs must be
// the same token trees, with the same spacing and spans, and give the
// bridge the same records.
#pragma once

#include <string>
#include <vector>

#include "platform/token/lexer.h"

namespace corvane {

// Prints one line per expansion whose outputs differ
// (`PATH:LINE:COL: VARIANT: DIFFERENCE`, the item's position), one per file
// that cannot be read, lexed or parsed, and the totals
// `N items, N expansions, N same, N different`; with `stats`, also the
// files, tokens and bytes read and the time each expansion took. Returns the
// exit status: 0 when every expansion agreed and every file was read, else 1.
int run_expansion_compare(const std::vector<std::string>& files, Edition edition, bool stats);

}  // namespace corvane
