/*
 * Classifies identifier characters, checks, decodes and encodes UTF-8, normalizes text to NFC and
 * writes debug escapes. valid_utf8_prefix is the step that checks bytes; decode_utf8, and through
 * it to_nfc and append_escape_debug, relies on well-formed input. to_nfc returns early when a scan
 * finds nothing to change, and otherwise decomposes, reorders and recomposes a vector of code
 * points. The lookups are binary searches, so the included tables must stay sorted.
 */
#include "platform/token/unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace corvane {
namespace {

// Both ends belong to the range. A table of these must be sorted by lo without overlaps, since
// in_table examines a single candidate.
struct CharRange {
  char32_t lo;
  char32_t hi;
};

struct ClassRange {
  char32_t lo;
  char32_t hi;
  std::uint32_t ccc;
};

// In kDecomposition, a maps to b and c, with c 0 for a one-character mapping; in kComposition, the
// pair a, b maps to c.
struct CharTriple {
  char32_t a;
  char32_t b;
  char32_t c;
};

#include "platform/token/unicode_tables.inc"

template <std::size_t N>
bool in_table(const CharRange (&table)[N], char32_t c) {
  // This finds the first range starting above c, so only the one before it can hold c.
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

// Unlike is_xid_start, this accepts the underscore, so a caller that allows a leading one must
// test for it separately.
bool is_xid_continue(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return in_table(kXidContinue, c);
}

std::size_t valid_utf8_prefix(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size(), i = 0;
  while (i < n) {
    // Skip ASCII eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      // Copying avoids an unaligned read, and the mask tests the top bit of each byte, so byte
      // order does not matter.
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    // The block loop can end exactly at n, where s[i] would be out of bounds.
    if (i == n) break;
    unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    // The smallest code point that needs len bytes. It rejects overlong forms: C0 80 decodes to 0,
    // below 0x80.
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
    if (i + len > n) return i;
    char32_t c = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      if (!is_continuation(s[i + k])) return i;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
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
  // The shift keeps the lead byte's payload bits. For E2 82 AC, len is 3 and c goes from 0x2 to
  // 0x82 to 0x20AC.
  char32_t c = b & (0x7F >> len);
  for (std::size_t k = 1; k < len && at + k < text.size(); ++k) {
    c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  }
  return c;
}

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

namespace {

// Hangul syllables compose and decompose by arithmetic.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
// Each leading consonant covers 21 * 28 = 588 syllables. kTBase lies one below the first trailing
// consonant, so trailing index 0 means none.
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

std::uint32_t combining_class(char32_t c) {
  if (c < 0x300) return 0;
  const ClassRange* it = std::upper_bound(std::begin(kCombiningClass), std::end(kCombiningClass), c,
                                          [](char32_t v, const ClassRange& r) { return v < r.lo; });
  return it != std::begin(kCombiningClass) && c <= (it - 1)->hi ? (it - 1)->ccc : 0;
}

// The quick check: true when `text` is certainly in NFC already.
bool surely_nfc(std::string_view text) {
  std::uint32_t last = 0;
  for (std::size_t i = 0, len = 0; i < text.size(); i += len) {
    char32_t c = decode_utf8(text, i, len);
    std::uint32_t ccc = c < 0x80 ? 0 : combining_class(c);
    // Nonzero classes may repeat but not fall: 230 then 220 needs reordering. A false result
    // merely sends to_nfc down the full path.
    if ((ccc != 0 && last > ccc) || (c >= 0x80 && in_table(kNfcUnstable, c))) return false;
    last = ccc;
  }
  return true;
}

void decompose(char32_t c, std::vector<char32_t>& out) {
  if (c >= kSBase && c < kSBase + kSCount) {
    char32_t s = c - kSBase;
    // U+AC01 has s = 1, which gives 0x1100, 0x1161 and, as 1 % 28 is 1, the trailing 0x11A8.
    out.push_back(kLBase + s / kNCount);
    out.push_back(kVBase + (s % kNCount) / kTCount);
    if (s % kTCount != 0) out.push_back(kTBase + s % kTCount);
    return;
  }
  const CharTriple* it = std::lower_bound(std::begin(kDecomposition), std::end(kDecomposition), c,
                                          [](const CharTriple& t, char32_t v) { return t.a < v; });
  if (it == std::end(kDecomposition) || it->a != c) {
    out.push_back(c);
    return;
  }
  // Canonical decompositions nest at most a few levels deep.
  decompose(it->b, out);
  if (it->c != 0) decompose(it->c, out);
}

// The primary composite of `a` and `b`, or 0.
char32_t compose(char32_t a, char32_t b) {
  if (a >= kLBase && a < kLBase + kLCount && b >= kVBase && b < kVBase + kVCount) {
    return kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount;
  }
  // Only a syllable without a trailing consonant can take one, hence the remainder test; 0xAC00
  // with 0x11A8 gives 0xAC01.
  if (a >= kSBase && a < kSBase + kSCount && (a - kSBase) % kTCount == 0 && b > kTBase && b < kTBase + kTCount) {
    return a + (b - kTBase);
  }
  // The table must be sorted by a, then b. The comparison ignores the key's third value.
  const CharTriple* it = std::lower_bound(std::begin(kComposition), std::end(kComposition), CharTriple{a, b, 0},
                                          [](const CharTriple& x, const CharTriple& y) {
                                            return x.a != y.a ? x.a < y.a : x.b < y.b;
                                          });
  return it != std::end(kComposition) && it->a == a && it->b == b ? it->c : 0;
}

// Stable sort of every run of non-starters by combining class.
void canonical_order(std::vector<char32_t>& cs) {
  for (std::size_t i = 1; i < cs.size(); ++i) {
    std::uint32_t ccc = combining_class(cs[i]);
    if (ccc == 0) continue;
    // The strict comparison keeps marks of equal class in order, and a starter, having class 0,
    // stops the walk. Classes 0, 230, 220 become 0, 220, 230.
    for (std::size_t j = i; j > 0 && combining_class(cs[j - 1]) > ccc; --j) std::swap(cs[j - 1], cs[j]);
  }
}

// Compacts in place: kept never exceeds i, so a write cannot overwrite a character not yet read.
// It needs the order canonical_order leaves, because last alone decides whether a mark is blocked.
void canonical_compose(std::vector<char32_t>& cs) {
  if (cs.empty()) return;
  std::size_t starter = 0;
  // 256 lies above the real combining classes and marks text that opens with a non-starter, so the
  // next character is not composed with it.
  std::uint32_t last = combining_class(cs[0]) == 0 ? 0 : 256;
  std::size_t kept = 1;
  for (std::size_t i = 1; i < cs.size(); ++i) {
    char32_t c = cs[i];
    std::uint32_t ccc = combining_class(c);
    char32_t composite = last != 256 ? compose(cs[starter], c) : 0;
    // With last 0, c directly follows the starter; otherwise its class must exceed that of the
    // last kept mark. After a kept mark of class 230, another 230 is blocked. An absorbed mark
    // leaves last as it was, so it blocks nothing.
    if (composite != 0 && (last < ccc || last == 0)) {
      cs[starter] = composite;
      continue;
    }
    if (ccc == 0) starter = kept;
    last = ccc;
    cs[kept++] = c;
  }
  cs.resize(kept);
}

}  // namespace

std::string to_nfc(std::string_view text) {
  if (surely_nfc(text)) return std::string(text);
  std::vector<char32_t> cs;
  for (std::size_t i = 0, len = 0; i < text.size(); i += len) decompose(decode_utf8(text, i, len), cs);
  canonical_order(cs);
  canonical_compose(cs);
  std::string out;
  for (char32_t c : cs) append_utf8(out, c);
  return out;
}

namespace {

// Printable ASCII other than the quotes and the backslash is kept as is.
bool plain_ascii(char c) { return c >= 0x20 && c < 0x7F && c != '\\' && c != '\'' && c != '"'; }

}  // namespace

void append_escape_debug(std::string& out, std::string_view text) {
  // No escape is shorter than the bytes it replaces, so the input size is a lower bound for the
  // growth.
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Plain runs are copied in one append. A run ends before any non-ASCII byte, so decoding
    // resumes at a character boundary.
    std::size_t run = i;
    while (run < text.size() && plain_ascii(text[run])) ++run;
    if (run != i) {
      out.append(text.data() + i, run - i);
      i = run;
      continue;
    }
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
          out.append(text.data() + i, len);
        }
    }
    i += len;
  }
}

}  // namespace corvane
