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

// Writes records and text into the output buffer, whose vectors are kept
// sized beyond what is written (the room): a record or a leaf's text is
// written at a cached pointer after one comparison with the room's end,
// and the buffer is trimmed to what was written at the end (trim). The
// bridge bounds the input far below 4 GiB; output is derived from it.
class Writer {
 public:
  explicit Writer(Buffer& out) : out_(out), records_(out.records.size()), text_(out.text.size()) { refresh(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Room for `records` more records and `text` more bytes of leaf text,
  // made at once, for a writer that knows what is to come.
  void make_room(std::size_t records, std::size_t text) {
    if (out_.records.size() < records_ + records) out_.records.resize(records_ + records);
    if (out_.text.size() < text_ + text) out_.text.resize(text_ + text);
    refresh();
  }
  // Drops the room not written.
  void trim() {
    out_.records.resize(records_);
    out_.text.resize(text_);
    refresh();
  }

  std::size_t records() const { return records_; }
  std::size_t text() const { return text_; }
  Record& operator[](std::size_t i) { return record_data_[i]; }
  // Drops what was written from these sizes on.
  void truncate(std::size_t records, std::size_t text) {
    records_ = records;
    text_ = text;
  }
  CV_ALWAYS_INLINE void push(const Record& r) {
    if (records_ == record_room_) grow_records();
    record_data_[records_++] = r;
  }
  // Replaces the records [begin, end) by `r`, moving the records after
  // them forward.
  void replace(std::size_t begin, std::size_t end, const Record& r) {
    record_data_[begin] = r;
    std::memmove(&record_data_[begin + 1], &record_data_[end], (records_ - end) * sizeof(Record));
    records_ -= end - begin - 1;
  }
  const char* text_data() const { return text_data_; }
  // Room for `n` more bytes of text at text(), which add_written_text then
  // takes.
  char* text_room(std::size_t n) {
    if (text_room_ - text_ < n) grow_text(n);
    return text_data_ + text_;
  }
  void add_written_text(std::size_t n) { text_ += n; }

  // The record of a leaf token (ident, punct or literal) with `span`.
  CV_ALWAYS_INLINE void push_leaf(const TokenTree& t, Span span) {
    switch (t.kind()) {
      case TokenTree::kIdent: push_leaf(*t.ident(), span); break;
      case TokenTree::kPunct: push_leaf(*t.punct(), span); break;
      case TokenTree::kLiteral: push_leaf(*t.literal(), span); break;
      case TokenTree::kGroup: break;
    }
  }
  CV_ALWAYS_INLINE void push_leaf(const Ident& id, Span span) {
    push(make_record(RecordKind::Ident, id.raw ? kFlagRaw : 0, span, add_text(id.text), size32(id.text)));
  }
  CV_ALWAYS_INLINE void push_leaf(const Punct& p, Span span) {
    push(make_record(RecordKind::Punct, p.spacing == Spacing::Joint ? kFlagJoint : 0, span,
                     static_cast<unsigned char>(p.ch)));
  }
  CV_ALWAYS_INLINE void push_leaf(const Literal& lit, Span span) {
    push(make_record(RecordKind::Literal, 0, span, add_text(lit.text), size32(lit.text)));
  }

 private:
  static std::uint32_t size32(std::string_view s) { return static_cast<std::uint32_t>(s.size()); }

  // Appends `s` to the text and returns its offset.
  CV_ALWAYS_INLINE std::uint32_t add_text(std::string_view s) {
    auto offset = static_cast<std::uint32_t>(text_);
    char* at = text_room(s.size());
    std::memcpy(at, s.data(), s.size());
    text_ += s.size();
    return offset;
  }

  // The vectors' sizes are the room. It grows by an eighth of what is
  // written, up to what the vectors have reserved while that lasts: their
  // storage doubles as they need, but only the room is filled (and so
  // backed by memory) before it is written.
  CV_NOINLINE void grow_records() {
    out_.records.resize(room(records_, 1, out_.records.capacity()));
    refresh();
  }
  CV_NOINLINE void grow_text(std::size_t n) {
    out_.text.resize(room(text_, n, out_.text.capacity()));
    refresh();
  }
  static std::size_t room(std::size_t written, std::size_t n, std::size_t reserved) {
    std::size_t grown = written + std::max({n, written / 8, kLeastRoom});
    return written + n <= reserved ? std::min(grown, reserved) : grown;
  }
  void refresh() {
    record_data_ = out_.records.data();
    record_room_ = out_.records.size();
    text_data_ = out_.text.data();
    text_room_ = out_.text.size();
  }

  static constexpr std::size_t kLeastRoom = 256;

  Buffer& out_;
  std::size_t records_;  // records written
  std::size_t text_;     // text bytes written
  Record* record_data_;
  std::size_t record_room_;
  char* text_data_;
  std::size_t text_room_;
};

}  // namespace corvane::wire
