// Formatting the tool's output with rustfmt, found on the PATH at run time.
#pragma once

#include <optional>
#include <string>

namespace corvane {

// The path of an executable file `name` in a directory of the PATH.
std::optional<std::string> find_on_path(const std::string& name);

struct Formatted {
  bool ok = false;
  std::string text;   // the formatted source when ok
  std::string error;  // why formatting failed otherwise
};

// Runs `rustfmt --edition EDITION` on `source` (read from standard input)
// and returns what it writes.
Formatted rustfmt(const std::string& program, const std::string& edition, const std::string& source);

}  // namespace corvane
