// Invisible groups in macro tokens that must stay one expression when the
// tokens around them are rebuilt.
#include "platform/base/arena.h"
#include "platform/tree/grammar.h"

namespace corvane::tree {

namespace {

bool is_punct(const TokenTree* t, Punc kind, Spacing spacing) {
  char c = punct_char(kind);
  const Punct* p = t ? t->punct() : nullptr;
  return p && p->ch == c && p->spacing == spacing;
}

// Whether nothing before `ts[i]` can bind into it: the stream's start,
// `,`, `;`, `=>` or an assignment's lone `=`.
bool separated_before(const TokenStream& ts, std::size_t i) {
  if (i == 0) return true;
  const TokenTree* prev = &ts[i - 1];
  const TokenTree* before = i >= 2 ? &ts[i - 2] : nullptr;
  const Punct* p = prev->punct();
  if (!p) return false;
  if (p->ch == punct_char(Punc::Comma) || p->ch == punct_char(Punc::Semi)) return true;
  bool joined = before && before->punct() && before->punct()->spacing == Spacing::Joint;
  if (p->ch == punct_char(Punc::Gt)) return joined && is_punct(before, Punc::Eq, Spacing::Joint);
  return p->ch == punct_char(Punc::Eq) && !joined;
}

// Whether nothing after `ts[i]` can bind into it: the stream's end, `,`,
// `;` or `=>`.
bool separated_after(const TokenStream& ts, std::size_t i) {
  if (i + 1 == ts.size()) return true;
  const TokenTree* next = &ts[i + 1];
  if (is_punct(next, Punc::Comma, Spacing::Alone) || is_punct(next, Punc::Semi, Spacing::Alone)) return true;
  return is_punct(next, Punc::Eq, Spacing::Joint) && i + 2 < ts.size() &&
         is_punct(&ts[i + 2], Punc::Gt, Spacing::Alone);
}

bool holds_grouped_expression(const Group& g) {
  syntax::TokenBuffer tokens(g.stream);
  Tree tree(tokens);
  std::optional<syntax::Error> error = parse_all(tokens, tree, expr);
  return !error && !tree.nodes().empty() && !is_block_like(tree, tree.root());
}

}  // namespace

void mark_expression_groups(TokenStream& tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    Group* g = tokens[i].group();
    if (!g || g->delimiter != Delimiter::None || g->needs_grouping) continue;
    if (separated_before(tokens, i) && separated_after(tokens, i)) continue;
    g->needs_grouping = holds_grouped_expression(*g);
  }
}

}  // namespace corvane::tree
