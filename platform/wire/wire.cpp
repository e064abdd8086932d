#include "platform/wire/wire.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/base/arena.h"
#include "platform/base/attributes.h"
#include "platform/base/vec.h"
#include "platform/token/tokens.h"
#include "platform/wire/text_runs.h"
#include "platform/wire/writer.h"

namespace corvane::wire {

namespace {

// Reads records one by one into a token buffer, keeping the stack of open
// groups.
class Decoder {
 public:
  Decoder(const Record* records, std::size_t n, std::string_view text, std::uint32_t first_span,
          syntax::TokenBuffer& out, DecodeError& error, TextUse use)
      : records_(records), n_(n), text_(text), use_(use), next_(first_span), build_(out, entries(records, n)),
        error_(error) {}

  // Returns the first span index after the records, or fails.
  bool run(std::uint32_t& next_span) {
    for (std::size_t i = 0; i < n_; ++i) {
      close_groups_before(i);
      if (!read(records_[i], i)) return false;
    }
    close_groups_before(n_);
    build_.finish();
    next_span = next_;
    return true;
  }

 private:
  struct Frame {
    std::size_t end;  // index of the first record after the group
    Span close;
  };

  // The buffer's entries: one per record, one more per group (its end), and
  // the final one.
  static std::size_t entries(const Record* records, std::size_t n) {
    std::size_t groups = 0;
    for (std::size_t i = 0; i < n; ++i) groups += records[i].kind == static_cast<std::uint8_t>(RecordKind::Group);
    return n + groups + 1;
  }

  CV_ALWAYS_INLINE void close_groups_before(std::size_t i) {
    while (i == next_end_) {
      build_.close(stack_.back().close);
      stack_.pop_back();
      next_end_ = stack_.empty() ? kNoEnd : stack_.back().end;
    }
  }

  // The end of the stream the next record belongs to.
  std::size_t parent_end() const { return next_end_ == kNoEnd ? n_ : next_end_; }

  bool fail(std::string what) {
    error_.message = "corvane: internal error: malformed token records: " + what;
    error_.span = Span::call_site();
    return false;
  }

  // Checks that the record has the next input span index and claims `width`
  // indices for it.
  CV_ALWAYS_INLINE bool take_span(const Record& r, std::uint32_t width, Span& span) {
    if (r.span_kind != static_cast<std::uint8_t>(SpanKind::Input) || r.span_mixed != 0 || r.lo != next_ ||
        r.hi != next_ || next_ > std::numeric_limits<std::uint32_t>::max() - width) {
      return fail_span(r);
    }
    span = Span::input(next_);
    next_ += width;
    return true;
  }

  // Kept out of the hot path: says which of take_span's checks failed.
  bool fail_span(const Record& r) {
    if (r.span_kind != static_cast<std::uint8_t>(SpanKind::Input) || r.span_mixed != 0 || r.lo != next_ ||
        r.hi != next_) {
      return fail("span index out of order");
    }
    return fail("too many spans");
  }

  CV_ALWAYS_INLINE bool take_text(const Record& r, Text& s) {
    if (r.b == 0 || std::uint64_t{r.a} + r.b > text_.size()) return fail("text outside the buffer");
    std::string_view t(text_.data() + r.a, r.b);
    s = use_ == TextUse::View ? Text::borrow(t) : Text::copy(t);
    return true;
  }

  bool read(const Record& r, std::size_t i) {
    switch (static_cast<RecordKind>(r.kind)) {
      case RecordKind::Ident: {
        Ident id;
        if (r.flags > kFlagRaw) return fail("bad identifier flags");
        if (!take_text(r, id.text) || !take_span(r, 1, id.span)) return false;
        id.raw = r.flags == kFlagRaw;
        build_.add(id);
        return true;
      }
      case RecordKind::Punct: {
        Punct p;
        if (r.flags > kFlagJoint || !is_punct_char(r.a)) return fail("bad punctuation");
        if (!take_span(r, 1, p.span)) return false;
        p.ch = static_cast<char>(r.a);
        p.spacing = r.flags ? Spacing::Joint : Spacing::Alone;
        build_.add(p);
        return true;
      }
      case RecordKind::Literal: {
        Literal lit;
        if (r.flags != 0) return fail("bad literal flags");
        if (!take_text(r, lit.text) || !take_span(r, 1, lit.span)) return false;
        build_.add(lit);
        return true;
      }
      case RecordKind::Group: return read_group(r, i);
      case RecordKind::Unchanged:
      case RecordKind::Text: break;  // output only
    }
    return fail("unknown record kind");
  }

