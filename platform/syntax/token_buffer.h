// The parser's input: token trees flattened into one array of entries that
// hold the tokens themselves, built once from the bridge's records (see
// wire::decode) or from token trees, and read by the parser's cursor.
#pragma once

#include <cstdint>

#include "platform/base/attributes.h"
#include "platform/base/vec.h"
#include "platform/token/token.h"
#include "platform/token/tokens.h"

namespace corvane::syntax {

// A tree entry per leaf, and for each group a begin entry and an end entry
// that point at each other. The final entry ends the whole stream. Leaves
// hold their token, with the text it views; group entries hold the group's
// delimiter and whole span, and their own delimiter's span. The buffer
// refers to nothing else, so it may go once it has been parsed.
class TokenBuffer {
 public:
  // The spans of one side of a group.
  struct GroupEdge {
    Span span;   // the opening delimiter's on the begin entry, the closing one's on the end entry
    Span whole;  // the whole group's
    Delimiter delimiter;
  };

  struct Entry {
    enum Kind : std::uint8_t { kLeaf, kBegin, kEnd };
    // What the entry is, read from it alone by the cursor's questions: a
    // leaf's class, kGroup on a visible group's begin entry, kOther on an
    // invisible group's begin entry and on every end entry (what the cursor
    // steps through).
    enum Class : std::uint8_t { kOther, kGroup, kLiteral, kIdent, kRawIdent, kKeyword, kPunct, kJointPunct };
    // The builder writes every field of each entry it makes: the array is
    // not initialised before.
    union Token {
      Token() {}
      Ident ident;
      Punct punct;
      Literal literal;
      GroupEdge group;
    } token;
    // begin: offset to its end; end of a group: offset to its begin; 0 on
    // the final end.
    std::int32_t link;
    Kind kind;
    Class cls;  // `_` and strict keywords are kKeyword
    char ch;    // a punctuation leaf's character, an identifier's first one
    Kw kw;      // a non-raw identifier's keyword kind, weak ones included

    // The token's span; a group's whole span on its begin entry.
    Span span() const;
  };

  // Fills a buffer in depth-first order: the one place where entries are
  // made. Open groups are kept on a stack in the current arena.
  class Builder {
   public:
    // Room for `entries` entries: one per token, two per group, and the
    // final one. Making more throws (too_many_entries).
    Builder(TokenBuffer& out, std::size_t entries);
    void add(const Ident& id);
    void add(const Punct& p);
    void add(const Literal& lit);
    void open(Delimiter d, Span whole, Span open);
    void close(Span close);
    // Closes the stream with the final end entry; every group must be closed.
    void finish();

   private:
    // The next entry, its fields but the token set as for a leaf of class
    // `cls` (no link, character or keyword).
    Entry& next(Entry::Class cls);
    TokenBuffer& out_;
    std::size_t room_;
    Vec<std::uint32_t> open_;  // the begin entries of the open groups
  };

  // An empty stream, which allocates nothing.
  TokenBuffer() = default;
  explicit TokenBuffer(const TokenStream& ts);
  // The buffer owns its entries (a plain array: std::unique_ptr would
  // bring <memory> into every unit of the core).
  TokenBuffer(TokenBuffer&& o) noexcept : entries_(o.entries_), size_(o.size_) {
    o.entries_ = nullptr;
    o.size_ = 0;
  }
  TokenBuffer& operator=(TokenBuffer&& o) noexcept {
    if (this != &o) {
      delete[] entries_;
      entries_ = o.entries_;
      size_ = o.size_;
      o.entries_ = nullptr;
      o.size_ = 0;
    }
    return *this;
  }
  TokenBuffer(const TokenBuffer&) = delete;
  TokenBuffer& operator=(const TokenBuffer&) = delete;
  ~TokenBuffer() { delete[] entries_; }
  const Entry* begin() const { return size_ == 0 ? &kEmpty : entries_; }
  const Entry* end() const { return size_ == 0 ? &kEmpty : entries_ + size_ - 1; }
  // The whole stream as token trees, in the current arena.
  TokenStream stream() const { return tokens_in(begin(), end()); }

  // The token tree at `e`, a leaf or a group's begin entry (then the whole
  // group), in the current arena. Iterative.
  static TokenTree tree_at(const Entry* e);
  // The token trees of the entries [first, last), which must hold whole
  // trees, at the same level. Iterative.
  static TokenStream tokens_in(const Entry* first, const Entry* last);

 private:
  static const Entry kEmpty;  // the final entry of an empty stream
  [[noreturn]] static void too_many_entries();
  Entry* entries_ = nullptr;
  std::size_t size_ = 0;
};

// The builder's steps are taken once per token: inlined into the loops that
// read tokens.
CV_ALWAYS_INLINE TokenBuffer::Entry& TokenBuffer::Builder::next(Entry::Class cls) {
  if (out_.size_ == room_) too_many_entries();
  Entry& e = out_.entries_[out_.size_++];
  e.link = 0;
  e.kind = Entry::kLeaf;
  e.cls = cls;
  e.ch = 0;
  e.kw = Kw::None;
  return e;
}

CV_ALWAYS_INLINE void TokenBuffer::Builder::add(const Ident& id) {
  Entry& e = next(Entry::kRawIdent);
  e.token.ident = id;
  e.ch = id.text.empty() ? '\0' : id.text[0];
  if (id.raw) return;
  e.kw = keyword_kind(id.text);
  e.cls = e.kw != Kw::None && keyword_class(e.kw) != KwClass::Weak ? Entry::kKeyword : Entry::kIdent;
}

CV_ALWAYS_INLINE void TokenBuffer::Builder::add(const Punct& p) {
  Entry& e = next(p.spacing == Spacing::Joint ? Entry::kJointPunct : Entry::kPunct);
  e.token.punct = p;
  e.ch = p.ch;
}

CV_ALWAYS_INLINE void TokenBuffer::Builder::add(const Literal& lit) {
  Entry& e = next(Entry::kLiteral);
  e.token.literal = lit;
}

inline Span TokenBuffer::Entry::span() const {
  switch (cls) {
    case kLiteral: return token.literal.span;
    case kIdent:
    case kRawIdent:
    case kKeyword: return token.ident.span;
    case kPunct:
    case kJointPunct: return token.punct.span;
    case kGroup:
    case kOther: break;
  }
  return kind == kBegin ? token.group.whole : token.group.span;
}

}  // namespace corvane::syntax
