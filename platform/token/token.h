// The token model: token trees exactly as the compiler's procedural-macro
// interface has them, with spans as small self-contained handles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/text.h"
#include "platform/base/variant.h"
#include "platform/base/vec.h"
#include "platform/token/tokens.h"

namespace corvane {

// The deepest group nesting that any token stream may have. The lexer and the
// bridge's decoder reject deeper input with an error, which bounds every
// recursive walk and copy of token trees. It accepts every
// nesting that rustc accepts; the parser's own limit is the same
// (kMaxParseDepth), and token trees this deep are handled on the large
// stack. Figures and rules: tests/reliability/README.md ("Stack rules").
constexpr std::size_t kMaxTokenNesting = 16384;

// The most stack a recursion over token trees (copies, comparison,
// printing as text) takes per level of nesting in any build,
// sanitized ones included, with a margin over the measured figures
// (`scripts/test stack` fails when one exceeds it). An expansion runs first
// on the thread's own stack only when its input's group nesting at this
// rate fits the share of that stack left to what no budget checks
// (kUncheckedShare in platform/stack/large_stack.h). The output nests no deeper
// than the input's groups plus the depth of the syntax trees, and its
// recursions come after those over the trees, within the room the trees'
// recursions had.
constexpr std::size_t kStackPerTokenLevel = std::size_t{2} << 10;

// A span handle. Input spans are indices into the table of spans the caller
// keeps for the input tokens (the compiler's spans in the bridge, source
// positions in the standalone tool). A joined span covers input spans lo..hi;
// `mixed` re-resolves the span's location at the mixed site's hygiene.
// Everything needed to evaluate a span travels in the handle itself, so no
// per-call table of derived spans exists on the C++ side.
enum class SpanKind : std::uint8_t { CallSite, MixedSite, Input };

struct Span {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  SpanKind kind = SpanKind::CallSite;
  bool mixed = false;

  static constexpr Span call_site() { return Span{}; }
  static constexpr Span mixed_site() { return Span{0, 0, SpanKind::MixedSite, false}; }
  static constexpr Span input(std::uint32_t index) { return Span{index, index, SpanKind::Input, false}; }

  // The span from the start of this one to the end of `last`. Only input
  // spans join; any other combination yields this span unchanged, as the
  // compiler does where it cannot join.
  Span join(Span last) const;
  // This span's location with the name resolution of `other`. Only the
  // mixed site and the call site are distinguished as resolution contexts.
  Span resolved_at(Span other) const;

  bool operator==(const Span& o) const {
    return lo == o.lo && hi == o.hi && kind == o.kind && mixed == o.mixed;
  }
  bool operator!=(const Span& o) const { return !(*this == o); }
};

enum class Delimiter : std::uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : std::uint8_t { Alone, Joint };

// The spans of a delimited group: opening delimiter, closing delimiter, and
// the whole group from the opening to the closing delimiter.
struct DelimSpan {
  Span open;
  Span close;
  Span whole;
  static DelimSpan uniform(Span s) { return DelimSpan{s, s, s}; }
  // The span covering the whole group.
  Span join() const { return whole; }
};

struct Ident {
  Text text;  // without any `r#` prefix
  bool raw = false;
  Span span;

