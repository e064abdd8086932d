#include "platform/wire.h"

#include <limits>

namespace corvane::wire {

namespace {

constexpr std::uint32_t kSpansPerGroup = 3;  // whole, open, close

bool is_punct_char(std::uint32_t c) {
  constexpr std::string_view kPunct = "=<>!~+-*/%^&|@.,;:#$?'";
  return c < 128 && c != 0 && kPunct.find(static_cast<char>(c)) != std::string_view::npos;
}

Record make_record(RecordKind kind, std::uint8_t flags, Span span, std::uint32_t a = 0, std::uint32_t b = 0) {
  return Record{static_cast<std::uint8_t>(kind), flags, static_cast<std::uint8_t>(span.kind),
                static_cast<std::uint8_t>(span.mixed ? 1 : 0), a, b, span.lo, span.hi};
}

// Appends `s` to the text buffer and returns its offset. The bridge bounds
// the input far below 4 GiB; output is derived from it.
std::uint32_t add_text(std::string& text, std::string_view s) {
  auto offset = static_cast<std::uint32_t>(text.size());
  text.append(s);
  return offset;
}

// Appends the record of a leaf token (ident, punct or literal) with `span`.
void push_leaf(Buffer& out, const TokenTree& t, Span span) {
  switch (t.kind()) {
    case TokenTree::kIdent: {
      const Ident& id = *t.ident();
      std::uint32_t off = add_text(out.text, id.text);
      out.records.push_back(make_record(RecordKind::Ident, id.raw ? kFlagRaw : 0, span, off,
                                        static_cast<std::uint32_t>(id.text.size())));
      break;
    }
    case TokenTree::kPunct: {
      const Punct& p = *t.punct();
      out.records.push_back(make_record(RecordKind::Punct, p.spacing == Spacing::Joint ? kFlagJoint : 0, span,
                                        static_cast<unsigned char>(p.ch)));
      break;
    }
    case TokenTree::kLiteral: {
      const Literal& lit = *t.literal();
      std::uint32_t off = add_text(out.text, lit.text);
      out.records.push_back(
          make_record(RecordKind::Literal, 0, span, off, static_cast<std::uint32_t>(lit.text.size())));
      break;
    }
    case TokenTree::kGroup: break;
  }
}

// Reads records one by one, keeping the stack of open groups.
class Decoder {
 public:
  Decoder(const Record* records, std::size_t n, std::string_view text, std::uint32_t first_span, Decoded& out,
          DecodeError& error)
      : records_(records), n_(n), text_(text), next_(first_span), out_(out), error_(error) {}

  bool run() {
    out_.tokens.clear();
    out_.tokens.reserve(children(0, n_));
    stack_.push_back({&out_.tokens, n_});
    for (std::size_t i = 0; i < n_; ++i) {
      while (i == stack_.back().end) stack_.pop_back();
      if (!read(records_[i], i)) return false;
    }
    out_.next_span = next_;
    return true;
  }

 private:
  struct Frame {
    TokenStream* dest;
    std::size_t end;  // index of the first record after this stream
  };

  // How many trees the records [begin, end) hold at their top level, to
  // reserve a stream's room at once. Group sizes are checked only when the
  // group is read, so a bad size here merely ends the count early.
  std::size_t children(std::size_t begin, std::size_t end) const {
    std::size_t count = 0;
    for (std::uint64_t i = begin; i < end; ++count) {
      const Record& r = records_[i];
      i += 1 + (r.kind == static_cast<std::uint8_t>(RecordKind::Group) ? std::uint64_t{r.a} : 0);
    }
    return count;
  }

  bool fail(std::string what) {
    error_.message = "corvane: internal error: malformed token records: " + what;
    error_.span = Span::call_site();
    return false;
  }

