// The wire format between the Rust bridge and the C++ core: token trees as
// flat records in depth-first order plus one text buffer, spans as handles.
//
// A group's record is followed by the records of its whole subtree; its `a`
// field holds how many records that subtree has, so a reader finds the end of
// every group without recursion. Input records carry the input span index of
// their token (for a group, its whole span; open and close follow at +1 and
// +2). Output records carry a span handle, or say "input tree k, unchanged"
// so the bridge hands back the compiler's own token tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/attributes.h"
#include "platform/syntax/token_buffer.h"
#include "platform/token/token.h"
#include "platform/token/token_sink.h"

namespace corvane::wire {

enum class RecordKind : std::uint8_t { Ident, Punct, Literal, Group, Unchanged, Text };

// The layout is mirrored by the bridge's `Record`; both sides check its size.
//   Ident:     flags bit 0 = raw; a, b = text offset and length (no `r#`)
//   Punct:     flags bit 0 = joint; a = the character
//   Literal:   a, b = text offset and length
//   Group:     flags = Delimiter; a = number of records in the subtree
//   Unchanged: flags bit 0 = last use; a = the input span index of the
//              tree (output only)
//   Text:      a, b = text offset and length of source text whose tokens
//              all have the call-site span (output only, span call-site)
// span_kind is a SpanKind; lo, hi, span_mixed are the Span's fields.
struct Record {
  std::uint8_t kind;
  std::uint8_t flags;
  std::uint8_t span_kind;
  std::uint8_t span_mixed;
  std::uint32_t a;
  std::uint32_t b;
  std::uint32_t lo;
  std::uint32_t hi;
};
static_assert(sizeof(Record) == 20, "the bridge mirrors this layout");

// The input span indices a group takes: its whole span, then its opening
// and closing delimiters'.
constexpr std::uint32_t kSpansPerGroup = 3;

constexpr std::uint8_t kFlagRaw = 1;
constexpr std::uint8_t kFlagJoint = 1;
// On an Unchanged record: no later record names this input tree (by an
// Unchanged record or by the span of an identifier, which the bridge may
// rebuild from it), so the bridge may move the tree instead of copying it.
constexpr std::uint8_t kFlagLastUse = 1;

// Encoded token trees: what the core hands back to the bridge.
struct Buffer {
  std::vector<Record> records;
  std::string text;
};

struct DecodeError {
  std::string message;
  Span span;  // the offending token's span where there is one
};

// Reads records [0, n) as one stream whose spans are numbered from
// `first_span` into `out`, the parser's input, and sets `next_span` to the
// first span index after them. Rejects malformed records (unknown kind or
// delimiter, text outside the buffer, a subtree overrunning its parent, a
// span index out of order) and nesting deeper than kMaxTokenNesting.
// Iterative. Returns false and fills `error` on rejection. Identifiers and
// literals view `text` itself with TextUse::View, which the caller keeps
// for as long as the tokens (the bridge keeps its buffer for the whole
// call), and copies of it in the current arena with TextUse::Copy.
enum class TextUse : std::uint8_t { Copy, View };
bool decode(const Record* records, std::size_t n, std::string_view text, std::uint32_t first_span,
            syntax::TokenBuffer& out, std::uint32_t& next_span, DecodeError& error, TextUse use = TextUse::Copy);

// The same streams as token trees, for tests and tools that look at them.
struct Decoded {
  TokenStream tokens;
  std::uint32_t next_span = 0;  // the first span index after these tokens
};
bool decode(const Record* records, std::size_t n, std::string_view text, std::uint32_t first_span, Decoded& out,
            DecodeError& error, TextUse use = TextUse::Copy);

// The deepest group nesting of records [0, n), up to kNestingScanLimit
// (deeper nesting reads as kNestingScanLimit + 1), without decoding them:
// to tell, before any tree is built, how deeply their token trees will
// nest. A group whose size overruns its parent counts as ending with the
// parent, which the decoder rejects, so the count is never below the depth
// the decoder reaches. Iterative, and allocates nothing.
constexpr std::size_t kNestingScanLimit = 1024;
std::size_t nesting_depth(const Record* records, std::size_t n);

// The input token trees by their input span index, read from the input's
// records (decoded before, so valid), for finding output trees that are
// still exactly an input tree. The table lives in the current arena.
class InputIndex {
 public:
  // `records` [0, n) are the records of every input stream, whose spans are
  // below `span_count`; `text` is their text buffer.
  InputIndex(const Record* records, std::size_t n, std::string_view text, std::uint32_t span_count);
  // The record of the input tree whose own span is `s` (a group's record is
  // followed by its subtree's), or null.
  CV_ALWAYS_INLINE const Record* at(Span s) const {
    if (s.kind != SpanKind::Input || s.mixed || s.lo != s.hi || s.lo >= size_) return nullptr;
    return trees_[s.lo] == kNone ? nullptr : records_ + trees_[s.lo];
  }
  // How many input spans there are.
  std::size_t size() const { return size_; }
  // The text of an input identifier or literal.
  std::string_view text(const Record& r) const { return text_.substr(r.a, r.b); }
  // The record after `r`'s subtree.
  static const Record* after(const Record& r) {
    return &r + 1 + (r.kind == static_cast<std::uint8_t>(RecordKind::Group) ? r.a : 0);
  }

