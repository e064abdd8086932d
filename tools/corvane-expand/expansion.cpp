#include "tools/corvane-expand/expansion.h"

#include <string>
#include <type_traits>
#include <utility>

#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "platform/syntax/visit.h"
#include "src/lib.h"

namespace corvane {
namespace {

using syntax::Attribute;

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

void expand_items(const TokenStream& in, TokenStream& out, Expansion& e, std::size_t depth);

void record_rejections(const TokenStream& result, Span site, Expansion& e) {
  for (Rejection& r : rejections_in(result)) {
    e.rejections.push_back(std::move(r));
    e.rejection_sites.push_back(site);
  }
}

// Appends the item ts[attrs, end) to `out`, expanded when one of its outer
// attributes (ts[attrs, item)) names the macro.
void expand_item(const TokenStream& ts, std::size_t attrs, std::size_t item, std::size_t end, TokenStream& out,
                 Expansion& e, std::size_t depth) {
  for (std::size_t a = attrs; a < item; a += 2) {
    TokenStream args;
    if (!is_macro_attribute(ts[a + 1].group()->stream, args)) continue;
    TokenStream annotated(ts.begin() + static_cast<std::ptrdiff_t>(attrs), ts.begin() + static_cast<std::ptrdiff_t>(a));
    annotated.insert(annotated.end(), ts.begin() + static_cast<std::ptrdiff_t>(a + 2),
                     ts.begin() + static_cast<std::ptrdiff_t>(end));
    TokenStream result = macro_entry(args, annotated);
    record_rejections(result, ts[a].span(), e);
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
  expand_items(g.stream, copy.stream, e, depth + 1);
  out.emplace_back(std::move(copy));
}

void expand_items(const TokenStream& in, TokenStream& out, Expansion& e, std::size_t depth) {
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
    expand_item(in, attrs, i, end, out, e, depth);
    i = end;
  }
}

// `::core::compile_error! { LITERAL }` starting at `ts[i]`: its literal.
const Literal* compile_error_at(const TokenStream& ts, std::size_t i) {
  if (i + 7 >= ts.size() || !is_punct(ts[i], ':') || !is_joint(ts[i]) || !is_punct(ts[i + 1], ':') ||
      !is_ident(ts[i + 2], "core") || !is_punct(ts[i + 3], ':') || !is_joint(ts[i + 3]) ||
      !is_punct(ts[i + 4], ':') || !is_ident(ts[i + 5], "compile_error") || !is_punct(ts[i + 6], '!') ||
      !is_group(ts[i + 7], Delimiter::Brace)) {
    return nullptr;
  }
  const TokenStream& body = ts[i + 7].group()->stream;
  return body.size() == 1 ? body[0].literal() : nullptr;
}

// The value of a string literal as the macro writes its messages: quoted,
// with the escapes \" \\ \n \r \t \0 \' and \xNN. Other text comes back as
// written.
std::string literal_text(const Literal& lit) {
  const std::string t = lit.text.str();
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return t;
  std::string out;
  for (std::size_t i = 1; i + 1 < t.size(); ++i) {
    char c = t[i];
    if (c != '\\' || i + 2 >= t.size()) {
      out += c;
      continue;
    }
    char e = t[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case 'x':
        if (i + 2 < t.size()) {
          out += static_cast<char>(std::stoi(t.substr(i + 1, 2), nullptr, 16));
          i += 2;
        }
        break;
      default: out += e;
    }
  }
  return out;
}

// Whether `attr` is an outer attribute naming the macro: a path without
// generic arguments whose last segment is `corvane`, bare or with arguments
// in a delimiter (`#[corvane = ...]` is not a form an attribute macro has).
// Stores the arguments in `args`.
bool names_macro(const Attribute& attr, TokenStream& args) {
  if (attr.style() != syntax::AttrStyle::Outer || attr.unsafe_wrapper) return false;
  const auto& segments = attr.path().segments;
  if (segments.empty() || !segments.back().ident.is("corvane")) return false;
  for (const syntax::PathSegment& segment : segments) {
    if (!segment.arguments.is_none()) return false;
  }
  if (const auto* list = get_if<syntax::MetaList>(&attr.meta.v)) {
    args = list->tokens;
    return true;
  }
  args.clear();
  return holds_alternative<syntax::Path>(attr.meta.v);
}

// The attributes of an item, or null for raw tokens.
syntax::Attrs* attrs_of(syntax::Item& item) {
  syntax::Attrs* attrs = nullptr;
  visit(
      [&attrs](auto& node) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(node)>, syntax::ItemVerbatim>) attrs = &node.attrs;
      },
      item.v);
  return attrs;
}