  // Checks that the record has the next input span index and claims `width`
  // indices for it.
  bool take_span(const Record& r, std::uint32_t width, Span& span) {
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

  bool take_text(const Record& r, std::string& s) {
    if (r.b == 0 || std::uint64_t{r.a} + r.b > text_.size()) return fail("text outside the buffer");
    s.assign(text_.data() + r.a, r.b);
    return true;
  }

  bool read(const Record& r, std::size_t i) {
    TokenStream& dest = *stack_.back().dest;
    switch (static_cast<RecordKind>(r.kind)) {
      case RecordKind::Ident: {
        Ident id;
        if (r.flags > kFlagRaw) return fail("bad identifier flags");
        if (!take_text(r, id.text) || !take_span(r, 1, id.span)) return false;
        id.raw = r.flags == kFlagRaw;
        dest.emplace_back(std::move(id));
        return true;
      }
      case RecordKind::Punct: {
        Punct p;
        if (r.flags > kFlagJoint || !is_punct_char(r.a)) return fail("bad punctuation");
        if (!take_span(r, 1, p.span)) return false;
        p.ch = static_cast<char>(r.a);
        p.spacing = r.flags ? Spacing::Joint : Spacing::Alone;
        dest.emplace_back(p);
        return true;
      }
      case RecordKind::Literal: {
        Literal lit;
        if (r.flags != 0) return fail("bad literal flags");
        if (!take_text(r, lit.text) || !take_span(r, 1, lit.span)) return false;
        dest.emplace_back(std::move(lit));
        return true;
      }
      case RecordKind::Group: return read_group(r, i, dest);
      case RecordKind::Unchanged:
      case RecordKind::Text: break;  // output only
    }
    return fail("unknown record kind");
  }

  bool read_group(const Record& r, std::size_t i, TokenStream& dest) {
    if (r.flags > static_cast<std::uint8_t>(Delimiter::None)) return fail("bad delimiter");
    if (std::uint64_t{r.a} > stack_.back().end - i - 1) return fail("group overruns its parent");
    Span whole;
    if (!take_span(r, kSpansPerGroup, whole)) return false;
    if (stack_.size() > kMaxTokenNesting) {
      error_.message = "corvane: tokens are nested more than " + std::to_string(kMaxTokenNesting) + " groups deep";
      error_.span = whole;
      return false;
    }
    DelimSpan spans{Span::input(whole.lo + 1), Span::input(whole.lo + 2), whole};
    dest.emplace_back(Group{static_cast<Delimiter>(r.flags), {}, spans});
    TokenStream& stream = dest.back().group()->stream;
    stream.reserve(children(i + 1, i + 1 + r.a));
    stack_.push_back({&stream, i + 1 + r.a});
    return true;
  }

  const Record* records_;
  std::size_t n_;
  std::string_view text_;
  std::uint32_t next_;
  Decoded& out_;
  DecodeError& error_;
  std::vector<Frame> stack_;
};

bool same_leaf(const TokenTree& x, const TokenTree& y) {
  switch (x.kind()) {
    case TokenTree::kIdent: return x.ident()->text == y.ident()->text && x.ident()->raw == y.ident()->raw;
    case TokenTree::kPunct: return x.punct()->ch == y.punct()->ch && x.punct()->spacing == y.punct()->spacing;
    case TokenTree::kLiteral: return x.literal()->text == y.literal()->text;
    case TokenTree::kGroup: break;
  }
  return false;
}

bool same_delim_span(const DelimSpan& a, const DelimSpan& b) {
  return a.open == b.open && a.close == b.close && a.whole == b.whole;
}

// The input tree that the output leaf `t` is still identical to, or null.
const TokenTree* same_input_leaf(const TokenTree& t, const InputIndex& inputs) {
  const TokenTree* in = inputs.at(t.span());
  return in && in->kind() == t.kind() && same_leaf(t, *in) ? in : nullptr;
}

// The input group that the output group `g` may still be identical to: the
// tree its span names, if that is a group of the same delimiter, spans and
// size.
const TokenTree* input_group_like(const Group& g, const InputIndex& inputs) {
  const TokenTree* in = inputs.at(g.span.whole);
  if (!in || in->kind() != TokenTree::kGroup) return nullptr;
  const Group& ig = *in->group();
  if (ig.delimiter != g.delimiter || !same_delim_span(ig.span, g.span) || ig.stream.size() != g.stream.size()) {
    return nullptr;
  }
  return in;
}

// Which groups of an output stream are still exactly an input tree: every
// child the input group's child in place, unchanged. Computed bottom-up
// before anything is encoded, so that a group's encoding can depend on
// whether the stream around it goes back to the compiler as its own tree.
class UnchangedGroups {
 public:
  // The input tree of the group with depth-first number `n`, or null.
  const TokenTree* input(std::size_t n) const { return groups_[n].input; }
  // The depth-first number of the first group after group `n`'s subtree.
  std::size_t after(std::size_t n) const { return groups_[n].after; }