  bool read_group(const Record& r, std::size_t i) {
    if (r.flags > static_cast<std::uint8_t>(Delimiter::None)) return fail("bad delimiter");
    if (std::uint64_t{r.a} > parent_end() - i - 1) return fail("group overruns its parent");
    Span whole;
    if (!take_span(r, kSpansPerGroup, whole)) return false;
    if (stack_.size() >= kMaxTokenNesting) {
      error_.message = "corvane: tokens are nested more than " + std::to_string(kMaxTokenNesting) + " groups deep";
      error_.span = whole;
      return false;
    }
    build_.open(static_cast<Delimiter>(r.flags), whole, Span::input(whole.lo + 1));
    next_end_ = i + 1 + r.a;
    stack_.push_back({next_end_, Span::input(whole.lo + 2)});
    return true;
  }

  const Record* records_;
  std::size_t n_;
  std::string_view text_;
  TextUse use_;
  std::uint32_t next_;
  syntax::TokenBuffer::Builder build_;
  DecodeError& error_;
  Vec<Frame> stack_;
  // The end of the innermost open group, which each record is checked
  // against; kNoEnd while no group is open.
  static constexpr std::size_t kNoEnd = ~std::size_t{0};
  std::size_t next_end_ = kNoEnd;
};

bool is_kind(const Record& r, RecordKind kind) { return r.kind == static_cast<std::uint8_t>(kind); }

// Whether an output group of `delimiter` and `span` has the delimiter and
// spans of the input group `in` (its children are compared one by one).
bool same_group_frame(Delimiter delimiter, const DelimSpan& span, const Record& in) {
  return is_kind(in, RecordKind::Group) && in.flags == static_cast<std::uint8_t>(delimiter) &&
         span.open == Span::input(in.lo + 1) && span.close == Span::input(in.lo + 2);
}

}  // namespace

// Named rather than anonymous: StreamEncoder's state, which has linkage,
// holds an encoder.
namespace detail {

// Writes output records, collapsing every subtree that turns out to be an
// unchanged input tree into one Unchanged record once its end is reached,
// and, with `runs` enabled, joining runs of call-site tokens into Text
// records as each level of the stream goes on (platform/wire/text_runs.h).
// A subtree that collapses holds only input trees, never such a run.
//
// The compiler builds every other stream anew, and reads an invisible group
// that it builds as if its delimiters were not there. So an invisible group
// that needs its grouping never collapses on its own: its records stay, and
// once its parent's end shows that the parent is rebuilt too, its record
// becomes a parenthesized group's. Inside a parent that collapses, it goes
// back with the parent as the compiler's own tree.
class Encoder {
 public:
  Encoder(const InputIndex& inputs, Writer& out, bool runs) : inputs_(inputs), out_(out), runs_(out, runs) {
    stack_.push_back({nullptr, nullptr, 0, 0, nullptr, nullptr, false, false, RunState{}});
    top_ = &stack_.back();
  }

  // Encodes `ts` as the children that follow at the current level.
  void append(const TokenStream& ts) {
    std::size_t level = stack_.size();
    top_->next_tree = ts.begin();
    top_->end_tree = ts.end();
    for (;;) {
      Frame& f = *top_;
      if (f.next_tree != f.end_tree) {
        const TokenTree& t = *f.next_tree++;
        if (t.kind() == TokenTree::kGroup) {
          const Group& g = *t.group();
          open_group(g.delimiter, g.span, g.needs_grouping, &g.stream);
        } else {
          settle(leaf(t));
        }
      } else if (stack_.size() > level) {
        close_frame();
      } else {
        break;
      }
    }
  }
  // Encodes the input tree at `e`, written as it was, as the tree built
  // would be: a leaf as any other, a group with the frame of the input
  // group its span names as that group unchanged, without its subtree
  // being compared. A group whose frame is not that input's is built.
  void append_input(const syntax::TokenBuffer::Entry& e) {
    using Entry = syntax::TokenBuffer::Entry;
    switch (e.cls) {
      case Entry::kLiteral: settle(leaf_of(e.token.literal)); return;
      case Entry::kPunct:
      case Entry::kJointPunct: settle(leaf_of(e.token.punct)); return;
      case Entry::kIdent:
      case Entry::kRawIdent:
      case Entry::kKeyword: settle(leaf_of(e.token.ident)); return;
      case Entry::kGroup:
      case Entry::kOther: break;
    }
    const Entry& end = *(&e + e.link);
    const DelimSpan span{e.token.group.span, end.token.group.span, e.token.group.whole};
    const Record* in = inputs_.at(span.whole);
    if (!in || !same_group_frame(e.token.group.delimiter, span, *in)) {
      TokenStream built;
      built.push_back(syntax::TokenBuffer::tree_at(&e));
      append(built);
      return;
    }
    unchanged_group(e.token.group.delimiter, span.whole, *in);
  }
  // Opens a group, not invisible, whose children are appended next.
  void open_group(Delimiter delimiter, const DelimSpan& span) { open_group(delimiter, span, false, nullptr); }
  // Ends the group opened last, or at the outermost level the stream.
  CV_NOINLINE void close() { close_frame(); }

