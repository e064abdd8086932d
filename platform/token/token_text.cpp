// Token streams as text and compared with each other: for tests, tools and
// error reports outside the macro. The crate's core leaves this file out.
#include <string>
#include <utility>
#include <vector>

#include "platform/token/token.h"
#include "platform/token/token_sink.h"

namespace corvane {

namespace {

// An explicit stack of (stream, position) frames keeps every walk iterative.
struct Frame {
  const TokenStream* ts;
  // Index of the next tree to visit. The walks over a Frame advance it before they push a group's
  // stream, so a resumed frame carries on after that group.
  std::size_t i;
};

}  // namespace

void TextSink::emit(std::string_view text, bool joint_after) {
  // Returning before space_ is touched keeps an owed space owed.
  if (text.empty()) return;
  if (space_) text_ += ' ';
  text_ += text;
  space_ = !joint_after;
}

void TextSink::open_group(Delimiter delimiter, const DelimSpan&) {
  char c = open_char(delimiter);
  if (c) emit(std::string_view(&c, 1), false);
  // Pushed even for an invisible group, which prints nothing, because close_group pops one entry
  // per group to learn which closing character to write.
  delimiters_.push_back(delimiter);
}

void TextSink::close_group() {
  // Needs a group still open, as back() on an empty vector is undefined.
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
    // This reference dies when a push below reallocates the stack, so f.i is advanced first and f
    // is not used after the push.
    Frame& f = stack.back();
    if (f.i == f.ts->size()) {
      stack.pop_back();
      // A frame left below means the finished one was a group's stream; the bottom frame is
      // `trees` itself and has no delimiter to close.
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
        // A joint `-` followed by an alone `>` comes out as `->`, while two alone ones come out as
        // `- >`.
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
    // Checked before any tree of the pair is compared, so the two positions move in step and
    // testing fa alone for the end is enough.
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
        // The push may invalidate fa and fb, but x and y refer to trees in the streams and stay
        // valid.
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
      // The bottom frame is the stream itself, hence the minus one: in `a (b [c])` the stack
      // reaches three frames, giving depth 2. An empty group counts too.
      if (stack.size() - 1 > deepest) deepest = stack.size() - 1;
    }
  }
  return deepest;
}

namespace {

std::string span_text(Span s) {
  // An input span from 3 to 5 with `mixed` set reads `2:3-5m`, the leading 2 being the value of
  // SpanKind::Input.
  return std::to_string(static_cast<int>(s.kind)) + ":" + std::to_string(s.lo) + "-" + std::to_string(s.hi) +
         (s.mixed ? "m" : "");
}

bool same_span(Span a, Span b) { return a.kind == b.kind && a.lo == b.lo && a.hi == b.hi && a.mixed == b.mixed; }

std::string shown(const TokenTree& t) {
  // A group is shown by its opening delimiter alone, which keeps messages short however large its
  // content is.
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
  // At most one side is a group here, and the first two tests catch that, so same_tokens sees only
  // leaves. When nothing but the spacing differs, both sides print alike.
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
  // Each frame's index still points at the group being walked, so the indexes spell the path: `a
  // (b c)` against `a (b d)` gives `/1/1`.
  auto where = [&stack] {
    std::string at;
    for (const Frame& f : stack) at += "/" + std::to_string(f.i);
    return at + " ";
  };
  while (!stack.empty()) {
    Frame& f = stack.back();
    // Lengths are compared only once the shorter stream runs out, so a difference in an earlier
    // tree is reported first.
    if (f.i == f.a->size() || f.i == f.b->size()) {
      if (f.a->size() != f.b->size()) {
        const TokenTree& next = f.a->size() > f.i ? (*f.a)[f.i] : (*f.b)[f.i];
        return where() + "lengths " + std::to_string(f.a->size()) + " against " + std::to_string(f.b->size()) +
               ", next `" + shown(next) + "`";
      }
      stack.pop_back();
      // The parent's index stayed on the group during its walk, for the path's sake, and moves
      // past it only now.
      if (!stack.empty()) ++stack.back().i;
      continue;
    }
    const TokenTree& x = (*f.a)[f.i];
    const TokenTree& y = (*f.b)[f.i];
    std::string d = tree_difference(x, y);
    if (!d.empty()) return where() + d;
    if (x.group()) {
      // An empty difference means both trees are groups or neither is, so y.group() is not null
      // here.
      stack.push_back({&x.group()->stream, &y.group()->stream, 0});
      continue;
    }
    ++f.i;
  }
  return "";
}

}  // namespace corvane