// An annotated item that the parser found: its first and last token, the
// `#` and bracket group of the attribute that names the macro, and the
// attribute's arguments.
struct Site {
  Span first;
  Span last;
  Span pound_token;
  Span bracket_token;
  TokenStream args;
  bool done = false;
};

// Finds the annotated items, wherever they stand; the items inside an
// annotated one are the macro's to see.
class FindSites : public syntax::VisitMut {
 public:
  std::vector<Site> sites;

  void visit_item(syntax::Item& item) override {
    syntax::Attrs* attrs = attrs_of(item);
    for (std::size_t i = 0; attrs != nullptr && i < attrs->size(); ++i) {
      const Attribute& attr = (*attrs)[i];
      TokenStream args;
      if (!names_macro(attr, args)) continue;
      TokenStream printed = syntax::tokens_of(item);
      sites.push_back(
          {printed.front().span(), printed.back().span(), attr.pound_token, attr.bracket_token.whole, std::move(args)});
      return;
    }
    syntax::visit_item_default(*this, item);
  }
};

// Copies `in` to `out`, replacing the tokens of each site by the macro's
// output. The sites are located by their tokens' spans, which are unique
// input positions, so every other token of the file comes out unchanged.
class Splice {
 public:
  Splice(std::vector<Site>& sites, Expansion& e) : sites_(sites), e_(e) {}

  void copy(const TokenStream& in, TokenStream& out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (Site* site = site_at(in[i].span())) {
        std::size_t end = find_span(in, i, site->last);
        if (end != in.size()) {
          expand(*site, in, i, end + 1, out);
          i = end;
          continue;
        }
      }
      if (const Group* g = in[i].group()) {
        Group copied{g->delimiter, {}, g->span};
        copy(g->stream, copied.stream);
        out.emplace_back(std::move(copied));
      } else {
        out.push_back(in[i]);
      }
    }
  }

 private:
  Site* site_at(Span span) {
    for (Site& s : sites_) {
      if (!s.done && s.first == span) return &s;
    }
    return nullptr;
  }

  static std::size_t find_span(const TokenStream& ts, std::size_t from, Span span) {
    for (std::size_t j = from; j < ts.size(); ++j) {
      if (ts[j].span() == span) return j;
    }
    return ts.size();
  }

  // The item ts[begin, end) without the macro's attribute, through the macro.
  void expand(Site& site, const TokenStream& ts, std::size_t begin, std::size_t end, TokenStream& out) {
    TokenStream item;
    for (std::size_t k = begin; k < end; ++k) {
      if (k + 1 < end && is_punct(ts[k], '#') && ts[k].span() == site.pound_token &&
          ts[k + 1].span() == site.bracket_token) {
        ++k;
        continue;
      }
      item.push_back(ts[k]);
    }
    site.done = true;
    TokenStream result = macro_entry(site.args, item);
    record_rejections(result, site.pound_token, e_);
    append(out, std::move(result));
  }

  std::vector<Site>& sites_;
  Expansion& e_;
};

}  // namespace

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

std::vector<Rejection> rejections_in(const TokenStream& output) {
  std::vector<Rejection> out;
  for (std::size_t i = 0; i + 7 < output.size(); ++i) {
    if (const Literal* message = compile_error_at(output, i)) out.push_back({literal_text(*message), message->span});
  }
  return out;
}

Expansion expand_file(const TokenStream& file) {
  Expansion e;
  auto parsed = syntax::parse_all(file, syntax::parse_file);
  if (parsed.ok()) {
    FindSites finder;
    finder.visit_file(*parsed);
    Splice(finder.sites, e).copy(file, e.tokens);
    bool all_found = true;
    for (const Site& s : finder.sites) all_found = all_found && s.done;
    if (all_found) return e;
    // Not expected: an item whose tokens are not siblings in the file.
    e = Expansion{};
    e.token_level = Rejection{"an annotated item could not be located among the file's tokens", Span::call_site()};
  } else {
    e.token_level = Rejection{"the file does not parse: " + parsed.error().message(), parsed.error().span()};
  }
  expand_items(file, e.tokens, e, 0);
  return e;
}

}  // namespace corvane
