#include "platform/token/tokens.h"

namespace corvane {

namespace {

// The keywords in an open-addressed hash table built at compile time, so
// that classifying an identifier costs a hash of its length and end
// characters and, for nearly every identifier, one comparison at most.
constexpr std::size_t kSlots = 256;  // a power of two, well above the keyword count

static_assert(kKeywordCount < kSlots / 2, "the keyword table stays at most half full");

constexpr std::size_t slot_of(std::string_view text) {
  auto first = static_cast<unsigned char>(text.front());
  auto last = static_cast<unsigned char>(text.back());
  return (text.size() * 61 + first * 7 + last) & (kSlots - 1);
}

struct KeywordTable {
  Kw slots[kSlots] = {};  // Kw::None marks an empty slot
  std::size_t longest = 0;
};

constexpr KeywordTable make_keyword_table() {
  KeywordTable table;
  for (std::size_t k = 1; k < kKeywordCount; ++k) {
    std::string_view text = spelling(static_cast<Kw>(k));
    std::size_t i = slot_of(text);
    while (table.slots[i] != Kw::None) i = (i + 1) & (kSlots - 1);
    table.slots[i] = static_cast<Kw>(k);
    if (text.size() > table.longest) table.longest = text.size();
  }
  return table;
}

constexpr KeywordTable kKeywordTable = make_keyword_table();

}  // namespace

Kw keyword_kind(std::string_view text) {
  if (text.empty() || text.size() > kKeywordTable.longest) return Kw::None;
  for (std::size_t i = slot_of(text); kKeywordTable.slots[i] != Kw::None; i = (i + 1) & (kSlots - 1)) {
    if (spelling(kKeywordTable.slots[i]) == text) return kKeywordTable.slots[i];
  }
  return Kw::None;
}

}  // namespace corvane
