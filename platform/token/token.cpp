#include "platform/token/token.h"

#include <algorithm>

#include "platform/token/token_sink.h"

namespace corvane {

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
    out.emplace_back(Punct{op[i], i + 1 < op.size() ? Spacing::Joint : Spacing::Alone, s});
  }
}

void push_ident(TokenStream& out, Text text, Span s) { out.emplace_back(Ident(text, s)); }

void push_lifetime(TokenStream& out, Text name, Span s) {
  out.emplace_back(Punct{'\'', Spacing::Joint, s});
  out.emplace_back(Ident(name, s));
}

void push_group(TokenStream& out, Delimiter d, TokenStream inner, Span s) {
  out.emplace_back(Group{d, std::move(inner), DelimSpan::uniform(s)});
}

// Runs of leaves are copied as bytes; a group is made anew around a copy
// of its stream, at the depth the trees themselves nest.
void append(TokenStream& out, const TokenStream& more) {
  if (&out == &more) {
    TokenStream again;
    append(again, more);
    return append(out, std::move(again));
  }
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

namespace {

// An explicit stack of (stream, position) frames keeps every walk iterative.
struct Frame {
  const TokenStream* ts;
  std::size_t i;
};

}  // namespace

char open_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return '(';
    case Delimiter::Brace: return '{';
    case Delimiter::Bracket: return '[';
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

void TextSink::emit(std::string_view text, bool joint_after) {
  if (text.empty()) return;
  if (space_) text_ += ' ';
  text_ += text;
  space_ = !joint_after;
}

void TextSink::open_group(Delimiter delimiter, const DelimSpan&) {
  char c = open_char(delimiter);
  if (c) emit(std::string_view(&c, 1), false);
  delimiters_.push_back(delimiter);
}

void TextSink::close_group() {
  char c = close_char(delimiters_.back());
  delimiters_.pop_back();
  if (c) emit(std::string_view(&c, 1), false);
}

void TextSink::restart() {
  text_.clear();
  space_ = false;
  delimiters_.clear();
}

void TextSink::write(const TokenStream& trees) {
  std::vector<Frame> stack{{&trees, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i == f.ts->size()) {
      stack.pop_back();
      if (!stack.empty()) close_group();
      continue;
    }
    const TokenTree& t = (*f.ts)[f.i++];
    switch (t.kind()) {
      case TokenTree::kIdent: {
        const Ident& id = *t.ident();
        emit(id.raw ? "r#" + id.text : id.text.str(), false);
        break;
      }
      case TokenTree::kPunct: {
        const Punct& p = *t.punct();
        emit(std::string_view(&p.ch, 1), p.spacing == Spacing::Joint);
        break;
      }
      case TokenTree::kLiteral: emit(t.literal()->text, false); break;
      case TokenTree::kGroup: {
        const Group& g = *t.group();
        open_group(g.delimiter, g.span);
        stack.push_back({&g.stream, 0});
        break;
      }
    }
  }
}

std::string to_string(const TokenStream& ts) {
  TextSink sink;
  sink.write(ts);
  return sink.take_text();
}

bool same_tokens(const TokenStream& a, const TokenStream& b, bool compare_spacing) {
  std::vector<std::pair<Frame, Frame>> stack{{{&a, 0}, {&b, 0}}};
  while (!stack.empty()) {
    auto& [fa, fb] = stack.back();
    if (fa.ts->size() != fb.ts->size()) return false;
    if (fa.i == fa.ts->size()) {
      stack.pop_back();
      continue;
    }
    const TokenTree& x = (*fa.ts)[fa.i++];
    const TokenTree& y = (*fb.ts)[fb.i++];
    if (x.kind() != y.kind()) return false;
    switch (x.kind()) {
      case TokenTree::kIdent:
        if (x.ident()->text != y.ident()->text || x.ident()->raw != y.ident()->raw) return false;
        break;
      case TokenTree::kPunct:
        if (x.punct()->ch != y.punct()->ch) return false;
        if (compare_spacing && x.punct()->spacing != y.punct()->spacing) return false;
        break;
      case TokenTree::kLiteral:
        if (x.literal()->text != y.literal()->text) return false;
        break;
      case TokenTree::kGroup:
        if (x.group()->delimiter != y.group()->delimiter) return false;
        stack.push_back({{&x.group()->stream, 0}, {&y.group()->stream, 0}});
        break;
    }
  }
  return true;
}

std::size_t nesting_depth(const TokenStream& ts) {
  std::size_t deepest = 0;
  std::vector<Frame> stack{{&ts, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i == f.ts->size()) {
      stack.pop_back();
      continue;
    }
    const TokenTree& t = (*f.ts)[f.i++];
    if (const Group* g = t.group()) {
      stack.push_back({&g->stream, 0});
      if (stack.size() - 1 > deepest) deepest = stack.size() - 1;
    }
  }
  return deepest;
}

}  // namespace corvane

