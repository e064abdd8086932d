// Runs of call-site tokens, found while the encoder writes their records
// and sent as Text records (see encode in wire.h): the encoder reports
// every record it writes at each level of the stream, and a run ends, and
// is joined, where a record comes that text cannot carry.
#pragma once

#include <cstddef>
#include <limits>
#include <utility>

#include "platform/base/vec.h"
#include "platform/wire/writer.h"

namespace corvane::wire {

namespace text_runs_detail {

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
inline constexpr IdentBytes kIdentBytes;

CV_ALWAYS_INLINE bool is_ascii_ident(const char* s, std::size_t n) {
  if (n == 0 || !(kIdentBytes.of[static_cast<unsigned char>(s[0])] & kStarts)) return false;
  for (std::size_t i = 1; i < n; ++i) {
    if (!kIdentBytes.of[static_cast<unsigned char>(s[i])]) return false;
  }
  return true;
}

CV_ALWAYS_INLINE bool is_joint(const Record& r) {
  return r.kind == static_cast<std::uint8_t>(RecordKind::Punct) && r.flags == kFlagJoint;
}

// Whether text carries the call-site leaf record `r`, a joint mark
// provided that the sibling after it goes with it (see may_follow in
// wire_text.cpp). `text` holds the leaves' text.
CV_ALWAYS_INLINE bool text_carries_leaf(const Record& r, const char* text) {
  switch (static_cast<RecordKind>(r.kind)) {
    case RecordKind::Ident: return r.flags == 0 && is_ascii_ident(text + r.a, r.b);
    case RecordKind::Literal: return r.b != 0 && text[r.a] != '-';
    case RecordKind::Punct: return r.flags == kFlagJoint || r.a != '\'';
    default: return false;
  }
}

}  // namespace text_runs_detail

// The run of one level of the stream being written: its siblings so far.
struct RunState {
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::size_t run = kNone;    // the first record of the current run
  std::size_t chain = kNone;  // the joint marks that end the run, which the next sibling decides
  bool all_text = true;       // every child so far is one that text carries
  bool candidate = false;     // a call-site group with delimiters: text as a whole if its children are
};

class TextRuns {
 public:
  TextRuns(Writer& out, bool enabled) : out_(out), enabled_(enabled) {}
  bool enabled() const { return enabled_; }

  // The last record written is a leaf of `level`. The common case, a leaf
  // that text carries after no joint mark and that is none itself, is
  // settled here.
  CV_ALWAYS_INLINE void leaf_written(RunState& level) {
    std::size_t k = out_.records() - 1;
    const Record& r = out_[k];
    if (!enabled_ || r.span_kind != static_cast<std::uint8_t>(SpanKind::CallSite) || r.span_mixed != 0) {
      not_text(level);
      return;
    }
    if (level.chain == RunState::kNone && !text_runs_detail::is_joint(r) &&
        text_runs_detail::text_carries_leaf(r, out_.text_data())) {
      if (level.run == RunState::kNone) level.run = k;
      return;
    }
    call_site_leaf_written(level);
  }
  // The last record written, of `level`, is one that text does not carry.
  CV_ALWAYS_INLINE void not_text(RunState& level) {
    if (level.run != RunState::kNone) end_run(level, out_.records() - 1);
    level.all_text = false;
  }
  // The last record written opens a group of `level`; returns the state of
  // the group's own level. The group's record may move forward: it is the
  // last record written still.
  CV_ALWAYS_INLINE RunState group_opened(RunState& level) {
    const Record& r = out_[out_.records() - 1];
    // A group that is not at the call site, with no run before it, only
    // keeps its parent from being text.
    if (enabled_ && r.span_kind != static_cast<std::uint8_t>(SpanKind::CallSite) && level.run == RunState::kNone) {
      level.all_text = false;
      return RunState{};
    }
    return group_opened_slow(level);
  }
  // The level of `group` (or the whole stream) ends: its run is joined,
  // unless the group goes whole into its parent's run, which this returns.
  CV_ALWAYS_INLINE bool level_ended(RunState& group) {
    if (group.candidate && group.all_text && group.chain == RunState::kNone) return true;
    if (group.run != RunState::kNone) end_run(group, out_.records());
    return false;
  }
  // The group whose record is `record` turned out not to go whole into the
  // run of `parent`, which ends before it; returns where its record is now.
  // Joining that run moves the group's records forward: only call-site
  // groups get here, which only the macro's own fixed text nests (the input
  // has input spans), so a record moves a few times at most.
  std::size_t group_kept(RunState& parent, std::size_t record);

 private:
  RunState group_opened_slow(RunState& level);
  void call_site_leaf_written(RunState& level);
  // Ends the run of `level` before the record at `end`, joining it when
  // it is long enough; returns where the record at `end` is now.
  std::size_t end_run(RunState& level, std::size_t end);
  void join(std::size_t begin, std::size_t end);

  Writer& out_;
  bool enabled_;
  Vec<std::pair<std::size_t, char>> closes_;  // scratch of join
};

}  // namespace corvane::wire
