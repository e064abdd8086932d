#include "platform/syntax/token_buffer.h"

#include <stdexcept>

namespace corvane::syntax {

void TokenBuffer::too_many_entries() {
  throw std::logic_error("corvane: a token buffer got more entries than counted");
}

namespace {

using Entry = TokenBuffer::Entry;

// The number of token trees in the entries [first, last), which hold whole
// trees at one level.
std::size_t trees_in(const Entry* first, const Entry* last) {
  std::size_t count = 0;
  for (const Entry* e = first; e < last; e += (e->kind == Entry::kBegin ? e->link : 0) + 1) ++count;
  return count;
}

// A leaf entry's token as a tree.
TokenTree leaf_tree(const Entry& e) {
  switch (e.cls) {
    case Entry::kLiteral: return TokenTree(e.token.literal);
    case Entry::kPunct:
    case Entry::kJointPunct: return TokenTree(e.token.punct);
    default: return TokenTree(e.token.ident);
  }
}

// The group whose begin entry is `e`, without its content; room for its
// children is reserved, so that the streams of a tree being filled stay
// where they are.
Group empty_group(const Entry* e) {
  const Entry* end = e + e->link;
  Group g{e->token.group.delimiter, {}, DelimSpan{e->token.group.span, end->token.group.span, e->token.group.whole}};
  g.stream.reserve(trees_in(e + 1, end));
  return g;
}

}  // namespace

const TokenBuffer::Entry TokenBuffer::kEmpty = [] {
  Entry e;
  e.token.group = GroupEdge{};
  e.link = 0;
  e.kind = Entry::kEnd;
  e.cls = Entry::kOther;
  e.ch = 0;
  e.kw = Kw::None;
  return e;
}();

TokenBuffer::Builder::Builder(TokenBuffer& out, std::size_t entries) : out_(out), room_(entries) {
  out_.size_ = 0;
  delete[] out_.entries_;
  out_.entries_ = nullptr;  // should the allocation below throw
  out_.entries_ = entries > 1 ? new Entry[entries] : nullptr;
  if (entries <= 1) room_ = 0;
}

void TokenBuffer::Builder::open(Delimiter d, Span whole, Span open) {
  open_.push_back(static_cast<std::uint32_t>(out_.size_));
  Entry& e = next(d == Delimiter::None ? Entry::kOther : Entry::kGroup);
  e.kind = Entry::kBegin;
  e.token.group = GroupEdge{open, whole, d};
}

void TokenBuffer::Builder::close(Span close) {
  std::size_t begin = open_.back();
  open_.pop_back();
  auto delta = static_cast<std::int32_t>(out_.size_ - begin);
  Entry& head = out_.entries_[begin];
  head.link = delta;
  Entry& e = next(Entry::kOther);
  e.kind = Entry::kEnd;
  e.link = -delta;
  e.token.group = GroupEdge{close, head.token.group.whole, head.token.group.delimiter};
}

// An empty stream keeps no entry: kEmpty ends it.
void TokenBuffer::Builder::finish() {
  if (out_.size_ == 0) return;
  Entry& e = next(Entry::kOther);
  e.kind = Entry::kEnd;
  e.token.group = GroupEdge{};
}

namespace {

// The entries that `ts` flattens to, the final one included.
std::size_t entries_of(const TokenStream& ts) {
  std::size_t count = 1;
  Vec<const TokenStream*> stack;
  stack.push_back(&ts);
  while (!stack.empty()) {
    const TokenStream* s = stack.back();
    stack.pop_back();
    count += s->size();
    for (const TokenTree& t : *s) {
      if (const Group* g = t.group()) {
        ++count;
        stack.push_back(&g->stream);
      }
    }
  }
  return count;
}

}  // namespace

TokenBuffer::TokenBuffer(const TokenStream& ts) {
  struct Frame {
    const TokenStream* ts;
    std::size_t i;
    Span close;
  };
  Builder build(*this, entries_of(ts));
  Vec<Frame> stack;
  stack.push_back({&ts, 0, Span{}});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i == f.ts->size()) {
      if (stack.size() > 1) build.close(f.close);
      stack.pop_back();
      continue;
    }
    const TokenTree& t = (*f.ts)[f.i++];
    switch (t.kind()) {
      case TokenTree::kIdent: build.add(*t.ident()); break;
      case TokenTree::kPunct: build.add(*t.punct()); break;
      case TokenTree::kLiteral: build.add(*t.literal()); break;
      case TokenTree::kGroup: {
        const Group& g = *t.group();
        build.open(g.delimiter, g.span.whole, g.span.open);
        stack.push_back({&g.stream, 0, g.span.close});
        break;
      }
    }
  }
  build.finish();
}

TokenTree TokenBuffer::tree_at(const Entry* e) {
  if (e->kind != Entry::kBegin) return leaf_tree(*e);
  TokenTree top(empty_group(e));
  // The streams being filled and the entry that ends each.
  struct Frame {
    TokenStream* dest;
    const Entry* end;
  };
  Vec<Frame> stack;
  stack.push_back({&top.group()->stream, e + e->link});
  for (const Entry* p = e + 1; !stack.empty(); ++p) {
    if (p == stack.back().end) {
      stack.pop_back();
    } else if (p->kind == Entry::kBegin) {
      TokenStream& dest = *stack.back().dest;
      dest.emplace_back(empty_group(p));
      stack.push_back({&dest.back().group()->stream, p + p->link});
    } else {
      stack.back().dest->push_back(leaf_tree(*p));
    }
  }
  return top;
}

TokenStream TokenBuffer::tokens_in(const Entry* first, const Entry* last) {
  TokenStream out;
  out.reserve(trees_in(first, last));
  for (const Entry* e = first; e < last; e += (e->kind == Entry::kBegin ? e->link : 0) + 1) {
    out.push_back(tree_at(e));
  }
  return out;
}

}  // namespace corvane::syntax
