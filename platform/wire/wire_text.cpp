// Runs of call-site tokens in the output records, sent as source text: the
// bridge turns a record into a token with a call of the compiler's token API
// each, while one call lexes a whole text.
//
// Text reproduces call-site tokens exactly when they are identifiers that
// are ASCII and not raw, literals that do not start with `-`, punctuation
// whose joint spacing the text can keep, and delimited groups holding only
// such tokens. Spacing: text puts a space after every token but a joint
// punctuation mark, so a joint mark must be followed by one that is in the
// text too (`'` by an identifier: a lifetime), and two marks must not read
// as a comment opener or a reserved token. A joint mark that ends a level
// has no such follower in it: its group is not text, and a run of the
// group's children ends before it.
#include <string_view>

#include "platform/wire/text_runs.h"

namespace corvane::wire {

namespace {

constexpr auto kIdent = static_cast<std::uint8_t>(RecordKind::Ident);
constexpr auto kPunct = static_cast<std::uint8_t>(RecordKind::Punct);
constexpr auto kLiteral = static_cast<std::uint8_t>(RecordKind::Literal);
constexpr auto kGroup = static_cast<std::uint8_t>(RecordKind::Group);

bool at_call_site(const Record& r) {
  return r.span_kind == static_cast<std::uint8_t>(SpanKind::CallSite) && r.span_mixed == 0;
}

// Whether `next`, a leaf that text carries, may follow the joint mark
// `joint` in text.
bool may_follow(const Record& joint, const Record& next) {
  if (joint.a == '\'') return next.kind == kIdent;
  if (next.kind != kPunct || next.a == '\'') return false;
  // `//` and `/*` open comments; edition 2024 reserves `##`.
  return !(joint.a == '/' && (next.a == '/' || next.a == '*')) && !(joint.a == '#' && next.a == '#');
}

// The most text a record takes in a run: a leaf's text, a space after
// every token, and for a group both delimiters with a space after each.
std::size_t text_bound(const Record& r) { return r.kind == kIdent || r.kind == kLiteral ? r.b + 1 : 4; }

// Leaf text of at most this many bytes is copied as a block of this size:
// one move instead of a call. The run's room has this much more beyond its
// bound, and the leaves' text precedes it in the same buffer, so both ends
// of such a copy stay inside the buffer; what it writes past the leaf is
// written over by what follows.
constexpr std::size_t kLeafCopy = 16;

// Writes the source text of the records [begin, end) at `out`, which has
// room for their text_bound, a leading space and kLeafCopy bytes, and
// returns its length. Leaf text is read from `text`, which `out` points
// past. A leading space keeps the lexer from reading `#!` as a shebang line
// or `---` as front matter. `closes` is scratch room.
std::size_t print_run(const Record* records, std::size_t begin, std::size_t end, const char* text, char* out,
                      Vec<std::pair<std::size_t, char>>& closes) {
  char* start = out;
  closes.clear();  // group end, its closing delimiter
  constexpr std::size_t kNoClose = ~std::size_t{0};
  std::size_t next_close = kNoClose;  // where the innermost open group ends
  for (std::size_t i = begin; i < end; ++i) {
    for (; next_close == i; next_close = closes.empty() ? kNoClose : closes.back().first) {
      *out++ = closes.back().second;
      *out++ = ' ';
      closes.pop_back();
    }
    const Record& r = records[i];
    switch (r.kind) {
      case kIdent:
      case kLiteral:
        if (r.b <= kLeafCopy) {
          std::memmove(out, text + r.a, kLeafCopy);  // may reach into its own run's room
        } else {
          std::memcpy(out, text + r.a, r.b);
        }
        out += r.b;
        *out++ = ' ';
        break;
      case kPunct:
        *out++ = static_cast<char>(r.a);
        if (r.flags != kFlagJoint) *out++ = ' ';
        break;
      case kGroup:
        *out++ = open_char(static_cast<Delimiter>(r.flags));
        *out++ = ' ';
        closes.push_back({i + 1 + r.a, close_char(static_cast<Delimiter>(r.flags))});
        next_close = i + 1 + r.a;
        break;
    }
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
  return static_cast<std::size_t>(out - start);
}

}  // namespace

void TextRuns::call_site_leaf_written(RunState& level) {
  std::size_t k = out_.records() - 1;
  const Record& r = out_[k];
  if (!text_runs_detail::text_carries_leaf(r, out_.text_data())) {
    not_text(level);
    return;
  }
  if (level.chain != RunState::kNone) {
    if (may_follow(out_[k - 1], r)) {
      if (!text_runs_detail::is_joint(r)) level.chain = RunState::kNone;  // the marks before it are text
      return;
    }
    // The marks before it are not text; it may begin a run of its own.
    k = end_run(level, k);
    level.all_text = false;
  }
  if (level.run == RunState::kNone) level.run = k;
  if (text_runs_detail::is_joint(out_[k]) && level.chain == RunState::kNone) level.chain = k;
}

RunState TextRuns::group_opened_slow(RunState& level) {
  if (!enabled_) return RunState{};
  std::size_t k = out_.records() - 1;
  const Record& r = out_[k];
  bool candidate = at_call_site(r) && r.flags != static_cast<std::uint8_t>(Delimiter::None);
  if (!candidate || level.chain != RunState::kNone) {
    // Not text, or after joint marks, which no group may follow.
    k = end_run(level, k);
    level.all_text = false;
  }
  if (candidate && level.run == RunState::kNone) level.run = k;
  RunState inner;
  inner.candidate = candidate;
  return inner;
}

std::size_t TextRuns::group_kept(RunState& parent, std::size_t record) {
  if (parent.run == RunState::kNone) return record;
  parent.all_text = false;
  return end_run(parent, record);
}

std::size_t TextRuns::end_run(RunState& level, std::size_t end) {
  if (level.run == RunState::kNone) return end;
  std::size_t begin = level.run;
  std::size_t run_end = level.chain != RunState::kNone ? level.chain : end;  // the marks stay records
  level.run = level.chain = RunState::kNone;
  if (run_end - begin < kMinTextRun) return end;
  join(begin, run_end);
  return end - (run_end - begin - 1);
}

void TextRuns::join(std::size_t begin, std::size_t end) {
  std::size_t bound = 1;
  for (std::size_t i = begin; i < end; ++i) bound += text_bound(out_[i]);
  std::size_t start = out_.text();
  char* room = out_.text_room(bound + kLeafCopy);
  std::size_t length = print_run(&out_[0], begin, end, out_.text_data(), room, closes_);
  out_.add_written_text(length);
  out_.replace(begin, end,
               Record{static_cast<std::uint8_t>(RecordKind::Text), 0, static_cast<std::uint8_t>(SpanKind::CallSite), 0,
                      static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length), 0, 0});
}

}  // namespace corvane::wire
