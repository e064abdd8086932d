// Writing output records: the internal interface between the encoder and
// the joining of call-site runs into text (wire.cpp, wire_text.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/base/attributes.h"
#include "platform/wire/wire.h"

namespace corvane::wire {

CV_ALWAYS_INLINE Record make_record(RecordKind kind, std::uint8_t flags, Span span, std::uint32_t a = 0,
                                    std::uint32_t b = 0) {
  return Record{static_cast<std::uint8_t>(kind), flags, static_cast<std::uint8_t>(span.kind),
                static_cast<std::uint8_t>(span.mixed ? 1 : 0), a, b, span.lo, span.hi};
}

// Writes records and text into room made beforehand for as many as the
// trees to come can take (make_room), and trims the buffer to what was
// written at the end (trim): no capacity check per record or leaf. Text
// other than the leaves' (see text_room) takes room of its own. The bridge
// bounds the input far below 4 GiB; output is derived from it.
class Writer {
 public:
  explicit Writer(Buffer& out) : out_(out), records_(out.records.size()), text_(out.text.size()), spare_(0) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Room for `records` more records and `leaf_text` bytes of their leaves'
  // text, with `spare_text` bytes of other text beyond it.
  void make_room(std::size_t records, std::size_t leaf_text, std::size_t spare_text) {
    if (out_.records.size() < records_ + records) out_.records.resize(records_ + records);
    spare_ = std::max(spare_, spare_text);
    if (out_.text.size() < text_ + leaf_text + spare_) out_.text.resize(text_ + leaf_text + spare_);
  }
  // Drops the room not written.
  void trim() {
    out_.records.resize(records_);
    out_.text.resize(text_);
  }

  std::size_t records() const { return records_; }
  std::size_t text() const { return text_; }
  Record& operator[](std::size_t i) { return out_.records[i]; }
  // Drops what was written from these sizes on.
  void truncate(std::size_t records, std::size_t text) {
    records_ = records;
    text_ = text;
  }
  CV_ALWAYS_INLINE void push(const Record& r) { out_.records[records_++] = r; }
  // Replaces the records [begin, end) by `r`, moving the records after
  // them forward.
  void replace(std::size_t begin, std::size_t end, const Record& r) {
    out_.records[begin] = r;
    std::memmove(&out_.records[begin + 1], &out_.records[end], (records_ - end) * sizeof(Record));
    records_ -= end - begin - 1;
  }
  const char* text_data() const { return out_.text.data(); }
  // Room for `n` more bytes of text other than a leaf's at text(), which
  // add_written_text then takes; the leaves still to come keep theirs.
  char* text_room(std::size_t n) {
    if (spare_ < n) {
      std::size_t more = std::max(out_.text.size(), n - spare_);
      out_.text.resize(out_.text.size() + more);
      spare_ += more;
    }
    return &out_.text[text_];
  }
  void add_written_text(std::size_t n) {
    text_ += n;
    spare_ -= n;
  }

  // The record of a leaf token (ident, punct or literal) with `span`.
  CV_ALWAYS_INLINE void push_leaf(const TokenTree& t, Span span) {
    switch (t.kind()) {
      case TokenTree::kIdent: {
        const Ident& id = *t.ident();
        push(make_record(RecordKind::Ident, id.raw ? kFlagRaw : 0, span, add_text(id.text), size32(id.text)));
        break;
      }
      case TokenTree::kPunct: {
        const Punct& p = *t.punct();
        push(make_record(RecordKind::Punct, p.spacing == Spacing::Joint ? kFlagJoint : 0, span,
                         static_cast<unsigned char>(p.ch)));
        break;
      }
      case TokenTree::kLiteral: {
        const Literal& lit = *t.literal();
        push(make_record(RecordKind::Literal, 0, span, add_text(lit.text), size32(lit.text)));
        break;
      }
      case TokenTree::kGroup: break;
    }
  }

 private:
  static std::uint32_t size32(std::string_view s) { return static_cast<std::uint32_t>(s.size()); }

  // Appends `s` to the text and returns its offset.
  CV_ALWAYS_INLINE std::uint32_t add_text(std::string_view s) {
    auto offset = static_cast<std::uint32_t>(text_);
    std::memcpy(&out_.text[text_], s.data(), s.size());
    text_ += s.size();
    return offset;
  }

  Buffer& out_;
  std::size_t records_;  // records written
  std::size_t text_;     // text bytes written
  std::size_t spare_;    // room beyond what the leaves to come may take
};

}  // namespace corvane::wire
