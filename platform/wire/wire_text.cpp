// Runs of call-site tokens in the output records, sent as source text: the
// bridge turns a record into a token with a call of the compiler's token API
// each, while one call lexes a whole text.
#include <cstring>
#include <string_view>

#include "platform/base/arena.h"
#include "platform/base/vec.h"
#include "platform/wire/wire.h"

namespace corvane::wire {

namespace {

constexpr auto kIdent = static_cast<std::uint8_t>(RecordKind::Ident);
constexpr auto kPunct = static_cast<std::uint8_t>(RecordKind::Punct);
constexpr auto kLiteral = static_cast<std::uint8_t>(RecordKind::Literal);
constexpr auto kGroup = static_cast<std::uint8_t>(RecordKind::Group);

// For each byte: may it start an ASCII identifier, may it continue one.
constexpr std::uint8_t kContinues = 1, kStarts = 2;

struct IdentBytes {
  std::uint8_t of[256] = {};
  constexpr IdentBytes() {
    for (int c = 0; c < 256; ++c) {
      bool letter = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      of[c] = letter ? kStarts | kContinues : (c >= '0' && c <= '9') ? kContinues : 0;
    }
  }
};
constexpr IdentBytes kIdentBytes;

bool is_ascii_ident(std::string_view s) {
  if (s.empty() || !(kIdentBytes.of[static_cast<unsigned char>(s[0])] & kStarts)) return false;
  for (char c : s) {
    if (!kIdentBytes.of[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

bool is_joint(const Record& r) { return r.kind == kPunct && r.flags == kFlagJoint; }

// The most text a record takes in a run: a leaf's text, a space after
// every token, and for a group both delimiters with a space after each.
std::size_t record_text_bound(const Record& r) { return r.kind == kIdent || r.kind == kLiteral ? r.b + 1 : 4; }

bool at_call_site(const Record& r) {
  return r.span_kind == static_cast<std::uint8_t>(SpanKind::CallSite) && r.span_mixed == 0;
}

// Which records are call-site tokens that text reproduces exactly, a group
// only when its whole subtree is. Spacing: text puts a space after every
// token but a joint punctuation mark, so a joint mark must be followed by
// one that is in the text too (`'` by an identifier: a lifetime), and two
// marks must not read as a comment opener or a reserved token. A joint mark
// that ends a group has no such follower: its group is not text, and a run
// of the group's children must not end with it (see join_call_site_runs).
//
// One backward pass fills, for every index i, how many records at index
// >= i are unsafe; record i is safe when that count does not grow at i, and
// a group's subtree is safe when the count is the same at both its ends.
class TextSafety {
 public:
  explicit TextSafety(const Buffer& b)
      : b_(b), n_(b.records.size()), unsafe_from_(arena_array<std::uint32_t>(n_ + 1)) {
    unsafe_from_[n_] = 0;
    for (std::size_t i = n_; i-- > 0;) {
      bool ok = safe_at(i);
      unsafe_from_[i] = unsafe_from_[i + 1] + (ok ? 0 : 1);
      if (ok) text_bound_ += record_text_bound(b.records[i]);
    }
    text_bound_ += n_ / kMinTextRun + 1;  // a leading space for each run
  }

  bool safe(std::size_t i) const { return unsafe_from_[i] == unsafe_from_[i + 1]; }
  // The most text the runs of safe records can take.
  std::size_t text_bound() const { return text_bound_; }

 private:
  bool safe_at(std::size_t i) const {
    const Record& r = b_.records[i];
    if (!at_call_site(r)) return false;
    switch (r.kind) {
      case kIdent: return r.flags == 0 && is_ascii_ident(text(r));
      case kLiteral: return r.b != 0 && b_.text[r.a] != '-';
      case kPunct: return r.flags == 0 ? r.a != '\'' : joint_safe(i);
      case kGroup:
        return r.flags != static_cast<std::uint8_t>(Delimiter::None) && !ends_joint(r, i) &&
               unsafe_from_[i + 1] == unsafe_from_[i + 1 + r.a];  // nothing unsafe inside
    }
    return false;
  }

  bool joint_safe(std::size_t i) const {
    if (i + 1 == n_ || !safe(i + 1)) return false;
    const Record& r = b_.records[i];
    const Record& next = b_.records[i + 1];
    if (r.a == '\'') return next.kind == kIdent;
    if (next.kind != kPunct || next.a == '\'') return false;
    // `//` and `/*` open comments; edition 2024 reserves `##`.
    return !(r.a == '/' && (next.a == '/' || next.a == '*')) && !(r.a == '#' && next.a == '#');
  }

  // Whether the group's last child is a joint punctuation mark.
  bool ends_joint(const Record& group, std::size_t i) const {
    return group.a != 0 && is_joint(b_.records[i + group.a]);
  }

  std::string_view text(const Record& r) const { return std::string_view(b_.text).substr(r.a, r.b); }

  const Buffer& b_;
  std::size_t n_;
  std::uint32_t* unsafe_from_;  // unsafe records at index >= i, n_ + 1 of them
  std::size_t text_bound_ = 0;
};

std::size_t subtree_end(const Record& r, std::size_t i) { return i + 1 + (r.kind == kGroup ? r.a : 0); }

// Writes the source text of the records [begin, end) at `out`, which has
// room for their text_bound and a leading space, and returns its end. Leaf text is read from
// the buffer's text, which `out` points past. A leading space keeps the
// lexer from reading `#!` as a shebang line or `---` as front matter.
// `closes` is scratch room.
char* print_run(const Buffer& b, std::size_t begin, std::size_t end, char* out, Vec<std::pair<std::size_t, char>>& closes) {
  char* start = out;
  const char* text = b.text.data();
  closes.clear();  // group end, its closing delimiter
  for (std::size_t i = begin; i < end; ++i) {
    for (; !closes.empty() && closes.back().first == i; closes.pop_back()) {
      *out++ = closes.back().second;
      *out++ = ' ';
    }
    const Record& r = b.records[i];
    switch (r.kind) {
      case kIdent:
      case kLiteral:
        std::memcpy(out, text + r.a, r.b);
        out += r.b;
        break;
      case kPunct: *out++ = static_cast<char>(r.a); break;
      case kGroup:
        *out++ = open_char(static_cast<Delimiter>(r.flags));
        closes.push_back({i + 1 + r.a, close_char(static_cast<Delimiter>(r.flags))});
        break;
    }
    if (!is_joint(r)) *out++ = ' ';
  }
  for (; !closes.empty(); closes.pop_back()) {
    *out++ = closes.back().second;
    *out++ = ' ';
  }
  if (out > start && out[-1] == ' ') --out;
  std::string_view written(start, static_cast<std::size_t>(out - start));
  if (written.substr(0, 2) == "#!" || written.substr(0, 3) == "---") {
    std::memmove(start + 1, start, written.size());
    *start = ' ';
    ++out;
  }
  return out;
}

}  // namespace

// Compacts the records in place: a Text record replaces four records or
// more, so the records written never overtake the records read.
void join_call_site_runs(Buffer& b) {
  std::size_t n = b.records.size();
  TextSafety safety(b);
  // The runs' text goes after the leaves' text, into room made at once.
  std::size_t text_used = b.text.size();
  b.text.resize(text_used + safety.text_bound());
  Vec<std::pair<std::size_t, char>> closes;
  struct Level {
    std::size_t end;    // the end of its records, as read
    std::size_t group;  // the group's record as written, or n for the top level
  };
  Vec<Level> levels;
  levels.push_back({n, n});
  std::vector<Record>& records = b.records;
  std::size_t i = 0, w = 0;
  while (!levels.empty()) {
    Level level = levels.back();
    if (i == level.end) {
      if (level.group != n) records[level.group].a = static_cast<std::uint32_t>(w - level.group - 1);
      levels.pop_back();
      continue;
    }
    if (!safety.safe(i)) {
      const Record r = records[i];
      records[w++] = r;
      if (r.kind == kGroup) levels.push_back({i + 1 + r.a, w - 1});
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < level.end && safety.safe(end)) end = subtree_end(records[end], end);
    // Joint marks that end a group were judged by the record after it: they
    // stay records.
    std::size_t j = end;
    if (end == level.end) {
      while (j > i && is_joint(records[j - 1])) --j;
    }
    if (j - i < kMinTextRun) {
      j = i;
    } else {
      std::size_t start = text_used;
      text_used = static_cast<std::size_t>(print_run(b, i, j, &b.text[start], closes) - b.text.data());
      records[w++] = Record{static_cast<std::uint8_t>(RecordKind::Text), 0,
                            static_cast<std::uint8_t>(SpanKind::CallSite), 0, static_cast<std::uint32_t>(start),
                            static_cast<std::uint32_t>(text_used - start), 0, 0};
    }
    std::memmove(records.data() + w, records.data() + j, (end - j) * sizeof(Record));
    w += end - j;
    i = end;
  }
  records.resize(w);
  b.text.resize(text_used);
}

}  // namespace corvane::wire
