/*
 * Each file is lexed, flattened into a token buffer and parsed by the node-array grammar, and an
 * accepted tree then has its shape checked. With comparison on, the syntax library parses the same
 * buffer and the two must agree: on the error when both reject, or on the tokens written back when
 * both accept. Every check returns at its first failure with one printed line, and the loop over
 * the files carries on. The totals are the only state kept from file to file.
 */
#include "tools/corvane-expand/tree_check.h"
#include "tools/corvane-expand/files.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "platform/base/arena.h"
#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "platform/tree/write.h"
#include "platform/tree/grammar.h"

namespace corvane {

namespace {

// Tokens as --roundtrip counts them: every leaf and every group.
std::size_t count_tokens(const syntax::TokenBuffer& tokens) {
  // The buffer is flat, with nested contents in the same run of entries, so one loop covers every
  // depth. End markers are skipped so that a group is counted once: `f(a)` gives 3.
  std::size_t n = 0;
  for (const tree::Entry* e = tokens.begin(); e != tokens.end(); ++e) {
    if (e->kind != tree::Entry::kEnd) ++n;
  }
  return n;
}

// Token and byte counts are added once a file has lexed, whatever the parse then says.
struct Totals {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t tokens = 0;
  std::size_t bytes = 0;
  double seconds = 0;  // the tree's parse only
};

std::string at(const SourceMap& map, Span span) {
  // Spans that come from no input token have no place in the map and take the default position.
  SourcePos p = span.kind == SpanKind::Input ? map.first(span) : SourcePos{};
  return std::to_string(p.line) + ":" + std::to_string(p.col);
}

void report(const std::string& path, const std::string& where, const std::string& message) {
  std::cout << path << ":" << where << ": " << message << "\n";
}

// Whether the tree, written back, gives the tokens (spacing and spans
// included) that the syntax library prints for the same file.
bool same_as_printed(const syntax::File& file, const tree::Tree& out, const std::string& path) {
  TokenStream printed;
  syntax::to_tokens(file, printed);
  tree::Writer writer(out);
  // An empty string from token_difference means equality; otherwise it describes the mismatch. The
  // report has no single input position to give, hence 0:0.
  std::string d = token_difference(printed, writer.written(tree::NodeRef::root(out)));
  if (d.empty()) return true;
  report(path, "0:0", "written back unlike the syntax library's printing: " + d);
  return false;
}

// Parses one file; prints its failure line (and its dump) and returns
// false on failure.
bool check_file(const std::string& path, Edition edition, const TreeOptions& o, Totals& totals) {
  ScopedArena arena;  // the file's tokens and trees, released with it
  std::string text;
  if (!read_file(path, text)) {
    report(path, "0:0", "cannot read the file");
    return false;
  }
  SourceMap map;
  LexResult lexed = lex(text, edition, &map);
  if (!lexed.ok()) {
    report(path, std::to_string(lexed.error->pos.line) + ":" + std::to_string(lexed.error->pos.col),
           "does not lex: " + lexed.error->message);
    return false;
  }
  syntax::TokenBuffer tokens(lexed.tokens);
  totals.tokens += count_tokens(tokens);
  totals.bytes += text.size();
  // The tree is built over `tokens`, which therefore has to be declared first and outlive it.
  tree::Tree out(tokens);
  // The clock covers the grammar alone: building the buffer, checking the shape and the reference
  // parse stay outside it.
  auto start = std::chrono::steady_clock::now();
  std::optional<syntax::Error> error = tree::parse_all(tokens, out, tree::source_file);
  totals.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (!error) {
    // Only an accepted file has a finished tree to check. The index of the buffer's end is passed
    // so that the tree is measured against the whole input. This check applies with or without
    // --compare.
    std::string bad = out.check(out.index_of(tokens.end()));
    if (!bad.empty()) {
      report(path, "0:0", "bad tree: " + bad);
      return false;
    }
  }
  if (!o.compare) {
    // No return here: the rejection is printed, and the final return turns it into a failure.
    if (error) report(path, at(map, error->span()), error->message());
  } else {
    // Reads the same buffer as the first parse, so a disagreement comes from the parsers and not
    // from lexing.
    auto old = syntax::parse_all(tokens, syntax::parse_file);
    if (old.ok() && error) {
      report(path, at(map, error->span()), error->message() + " (the syntax library accepts it)");
      return false;
    }
    if (!old.ok() && !error) {
      report(path, at(map, old.error().span()), "accepted, but the syntax library rejects it: " + old.error().message());
      return false;
    }
    // The two mixed outcomes have returned by now, so an error here means that both parsers
    // rejected the file and old.error() is present. The message and the span must both match; the
    // same text at a different place still fails.
    if (error && (error->message() != old.error().message() || error->span() != old.error().span())) {
      report(path, at(map, error->span()),
             error->message() + "; the syntax library: " + old.error().message() + " at " + at(map, old.error().span()));
      return false;
    }
    // Both accepted, so `*old` holds a file to print.
    if (!error && !same_as_printed(*old, out, path)) return false;
  }
  // Reached only after the checks above have passed, so a tree that fails one is not dumped. A
  // file that both parsers reject alike prints nothing and passes.
  if (!error && o.dump) std::cout << path << ": " << out.dump() << "\n";
  // Without --compare only acceptance passes; with it, agreement does.
  return !error || o.compare;
}

}  // namespace

int run_tree(const std::vector<std::string>& files, Edition edition, const TreeOptions& options) {
  Totals totals;
  for (const std::string& path : files) {
    if (check_file(path, edition, options, totals)) {
      ++totals.passed;
    } else {
      ++totals.failed;
    }
  }
  std::cout << totals.passed << " passed, " << totals.failed << " failed\n";
  if (options.stats) {
    double mb = static_cast<double>(totals.bytes) / 1e6;
    char line[200];
    // A run in which no file reached the parser has zero seconds and prints 0.0 instead of
    // dividing by zero.
    std::snprintf(line, sizeof line, "%zu files, %zu tokens, %zu bytes; parse %.3f s, %.1f MB/s\n", files.size(),
                  totals.tokens, totals.bytes, totals.seconds, totals.seconds > 0 ? mb / totals.seconds : 0.0);
    std::cout << line;
  }
  std::cout.flush();
  return totals.failed ? 1 : 0;
}

}  // namespace corvane
