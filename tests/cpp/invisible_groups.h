// Invisible groups in test input. The compiler makes them where a
// macro_rules macro substitutes a fragment (`$x:expr`, `$t:ty`, ...), and the
// lexer has no spelling for them, so test input writes one as `$( ... )`:
// `$` followed by a parenthesized group becomes an invisible group holding
// the parentheses' tokens, with their spans.
#pragma once

#include <utility>
#include <vector>

#include "platform/token/token.h"

namespace corvane::testing {

// Rewrites every `$( ... )` of `ts`, at any depth. Iterative, so that it is
// safe on any input.
inline void make_invisible_groups(TokenStream& ts) {
  std::vector<TokenStream*> pending{&ts};
  while (!pending.empty()) {
    TokenStream& s = *pending.back();
    pending.pop_back();
    TokenStream out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      const Punct* dollar = s[i].punct();
      Group* next = i + 1 < s.size() ? s[i + 1].group() : nullptr;
      if (dollar && dollar->ch == '$' && next && next->delimiter == Delimiter::Parenthesis) {
        next->delimiter = Delimiter::None;
        continue;  // the `$` goes; the group follows
      }
      out.push_back(std::move(s[i]));
    }
    s = std::move(out);
    for (TokenTree& t : s) {
      if (Group* g = t.group()) pending.push_back(&g->stream);
    }
  }
}

}  // namespace corvane::testing
