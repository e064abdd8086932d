/*
 * Classifies identifier characters, converts between UTF-8 and code points, and writes
 * debug-escaped text. Bytes are checked in valid_utf8_prefix alone; append_escape_debug walks its
 * text with decode_utf8, which relies on well-formed sequences. Class lookups beyond ASCII go
 * through in_table, which needs sorted, disjoint ranges.
 */
#include "platform/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace corvane {
namespace {

struct CharRange {
  char32_t lo;
  char32_t hi;
};

#include "platform/unicode_tables.inc"

template <std::size_t N>
bool in_table(const CharRange (&table)[N], char32_t c) {
  // Searching by lo for the first range above c leaves its predecessor as the sole candidate;
  // whether c falls in a gap is then settled by hi.
  const CharRange* it = std::upper_bound(std::begin(table), std::end(table), c,
                                         [](char32_t v, const CharRange& r) { return v < r.lo; });
  return it != std::begin(table) && c <= (it - 1)->hi;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

bool is_xid_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return in_table(kXidStart, c);
}

bool is_xid_continue(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return in_table(kXidContinue, c);
}

// Every failure returns the start of the offending sequence, so the result falls on a character
// boundary and never splits a character.
std::size_t valid_utf8_prefix(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size(), i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
      len = 2, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, min = 0x10000;
    } else {
      return i;
    }
    // A sequence cut off by the end of the text is left out of the prefix, and the loop below can
    // index up to s[i + len - 1].
    if (i + len > n) return i;
    char32_t c = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      if (!is_continuation(s[i + k])) return i;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    // These have the right bit pattern but are still ill-formed: overlong forms, values past the
    // Unicode limit and surrogates, such as ED A0 80 for 0xD800.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return i;
    i += len;
  }
  return n;
}

char32_t decode_utf8(std::string_view text, std::size_t at, std::size_t& len) {
  auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  char32_t c = b & (0x7F >> len);
  for (std::size_t k = 1; k < len && at + k < text.size(); ++k) {
    c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  }
  return c;
}

// Does not check c, so the caller must pass a valid code point. U+00E9 takes the two-byte branch:
// 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

void append_unicode_escape(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u{";
  int shift = 20;
  while (shift > 0 && ((c >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
  out += '}';
}

}  // namespace

void append_escape_debug(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len;
    char32_t c = decode_utf8(text, i, len);
    switch (c) {
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      default:
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && in_table(kEscapedAsUnicode, c))) {
          append_unicode_escape(out, c);
        } else {
          // The original bytes are copied as they are, which spares encoding c again.
          out.append(text.data() + i, len);
        }
    }
    i += len;
  }
}

}  // namespace corvane
