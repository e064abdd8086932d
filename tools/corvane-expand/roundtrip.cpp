/*
 * Each file is lexed, parsed as a whole source file and printed back to tokens in memory, and the
 * printed tokens are then walked in step with the lexed ones. A file whose tokens agree must also
 * pass a second test, that the default traversals reach its identifiers. The first failed step
 * prints one line and ends that file, but the loop goes on to the next. Files share nothing but
 * the running totals, from which the summary and the exit status come.
 */
#include "tools/corvane-expand/roundtrip.h"
#include "tools/corvane-expand/files.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/base/arena.h"
#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "tools/corvane-expand/traversal_check.h"

namespace corvane {

namespace {

// Uses an explicit stack instead of recursion, so nesting depth cannot exhaust the call stack. A
// group counts as one token plus its contents: `f(a)` gives 3.
std::size_t count_tokens(const TokenStream& ts) {
  std::size_t n = 0;
  std::vector<const TokenStream*> stack{&ts};
  while (!stack.empty()) {
    const TokenStream* s = stack.back();
    stack.pop_back();
    n += s->size();
    for (const TokenTree& t : *s) {
      if (const Group* g = t.group()) stack.push_back(&g->stream);
    }
  }
  return n;
}

// The text of one token tree as the difference report shows it: a group by
// its delimiters only.
std::string token_text(const TokenTree& t) {
  if (const Group* g = t.group()) {
    switch (g->delimiter) {
      case Delimiter::Parenthesis: return "( ... )";
      case Delimiter::Brace: return "{ ... }";
      case Delimiter::Bracket: return "[ ... ]";
      case Delimiter::None: return "invisible group";
    }
  }
  return to_string(TokenStream{t});
}

// Compares two trees without looking inside groups, whose contents first_difference enters itself;
// that way a mismatch is reported at the inner token and not at the whole group. The kind test
// comes first because b.group() is dereferenced on the strength of it.
bool same_leaf(const TokenTree& a, const TokenTree& b) {
  if (a.kind() != b.kind()) return false;
  if (const Group* g = a.group()) return g->delimiter == b.group()->delimiter;
  return same_tokens(TokenStream{a}, TokenStream{b});
}

struct Difference {
  Span at;  // an input span where the streams part
  std::string message;
};

// The first place where `printed` differs from `input`, walking both in
// step; groups are compared by delimiter, then entered.
std::optional<Difference> first_difference(const TokenStream& input, const TokenStream& printed, Span end) {
  // One level of nesting: the two streams, the shared index into both, and the span to blame when
  // the printed side has tokens left over after the input has run out.
  struct Frame {
    const TokenStream* a;
    const TokenStream* b;
    std::size_t i;
    Span close;
  };
  std::vector<Frame> stack{{&input, &printed, 0, end}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    // With input `(b c)` and printed `(b)`, index 1 ends only the printed side, so `c` is reported
    // as lacking at its own span. With the two swapped, `c` is extra and has no input token, so
    // the closing delimiter is named.
    bool a_done = f.i == f.a->size(), b_done = f.i == f.b->size();
    if (a_done || b_done) {
      if (!a_done) return Difference{(*f.a)[f.i].span(), "printed output lacks `" + token_text((*f.a)[f.i]) + "`"};
      if (!b_done) return Difference{f.close, "printed output has extra `" + token_text((*f.b)[f.i]) + "`"};
      stack.pop_back();
      continue;
    }
    const TokenTree& x = (*f.a)[f.i];
    const TokenTree& y = (*f.b)[f.i];
    // Must advance before the push below: push_back may reallocate the stack and leave `f`
    // dangling. `x` and `y` stay valid, since they refer to the token streams and not to the
    // stack.
    ++f.i;
    if (!same_leaf(x, y)) {
      return Difference{x.span(), "expected `" + token_text(x) + "`, printed `" + token_text(y) + "`"};
    }
    // same_leaf has already established that `y` is a group as well.
    if (const Group* g = x.group()) stack.push_back({&g->stream, &y.group()->stream, 0, g->span.close});
  }
  return std::nullopt;
}

// Tokens and bytes cover the files that lex, including those that then fail to parse; unreadable
// files and lexing failures add only to `failed`.
struct Totals {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t tokens = 0;
  std::size_t bytes = 0;
  double seconds = 0;  // parsing and printing only
};

void report(const std::string& path, const SourceMap& map, Span at, const std::string& message) {
  // Only an input span has an entry to look up in the map; others print the default position.
  SourcePos p = at.kind == SpanKind::Input ? map.first(at) : SourcePos{};
  std::cout << path << ":" << p.line << ":" << p.col << ": " << message << "\n";
}

// Round-trips one file; prints its failure line and returns false on
// failure.
bool check_file(const std::string& path, Edition edition, Totals& totals) {
  // Declared before the other locals so that it is destroyed last, after the streams and the tree.
  ScopedArena arena;  // the file's tokens and tree, released with it
  std::string text;
  if (!read_file(path, text)) {
    std::cout << path << ":0:0: cannot read the file\n";
    return false;
  }
  SourceMap map;
  LexResult lexed = lex(text, edition, &map);
  if (!lexed.ok()) {
    std::cout << path << ":" << lexed.error->pos.line << ":" << lexed.error->pos.col
              << ": does not lex: " << lexed.error->message << "\n";
    return false;
  }
  auto start = std::chrono::steady_clock::now();
  auto file = syntax::parse_all(lexed.tokens, syntax::parse_file);
  TokenStream printed;
  if (file.ok()) syntax::to_tokens(*file, printed);
  // Taken before the checks below, so that comparing and counting do not lower the reported speed.
  totals.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  totals.tokens += count_tokens(lexed.tokens);
  totals.bytes += text.size();
  if (!file.ok()) {
    report(path, map, file.error().span(), file.error().message());
    return false;
  }
  // The outermost stream has no closing delimiter, so the call site stands in for one when extra
  // tokens end the file.
  if (std::optional<Difference> d = first_difference(lexed.tokens, printed, Span::call_site())) {
    report(path, map, d->at, d->message);
    return false;
  }
  // Runs only on matching output. The returned identifier points into `printed`, which outlives
  // the report.
  if (const Ident* id = unreached_ident(*file, printed)) {
    report(path, map, id->span, "no default traversal reaches `" + id->text + "`");
    return false;
  }
  return true;
}

}  // namespace

int run_roundtrip(const std::vector<std::string>& files, Edition edition, bool stats) {
  Totals totals;
  for (const std::string& path : files) {
    if (check_file(path, edition, totals)) {
      ++totals.passed;
    } else {
      ++totals.failed;
    }
  }
  std::cout << totals.passed << " passed, " << totals.failed << " failed\n";
  if (stats) {
    double mb = static_cast<double>(totals.bytes) / 1e6;
    char line[200];
    // The guard avoids dividing by zero when no time was measured. For example, 2,000,000 bytes in
    // 0.5 s print as 4.0 MB/s.
    std::snprintf(line, sizeof line, "%zu files, %zu tokens, %zu bytes; parse+print %.3f s, %.1f MB/s\n",
                  files.size(), totals.tokens, totals.bytes, totals.seconds,
                  totals.seconds > 0 ? mb / totals.seconds : 0.0);
    std::cout << line;
  }
  std::cout.flush();
  return totals.failed ? 1 : 0;
}

}  // namespace corvane
