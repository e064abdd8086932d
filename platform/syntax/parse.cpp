#include "platform/syntax/parse.h"

#include <algorithm>
#include <array>

namespace corvane::syntax {

TokenBuffer::TokenBuffer(const TokenStream& ts) {
  // Iterative flattening: a stack of (stream, position, begin-entry index).
  struct Frame {
    const TokenStream* ts;
    std::size_t i;
    std::size_t begin;
  };
  std::vector<Frame> stack{{&ts, 0, 0}};
  entries_.reserve(ts.size() + 1);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i == f.ts->size()) {
      std::size_t begin = f.begin;
      bool top = stack.size() == 1;
      stack.pop_back();
      std::size_t here = entries_.size();
      if (top) {
        entries_.push_back({nullptr, 0, Entry::kEnd});
      } else {
        auto delta = static_cast<std::int32_t>(here - begin);
        entries_.push_back({entries_[begin].tree, -delta, Entry::kEnd});
        entries_[begin].link = delta;
      }
      continue;
    }
    const TokenTree& t = (*f.ts)[f.i++];
    if (const Group* g = t.group()) {
      entries_.push_back({&t, 0, Entry::kBegin});
      stack.push_back({&g->stream, 0, entries_.size() - 1});
    } else {
      entries_.push_back({&t, 0, Entry::kLeaf});
    }
  }
}

// ---- Cursor ----------------------------------------------------------------

Cursor Cursor::skip() const {
  const Entry* p = ptr_;
  for (;;) {
    if (p->kind == Entry::kBegin && p->tree->group()->delimiter == Delimiter::None) {
      ++p;
    } else if (p->kind == Entry::kEnd && p != scope_) {
      ++p;  // leaving an invisible group entered transparently
    } else {
      break;
    }
  }
  return Cursor(p, scope_);
}

const TokenTree* Cursor::token_tree() const {
  Cursor c = skip();
  return c.ptr_ == scope_ ? nullptr : c.ptr_->tree;
}

const Ident* Cursor::any_ident() const {
  const TokenTree* t = token_tree();
  return t ? t->ident() : nullptr;
}

const Punct* Cursor::punct() const {
  const TokenTree* t = token_tree();
  return t ? t->punct() : nullptr;
}

const Literal* Cursor::literal() const {
  const TokenTree* t = token_tree();
  return t ? t->literal() : nullptr;
}

const Group* Cursor::group(Delimiter d) const {
  const TokenTree* t = token_tree();
  const Group* g = t ? t->group() : nullptr;
  return g && g->delimiter == d ? g : nullptr;
}

const Group* Cursor::none_group() const {
  if (ptr_ == scope_ || ptr_->kind != Entry::kBegin) return nullptr;
  const Group* g = ptr_->tree->group();
  return g->delimiter == Delimiter::None ? g : nullptr;
}

bool Cursor::is_keyword(std::string_view kw) const {
  const Ident* id = any_ident();
  return id && !id->raw && id->text == kw;
}

bool Cursor::is_ident() const {
  const Ident* id = any_ident();
  if (!id) return false;
  if (id->raw) return true;
  return id->text != "_" && !syntax::is_keyword(id->text);
}

bool Cursor::is_punct(std::string_view op) const {
  Cursor c = *this;
  for (std::size_t i = 0; i < op.size(); ++i) {
    const Punct* p = c.punct();
    if (!p || p->ch != op[i]) return false;
    if (i + 1 < op.size() && p->spacing != Spacing::Joint) return false;
    c = c.next();
  }
  return true;
}

bool Cursor::is_lifetime() const {
  const Punct* p = punct();
  if (!p || p->ch != '\'' || p->spacing != Spacing::Joint) return false;
  return next().any_ident() != nullptr;
}

Cursor Cursor::next() const {
  Cursor c = skip();
  if (c.ptr_ == scope_) return c;
  const Entry* p = c.ptr_;
  if (p->kind == Entry::kBegin) p += p->link;
  return Cursor(p + 1, scope_);
}

Cursor Cursor::skip_puncts(std::size_t n) const {
  Cursor c = *this;
  for (std::size_t i = 0; i < n; ++i) c = c.next();
  return c;
}

Cursor Cursor::inside() const {
  Cursor c = ptr_->kind == Entry::kBegin ? *this : skip();
  return Cursor(c.ptr_ + 1, c.ptr_ + c.ptr_->link);
}

Cursor Cursor::inside_none() const { return Cursor(ptr_ + 1, ptr_ + ptr_->link); }

Cursor Cursor::after_none() const { return Cursor(ptr_ + ptr_->link + 1, scope_); }

Span Cursor::span() const {
  Cursor c = skip();
  if (c.ptr_ != scope_) return c.ptr_->tree->span();
  if (scope_->tree) return scope_->tree->group()->span.close;
  return Span::call_site();
}

// ---- ParseStream ------------------------------------------------------------

namespace {

std::string quoted(std::string_view s) { return "`" + std::string(s) + "`"; }

}  // namespace

Error ParseStream::error(std::string message) const {
  if (cur_.eof()) return Error("unexpected end of input, " + message, cur_.span());
  return Error(std::move(message), cur_.span());
}

Result<Tok> ParseStream::parse_keyword(std::string_view kw) {
  if (!cur_.is_keyword(kw)) return error("expected " + quoted(kw));
  Span s = cur_.span();
  cur_ = cur_.next();
  return s;
}

