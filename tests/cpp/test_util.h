// Helpers for tests that start from Rust source text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/token/lexer.h"
#include "platform/syntax/parse.h"
#include "platform/syntax/print.h"

namespace corvane::testing {

// Source text lexed with input spans; `map` (if given) receives positions.
inline TokenStream lex(std::string_view src, SourceMap* map = nullptr, Edition edition = Edition::E2021) {
  LexResult r = corvane::lex(src, edition, map);
  EXPECT_TRUE(r.ok()) << "does not lex: " << src << ": " << (r.error ? r.error->message : "");
  return std::move(r.tokens);
}

// Parses all of `src` with `parser` (a function ParseStream& -> Result<T>).
template <class F>
auto parse_str(std::string_view src, F&& parser) {
  TokenStream tokens = lex(src);
  return syntax::parse_all(tokens, std::forward<F>(parser));
}

// The printed text of a parsed node, or "error: MESSAGE" when it does not
// parse.
template <class F>
std::string roundtrip(std::string_view src, F&& parser) {
  auto r = parse_str(src, std::forward<F>(parser));
  if (!r.ok()) return "error: " + r.error().message();
  return to_string(syntax::tokens_of(*r));
}

// The text of `src` as the printer writes tokens (one space between trees),
// to compare printed output with hand-written input.
inline std::string normalized(std::string_view src) { return to_string(lex(src)); }

// "L:C" of where a span starts, through the map.
inline std::string pos(const SourceMap& map, Span s) {
  if (s.kind == SpanKind::CallSite) return "call_site";
  if (s.kind == SpanKind::MixedSite) return "mixed_site";
  SourcePos p = map.first(s);
  return std::to_string(p.line) + ":" + std::to_string(p.col);
}

}  // namespace corvane::testing
