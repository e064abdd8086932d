#include "src/args.h"

namespace corvane {

namespace kw {

syntax::Result<Send> parse_send(syntax::ParseStream& input) {
  const Ident* id = input.cursor().any_ident();
  if (!id || !id->is("Send")) return input.error("expected `Send`");
  Send keyword{id->span};
  input.set_cursor(input.cursor().next());
  return keyword;
}

}  // namespace kw

syntax::Result<Args> try_parse(syntax::ParseStream& input) {
  if (!input.parse_opt_punct(Punc::Question)) return Args{};
  CV_CHECK(kw::parse_send(input));
  return Args{true};
}

syntax::Error error() { return syntax::Error("expected #[corvane] or #[corvane(?Send)]", Span::call_site()); }

syntax::Result<Args> parse_args(syntax::ParseStream& input) {
  syntax::Result<Args> args = try_parse(input);
  // Whatever went wrong, the user sees the one message that names both
  // accepted forms.
  if (!args.ok() || !input.is_empty()) return error();
  return args;
}

}  // namespace corvane
