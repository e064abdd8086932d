#include <string>

#include "platform/syntax/print.h"
#include "src/expand.h"

namespace corvane {
namespace {

// The pattern's whole span: its first token's joined with its last's.
Span span_of(const syntax::Pat& pat) {
  const TokenStream tokens = syntax::tokens_of(syntax::ungrouped(pat));
  if (tokens.empty()) return Span::call_site();
  return tokens.front().span().join(tokens.back().span());
}

}  // namespace

// The name resolves at the mixed site, so the signature's parameter and the
// body's binding of the same name are one variable that user code in the
// body cannot name; the location stays the pattern's, for diagnostics.
Ident positional_arg(std::size_t index, const syntax::Pat& pat) {
  return Ident(Text::copy("__arg" + std::to_string(index)), span_of(pat).resolved_at(Span::mixed_site()));
}

}  // namespace corvane