 private:
  struct Frame {
    const TokenTree* next_tree;  // the next child to encode, of those at hand
    const TokenTree* end_tree;   // the end of the children at hand
    std::size_t record;      // the group's record
    std::size_t text;        // text buffer size when the group began
    const Record* input;     // the input group this one may still equal
    const Record* next;      // the input child that the next child must be
    bool same;               // every child so far is the input's child in place
    bool regroup;            // an invisible group that needs its grouping
    RunState runs;           // the run of call-site tokens among its children
  };

  // An invisible group's record whose form its parent decides: the record,
  // and the parent's place on the stack.
  struct Pending {
    std::size_t record;
    std::size_t parent;
  };

  // The input tree that `t` is still identical to, or null, for a leaf:
  // its record is written, one Unchanged record for such a tree. One test
  // of the kind serves the comparison and the record.
  CV_ALWAYS_INLINE const Record* leaf(const TokenTree& t) {
    switch (t.kind()) {
      case TokenTree::kIdent: return leaf_of(*t.v.unchecked_get<TokenTree::kIdent>());
      case TokenTree::kPunct: return leaf_of(*t.v.unchecked_get<TokenTree::kPunct>());
      case TokenTree::kLiteral: return leaf_of(*t.v.unchecked_get<TokenTree::kLiteral>());
      case TokenTree::kGroup: break;
    }
    return nullptr;
  }

  template <class Leaf>
  CV_ALWAYS_INLINE const Record* leaf_of(const Leaf& x) {
    const Record* in = inputs_.at(x.span);
    if (in && same_leaf(x, *in)) return unchanged_leaf(*in);
    out_.push_leaf(x, x.span);
    runs_.leaf_written(top_->runs);
    return nullptr;
  }

  // Whether the output leaf has the kind, text, raw flag, character and
  // spacing of the input leaf `in`.
  CV_ALWAYS_INLINE bool same_leaf(const Ident& id, const Record& in) const {
    return is_kind(in, RecordKind::Ident) && id.text == inputs_.text(in) && id.raw == (in.flags == kFlagRaw);
  }
  CV_ALWAYS_INLINE static bool same_leaf(const Punct& p, const Record& in) {
    return is_kind(in, RecordKind::Punct) && static_cast<unsigned char>(p.ch) == in.a &&
           (p.spacing == Spacing::Joint) == (in.flags == kFlagJoint);
  }
  CV_ALWAYS_INLINE bool same_leaf(const Literal& lit, const Record& in) const {
    return is_kind(in, RecordKind::Literal) && lit.text == inputs_.text(in);
  }

  CV_ALWAYS_INLINE const Record* unchanged_leaf(const Record& in) {
    push_unchanged(in);
    runs_.not_text(top_->runs);
    return &in;
  }

  // Opens a group whose children are `children`, or, when that is null,
  // come in pieces; either way whether it is still the input group is
  // known only at its end.
  CV_ALWAYS_INLINE void open_group(Delimiter delimiter, const DelimSpan& span, bool needs_grouping,
                                   const TokenStream* children) {
    const Record* in = inputs_.at(span.whole);
    if (in && !same_group_frame(delimiter, span, *in)) in = nullptr;
    out_.push(make_record(RecordKind::Group, static_cast<std::uint8_t>(delimiter), span.whole));
    RunState runs = runs_.group_opened(top_->runs);
    std::size_t record = out_.records() - 1;  // where joining its parent's run left it
    bool regroup = delimiter == Delimiter::None && needs_grouping;
    const TokenTree* first = children != nullptr ? children->begin() : nullptr;
    const TokenTree* last = children != nullptr ? children->end() : nullptr;
    stack_.push_back({first, last, record, out_.text(), in, in ? in + 1 : nullptr, in != nullptr, regroup, runs});
    top_ = &stack_.back();
  }

