/*
 * Appends single tokens and small node parts to the end of a token stream, each with the span it
 * is given. A lone punctuation character is marked as standing alone, while an operator is split
 * into joined characters. Optional tokens add nothing when absent.
 */
#include "platform/syntax/print.h"

namespace corvane::syntax {

// Spellings are static text, which the token views.
void print_keyword(TokenStream& out, Kw kw, Span span) { push_ident(out, Text::borrow(spelling(kw)), span); }

void print_opt_keyword(TokenStream& out, Kw kw, const Opt<TokenSpan>& span) {
  if (span) print_keyword(out, kw, *span);
}

void print_punct(TokenStream& out, Punc p, Span span) {
  out.emplace_back(Punct{punct_char(p), Spacing::Alone, span});
}

void print_opt_punct(TokenStream& out, Punc p, const Opt<TokenSpan>& span) {
  if (span) print_punct(out, p, *span);
}

void print_op(TokenStream& out, Punc kind, const Span* spans) {
  std::string_view op = spelling(kind);
  for (std::size_t i = 0; i < op.size(); ++i) {
    // For `..=` the spacings are Joint, Joint, Alone, and `spans` must hold three entries.
    out.emplace_back(Punct{op[i], i + 1 < op.size() ? Spacing::Joint : Spacing::Alone, spans[i]});
  }
}

void to_tokens(const EqExpr& node, TokenStream& out) {
  print_punct(out, Punc::Eq, node.eq_token);
  to_tokens(*node.expr, out);
}

void to_tokens(const EqType& node, TokenStream& out) {
  print_punct(out, Punc::Eq, node.eq_token);
  to_tokens(*node.ty, out);
}

void print_outer_attrs(TokenStream& out, const Attrs& attrs) {
  for (const Attribute& a : attrs) {
    // The other style is skipped, so one mixed list can be printed in two places.
    if (a.style() == AttrStyle::Outer) to_tokens(a, out);
  }
}

void print_inner_attrs(TokenStream& out, const Attrs& attrs) {
  for (const Attribute& a : attrs) {
    if (a.style() == AttrStyle::Inner) to_tokens(a, out);
  }
}

}  // namespace corvane::syntax
