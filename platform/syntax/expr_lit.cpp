// Literals: classification of literal tokens by their text, `true` and
// `false`, and tuple indices.
#include <cctype>
#include <limits>

#include "platform/syntax/expr_internal.h"
#include "platform/syntax/print.h"
#include "platform/syntax/visit.h"

namespace corvane::syntax {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `"`, `r"`, `r#` after a prefix such as `b` or `c`.
bool starts_quoted_or_raw(std::string_view t) {
  if (t.empty()) return false;
  if (t[0] == '"') return true;
  return t[0] == 'r' && t.size() > 1 && (t[1] == '"' || t[1] == '#');
}

bool is_float_suffix(std::string_view s) { return s == "f16" || s == "f32" || s == "f64" || s == "f128"; }

// A number: integers in any base; decimal numbers with a fraction, an
// exponent or a float suffix are floats.
LitKind classify_number(std::string_view t) {
  if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'o' || t[1] == 'b')) return LitKind::Int;
  std::size_t i = 0;
  while (i < t.size() && (is_digit(t[i]) || t[i] == '_')) ++i;
  if (i < t.size() && t[i] == '.') return LitKind::Float;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    while (j < t.size() && t[j] == '_') ++j;
    if (j < t.size() && is_digit(t[j])) return LitKind::Float;
  }
  return is_float_suffix(t.substr(i)) ? LitKind::Float : LitKind::Int;
}

}  // namespace

namespace expr_impl {

LitKind classify_literal(std::string_view t) {
  if (t.empty()) return LitKind::Verbatim;
  switch (t[0]) {
    case '"': return LitKind::Str;
    case '\'': return LitKind::Char;
    case 'r': return starts_quoted_or_raw(t) ? LitKind::Str : LitKind::Verbatim;
    case 'b':
      if (t.size() > 1 && t[1] == '\'') return LitKind::Byte;
      return starts_quoted_or_raw(t.substr(1)) ? LitKind::ByteStr : LitKind::Verbatim;
    case 'c': return starts_quoted_or_raw(t.substr(1)) ? LitKind::CStr : LitKind::Verbatim;
    default: return is_digit(t[0]) ? classify_number(t) : LitKind::Verbatim;
  }
}

bool parse_index(std::string_view text, std::uint32_t* out) {
  // Tuple indices are canonical decimal numbers: no suffix, separator or
  // leading zero, as the compiler requires.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  *out = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace expr_impl

Result<Lit> parse_lit(ParseStream& in) {
  if (const Literal* lit = in.cursor().literal()) {
    Lit out{expr_impl::classify_literal(lit->text), *lit};
    CV_CHECK(in.parse_literal());
    return out;
  }
  for (Kw kw : {Kw::True, Kw::False}) {
    if (in.peek_keyword(kw)) {
      CV_TRY(TokenSpan span, in.parse_keyword(kw));
      return Lit{LitKind::Bool, Literal{Text::borrow(spelling(kw)), span}};
    }
  }
  return in.error("expected literal");
}

void to_tokens(const Lit& node, TokenStream& out) {
  if (node.kind == LitKind::Bool) {
    push_ident(out, node.token.text, node.token.span);
  } else {
    out.emplace_back(node.token);
  }
}

void visit_lit_default(VisitMut&, Lit&) {}

}  // namespace corvane::syntax
