/*
 * Walks a literal's body once from front to back, handing a backslash in a non-raw mode to
 * check_escape and any other character to check_plain. Both advance the shared index past what
 * they accept, so the loop counts one character per call. The first problem ends the walk with the
 * byte offset where that escape or character starts. The one-character rule waits until the loop
 * ends, so a bad escape is reported ahead of a wrong count.
 */
#include "platform/token/literal_check.h"

#include "platform/token/unicode.h"

namespace corvane {
namespace {

bool is_raw(LiteralMode m) {
  return m == LiteralMode::RawStr || m == LiteralMode::RawByteStr || m == LiteralMode::RawCStr;
}
bool is_single(LiteralMode m) { return m == LiteralMode::Char || m == LiteralMode::Byte; }
bool is_bytes(LiteralMode m) {
  return m == LiteralMode::Byte || m == LiteralMode::ByteStr || m == LiteralMode::RawByteStr;
}
bool is_c(LiteralMode m) { return m == LiteralMode::CStr || m == LiteralMode::RawCStr; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* kNul = "null characters in C string literals are not supported";

// Reads one escape at body[i] == '\\'; advances `i` past it.
std::optional<LiteralProblem> check_escape(std::string_view body, std::size_t& i, LiteralMode mode) {
  std::size_t at = i;
  if (i + 1 >= body.size()) return LiteralProblem{at, "unterminated escape"};
  char c = body[i + 1];
  i += 2;
  switch (c) {
    case 'n': case 'r': case 't': case '\\': case '\'': case '"':
      return std::nullopt;
    case '0':
      if (is_c(mode)) return LiteralProblem{at, kNul};
      return std::nullopt;
    case 'x': {
      // A digit past the end reads as -1, so a cut-off `\x4` gets the same problem as a bad digit.
      int hi = i < body.size() ? hex_value(body[i]) : -1;
      int lo = i + 1 < body.size() ? hex_value(body[i + 1]) : -1;
      if (hi < 0 || lo < 0) return LiteralProblem{at, "invalid or too short numeric character escape"};
      i += 2;
      int value = hi * 16 + lo;
      // In character and plain string literals `\x7F` is the largest; `\x80` gives 8 * 16 + 0 =
      // 128 and is refused, while byte and C strings take it.
      if (value > 0x7F && !is_bytes(mode) && !is_c(mode)) return LiteralProblem{at, "out of range hex escape"};
      if (value == 0 && is_c(mode)) return LiteralProblem{at, kNul};
      return std::nullopt;
    }
    case 'u': {
      if (i >= body.size() || body[i] != '{') return LiteralProblem{at, "incorrect unicode escape sequence"};
      ++i;
      if (i < body.size() && body[i] == '_') return LiteralProblem{at, "invalid start of unicode escape: `_`"};
      std::uint32_t value = 0;
      int digits = 0;
      for (;; ++i) {
        if (i >= body.size()) return LiteralProblem{at, "unterminated unicode escape"};
        if (body[i] == '}') break;
        if (body[i] == '_') continue;
        int d = hex_value(body[i]);
        if (d < 0) return LiteralProblem{at, "invalid character in unicode escape"};
        // Digits past the sixth are counted but not added, so the value stays within 0xFFFFFF and
        // cannot overflow; the count then reports the escape as overlong. Underscores add nothing:
        // `10_FFFF` has six digits.
        if (++digits <= 6) value = value * 16 + static_cast<std::uint32_t>(d);
      }
      ++i;
      if (digits == 0) return LiteralProblem{at, "empty unicode escape"};
      if (digits > 6) return LiteralProblem{at, "overlong unicode escape"};
      if (is_bytes(mode)) return LiteralProblem{at, "unicode escape in byte string"};
      if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return LiteralProblem{at, "invalid unicode character escape"};
      }
      if (value == 0 && is_c(mode)) return LiteralProblem{at, kNul};
      return std::nullopt;
    }
    case '\n':
    case '\r':
      // `i` is already past the character after the backslash, so a CR needs body[i] to be its LF.
      // A lone CR, or a line break in a character or byte literal, ends as an unknown escape.
      if (is_single(mode) || (c == '\r' && (i >= body.size() || body[i] != '\n'))) break;
      // A line continuation skips the line break and the whitespace after it.
      while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r')) ++i;
      return std::nullopt;
    default:
      break;
  }
  return LiteralProblem{at, "unknown character escape"};
}

// Checks one character that is not an escape at body[i]; advances `i`.
std::optional<LiteralProblem> check_plain(std::string_view body, std::size_t& i, LiteralMode mode) {
  std::size_t at = i;
  auto b = static_cast<unsigned char>(body[i]);
  if (b == '\r') {
    if (!is_single(mode) && i + 1 < body.size() && body[i + 1] == '\n') {
      i += 2;
      return std::nullopt;
    }
    return LiteralProblem{at, "bare CR not allowed in literal"};
  }
  std::size_t len = 1;
  if (b >= 0x80) {
    decode_utf8(body, i, len);
    if (is_bytes(mode)) return LiteralProblem{at, "non-ASCII character in byte literal"};
  }
  i += len;
  if (is_single(mode) && (b == '\n' || b == '\t' || b == '\'')) {
    return LiteralProblem{at, "character constant must be escaped"};
  }
  if (b == 0 && is_c(mode)) return LiteralProblem{at, kNul};
  return std::nullopt;
}

}  // namespace

std::optional<LiteralProblem> check_literal_body(std::string_view body, LiteralMode mode) {
  std::size_t i = 0;
  std::size_t chars = 0;
  while (i < body.size()) {
    std::optional<LiteralProblem> p =
        body[i] == '\\' && !is_raw(mode) ? check_escape(body, i, mode) : check_plain(body, i, mode);
    if (p) return p;
    ++chars;
  }
  if (is_single(mode) && chars == 0) return LiteralProblem{0, "empty character literal"};
  if (is_single(mode) && chars > 1) return LiteralProblem{0, "character literal may only contain one codepoint"};
  return std::nullopt;
}

}  // namespace corvane