  CV_ALWAYS_INLINE void close_frame() {
    Frame f = *top_;
    stack_.pop_back();
    std::size_t depth = stack_.size();  // the closed frame's place on the stack
    top_ = depth > 0 ? &stack_.back() : nullptr;
    if (depth == 0) {
      resolve_pending(depth, Resolution::Parenthesize);  // the top-level stream is built anew
      runs_.level_ended(f.runs);
      return;
    }
    f.same = f.same && f.next == InputIndex::after(*f.input);  // and no input child is left over
    if (f.same && !f.regroup) {
      resolve_pending(depth, Resolution::Drop);
      out_.truncate(f.record, f.text);
      push_unchanged(*f.input);
      settle(f.input);
      return;
    }
    // An unchanged group that needs its grouping is rebuilt, in parentheses,
    // exactly when its parent is; a changed group's stream is rebuilt.
    resolve_pending(depth, f.same ? Resolution::ToParent : Resolution::Parenthesize);
    bool whole_in_run = runs_.level_ended(f.runs);
    out_[f.record].a = static_cast<std::uint32_t>(out_.records() - f.record - 1);
    std::size_t record = whole_in_run ? f.record : runs_.group_kept(top_->runs, f.record);
    if (f.regroup) pending_.push_back({record, depth - 1});
    settle(f.same ? f.input : nullptr);
  }

  enum class Resolution : std::uint8_t { Parenthesize, Drop, ToParent };

  // Decides the invisible groups whose parent is the frame at `depth`, now
  // that its end is reached: parenthesized when its stream is rebuilt,
  // dropped from the list when it collapses (its records go), or left to
  // its own parent.
  void resolve_pending(std::size_t depth, Resolution how) {
    for (std::size_t k = pending_.size(); k > 0 && pending_[k - 1].parent == depth; --k) {
      Pending& p = pending_[k - 1];
      if (how == Resolution::ToParent) {
        p.parent = depth - 1;
        continue;
      }
      if (how == Resolution::Parenthesize) {
        out_[p.record].flags = static_cast<std::uint8_t>(Delimiter::Parenthesis);
      }
      pending_.pop_back();
    }
  }

  // The records of an input group that turns out unchanged, as close_frame
  // leaves them once the group's record has opened its parent's run state.
  void unchanged_group(Delimiter delimiter, Span whole, const Record& in) {
    out_.push(make_record(RecordKind::Group, static_cast<std::uint8_t>(delimiter), whole));
    runs_.group_opened(top_->runs);
    out_.truncate(out_.records() - 1, out_.text());
    push_unchanged(in);
    settle(&in);
  }

  void push_unchanged(const Record& in) {
    out_.push(make_record(RecordKind::Unchanged, 0, Span::call_site(), in.lo));
  }

  // Records whether the child just encoded kept its parent an unchanged
  // tree: it is the input tree in its place (close_frame checks that the
  // input group ends there too).
  CV_ALWAYS_INLINE void settle(const Record* matched) {
    Frame& parent = *top_;
    if (!parent.same) return;
    parent.same = matched != nullptr && matched == parent.next;
    if (parent.same) parent.next = InputIndex::after(*matched);
  }

