/*
 * Builds the tokens of a compile-time error from a plain message. The message is first escaped
 * into literal text, which then becomes the sole token of the macro call's braced body.
 */
#include "platform/compile_error.h"

namespace corvane {

std::string string_literal(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (char c : s) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the `< 0x20` test
    // without this cast.
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out += "\\u{";
          out += kHex[u >> 4];
          out += kHex[u & 15];
          out += '}';
        } else {
          out += c;  // UTF-8 passes through unchanged
        }
    }
  }
  out += '"';
  return out;
}

TokenStream compile_error(std::string_view message, Span span) {
  TokenStream out;
  push_op(out, "::", span);
  push_ident(out, "core", span);
  push_op(out, "::", span);
  push_ident(out, "compile_error", span);
  push_op(out, "!", span);
  TokenStream body;
  body.emplace_back(Literal{string_literal(message), span});
  push_group(out, Delimiter::Brace, std::move(body), span);
  return out;
}

}  // namespace corvane
