#include "tools/corvane-expand/roundtrip.h"

#include <iostream>

namespace corvane {

// The round trip needs the syntax library's file parser and printer; until
// they exist the mode reports that it is unavailable.
int run_roundtrip(const std::vector<std::string>& /*files*/, Edition /*edition*/) {
  std::cerr << "corvane-expand: --roundtrip needs the syntax library, which this build does not have yet\n";
  return 2;
}

}  // namespace corvane
