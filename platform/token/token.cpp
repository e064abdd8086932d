/*
 * Builds and copies token streams and rewrites the spans on their tokens. The push functions
 * append leaves or a finished group to a caller's stream, giving each new token the one span
 * passed in. Copying recurses through the append overloads and copy_of, one level per nested
 * group.
 */
#include "platform/token/token.h"

#include <algorithm>

namespace corvane {

// Keeps this span's start and takes the end of `last`, without checking their order. Unless both
// are input spans, this span comes back unchanged.
Span Span::join(Span last) const {
  if (kind != SpanKind::Input || last.kind != SpanKind::Input) return *this;
  Span s = *this;
  s.hi = last.hi;
  return s;
}

Span Span::resolved_at(Span other) const {
  Span s = *this;
  s.mixed = other.kind == SpanKind::MixedSite || other.mixed;
  if (s.kind == SpanKind::CallSite && s.mixed) return mixed_site();
  if (s.kind == SpanKind::MixedSite && !s.mixed) return call_site();
  // A mixed-site span already says so by its kind, so the flag stays clear.
  if (s.kind == SpanKind::MixedSite) s.mixed = false;
  return s;
}

void TokenTree::set_span(Span s) {
  switch (kind()) {
    case kIdent: corvane::get<Ident>(v).span = s; break;
    case kPunct: corvane::get<Punct>(v).span = s; break;
    case kLiteral: corvane::get<Literal>(v).span = s; break;
    case kGroup: corvane::get<Group>(v).span = DelimSpan::uniform(s); break;
  }
}

void push_op(TokenStream& out, std::string_view op, Span s) {
  for (std::size_t i = 0; i < op.size(); ++i) {
    // For "<<=" this gives '<' Joint, '<' Joint, '=' Alone; an empty `op` adds nothing.
    out.emplace_back(Punct{op[i], i + 1 < op.size() ? Spacing::Joint : Spacing::Alone, s});
  }
}

void push_ident(TokenStream& out, Text text, Span s) { out.emplace_back(Ident(text, s)); }

void push_lifetime(TokenStream& out, Text name, Span s) {
  // The quote is pushed here, so `name` must come without it.
  out.emplace_back(Punct{'\'', Spacing::Joint, s});
  out.emplace_back(Ident(name, s));
}

void push_group(TokenStream& out, Delimiter d, TokenStream inner, Span s) {
  out.emplace_back(Group{d, std::move(inner), DelimSpan::uniform(s)});
}

// Runs of leaves are copied as bytes; a group is made anew around a copy
// of its stream, at the depth the trees themselves nest.
void append(TokenStream& out, const TokenStream& more) {
  // Growing `out` could move the very tokens being read, so self-append goes through a separate
  // copy.
  if (&out == &more) {
    TokenStream again;
    append(again, more);
    return append(out, std::move(again));
  }
  // At least doubling keeps repeated small appends cheap: size 6, capacity 8 and 3 more tokens
  // reserve max(9, 16) = 16.
  if (out.capacity() - out.size() < more.size()) out.reserve(std::max(out.size() + more.size(), 2 * out.capacity()));
  const TokenTree* t = more.begin();
  const TokenTree* end = more.end();
  while (t != end) {
    const TokenTree* leaves = t;
    while (t != end && t->kind() != TokenTree::kGroup) ++t;
    if (t != leaves) out.append_bytes(leaves, static_cast<std::size_t>(t - leaves));
    if (t == end) break;
    const Group& g = *t->group();
    out.emplace_back(Group{g.delimiter, copy_of(g.stream), g.span, g.needs_grouping});
    ++t;
  }
}

TokenStream copy_of(const TokenStream& ts) {
  TokenStream copy;
  append(copy, ts);
  return copy;
}

void append(TokenStream& out, TokenStream&& more) {
  if (out.empty()) {
    out = std::move(more);
    return;
  }
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

char open_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return '(';
    case Delimiter::Brace: return '{';
    case Delimiter::Bracket: return '[';
    // Zero means there is no character to write.
    case Delimiter::None: return 0;
  }
  return 0;
}

char close_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return ')';
    case Delimiter::Brace: return '}';
    case Delimiter::Bracket: return ']';
    case Delimiter::None: return 0;
  }
  return 0;
}

}  // namespace corvane