std::optional<Tok> ParseStream::parse_opt_keyword(std::string_view kw) {
  if (!cur_.is_keyword(kw)) return std::nullopt;
  Span s = cur_.span();
  cur_ = cur_.next();
  return s;
}

Result<Tok> ParseStream::parse_punct(char c) {
  const Punct* p = cur_.punct();
  if (!p || p->ch != c) return error("expected " + quoted(std::string_view(&c, 1)));
  Span s = p->span;
  cur_ = cur_.next();
  return s;
}

std::optional<Tok> ParseStream::parse_opt_punct(char c) {
  const Punct* p = cur_.punct();
  if (!p || p->ch != c) return std::nullopt;
  Span s = p->span;
  cur_ = cur_.next();
  return s;
}

Result<Unit> ParseStream::parse_op_impl(std::string_view op, Span* spans) {
  if (!cur_.is_punct(op)) return error("expected " + quoted(op));
  for (std::size_t i = 0; i < op.size(); ++i) {
    spans[i] = cur_.span();
    cur_ = cur_.next();
  }
  return Unit{};
}

Result<Ident> ParseStream::parse_ident() {
  const Ident* id = cur_.any_ident();
  if (!id) return error("expected identifier");
  if (!id->raw && (id->text == "_" || is_keyword(id->text))) {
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
  const TokenTree* t = cur_.token_tree();
  if (!t) return error("expected token tree");
  TokenTree out = *t;
  cur_ = cur_.next();
  return out;
}

TokenStream ParseStream::parse_rest() {
  TokenStream out;
  while (const TokenTree* t = cur_.token_tree()) {
    out.push_back(*t);
    cur_ = cur_.next();
  }
  return out;
}

Result<Delimited> ParseStream::parse_group(Delimiter d) {
  const Group* g = cur_.group(d);
  if (!g) return error(std::string("expected ") + delimiter_name(d));
  Delimited out{g->span, ParseStream(cur_.inside(), state_)};
  cur_ = cur_.next();
  return out;
}

Result<Group> ParseStream::parse_group_tokens(Delimiter d) {
  const Group* g = cur_.group(d);
  if (!g) return error(std::string("expected ") + delimiter_name(d));
  Group out = *g;
  cur_ = cur_.next();
  return out;
}

Result<Delimited> ParseStream::parse_none_group() {
  const Group* g = cur_.none_group();
  if (!g) return error("expected invisible group");
  Delimited out{g->span, ParseStream(cur_.inside_none(), state_)};
  cur_ = cur_.after_none();
  return out;
}

Result<Unit> ParseStream::check_empty() const {
  if (cur_.eof()) return Unit{};
  return Error("unexpected token", cur_.span());
}

Lookahead1 ParseStream::lookahead1() const { return Lookahead1(cur_); }

// ---- Lookahead1 ---------------------------------------------------------------

bool Lookahead1::record(bool hit, std::string display) {
  if (!hit) expected_.push_back(std::move(display));
  return hit;
}

bool Lookahead1::peek_keyword(std::string_view kw) { return record(cur_.is_keyword(kw), quoted(kw)); }
bool Lookahead1::peek_punct(std::string_view op) { return record(cur_.is_punct(op), quoted(op)); }
bool Lookahead1::peek_ident() { return record(cur_.is_ident(), "identifier"); }
bool Lookahead1::peek_lifetime() { return record(cur_.is_lifetime(), "lifetime"); }
bool Lookahead1::peek_literal() { return record(cur_.is_literal(), "literal"); }
bool Lookahead1::peek_group(Delimiter d) { return record(cur_.is_group(d), delimiter_name(d)); }

Error Lookahead1::error() const {
  std::string text;
  switch (expected_.size()) {
    case 0: text = cur_.eof() ? "unexpected end of input" : "unexpected token"; break;
    case 1: text = "expected " + expected_[0]; break;
    case 2: text = "expected " + expected_[0] + " or " + expected_[1]; break;
    default:
      text = "expected one of: ";
      for (std::size_t i = 0; i < expected_.size(); ++i) {
        if (i) text += ", ";
        text += expected_[i];
      }
  }
  if (cur_.eof() && !expected_.empty()) text = "unexpected end of input, " + text;
  return Error(std::move(text), cur_.span());
}

Error DepthGuard::error() const {
  return Error("nesting too deep: corvane accepts at most " + std::to_string(kMaxParseDepth) +
                   " nested levels of expressions, types, patterns, blocks and items",
               span_);
}

// ---- Keywords ----------------------------------------------------------------

bool is_keyword(std::string_view text) {
  // Strict and reserved keywords of edition 2018 and later, sorted.
  static constexpr std::array<std::string_view, 51> kKeywords = {
      "Self",   "abstract", "as",     "async",  "await",    "become", "box",   "break",  "const",
      "continue", "crate",  "do",     "dyn",    "else",     "enum",   "extern", "false", "final",
      "fn",     "for",      "if",     "impl",   "in",       "let",    "loop",  "macro",  "match",
      "mod",    "move",     "mut",    "override", "priv",   "pub",    "ref",   "return", "self",
      "static", "struct",   "super",  "trait",  "true",     "try",    "type",  "typeof", "unsafe",
      "unsized", "use",     "virtual", "where", "while",    "yield"};
  return std::binary_search(kKeywords.begin(), kKeywords.end(), text);
}

const char* delimiter_name(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return "parentheses";
    case Delimiter::Brace: return "curly braces";
    case Delimiter::Bracket: return "square brackets";
    case Delimiter::None: return "invisible group";
  }
  return "group";
}

}  // namespace corvane::syntax