  UnchangedGroups(const TokenStream& ts, const InputIndex& inputs) {
    std::vector<Frame> stack{{&ts, 0, 0, nullptr, false}};
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.i == f.ts->size()) {
        close(stack);
        continue;
      }
      const TokenTree& t = (*f.ts)[f.i++];
      if (const Group* g = t.group()) {
        const TokenTree* in = input_group_like(*g, inputs);
        stack.push_back({&g->stream, 0, groups_.size(), in, in != nullptr});
        groups_.push_back({nullptr, 0});
      } else {
        settle(f, same_input_leaf(t, inputs));
      }
    }
  }

 private:
  struct Frame {
    const TokenStream* ts;
    std::size_t i;           // next child to look at
    std::size_t group;       // the group's depth-first number
    const TokenTree* input;  // the input group this one may still equal
    bool same;               // every child so far is the input's child in place
  };
  struct Entry {
    const TokenTree* input;  // set when the group is unchanged
    std::size_t after;
  };

  void close(std::vector<Frame>& stack) {
    Frame f = stack.back();
    stack.pop_back();
    if (stack.empty()) return;  // the top-level stream
    groups_[f.group] = {f.same ? f.input : nullptr, groups_.size()};
    settle(stack.back(), f.same ? f.input : nullptr);
  }

  // Records whether the child just looked at keeps its parent unchanged.
  static void settle(Frame& parent, const TokenTree* matched) {
    if (parent.same) parent.same = matched != nullptr && matched == &parent.input->group()->stream[parent.i - 1];
  }

  std::vector<Entry> groups_;
};

// Writes output records: an unchanged input tree as one Unchanged record,
// anything else as records of its own. Every stream written here is one the
// compiler builds anew, so an invisible group that needs its grouping goes
// in parentheses carrying the group's span.
class Encoder {
 public:
  Encoder(const TokenStream& ts, const InputIndex& inputs, Buffer& out)
      : unchanged_(ts, inputs), inputs_(inputs), out_(out) {}

  void run(const TokenStream& ts) {
    stack_.push_back({&ts, 0, 0});
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.i == f.ts->size()) {
        if (stack_.size() > 1) out_.records[f.record].a = static_cast<std::uint32_t>(out_.records.size() - f.record - 1);
        stack_.pop_back();
        continue;
      }
      const TokenTree& t = (*f.ts)[f.i++];
      if (const Group* g = t.group()) {
        group(*g);
      } else if (const TokenTree* in = same_input_leaf(t, inputs_)) {
        push_unchanged(*in);
      } else {
        push_leaf(out_, t, t.span());
      }
    }
  }

 private:
  struct Frame {
    const TokenStream* ts;
    std::size_t i;       // next child to encode
    std::size_t record;  // the group's record
  };

  void group(const Group& g) {
    std::size_t n = next_group_;
    const TokenTree* in = unchanged_.input(n);
    bool regroup = g.delimiter == Delimiter::None && g.needs_grouping;
    if (in && !regroup) {
      push_unchanged(*in);
      next_group_ = unchanged_.after(n);
      return;
    }
    ++next_group_;
    Delimiter d = regroup ? Delimiter::Parenthesis : g.delimiter;
    stack_.push_back({&g.stream, 0, out_.records.size()});
    out_.records.push_back(make_record(RecordKind::Group, static_cast<std::uint8_t>(d), g.span.whole));
  }

  void push_unchanged(const TokenTree& in) {
    out_.records.push_back(make_record(RecordKind::Unchanged, 0, Span::call_site(), in.span().lo));
  }

  UnchangedGroups unchanged_;
  const InputIndex& inputs_;
  Buffer& out_;
  std::vector<Frame> stack_;
  std::size_t next_group_ = 0;  // depth-first number of the next group met
};

