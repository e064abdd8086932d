// The auto traits that the signature rewrite may require of `Self`.
#pragma once

#include "platform/syntax/ast.h"

namespace corvane {

enum class InferredBound { Send, Sync };

// "Send" or "Sync".
const char* as_str(InferredBound bound);
// `::core::marker::Send` / `::core::marker::Sync` as a trait bound, every
// token at the call site.
syntax::TypeParamBound bound_node(InferredBound bound);
// The bound's tokens, as bound_node prints.
void to_tokens(InferredBound bound, TokenStream& out);
// True when the identifier's text is the bound's name.
bool operator==(const Ident& ident, InferredBound bound);
// Whether the supertrait list already names the bound.
bool has_bound(const syntax::Punctuated<syntax::TypeParamBound>& supertraits, InferredBound bound);

}  // namespace corvane
