// Helpers for tests of the node-array syntax tree: source text parsed with
// one rule, and the tree or the error it gives.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

using corvane::token_difference;

// The same, the difference named after `where`.
inline std::string token_difference(const TokenStream& a, const TokenStream& b, const std::string& where) {
  std::string d = corvane::token_difference(a, b);
  return d.empty() ? d : where + " " + d;
}

// Where the invisible groups of two streams of the same trees differ in
// whether they must keep their grouping, which the compiler keeps: "" when
// they do not.
inline std::string grouping_difference(const TokenStream& a, const TokenStream& b) {
  std::vector<std::pair<const TokenStream*, const TokenStream*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    for (std::size_t i = 0; i < x->size() && i < y->size(); ++i) {
      const Group* g = (*x)[i].group();
      const Group* h = (*y)[i].group();
      if (!g || !h) continue;
      if (g->needs_grouping != h->needs_grouping) return "grouping of `" + to_string(g->stream) + "`";
      pending.emplace_back(&g->stream, &h->stream);
    }
  }
  return "";
}

}  // namespace corvane::testing
