// Runs of call-site tokens in the output records, sent as source text: the
// bridge turns a record into a token with a call of the compiler's token API
// each, while one call lexes a whole text.
#include <string_view>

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
class TextSafety {
 public:
  explicit TextSafety(const Buffer& b) : b_(b), n_(b.records.size()), safe_(n_), unsafe_from_(n_ + 1) {}

  std::vector<std::uint8_t> run() {
    for (std::size_t i = n_; i-- > 0;) {
      safe_[i] = safe(i);
      unsafe_from_[i] = unsafe_from_[i + 1] + (safe_[i] ? 0 : 1);
    }
    return std::move(safe_);
  }

 private:
  bool safe(std::size_t i) const {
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
    if (i + 1 == n_ || !safe_[i + 1]) return false;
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
  std::vector<std::uint8_t> safe_;
  std::vector<std::uint32_t> unsafe_from_;  // unsafe records at index >= i
};

std::size_t subtree_end(const Record& r, std::size_t i) { return i + 1 + (r.kind == kGroup ? r.a : 0); }

// Appends the source text of the records [begin, end) to the buffer's text
// and returns where it starts. A leading space keeps the lexer from reading
// `#!` as a shebang line or `---` as front matter. `closes` is scratch room.
std::size_t print_run(Buffer& b, std::size_t begin, std::size_t end,
                      std::vector<std::pair<std::size_t, char>>& closes) {
  std::string& out = b.text;
  std::size_t start = out.size();
  closes.clear();  // group end, its closing delimiter
  for (std::size_t i = begin; i < end; ++i) {
    for (; !closes.empty() && closes.back().first == i; closes.pop_back()) {
      out += closes.back().second;
      out += ' ';
    }
    const Record& r = b.records[i];
    switch (r.kind) {
      case kIdent:
      case kLiteral: out.append(out, r.a, r.b); break;
      case kPunct: out += static_cast<char>(r.a); break;
      case kGroup:
        out += open_char(static_cast<Delimiter>(r.flags));
        closes.push_back({i + 1 + r.a, close_char(static_cast<Delimiter>(r.flags))});
        break;
    }
    if (!is_joint(r)) out += ' ';
  }
  for (; !closes.empty(); closes.pop_back()) {
    out += closes.back().second;
    out += ' ';
  }
  if (out.size() > start && out.back() == ' ') out.pop_back();
  std::string_view text = std::string_view(out).substr(start);
  if (text.substr(0, 2) == "#!" || text.substr(0, 3) == "---") {
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(start), ' ');
  }
  return start;
}

}  // namespace

void join_call_site_runs(Buffer& b) {
  std::size_t n = b.records.size();
  std::vector<std::uint8_t> safe = TextSafety(b).run();
  std::vector<Record> out;
  out.reserve(n);
  std::vector<std::pair<std::size_t, char>> closes;
  struct Level {
    std::size_t end;
    std::size_t group;  // the group's record in `out`, or n for the top level
  };
  std::vector<Level> levels{{n, n}};
  std::size_t i = 0;
  while (!levels.empty()) {
    Level level = levels.back();
    if (i == level.end) {
      if (level.group != n) out[level.group].a = static_cast<std::uint32_t>(out.size() - level.group - 1);
      levels.pop_back();
      continue;
    }
    const Record& r = b.records[i];
    if (!safe[i]) {
      out.push_back(r);
      if (r.kind == kGroup) levels.push_back({i + 1 + r.a, out.size() - 1});
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < level.end && safe[end]) end = subtree_end(b.records[end], end);
    // Joint marks that end a group were judged by the record after it: they
    // stay records.
    std::size_t j = end;
    if (end == level.end) {
      while (j > i && is_joint(b.records[j - 1])) --j;
    }
    if (j - i < kMinTextRun) {
      j = i;
    } else {
      std::size_t start = print_run(b, i, j, closes);
      out.push_back(Record{static_cast<std::uint8_t>(RecordKind::Text), 0,
                           static_cast<std::uint8_t>(SpanKind::CallSite), 0, static_cast<std::uint32_t>(start),
                           static_cast<std::uint32_t>(b.text.size() - start), 0, 0});
    }
    out.insert(out.end(), b.records.begin() + static_cast<std::ptrdiff_t>(j),
               b.records.begin() + static_cast<std::ptrdiff_t>(end));
    i = end;
  }
  b.records = std::move(out);
}

}  // namespace corvane::wire