namespace corvane {

namespace {

std::string span_text(Span s) {
  return std::to_string(static_cast<int>(s.kind)) + ":" + std::to_string(s.lo) + "-" + std::to_string(s.hi) +
         (s.mixed ? "m" : "");
}

bool same_span(Span a, Span b) { return a.kind == b.kind && a.lo == b.lo && a.hi == b.hi && a.mixed == b.mixed; }

std::string shown(const TokenTree& t) {
  if (const Group* g = t.group()) {
    char open = open_char(g->delimiter);
    return std::string("group ") + (open ? std::string(1, open) : std::string("(invisible)"));
  }
  return to_string(TokenStream{t});
}

// What differs between two trees themselves (a group's content aside).
std::string tree_difference(const TokenTree& x, const TokenTree& y) {
  const Group* g = x.group();
  const Group* h = y.group();
  if (g && h) {
    if (g->delimiter != h->delimiter) return "`" + shown(x) + "` against `" + shown(y) + "`";
    if (!same_span(g->span.open, h->span.open) || !same_span(g->span.close, h->span.close) ||
        !same_span(g->span.whole, h->span.whole)) {
      return "the delimiter spans of `" + shown(x) + "` differ";
    }
    return "";
  }
  if (g || h || !same_tokens(TokenStream{x}, TokenStream{y}, true)) return "`" + shown(x) + "` against `" + shown(y) + "`";
  if (!same_span(x.span(), y.span())) return "`" + shown(x) + "` at " + span_text(x.span()) + " against " + span_text(y.span());
  return "";
}

}  // namespace

std::string token_difference(const TokenStream& a, const TokenStream& b) {
  struct Frame {
    const TokenStream* a;
    const TokenStream* b;
    std::size_t i;
  };
  std::vector<Frame> stack{{&a, &b, 0}};
  auto where = [&stack] {
    std::string at;
    for (const Frame& f : stack) at += "/" + std::to_string(f.i);
    return at + " ";
  };
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i == f.a->size() || f.i == f.b->size()) {
      if (f.a->size() != f.b->size()) {
        const TokenTree& next = f.a->size() > f.i ? (*f.a)[f.i] : (*f.b)[f.i];
        return where() + "lengths " + std::to_string(f.a->size()) + " against " + std::to_string(f.b->size()) +
               ", next `" + shown(next) + "`";
      }
      stack.pop_back();
      if (!stack.empty()) ++stack.back().i;
      continue;
    }
    const TokenTree& x = (*f.a)[f.i];
    const TokenTree& y = (*f.b)[f.i];
    std::string d = tree_difference(x, y);
    if (!d.empty()) return where() + d;
    if (x.group()) {
      stack.push_back({&x.group()->stream, &y.group()->stream, 0});
      continue;
    }
    ++f.i;
  }
  return "";
}

}  // namespace corvane
