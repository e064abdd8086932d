// `--tree FILE...`: parse each file as a whole source file with the
// node-array grammar (platform/tree/) and check the shape of the tree; with
// `compare`, also with the syntax library, and judge the files by whether
// the two agree.
#pragma once

#include <string>
#include <vector>

#include "platform/token/lexer.h"

namespace corvane {

struct TreeOptions {
  // Also parse with the syntax library: a file passes when both accept it,
  // or both reject it with the same message at the same span.
  bool compare = false;
  // Print the tree of each file that parses, as `PATH: (SourceFile ...)`.
  bool dump = false;
  // The amount of input and the speed of the tree's parse.
  bool stats = false;
};

// Prints one line per failing file (`PATH:LINE:COL: message`), the dumps
// asked for, and `N passed, N failed`; with `stats`, also the files, tokens
// and bytes read and the throughput of the tree's parse. Returns the exit
// status (0 all passed, 1 some failed).
int run_tree(const std::vector<std::string>& files, Edition edition, const TreeOptions& options);

}  // namespace corvane
