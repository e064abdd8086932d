// `--roundtrip FILE...`: parse each file as a whole source file, print it
// back and compare the token sequences.
#pragma once

#include <string>
#include <vector>

#include "platform/lexer.h"

namespace corvane {

// Prints one line per failing file and `N passed, N failed`; returns the
// exit status (0 all passed, 1 some failed, 2 the check is unavailable).
int run_roundtrip(const std::vector<std::string>& files, Edition edition);

}  // namespace corvane
