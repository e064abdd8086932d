// The kinds of keyword and punctuation token, generated from tokens.def:
// their enums and spellings, the classification of identifiers as keywords,
// and the sets of characters and operators that the lexer, the wire format
// and quasi-quotation share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace corvane {

// A keyword kind. `None` is no keyword: an identifier outside the table, a
// raw identifier, or a token that is no identifier.
enum class Kw : std::uint8_t {
  None,
#define CV_KEYWORD(Name, spelling, Class) Name,
#include "platform/token/tokens.def"
};

// What a keyword is (tokens.def); Kw::None counts as Weak, as it is no
// keyword at all.
enum class KwClass : std::uint8_t { Strict, Weak, Wildcard };

// A punctuation kind: the single characters first, then the operators.
enum class Punc : std::uint8_t {
#define CV_PUNCT(Name, spelling) Name,
#define CV_OP(Name, spelling) Name,
#include "platform/token/tokens.def"
};

namespace tokens_detail {

inline constexpr std::string_view kKeywordSpellings[] = {
    "",
#define CV_KEYWORD(Name, spelling, Class) spelling,
#include "platform/token/tokens.def"
};

inline constexpr KwClass kKeywordClasses[] = {
    KwClass::Weak,
#define CV_KEYWORD(Name, spelling, Class) KwClass::Class,
#include "platform/token/tokens.def"
};

inline constexpr std::string_view kPuncSpellings[] = {
#define CV_PUNCT(Name, spelling) spelling,
#define CV_OP(Name, spelling) spelling,
#include "platform/token/tokens.def"
};

inline constexpr char kPunctChars[] = {
#define CV_PUNCT(Name, spelling) spelling[0],
#include "platform/token/tokens.def"
    '\0'};

struct PunctCharTable {
  bool is[128] = {};
};

constexpr PunctCharTable make_punct_char_table() {
  PunctCharTable table;
  for (std::size_t i = 0; kPunctChars[i] != '\0'; ++i) table.is[static_cast<unsigned char>(kPunctChars[i])] = true;
  return table;
}

inline constexpr PunctCharTable kPunctCharTable = make_punct_char_table();

inline constexpr std::string_view kOperators[] = {
#define CV_OP(Name, spelling) spelling,
#include "platform/token/tokens.def"
};

}  // namespace tokens_detail

// The number of Kw values, Kw::None included.
constexpr std::size_t kKwCount = std::size(tokens_detail::kKeywordSpellings);

constexpr std::string_view spelling(Kw k) { return tokens_detail::kKeywordSpellings[static_cast<std::size_t>(k)]; }
constexpr KwClass keyword_class(Kw k) { return tokens_detail::kKeywordClasses[static_cast<std::size_t>(k)]; }
constexpr std::string_view spelling(Punc p) { return tokens_detail::kPuncSpellings[static_cast<std::size_t>(p)]; }
// The characters of a punctuation kind: 1 for a single character.
constexpr std::size_t length(Punc p) { return spelling(p).size(); }
// A one-character kind's character; an operator's first one.
constexpr char punct_char(Punc p) { return spelling(p)[0]; }

// Every character that a punctuation token may hold (proc_macro's set).
constexpr std::string_view kPunctChars{tokens_detail::kPunctChars, std::size(tokens_detail::kPunctChars) - 1};
// Whether the character (code point) `c` is one of kPunctChars, by table.
constexpr bool is_punct_char(std::uint32_t c) { return c < 128 && tokens_detail::kPunctCharTable.is[c]; }

// The operators of two or three characters that the compiler glues from
// adjacent punctuation.
constexpr const std::string_view* operators_begin() { return std::begin(tokens_detail::kOperators); }
constexpr const std::string_view* operators_end() { return std::end(tokens_detail::kOperators); }

namespace tokens_detail {

// The keywords in an open-addressed hash table built at compile time, so
// that classifying an identifier costs a hash of its length and end
// characters and, for nearly every identifier, one comparison at most.
constexpr std::size_t kKeywordSlots = 256;  // a power of two
static_assert(kKwCount < kKeywordSlots / 2, "the keyword table stays at most half full");

constexpr std::size_t keyword_slot(std::string_view text) {
  auto first = static_cast<unsigned char>(text.front());
  auto last = static_cast<unsigned char>(text.back());
  return (text.size() * 61 + first * 7 + last) & (kKeywordSlots - 1);
}

struct KeywordTable {
  Kw slots[kKeywordSlots] = {};  // Kw::None marks an empty slot
  std::size_t longest = 0;
};

constexpr KeywordTable make_keyword_table() {
  KeywordTable table;
  for (std::size_t k = 1; k < kKwCount; ++k) {
    std::string_view text = spelling(static_cast<Kw>(k));
    std::size_t i = keyword_slot(text);
    while (table.slots[i] != Kw::None) i = (i + 1) & (kKeywordSlots - 1);
    table.slots[i] = static_cast<Kw>(k);
    if (text.size() > table.longest) table.longest = text.size();
  }
  return table;
}

inline constexpr KeywordTable kKeywordTable = make_keyword_table();

}  // namespace tokens_detail

// The keyword kind spelled `text` (without a raw identifier's `r#`), or
// Kw::None.
inline Kw keyword_kind(std::string_view text) {
  const tokens_detail::KeywordTable& table = tokens_detail::kKeywordTable;
  if (text.empty() || text.size() > table.longest) return Kw::None;
  constexpr std::size_t kMask = tokens_detail::kKeywordSlots - 1;
  for (std::size_t i = tokens_detail::keyword_slot(text); table.slots[i] != Kw::None; i = (i + 1) & kMask) {
    if (spelling(table.slots[i]) == text) return table.slots[i];
  }
  return Kw::None;
}

}  // namespace corvane
