// Helpers for tests of the node-array syntax tree: source text parsed with
// one rule, and the tree or the error it gives.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/base/arena.h"
#include "platform/token/lexer.h"
#include "platform/tree/grammar.h"
#include "tests/cpp/test_util.h"

namespace corvane::testing {

// All of `src` parsed with `rule`: the tree as Tree::dump writes it, or
// "error: MESSAGE at L:C" when it does not parse, or "bad tree: WHY" when
// the tree's shape is wrong.
template <class Rule>
std::string tree_of(std::string_view src, Rule&& rule) {
  ScopedArena arena;
  SourceMap map;
  syntax::TokenBuffer tokens(lex(src, &map));
  tree::Tree out(tokens);
  std::optional<syntax::Error> error = tree::parse_all(tokens, out, rule);
  if (error) return "error: " + error->message() + " at " + pos(map, error->span());
  std::string bad = out.check(out.index_of(tokens.end()));
  if (!bad.empty()) return "bad tree: " + bad;
  return out.dump();
}

// Where two streams part, compared token by token with kind, text, raw
// flag, spacing, delimiter and spans: "" when they are the same.
inline std::string token_difference(const TokenStream& a, const TokenStream& b, std::string where = "") {
  auto span_text = [](Span s) {
    return std::to_string(static_cast<int>(s.kind)) + ":" + std::to_string(s.lo) + "-" + std::to_string(s.hi) +
           (s.mixed ? "m" : "");
  };
  auto shown = [](const TokenTree& t) {
    if (const Group* g = t.group()) return std::string("group ") + open_char(g->delimiter);
    return to_string(TokenStream{t});
  };
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const TokenTree& x = a[i];
    const TokenTree& y = b[i];
    std::string at = where + "/" + std::to_string(i) + " ";
    if (x.kind() != y.kind() || !same_tokens(TokenStream{x}, TokenStream{y}, true)) {
      if (x.group() && y.group() && x.group()->delimiter == y.group()->delimiter) {
        // same group, different content: report inside
      } else {
        return at + "`" + shown(x) + "` against `" + shown(y) + "`";
      }
    }
    if (x.span().kind != y.span().kind || x.span().lo != y.span().lo || x.span().hi != y.span().hi ||
        x.span().mixed != y.span().mixed) {
      return at + "`" + shown(x) + "` at " + span_text(x.span()) + " against " + span_text(y.span());
    }
    if (x.group() && y.group()) {
      const DelimSpan& p = x.group()->span;
      const DelimSpan& q = y.group()->span;
      if (p.open.lo != q.open.lo || p.close.lo != q.close.lo) return at + "delimiter spans differ";
      std::string inner = token_difference(x.group()->stream, y.group()->stream, at);
      if (!inner.empty()) return inner;
    }
  }
  if (a.size() != b.size()) {
    return where + " lengths " + std::to_string(a.size()) + " against " + std::to_string(b.size()) + ", next `" +
           shown(a.size() > n ? a[n] : b[n]) + "`";
  }
  return "";
}

}  // namespace corvane::testing
