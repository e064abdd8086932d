// `--roundtrip FILE...`: parse each file as a whole source file, print it
// back and compare the token sequences.
#pragma once

#include <string>
#include <vector>

#include "platform/token/lexer.h"

namespace corvane {

// Prints one line per failing file (`PATH:LINE:COL: message`) and `N passed,
// N failed`; with `stats`, also the files, tokens and bytes read and the
// throughput of parsing and printing. Returns the exit status (0 all
// passed, 1 some failed).
int run_roundtrip(const std::vector<std::string>& files, Edition edition, bool stats);

}  // namespace corvane
