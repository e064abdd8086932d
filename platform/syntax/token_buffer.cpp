#include "platform/syntax/token_buffer.h"

namespace corvane::syntax {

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
  e.kind = Entry::kEnd;
  return e;
}();

TokenBuffer::Builder::Builder(TokenBuffer& out, std::size_t entries) : entries_(out.entries_) {
  entries_.clear();
  if (entries > 1) entries_.reserve(entries);
}

void TokenBuffer::Builder::add(const Ident& id) {
  Entry& e = entries_.emplace_back();
  e.token.ident = id;
  e.ch = id.text.empty() ? '\0' : id.text[0];
  if (id.raw) {
    e.cls = Entry::kRawIdent;
    return;
  }
  e.kw = keyword_kind(id.text);
  e.cls = e.kw != Kw::None && keyword_class(e.kw) != KwClass::Weak ? Entry::kKeyword : Entry::kIdent;
}

void TokenBuffer::Builder::add(const Punct& p) {
  Entry& e = entries_.emplace_back();
  e.token.punct = p;
  e.cls = p.spacing == Spacing::Joint ? Entry::kJointPunct : Entry::kPunct;
  e.ch = p.ch;
}

void TokenBuffer::Builder::add(const Literal& lit) {
  Entry& e = entries_.emplace_back();
  e.token.literal = lit;
  e.cls = Entry::kLiteral;
}

void TokenBuffer::Builder::open(Delimiter d, Span whole, Span open) {
  open_.push_back(static_cast<std::uint32_t>(entries_.size()));
  Entry& e = entries_.emplace_back();
  e.kind = Entry::kBegin;
  e.token.group = GroupEdge{open, whole, d};
}

void TokenBuffer::Builder::close(Span close) {
  std::size_t begin = open_.back();
  open_.pop_back();
  auto delta = static_cast<std::int32_t>(entries_.size() - begin);
  entries_[begin].link = delta;
  GroupEdge head = entries_[begin].token.group;  // entries_ may move
  Entry& e = entries_.emplace_back();
  e.kind = Entry::kEnd;
  e.link = -delta;
  e.token.group = GroupEdge{close, head.whole, head.delimiter};
}

// An empty stream keeps no entry: kEmpty ends it.
void TokenBuffer::Builder::finish() {
  if (!entries_.empty()) entries_.emplace_back().kind = Entry::kEnd;
}

TokenBuffer::TokenBuffer(const TokenStream& ts) {
  struct Frame {
    const TokenStream* ts;
    std::size_t i;
    Span close;
  };
  Builder build(*this, ts.size() + 1);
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