  Ident() = default;
  Ident(Text t, Span s, bool r = false) : text(t), raw(r), span(s) {}
  // True for a non-raw identifier spelled exactly `s`.
  bool is(std::string_view s) const { return !raw && text == s; }
  // True for a non-raw identifier spelling the keyword `kw`.
  bool is(Kw kw) const { return is(spelling(kw)); }
};

struct Punct {
  char ch = 0;
  Spacing spacing = Spacing::Alone;
  Span span;
};

// A literal as written: its full source text, quotes, prefixes and suffix
// included (`"a\n"`, `b'x'`, `r#"x"#`, `1u8`, `1.5e3`, `c"x"`). A negative
// number is two tokens, `-` and the literal.
struct Literal {
  Text text;
  Span span;
};

struct TokenTree;
// A stream's storage lives in the current arena, as a syntax node's does.
using TokenStream = corvane::Vec<TokenTree>;

struct Group {
  Delimiter delimiter = Delimiter::Parenthesis;
  TokenStream stream;
  DelimSpan span;
  // Set on an invisible group whose tokens the compiler must read as one
  // unit (an expression, type or pattern that a macro_rules substitution
  // left in it). The compiler keeps that grouping only inside a stream it
  // gets back as its own input tree; a group it receives anew is read as
  // if its delimiters were not there. Where the stream around such a group
  // is rebuilt, the encoder sends it in parentheses instead.
  bool needs_grouping = false;
};

struct TokenTree {
  enum Kind : std::uint8_t { kIdent, kPunct, kLiteral, kGroup };
  corvane::Variant<Ident, Punct, Literal, Group> v;

  TokenTree(Ident i) : v(std::move(i)) {}
  TokenTree(Punct p) : v(p) {}
  TokenTree(Literal l) : v(std::move(l)) {}
  TokenTree(Group g) : v(std::move(g)) {}

  Kind kind() const { return static_cast<Kind>(v.index()); }
  const Ident* ident() const { return corvane::get_if<Ident>(&v); }
  const Punct* punct() const { return corvane::get_if<Punct>(&v); }
  const Literal* literal() const { return corvane::get_if<Literal>(&v); }
  const Group* group() const { return corvane::get_if<Group>(&v); }
  Ident* ident() { return corvane::get_if<Ident>(&v); }
  Punct* punct() { return corvane::get_if<Punct>(&v); }
  Literal* literal() { return corvane::get_if<Literal>(&v); }
  Group* group() { return corvane::get_if<Group>(&v); }

  // The span of the token; for a group, its whole span.
  Span span() const;
  void set_span(Span s);
};

inline Span TokenTree::span() const {
  switch (kind()) {
    case kIdent: return corvane::get_if<Ident>(&v)->span;
    case kPunct: return corvane::get_if<Punct>(&v)->span;
    case kLiteral: return corvane::get_if<Literal>(&v)->span;
    case kGroup: return corvane::get_if<Group>(&v)->span.whole;
  }
  return Span{};
}

// Appends the characters of `op` (`::`, `->`, `>>=`, ...) as punctuation, all
// but the last joint, every character with span `s`.
void push_op(TokenStream& out, std::string_view op, Span s);
void push_ident(TokenStream& out, Text text, Span s);
// `'name` as a joint apostrophe followed by the identifier `name`.
void push_lifetime(TokenStream& out, Text name, Span s);
void push_group(TokenStream& out, Delimiter d, TokenStream inner, Span s);
void append(TokenStream& out, const TokenStream& more);
void append(TokenStream& out, TokenStream&& more);
// A copy of `ts`, made as append makes it.
TokenStream copy_of(const TokenStream& ts);

// The characters that open and close a group with delimiter `d`; NUL for an
// invisible group.
char open_char(Delimiter d);
char close_char(Delimiter d);

// ---- For tests and tools (token_text.cpp, which the crate's core leaves out)

// Text form: token trees separated by one space, no space after joint
// punctuation, delimiters included, invisible delimiters printed as nothing,
// raw identifiers with `r#`.
std::string to_string(const TokenStream& ts);

// Structural equality of token kind, text, raw flag, delimiter and, when
// `compare_spacing` is set, punctuation spacing. Spans are not compared.
bool same_tokens(const TokenStream& a, const TokenStream& b, bool compare_spacing = false);

// Where two streams part, comparing kind, text, raw flag, spacing,
// delimiter and every span: "" when they are the same, else the path of
// tree indexes to the first difference and what differs there.
std::string token_difference(const TokenStream& a, const TokenStream& b);

// The deepest group nesting of a stream (0 for a stream without groups).
// Iterative, so it is safe on any input.
std::size_t nesting_depth(const TokenStream& ts);

}  // namespace corvane
