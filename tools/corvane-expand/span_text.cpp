/*
 * Turns a token stream into a listing that pairs each token with the place it came from.
 * spans_listing walks the trees in source order with its own stack instead of recursion, and
 * passes every token and delimiter through line, which gets the span's text from span_text.
 */
#include "tools/corvane-expand/span_text.h"

#include <vector>

namespace corvane {
namespace {

std::string pos_text(SourcePos p) { return std::to_string(p.line) + ":" + std::to_string(p.col); }

const char* open_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return "(";
    case Delimiter::Brace: return "{";
    case Delimiter::Bracket: return "[";
    case Delimiter::None: break;
  }
  return "<none>";
}

const char* close_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return ")";
    case Delimiter::Brace: return "}";
    case Delimiter::Bracket: return "]";
    case Delimiter::None: break;
  }
  return "</none>";
}

void line(std::string& out, std::string_view token, Span s, const SourceMap& map) {
  out.append(token);
  out += '\t';
  out += span_text(s, map);
  out += '\n';
}

}  // namespace

std::string span_text(Span s, const SourceMap& map) {
  switch (s.kind) {
    case SpanKind::CallSite: return "call_site";
    case SpanKind::MixedSite: return "mixed_site";
    case SpanKind::Input: break;
  }
  // Only input spans get this far, so the map is never asked about a call-site or mixed-site span.
  // When both ends are equal a single position is printed, such as `3:5`, otherwise a range such
  // as `3:5..3:9`.
  SourcePos first = map.first(s), last = map.last(s);
  std::string text = pos_text(first);
  if (last != first) text += ".." + pos_text(last);
  if (s.mixed) text += "@mixed";
  return text;
}

std::string spans_listing(const TokenStream& ts, const SourceMap& map) {
  std::string out;
  struct Frame {
    const TokenStream* ts;
    std::size_t i;
    const Group* group;
  };
  std::vector<Frame> stack{{&ts, 0, nullptr}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i == f.ts->size()) {
      // The closing delimiter is written once the group's contents are used up. The outermost
      // frame has no group and so writes none.
      if (f.group != nullptr) line(out, close_text(f.group->delimiter), f.group->span.whole, map);
      stack.pop_back();
      continue;
    }
    // The index moves on before a push can invalidate f. For `f(x)` the lines are `f`, `(`, `x`
    // and `)`, and both delimiters carry the whole group's span.
    const TokenTree& t = (*f.ts)[f.i++];
    if (const Ident* id = t.ident()) {
      line(out, id->raw ? "r#" + id->text : id->text.str(), id->span, map);
    } else if (const Punct* p = t.punct()) {
      line(out, std::string_view(&p->ch, 1), p->span, map);
    } else if (const Literal* l = t.literal()) {
      line(out, l->text, l->span, map);
    } else if (const Group* g = t.group()) {
      line(out, open_text(g->delimiter), g->span.whole, map);
      stack.push_back({&g->stream, 0, g});
    }
  }
  return out;
}

}  // namespace corvane
