// A function without a body inside an implementation, which the syntax tree
// keeps as raw tokens and the driver re-reads.
#pragma once

#include "platform/base/opt.h"
#include "platform/syntax/ast.h"
#include "platform/syntax/parse.h"

namespace corvane {

struct VerbatimFn {
  syntax::Attrs attributes;
  syntax::Visibility visibility;
  Opt<syntax::TokenSpan> default_marker;
  syntax::Signature signature;
  syntax::TokenSpan semicolon;
};

syntax::Result<VerbatimFn> parse_verbatim_fn(syntax::ParseStream& input);
void to_tokens(const VerbatimFn& f, TokenStream& out);

}  // namespace corvane
