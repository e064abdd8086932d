// Lexer throughput: lexes the files named on standard input, all held in
// memory, repeatedly for about a second per form, on one core, and prints
// megabytes per second without and with a source map.
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/token/lexer.h"

namespace {

using Clock = std::chrono::steady_clock;

double megabytes_per_second(const std::vector<std::string>& sources, bool with_map) {
  std::size_t bytes = 0, rounds = 0, tokens = 0;
  Clock::time_point start = Clock::now();
  double seconds = 0;
  while (seconds < 1.0) {
    for (const std::string& s : sources) {
      corvane::SourceMap map;
      corvane::LexResult r = corvane::lex(s, corvane::Edition::E2021, with_map ? &map : nullptr);
      tokens += r.tokens.size();
      bytes += s.size();
    }
    ++rounds;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (tokens == 0) std::cerr << "no tokens\n";
  return static_cast<double>(bytes) / 1e6 / seconds;
}

}  // namespace

int main() {
  std::vector<std::string> sources;
  std::size_t total = 0;
  for (std::string path; std::getline(std::cin, path);) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    sources.push_back(ss.str());
    total += sources.back().size();
  }
  std::cout << sources.size() << " files, " << static_cast<double>(total) / 1e6 << " MB\n";
  std::cout << "without source map: " << megabytes_per_second(sources, false) << " MB/s\n";
  std::cout << "with source map:    " << megabytes_per_second(sources, true) << " MB/s\n";
}
