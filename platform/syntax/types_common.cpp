// Token-level lookahead shared by the attribute, path, generics, type and
// pattern parsers.
#include "platform/syntax/types_internal.h"

namespace corvane::syntax {

// A lifetime `'a` is two tokens in the stream, the `'` and its identifier, so passing it takes two
// steps.
Cursor skip_token(Cursor c) { return c.is_lifetime() ? c.next().next() : c.next(); }

Cursor skip_tokens(Cursor c, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) c = skip_token(c);
  return c;
}

bool is_underscore(Cursor c) { return c.is_keyword(Kw::Underscore); }

bool is_any_ident(Cursor c) { return c.any_ident() != nullptr; }

namespace {

// Null gives false, so a token that is no literal can be asked about directly; a quoted literal
// fails on its first character.
bool is_numeric_literal(const Literal* lit) {
  return lit && !lit->text.empty() && lit->text[0] >= '0' && lit->text[0] <= '9';
}

}  // namespace

bool is_lit_start(Cursor c) {
  if (c.is_literal() || c.is_keyword(Kw::True) || c.is_keyword(Kw::False)) return true;
  // `-1` starts a literal, while `-x` and `-"a"` do not.
  return c.is_punct(Punc::Minus) && is_numeric_literal(c.next().literal());
}

bool is_string_literal(const Literal& lit) {
  std::string_view t = lit.text;
  if (t.empty()) return false;
  if (t[0] == '"') return true;
  // Raw strings start with `r"` or `r#`; a byte string such as `b"x"` fails here on its first
  // letter.
  return t[0] == 'r' && t.size() > 1 && (t[1] == '"' || t[1] == '#');
}

Result<Unit> depth_error(const DepthGuard& guard) { return guard.error(); }

Result<Unit> expect_punct(ParseStream& in, Punc p, TokenSpan& out) {
  CV_TRY(out, in.parse_punct(p));
  return Unit{};
}

}  // namespace corvane::syntax