 private:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  const Record* records_;
  std::string_view text_;
  std::uint32_t* trees_;  // the record index of each span's tree, or kNone
  std::size_t size_;
};

// The fewest records worth sending as one Text record: the compiler lexes a
// text in one call, where each record costs a call of its own, but a call
// has a fixed cost of a few records.
constexpr std::size_t kMinTextRun = 4;

// Whether encode sends runs of call-site tokens as Text records.
enum class CallSiteRuns : std::uint8_t { AsText, AsTokens };

// Encodes `ts`. Every tree that is identical to the input tree its span names
// (same kind, text, raw flag, spacing or delimiter, same spans, and for a
// group the same number of children, each unchanged in place) becomes one
// Unchanged record, marked at the last use of its tree. The compiler builds
// every other stream anew, and reads an invisible group it builds as if its
// delimiters were not there; so an invisible group marked `needs_grouping`
// is sent in parentheses with the group's span unless an unchanged tree
// around it carries it back.
//
// With CallSiteRuns::AsText, each run of at least kMinTextRun consecutive
// sibling records that are call-site tokens whose source text lexes back to
// exactly them becomes one Text record. Such tokens are identifiers that are
// ASCII and not raw, literals that do not start with `-`, punctuation whose
// joint spacing the text can keep (followed by punctuation of the run that
// does not open a comment or form `##`, or `'` followed by an identifier),
// and delimited groups holding only such tokens.
//
// Linear in the size of `ts`, iterative.
Buffer encode(const TokenStream& ts, const InputIndex& inputs, CallSiteRuns runs = CallSiteRuns::AsText);

// Encodes a stream that comes in pieces into the records that encode gives
// the whole stream; only the pieces' records and text are kept, never their
// trees. The current arena at construction must be current at every call
// and outlive the encoder; the index is kept as a copy, its table shared.
class StreamEncoder final : public TokenSink {
 public:
  explicit StreamEncoder(const InputIndex& inputs, CallSiteRuns runs = CallSiteRuns::AsText);
  StreamEncoder(const StreamEncoder&) = delete;
  StreamEncoder& operator=(const StreamEncoder&) = delete;
  ~StreamEncoder();

  void append(TokenStream&& trees) override;
  // Writes the records that appending the input tree at `e` built would
  // write, without building it or comparing its subtree.
  void append_input_tree(const syntax::TokenBuffer::Entry& e) override;
  bool takes_input_trees() const override { return true; }
  void open_group(Delimiter delimiter, const DelimSpan& span) override;
  void close_group() override;
  void restart() override;
  // Ends the stream, every group closed, and returns its records; the
  // encoder takes no more.
  Buffer finish();

 private:
  friend Buffer encode(const TokenStream& ts, const InputIndex& inputs, CallSiteRuns runs);
  struct State;
  State* state_;
};

// Encodes input streams the way the bridge does, numbering spans depth-first
// from `first_span`; returns the next free span index. For the standalone
// tool and tests (wire_input.cpp, which the crate's core leaves out): the
// trees' own spans are ignored.
std::uint32_t encode_input(const TokenStream& ts, std::uint32_t first_span, Buffer& out);

}  // namespace corvane::wire
