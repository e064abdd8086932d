// The parse stream's readers of single tokens and groups, its lookahead
// with "expected ..." errors, and token ranges copied out: what the
// syntax library's typed grammar reads with. The crate's core, whose
// grammar is the node-array tree's, leaves this file out.
#include <string>
#include <utility>

#include "platform/syntax/parse.h"

namespace corvane::syntax {

namespace {

std::string quoted(std::string_view s) { return "`" + std::string(s) + "`"; }

}  // namespace

// ---- ParseStream ------------------------------------------------------------

Result<TokenSpan> ParseStream::parse_keyword(Kw kw) {
  if (!cur_.is_keyword(kw)) return error("expected " + quoted(spelling(kw)));
  Span s = cur_.span();
  cur_ = cur_.next();
  return s;
}

Opt<TokenSpan> ParseStream::parse_opt_keyword(Kw kw) {
  if (!cur_.is_keyword(kw)) return std::nullopt;
  Span s = cur_.span();
  cur_ = cur_.next();
  return s;
}

// A one-character kind: its character, alone or the first of an operator.
Result<TokenSpan> ParseStream::parse_punct(Punc p) {
  char c = punct_char(p);
  const Punct* t = cur_.punct();
  if (!t || t->ch != c) return error("expected " + quoted(spelling(p)));
  Span s = t->span;
  cur_ = cur_.next();
  return s;
}

Result<Unit> ParseStream::parse_op(Punc op, Span* spans) {
  if (!cur_.is_punct(op)) return error("expected " + quoted(spelling(op)));
  for (std::size_t i = 0; i < length(op); ++i) {
    spans[i] = cur_.span();
    cur_ = cur_.next();
  }
  return Unit{};
}

Result<Ident> ParseStream::parse_ident() {
  const Ident* id = cur_.any_ident();
  if (!id) return error("expected identifier");
  if (!cur_.is_ident()) {
    return error("expected identifier, found keyword " + quoted(id->text));
  }
  Ident out = *id;
  cur_ = cur_.next();
  return out;
}

Result<Ident> ParseStream::parse_any_ident() {
  const Ident* id = cur_.any_ident();
  if (!id) return error("expected identifier");
  Ident out = *id;
  cur_ = cur_.next();
  return out;
}

Result<Literal> ParseStream::parse_literal() {
  const Literal* lit = cur_.literal();
  if (!lit) return error("expected literal");
  Literal out = *lit;
  cur_ = cur_.next();
  return out;
}

Result<TokenTree> ParseStream::parse_token_tree() {
  const TokenBuffer::Entry* e = cur_.tree_entry();
  if (!e) return error("expected token tree");
  TokenTree out = TokenBuffer::tree_at(e);
  cur_ = cur_.next();
  return out;
}

TokenStream ParseStream::parse_rest() {
  TokenStream out;
  while (const TokenBuffer::Entry* e = cur_.tree_entry()) {
    out.push_back(TokenBuffer::tree_at(e));
    cur_ = cur_.next();
  }
  return out;
}

namespace {

// The spans of the group whose begin entry is `e`.
DelimSpan delim_span_of(const TokenBuffer::Entry* e) {
  const TokenBuffer::GroupEdge& open = e->token.group;
  return DelimSpan{open.span, e[e->link].token.group.span, open.whole};
}

}  // namespace

Result<Delimited> ParseStream::parse_group(Delimiter d) {
  const TokenBuffer::Entry* g = cur_.group(d);
  if (!g) return error(std::string("expected ") + delimiter_name(d));
  Delimited out{delim_span_of(g), ParseStream(cur_.inside(), state_)};
  cur_ = cur_.next();
  return out;
}

Result<Group> ParseStream::parse_group_tokens(Delimiter d) {
  const TokenBuffer::Entry* g = cur_.group(d);
  if (!g) return error(std::string("expected ") + delimiter_name(d));
  TokenTree out = TokenBuffer::tree_at(g);
  cur_ = cur_.next();
  return std::move(*out.group());
}

Result<Delimited> ParseStream::parse_none_group() {
  if (!cur_.none_group()) return error("expected invisible group");
  Delimited out{delim_span_of(cur_.raw()), ParseStream(cur_.inside_none(), state_)};
  cur_ = cur_.after_none();
  return out;
}

namespace {

// Whether `end` lies inside the invisible group that begins exactly at `c`
// (before its closing entry): the range then ends within the group.
bool ends_inside_none_group(Cursor c, Cursor end) {
  const TokenBuffer::Entry* begin = c.raw();
  return begin < end.raw() && end.raw() < begin + begin->link;
}

}  // namespace

// An invisible group the range covers whole is kept as one tree: stepping
// through it, as every other accessor does, would drop its grouping, and
// `as $(u8) < x` would print as `as u8 < x`, which reads as generics.
TokenStream tokens_between(Cursor begin, Cursor end) {
  TokenStream out;
  Cursor c = begin;
  while (c != end) {
    if (c.none_group() && !ends_inside_none_group(c, end)) {
      out.push_back(TokenBuffer::tree_at(c.raw()));
      c = c.after_none();
      continue;
    }
    const TokenBuffer::Entry* e = c.tree_entry();
    if (!e) break;
    out.push_back(TokenBuffer::tree_at(e));
    c = c.next();
  }
  return out;
}

Lookahead1 ParseStream::lookahead1() const { return Lookahead1(cur_); }

// ---- Lookahead1 ---------------------------------------------------------------

bool Lookahead1::note(bool hit, std::string_view text, bool quote) {
  if (!hit) expected_.push_back(ExpectedToken{text, quote});
  return hit;
}

bool Lookahead1::record(bool hit, std::string_view display) { return note(hit, display, false); }
bool Lookahead1::peek_keyword(Kw kw) { return note(cur_.is_keyword(kw), spelling(kw), true); }
bool Lookahead1::peek_punct(Punc op) { return note(cur_.is_punct(op), spelling(op), true); }
bool Lookahead1::peek_ident() { return note(cur_.is_ident(), "identifier", false); }
bool Lookahead1::peek_lifetime() { return note(cur_.is_lifetime(), "lifetime", false); }
bool Lookahead1::peek_literal() { return note(cur_.is_literal(), "literal", false); }
bool Lookahead1::peek_group(Delimiter d) { return note(cur_.is_group(d), delimiter_name(d), false); }

Error Lookahead1::error() const {
  return Error(expected_message(expected_.data(), expected_.size(), cur_.eof()), cur_.span());
}

}  // namespace corvane::syntax
