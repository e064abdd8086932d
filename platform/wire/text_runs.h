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

  // The last record written is a leaf of `level`.
  CV_ALWAYS_INLINE void leaf_written(RunState& level) {
    const Record& r = out_[out_.records() - 1];
    if (enabled_ && r.span_kind == static_cast<std::uint8_t>(SpanKind::CallSite) && r.span_mixed == 0) {
      call_site_leaf_written(level);
    } else {
      not_text(level);
    }
  }
  // The last record written, of `level`, is one that text does not carry.
  CV_ALWAYS_INLINE void not_text(RunState& level) {
    if (level.run != RunState::kNone) end_run(level, out_.records() - 1);
    level.all_text = false;
  }
  // The last record written opens a group of `level`; returns the state of
  // the group's own level. The group's record may move forward: it is the
  // last record written still.
  RunState group_opened(RunState& level);
  // The level of `group` (or the whole stream) ends: its run is joined,
  // unless the group goes whole into its parent's run, which this returns.
  bool level_ended(RunState& group);
  // The group whose record is `record` turned out not to go whole into the
  // run of `parent`, which ends before it; returns where its record is now.
  // Joining that run moves the group's records forward: only call-site
  // groups get here, which only the macro's own fixed text nests (the input
  // has input spans), so a record moves a few times at most.
  std::size_t group_kept(RunState& parent, std::size_t record);

 private:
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
