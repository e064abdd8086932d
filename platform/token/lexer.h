// The Rust lexer: source text to token trees, as the compiler's procedural
// macro interface would hand them over (comments dropped, doc comments as
// `#[doc = "..."]` attributes, multi-character operators as runs of
// punctuation).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/token/token.h"

namespace corvane {

enum class Edition : std::uint8_t { E2015, E2018, E2021, E2024 };

// Reads "2015", "2018", "2021" or "2024".
std::optional<Edition> parse_edition(std::string_view text);

// A 1-based line and column; columns count characters, not bytes.
struct SourcePos {
  std::uint32_t line = 0;
  std::uint32_t col = 0;
  bool operator==(const SourcePos& o) const { return line == o.line && col == o.col; }
  bool operator!=(const SourcePos& o) const { return !(*this == o); }
};

// Source positions of input spans. Entry k is where the token of
// Span::input(k) starts. Indices are given depth-first, one per identifier,
// punctuation character and literal, and three consecutive ones per group:
// whole, open, close; a group's whole span ends where its closing delimiter
// starts, the entry two after it, and `groups` lists the whole spans' indices
// in increasing order, so that an entry is one position.
struct SourceMap {
  std::vector<SourcePos> entries;
  std::vector<std::uint32_t> groups;

  // Drops the entries from `size` on, and the groups among them.
  void truncate(std::size_t size);

  // Where a (possibly joined) input span starts, and where its last token
  // starts. Out-of-range indices give the default position.
  SourcePos first(Span s) const;
  SourcePos last(Span s) const;
};

struct LexError {
  std::string message;
  SourcePos pos;
};

struct LexResult {
  TokenStream tokens;
  std::optional<LexError> error;  // set when the text does not lex
  bool ok() const { return !error.has_value(); }
};

// Lexes `source` with the rules of `edition`. A leading byte order mark and
// a shebang line are skipped, and CR LF reads as LF, as the compiler does.
// With a map, every token gets an input span numbered from the map's current
// size and the map gets its positions; without one, every span is the call
// site. Never throws: bad input gives the first error with its position.
LexResult lex(std::string_view source, Edition edition = Edition::E2021, SourceMap* map = nullptr);

}  // namespace corvane
