/*
 * Reads a function declaration that ends in a semicolon instead of a body, and prints its parts
 * back in the order they were read, so both functions must change together.
 */
#include "src/verbatim.h"

#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"

namespace corvane {

syntax::Result<VerbatimFn> parse_verbatim_fn(syntax::ParseStream& input) {
  VerbatimFn f;
  CV_TRY(f.attributes, syntax::parse_outer_attrs(input));
  CV_TRY(f.visibility, syntax::parse_visibility(input));
  f.default_marker = input.parse_opt_keyword(Kw::Default);
  CV_TRY(f.signature, syntax::parse_signature(input));
  // Required, unlike `default`: a signature followed by a `{` body is an error here.
  CV_TRY(f.semicolon, input.parse_punct(Punc::Semi));
  return f;
}

void to_tokens(const VerbatimFn& f, TokenStream& out) {
  syntax::print_each(out, f.attributes);
  syntax::to_tokens(f.visibility, out);
  syntax::print_opt_keyword(out, Kw::Default, f.default_marker);
  syntax::to_tokens(f.signature, out);
  syntax::print_punct(out, Punc::Semi, f.semicolon);
}

}  // namespace corvane
