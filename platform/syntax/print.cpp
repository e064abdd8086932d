#include "platform/syntax/print.h"

namespace corvane::syntax {

// A keyword's text is static, or a token's own: the token views it.
void print_keyword(TokenStream& out, std::string_view kw, Span span) { push_ident(out, Text::borrow(kw), span); }

void print_opt_keyword(TokenStream& out, std::string_view kw, const Opt<TokenSpan>& span) {
  if (span) print_keyword(out, kw, *span);
}

void print_punct(TokenStream& out, char c, Span span) { out.emplace_back(Punct{c, Spacing::Alone, span}); }

void print_opt_punct(TokenStream& out, char c, const Opt<TokenSpan>& span) {
  if (span) print_punct(out, c, *span);
}

void print_op(TokenStream& out, std::string_view op, const Span* spans) {
  for (std::size_t i = 0; i < op.size(); ++i) {
    out.emplace_back(Punct{op[i], i + 1 < op.size() ? Spacing::Joint : Spacing::Alone, spans[i]});
  }
}

void print_outer_attrs(TokenStream& out, const Attrs& attrs) {
  for (const Attribute& a : attrs) {
    if (a.style() == AttrStyle::Outer) to_tokens(a, out);
  }
}

void print_inner_attrs(TokenStream& out, const Attrs& attrs) {
  for (const Attribute& a : attrs) {
    if (a.style() == AttrStyle::Inner) to_tokens(a, out);
  }
}

}  // namespace corvane::syntax
