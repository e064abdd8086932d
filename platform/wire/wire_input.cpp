// Input records made from token trees, as the bridge makes them from the
// compiler's: for the standalone tool, tests and benchmarks, which lex their
// input rather than receive it. The crate's core leaves this file out.
#include "platform/base/vec.h"
#include "platform/wire/wire.h"
#include "platform/wire/writer.h"

namespace corvane::wire {

namespace {

// How many records and text bytes encoding a stream takes.
struct Bound {
  std::size_t records = 0;
  std::size_t text = 0;
};

Bound bound_of(const TokenStream& ts) {
  Bound bound;
  Vec<const TokenStream*> stack;
  stack.push_back(&ts);
  while (!stack.empty()) {
    const TokenStream* s = stack.back();
    stack.pop_back();
    bound.records += s->size();
    for (const TokenTree& t : *s) {
      if (const Group* g = t.group()) {
        stack.push_back(&g->stream);
      } else if (const Ident* id = t.ident()) {
        bound.text += id->text.size();
      } else if (const Literal* lit = t.literal()) {
        bound.text += lit->text.size();
      }
    }
  }
  return bound;
}

}  // namespace

std::uint32_t encode_input(const TokenStream& ts, std::uint32_t first_span, Buffer& out) {
  std::uint32_t next = first_span;
  struct Frame {
    const TokenStream* ts;
    std::size_t i;
    std::size_t record;
  };
  // The input is kept for the whole expansion: its buffer is sized once.
  Bound bound = bound_of(ts);
  Writer writer(out);
  writer.make_room(bound.records, bound.text);
  Vec<Frame> stack;
  stack.push_back({&ts, 0, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i == f.ts->size()) {
      if (stack.size() > 1) writer[f.record].a = static_cast<std::uint32_t>(writer.records() - f.record - 1);
      stack.pop_back();
      continue;
    }
    const TokenTree& t = (*f.ts)[f.i++];
    if (const Group* g = t.group()) {
      std::size_t record = writer.records();
      writer.push(make_record(RecordKind::Group, static_cast<std::uint8_t>(g->delimiter), Span::input(next)));
      stack.push_back({&g->stream, 0, record});
      next += kSpansPerGroup;
      continue;
    }
    writer.push_leaf(t, Span::input(next));
    ++next;
  }
  writer.trim();
  return next;
}

}  // namespace corvane::wire
