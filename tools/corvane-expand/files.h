// Reading the tool's input files.
#pragma once

#include <string>

namespace corvane {

// The whole file at `path`, as bytes, into `out`; false when it cannot be
// opened or read.
bool read_file(const std::string& path, std::string& out);

}  // namespace corvane
