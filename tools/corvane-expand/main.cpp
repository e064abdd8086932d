// corvane-expand: runs the macro outside the compiler.
//
//   corvane-expand [--edition E] [--spans] FILE|-
//       the file as tokens, every item annotated with the macro expanded
//   corvane-expand --item [--args TEXT] [--edition E] [--spans] FILE|-
//       FILE holds one item without the attribute; TEXT is the attribute's
//       arguments; prints exactly what the macro returns
//   corvane-expand --roundtrip [--edition E] [--stats] FILE...
//       parses each file, prints it back and compares the tokens; --stats
//       adds the amount of input and the parse+print throughput
//
// Exit status: 0 success, 1 the macro rejected an item (its output is
// printed all the same), 2 the tool failed (usage, unreadable file, text
// that does not lex). In --spans output, positions of --args tokens are
// positions within TEXT.
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/lexer.h"
#include "src/lib.h"
#include "tools/corvane-expand/expansion.h"
#include "tools/corvane-expand/roundtrip.h"
#include "tools/corvane-expand/span_text.h"

namespace {

using namespace corvane;

constexpr int kOk = 0;
constexpr int kRejected = 1;
constexpr int kToolFailure = 2;

struct Options {
  bool item = false;
  bool spans = false;
  bool roundtrip = false;
  bool stats = false;
  std::optional<std::string> args;
  Edition edition = Edition::E2021;
  std::vector<std::string> files;
};

int usage(const std::string& problem) {
  std::cerr << "corvane-expand: " << problem << "\n"
            << "usage: corvane-expand [--edition 2015|2018|2021|2024] [--spans] FILE|-\n"
            << "       corvane-expand --item [--args TEXT] [--edition E] [--spans] FILE|-\n"
            << "       corvane-expand --roundtrip [--edition E] [--stats] FILE...\n";
  return kToolFailure;
}

// Returns an error message, or an empty string when the options are usable.
std::string parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--item") {
      o.item = true;
    } else if (a == "--spans") {
      o.spans = true;
    } else if (a == "--roundtrip") {
      o.roundtrip = true;
    } else if (a == "--stats") {
      o.stats = true;
    } else if (a == "--args" || a == "--edition") {
      if (i + 1 == argc) return a + " needs a value";
      std::string value = argv[++i];
      if (a == "--args") {
        o.args = value;
      } else if (std::optional<Edition> e = parse_edition(value)) {
        o.edition = *e;
      } else {
        return "unknown edition `" + value + "`";
      }
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return "unknown option `" + a + "`";
    } else {
      o.files.push_back(a);
    }
  }
  if (o.stats && !o.roundtrip) return "--stats needs --roundtrip";
  if (o.roundtrip) return o.files.empty() ? "--roundtrip needs files" : "";
  if (o.files.size() != 1) return "expected exactly one FILE";
  if (o.args && !o.item) return "--args needs --item";
  return "";
}

bool read_input(const std::string& file, std::string& out) {
  if (file == "-") {
    out.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return !in.bad();
}

// Lexes `text` into `map`; on failure reports `where:L:C` and returns false.
bool lex_into(std::string_view text, const std::string& where, Edition edition, SourceMap& map, TokenStream& out) {
  LexResult r = lex(text, edition, &map);
  if (!r.ok()) {
    std::cerr << where << ":" << r.error->pos.line << ":" << r.error->pos.col << ": error: " << r.error->message
              << "\n";
    return false;
  }
  out = std::move(r.tokens);
  return true;
}

int run(const Options& o) {
  const std::string& file = o.files.front();
  std::string text;
  if (!read_input(file, text)) {
    std::cerr << "corvane-expand: " << file << ": cannot read the file\n";
    return kToolFailure;
  }
  SourceMap map;
  TokenStream input;
  if (!lex_into(text, file, o.edition, map, input)) return kToolFailure;
  TokenStream output;
  bool rejected = false;
  if (o.item) {
    TokenStream args;
    if (o.args && !lex_into(*o.args, "--args", o.edition, map, args)) return kToolFailure;
    output = macro_entry(args, input);
    rejected = is_rejection(output);
  } else {
    Expansion e = expand_file(input);
    output = std::move(e.tokens);
    rejected = e.rejected;
  }
  if (o.spans) {
    std::cout << spans_listing(output, map);
  } else {
    std::cout << to_string(output) << "\n";
  }
  std::cout.flush();
  if (!std::cout) return kToolFailure;
  return rejected ? kRejected : kOk;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string problem = parse_options(argc, argv, o);
  if (!problem.empty()) return usage(problem);
  try {
    if (o.roundtrip) return run_roundtrip(o.files, o.edition, o.stats);
    return run(o);
  } catch (const std::exception& e) {
    std::cerr << "corvane-expand: " << e.what() << "\n";
    return kToolFailure;
  }
}
