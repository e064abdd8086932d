/*
 * Reads a file in binary mode through a string stream; an empty file succeeds with empty text.
 */
#include "tools/corvane-expand/files.h"

#include <fstream>
#include <sstream>

namespace corvane {

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return !in.bad();
}

}  // namespace corvane
