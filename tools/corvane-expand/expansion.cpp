#include "tools/corvane-expand/expansion.h"

#include "src/lib.h"

namespace corvane {
namespace {

bool is_punct(const TokenTree& t, char c) { return t.punct() != nullptr && t.punct()->ch == c; }
bool is_joint(const TokenTree& t) { return t.punct() != nullptr && t.punct()->spacing == Spacing::Joint; }
bool is_ident(const TokenTree& t, std::string_view s) { return t.ident() != nullptr && t.ident()->is(s); }

bool is_group(const TokenTree& t, Delimiter d) { return t.group() != nullptr && t.group()->delimiter == d; }

// Whether the attribute body `path`, `path(...)`, `path[...]` or `path{...}`
// names the macro: a path whose last segment is `corvane`. Stores the
// arguments (the group's content) in `args`.
bool is_macro_attribute(const TokenStream& body, TokenStream& args) {
  std::size_t n = body.size();
  std::size_t path_end = n;
  if (n > 0 && body[n - 1].group() != nullptr && body[n - 1].group()->delimiter != Delimiter::None) {
    path_end = n - 1;
  }
  if (path_end == 0 || !is_ident(body[path_end - 1], "corvane")) return false;
  // Everything before the last segment must be `seg ::` pairs, with an
  // optional leading `::`.
  std::size_t i = 0;
  if (path_end >= 3 && is_punct(body[0], ':') && is_joint(body[0]) && is_punct(body[1], ':')) i = 2;
  while (i + 1 < path_end) {
    if (body[i].ident() == nullptr || i + 2 >= path_end || !is_punct(body[i + 1], ':') || !is_joint(body[i + 1]) ||
        !is_punct(body[i + 2], ':')) {
      return false;
    }
    i += 3;
  }
  if (i + 1 != path_end) return false;
  args = path_end < n ? body[n - 1].group()->stream : TokenStream{};
  return true;
}

bool is_outer_attribute(const TokenStream& ts, std::size_t i) {
  return i + 1 < ts.size() && is_punct(ts[i], '#') && is_group(ts[i + 1], Delimiter::Bracket);
}

bool is_inner_attribute(const TokenStream& ts, std::size_t i) {
  return i + 2 < ts.size() && is_punct(ts[i], '#') && is_punct(ts[i + 1], '!') &&
         is_group(ts[i + 2], Delimiter::Bracket);
}

// A `>` that closes an arrow (`->`, `=>`) rather than generics.
bool is_arrow_head(const TokenStream& ts, std::size_t i) {
  return i > 0 && (is_punct(ts[i - 1], '-') || is_punct(ts[i - 1], '=')) && is_joint(ts[i - 1]);
}

// The index of the brace group of `[vis] mod name { ... }` spanning
// ts[start, end), or npos when those tokens are not an inline module.
std::size_t inline_module_body(const TokenStream& ts, std::size_t start, std::size_t end) {
  std::size_t i = start;
  if (i < end && is_ident(ts[i], "pub")) {
    ++i;
    if (i < end && is_group(ts[i], Delimiter::Parenthesis)) ++i;
  }
  if (i < end && is_ident(ts[i], "unsafe")) ++i;
  if (i + 3 == end && is_ident(ts[i], "mod") && ts[i + 1].ident() != nullptr && is_group(ts[i + 2], Delimiter::Brace)) {
    return i + 2;
  }
  return static_cast<std::size_t>(-1);
}

void expand_items(const TokenStream& in, TokenStream& out, bool& rejected, std::size_t depth);

// Appends the item ts[attrs, end) to `out`, expanded when one of its outer
// attributes (ts[attrs, item)) names the macro.
void expand_item(const TokenStream& ts, std::size_t attrs, std::size_t item, std::size_t end, TokenStream& out,
                 bool& rejected, std::size_t depth) {
  for (std::size_t a = attrs; a < item; a += 2) {
    TokenStream args;
    if (!is_macro_attribute(ts[a + 1].group()->stream, args)) continue;
    TokenStream annotated(ts.begin() + static_cast<std::ptrdiff_t>(attrs), ts.begin() + static_cast<std::ptrdiff_t>(a));
    annotated.insert(annotated.end(), ts.begin() + static_cast<std::ptrdiff_t>(a + 2),
                     ts.begin() + static_cast<std::ptrdiff_t>(end));
    TokenStream result = macro_entry(args, annotated);
    rejected = rejected || is_rejection(result);
    append(out, std::move(result));
    return;
  }
  std::size_t body = inline_module_body(ts, item, end);
  if (body == static_cast<std::size_t>(-1) || depth >= kMaxTokenNesting) {
    out.insert(out.end(), ts.begin() + static_cast<std::ptrdiff_t>(attrs), ts.begin() + static_cast<std::ptrdiff_t>(end));
    return;
  }
  out.insert(out.end(), ts.begin() + static_cast<std::ptrdiff_t>(attrs), ts.begin() + static_cast<std::ptrdiff_t>(body));
  const Group& g = *ts[body].group();
  Group copy{g.delimiter, {}, g.span};
  expand_items(g.stream, copy.stream, rejected, depth + 1);
  out.emplace_back(std::move(copy));
}

void expand_items(const TokenStream& in, TokenStream& out, bool& rejected, std::size_t depth) {
  std::size_t i = 0;
  while (i < in.size()) {
    if (is_inner_attribute(in, i)) {
      out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(i + 3));
      i += 3;
      continue;
    }
    std::size_t attrs = i;
    while (is_outer_attribute(in, i)) i += 2;
    std::size_t end = find_item_end(in, i);
    expand_item(in, attrs, i, end, out, rejected, depth);
    i = end;
  }
}

}  // namespace

bool is_rejection(const TokenStream& output) {
  static const char kPrefix[] = "::core::compile_error!";
  std::string text;
  for (std::size_t i = 0; i < output.size() && text.size() < sizeof(kPrefix) - 1; ++i) {
    if (const Punct* p = output[i].punct()) {
      text += p->ch;
    } else if (const Ident* id = output[i].ident()) {
      if (id->raw) return false;
      text += id->text;
    } else {
      return false;
    }
  }
  return text == kPrefix;
}

std::size_t find_item_end(const TokenStream& ts, std::size_t start) {
  std::size_t angle = 0;
  bool after_eq = false;
  bool use_item = false;
  for (std::size_t i = start; i < ts.size(); ++i) {
    const TokenTree& t = ts[i];
    if (is_punct(t, ';')) return i + 1;
    if (is_ident(t, "use") && angle == 0 && !after_eq) use_item = true;
    if (is_punct(t, '<')) {
      ++angle;
    } else if (is_punct(t, '>') && angle > 0 && !is_arrow_head(ts, i)) {
      --angle;
    } else if (is_punct(t, '=') && angle == 0 && !is_joint(t) && !(i > 0 && is_joint(ts[i - 1]))) {
      after_eq = true;
    } else if (is_group(t, Delimiter::Brace) && angle == 0 && !after_eq && !use_item) {
      return i + 1;
    }
  }
  return ts.size();
}

Expansion expand_file(const TokenStream& file) {
  Expansion e;
  expand_items(file, e.tokens, e.rejected, 0);
  return e;
}

}  // namespace corvane