// Reserves the records and text that `ts` takes at most, so that neither
// grows while it is encoded.
void reserve_for(const TokenStream& ts, Buffer& out) {
  std::size_t records = 0, text = 0;
  std::vector<const TokenStream*> stack{&ts};
  while (!stack.empty()) {
    const TokenStream* s = stack.back();
    stack.pop_back();
    records += s->size();
    for (const TokenTree& t : *s) {
      if (const Group* g = t.group()) {
        stack.push_back(&g->stream);
      } else if (const Ident* id = t.ident()) {
        text += id->text.size();
      } else if (const Literal* lit = t.literal()) {
        text += lit->text.size();
      }
    }
  }
  out.records.reserve(records);
  out.text.reserve(text);
}

// Flags each Unchanged record after which no record names its input tree.
void mark_last_uses(Buffer& out, std::size_t span_count) {
  std::vector<bool> named(span_count);
  for (std::size_t i = out.records.size(); i-- > 0;) {
    Record& r = out.records[i];
    if (r.kind == static_cast<std::uint8_t>(RecordKind::Unchanged)) {
      if (r.a < span_count && !named[r.a]) r.flags = kFlagLastUse;
      if (r.a < span_count) named[r.a] = true;
    } else if (r.kind == static_cast<std::uint8_t>(RecordKind::Ident) &&
               r.span_kind == static_cast<std::uint8_t>(SpanKind::Input) && r.lo < span_count) {
      named[r.lo] = true;
    }
  }
}

}  // namespace

bool decode(const Record* records, std::size_t n, std::string_view text, std::uint32_t first_span, Decoded& out,
            DecodeError& error) {
  error = DecodeError{};
  return Decoder(records, n, text, first_span, out, error).run();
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

InputIndex::InputIndex(const TokenStream& args, const TokenStream& item, std::uint32_t span_count)
    : trees_(span_count, nullptr) {
  add(args);
  add(item);
}

void InputIndex::add(const TokenStream& ts) {
  std::vector<std::pair<const TokenStream*, std::size_t>> stack{{&ts, 0}};
  while (!stack.empty()) {
    auto& [stream, i] = stack.back();
    if (i == stream->size()) {
      stack.pop_back();
      continue;
    }
    const TokenTree& t = (*stream)[i++];
    Span s = t.span();
    if (s.kind == SpanKind::Input && s.lo < trees_.size()) trees_[s.lo] = &t;
    if (const Group* g = t.group()) stack.push_back({&g->stream, 0});
  }
}

const TokenTree* InputIndex::at(Span s) const {
  if (s.kind != SpanKind::Input || s.mixed || s.lo != s.hi || s.lo >= trees_.size()) return nullptr;
  return trees_[s.lo];
}

Buffer encode(const TokenStream& ts, const InputIndex& inputs) {
  Buffer out;
  reserve_for(ts, out);
  Encoder(ts, inputs, out).run(ts);
  mark_last_uses(out, inputs.size());
  return out;
}

std::uint32_t encode_input(const TokenStream& ts, std::uint32_t first_span, Buffer& out) {
  std::uint32_t next = first_span;
  struct Frame {
    const TokenStream* ts;
    std::size_t i;
    std::size_t record;
  };
  std::vector<Frame> stack{{&ts, 0, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i == f.ts->size()) {
      if (stack.size() > 1) {
        out.records[f.record].a = static_cast<std::uint32_t>(out.records.size() - f.record - 1);
      }
      stack.pop_back();
      continue;
    }
    const TokenTree& t = (*f.ts)[f.i++];
    if (const Group* g = t.group()) {
      out.records.push_back(make_record(RecordKind::Group, static_cast<std::uint8_t>(g->delimiter), Span::input(next)));
      stack.push_back({&g->stream, 0, out.records.size() - 1});
      next += kSpansPerGroup;
      continue;
    }
    push_leaf(out, t, Span::input(next));
    ++next;
  }
  return next;
}

}  // namespace corvane::wire
