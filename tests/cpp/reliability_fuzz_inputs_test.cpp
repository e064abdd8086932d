// Replays the fuzz seed corpus and every kept failure input through the fuzz
// targets' properties, so that the ordinary and the sanitized builds check
// them without a fuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/properties.h"

namespace corvane::fuzz {
namespace {

namespace fs = std::filesystem;

using Property = std::string (*)(const std::uint8_t*, std::size_t);

struct Target {
  const char* name;
  Property property;
  const char* inputs;  // the directories' name under fuzz/corpus and fuzz/regressions
};

// The tree target reads whole source files, as parse_file does, and shares
// its inputs.
constexpr Target kTargets[] = {
    {"lexer", check_lexer, "lexer"},
    {"parse_file", check_parse_file, "parse_file"},
    {"entry", check_entry, "entry"},
    {"tree", check_tree, "parse_file"},
};

std::vector<fs::path> inputs_of(const char* target) {
  std::vector<fs::path> files;
  for (const char* dir : {"corpus", "regressions"}) {
    fs::path d = fs::path(CORVANE_SOURCE_DIR) / "fuzz" / dir / target;
    if (!fs::is_directory(d)) continue;
    for (const auto& e : fs::directory_iterator(d)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ReliabilityFuzzInputs, EveryKeptInputSatisfiesItsTargetsProperty) {
  std::size_t total = 0;
  for (const Target& t : kTargets) {
    for (const fs::path& file : inputs_of(t.inputs)) {
      std::ifstream in(file, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      std::string bytes = ss.str();
      std::string problem = t.property(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      EXPECT_EQ(problem, "") << t.name << ": " << file.filename().string();
      ++total;
    }
  }
  EXPECT_GT(total, 0u) << "no fuzz inputs found under fuzz/";
}

}  // namespace
}  // namespace corvane::fuzz
