/*
 * Creates the error values a failed parse reports and turns them into tokens the compiler will
 * report. An Error starts with one message and its span, and combine() moves another error's
 * messages behind its own, so the first message stays in front. to_compile_error() then writes one
 * `::core::compile_error!` invocation per message, in order, passing each text through
 * string_literal() so that it is a valid Rust string.
 */
#include "platform/syntax/error.h"

#include <cstdio>

#include "platform/token/tokens.h"

namespace corvane::syntax {

namespace {

// The message as a Rust string literal.
std::string string_literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        // Other control bytes become hex escapes: 0x1b gives `\x1b`. Bytes from 0x80 up pass
        // through unchanged, which keeps UTF-8 sequences whole.
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

Error::Error(std::string_view text, Span span)
    : messages_(new std::vector<ErrorMessage>{ErrorMessage{std::string(text), span}}) {}

void Error::free_messages() noexcept { delete messages_; }

void Error::combine(Error other) {
  for (auto& m : *other.messages_) messages_->push_back(std::move(m));
}

TokenStream Error::to_compile_error() const {
  TokenStream out;
  for (const ErrorMessage& m : *messages_) {
    push_op(out, spelling(Punc::PathSep), m.span);
    push_ident(out, "core", m.span);
    push_op(out, spelling(Punc::PathSep), m.span);
    push_ident(out, "compile_error", m.span);
    push_op(out, spelling(Punc::Bang), m.span);
    TokenStream body;
    body.emplace_back(Literal{Text::copy(string_literal(m.text)), m.span});
    push_group(out, Delimiter::Brace, std::move(body), m.span);
  }
  return out;
}

}  // namespace corvane::syntax