  const InputIndex& inputs_;
  Writer& out_;
  TextRuns runs_;
  Vec<Frame> stack_;
  Frame* top_;  // the back of stack_
  Vec<Pending> pending_;
};

}  // namespace detail

namespace {

// Flags each Unchanged record after which no record names its input tree.
void mark_last_uses(Buffer& out, std::size_t span_count) {
  std::uint8_t* named = arena_array<std::uint8_t>(span_count);
  std::memset(named, 0, span_count);
  for (std::size_t i = out.records.size(); i-- > 0;) {
    Record& r = out.records[i];
    if (r.kind == static_cast<std::uint8_t>(RecordKind::Unchanged)) {
      if (r.a < span_count && !named[r.a]) r.flags = kFlagLastUse;
      if (r.a < span_count) named[r.a] = 1;
    } else if (r.kind == static_cast<std::uint8_t>(RecordKind::Ident) &&
               r.span_kind == static_cast<std::uint8_t>(SpanKind::Input) && r.lo < span_count) {
      named[r.lo] = 1;
    }
  }
}

}  // namespace

bool decode(const Record* records, std::size_t n, std::string_view text, std::uint32_t first_span,
            syntax::TokenBuffer& out, std::uint32_t& next_span, DecodeError& error, TextUse use) {
  error = DecodeError{};
  return Decoder(records, n, text, first_span, out, error, use).run(next_span);
}

bool decode(const Record* records, std::size_t n, std::string_view text, std::uint32_t first_span, Decoded& out,
            DecodeError& error, TextUse use) {
  syntax::TokenBuffer buffer;
  if (!decode(records, n, text, first_span, buffer, out.next_span, error, use)) return false;
  out.tokens = buffer.stream();
  return true;
}

std::size_t nesting_depth(const Record* records, std::size_t n) {
  std::uint64_t ends[kNestingScanLimit];  // the end of each open group
  std::size_t open = 0, deepest = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    while (open > 0 && i >= ends[open - 1]) --open;
    if (records[i].kind != static_cast<std::uint8_t>(RecordKind::Group)) continue;
    if (open == kNestingScanLimit) return kNestingScanLimit + 1;
    std::uint64_t end = i + 1 + records[i].a;
    std::uint64_t parent_end = open > 0 ? ends[open - 1] : n;
    ends[open++] = end < parent_end ? end : parent_end;
    if (open > deepest) deepest = open;
  }
  return deepest;
}

InputIndex::InputIndex(const Record* records, std::size_t n, std::string_view text, std::uint32_t span_count)
    : records_(records), text_(text), trees_(arena_array<std::uint32_t>(span_count)), size_(span_count) {
  std::memset(trees_, 0xFF, size_ * sizeof *trees_);  // every entry kNone
  for (std::size_t i = 0; i < n; ++i) {
    const Record& r = records[i];
    if (r.kind <= static_cast<std::uint8_t>(RecordKind::Group) && r.lo < span_count) {
      trees_[r.lo] = static_cast<std::uint32_t>(i);
    }
  }
}

// The output of an expansion, before Unchanged and Text records shorten
// it, takes about two and a half records and twenty-five bytes of text per
// input span. Room for somewhat more is made at once, so that the pieces of
// most items never grow the buffer, up to a size past which growing costs
// little beside the output.
constexpr std::size_t kRecordsPerInputSpan = 6;
constexpr std::size_t kTextPerInputSpan = 60;
constexpr std::size_t kMostRecordsAtOnce = std::size_t{1} << 18;
constexpr std::size_t kMostTextAtOnce = std::size_t{4} << 20;

// The encoder of a stream in pieces and what it writes to.
struct StreamEncoder::State {
  State(const InputIndex& index, CallSiteRuns how)
      : inputs(index), runs(how), writer(out), encoder(inputs, writer, how == CallSiteRuns::AsText) {
    std::size_t spans = inputs.size() + 1;
    out.records.reserve(std::min(kRecordsPerInputSpan * spans, kMostRecordsAtOnce));
    out.text.reserve(std::min(kTextPerInputSpan * spans, kMostTextAtOnce));
  }
  const InputIndex inputs;
  const CallSiteRuns runs;
  Buffer out;
  Writer writer;
  detail::Encoder encoder;
};

StreamEncoder::StreamEncoder(const InputIndex& inputs, CallSiteRuns runs) : state_(arena_new<State>(inputs, runs)) {}

StreamEncoder::~StreamEncoder() { state_->~State(); }

void StreamEncoder::restart() {
  State* fresh = arena_new<State>(state_->inputs, state_->runs);
  state_->~State();
  state_ = fresh;
}

void StreamEncoder::append(TokenStream&& trees) { state_->encoder.append(trees); }

void StreamEncoder::append_input_tree(const syntax::TokenBuffer::Entry& e) { state_->encoder.append_input(e); }

void StreamEncoder::open_group(Delimiter delimiter, const DelimSpan& span) {
  state_->encoder.open_group(delimiter, span);
}

void StreamEncoder::close_group() { state_->encoder.close(); }

Buffer StreamEncoder::finish() {
  state_->encoder.close();
  state_->writer.trim();
  mark_last_uses(state_->out, state_->inputs.size());
  return std::move(state_->out);
}

Buffer encode(const TokenStream& ts, const InputIndex& inputs, CallSiteRuns runs) {
  StreamEncoder encoder(inputs, runs);
  encoder.state_->encoder.append(ts);
  return encoder.finish();
}

}  // namespace corvane::wire
