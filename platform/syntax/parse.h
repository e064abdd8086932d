// The parser vocabulary: a flattened token buffer, a cheap copyable cursor
// that sees through invisible groups, a parse stream with peek / parse /
// fork, delimited-group content, a one-token lookahead that renders
// "expected ..." messages, and a nesting-depth guard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/attributes.h"
#include "platform/syntax/common.h"
#include "platform/syntax/error.h"
#include "platform/syntax/token_buffer.h"
#include "platform/token/tokens.h"

#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace corvane::syntax {

struct Unit {};

// The rules for recursive code, which constant covers which recursion, and
// the figures the constants below were chosen from are gathered in
// tests/reliability/README.md ("Stack rules"); `scripts/test stack` fails
// when a measured figure exceeds the constant that relies on it.

// The nesting depth that parsing may reach before it reports an error
// instead of recursing further. It bounds every recursive walk and copy of
// syntax trees too (nodes live in an arena, which releases them without a
// walk). It accepts every depth that rustc
// accepts on its own, and at this depth a parse fits the half of the large
// stack that parse_stack_budget gives it in every build, so that only a
// build whose frames are larger than planned stops with an error.
constexpr std::size_t kMaxParseDepth = 16384;

// The `else if` clauses that one parse may nest (those of chains within
// chains added up). A chain is read in a loop, but it becomes a nested tree,
// which printing, traversal and copies follow by recursion.
// It accepts every chain that rustc accepts; the recursions over that many
// clauses fit the large stack in every build.
constexpr std::size_t kMaxElseIfChain = 65536;
// The same on a stack of unknown extent (no large stack could be set up),
// where the clauses share the stack with kMaxParseStack.
constexpr std::size_t kMaxElseIfChainOnThreadStack = 4096;

// The stack that one parse may use, counted from the frame that starts it,
// when it runs on a stack of unknown extent (the thread's own, where no
// large stack could be set up: see platform/stack/large_stack.h). The compiler
// runs the macro on a thread of 8 MiB, of which it has used about 0.6 MiB
// by then; 5.5 MiB leaves room for the rest of the expansion, whose frames
// per level are smaller than the parser's. Deeper input is then an error
// about the stack.
constexpr std::size_t kMaxParseStack = std::size_t{11} << 19;  // 5.5 MiB

// The most stack that the recursions over a syntax tree (printing,
// traversal, copies, the macro's passes) take per level of
// depth, and per clause of an `else if` chain, in any build, sanitized
// ones included, with a margin of a third at least over the measured
// figures. Only first attempts on the thread's own stack rely on them, and
// deeper input merely moves to the large stack.
constexpr std::size_t kStackPerTreeLevel = std::size_t{8} << 10;
constexpr std::size_t kStackPerElseIfClause = std::size_t{4} << 10;

// The limits of one parse follow the region of the stack it runs on
// (platform/stack/large_stack.h). Of what is left of that region below `from`,
// the frame that starts the parse:
//   - the parse's own recursion may use half (its stack budget);
//   - on a large stack, the other half is for the printing and traversal
//     of what was parsed and for everything after the parse,
//     and the depth and `else if` limits are the fixed ones above;
//   - in a first attempt on the thread's own stack, the trees may nest only
//     as deeply as their recursions fit a quarter (kStackPerTreeLevel per
//     level, chains of operators and method calls included, as their trees
//     nest as deeply), and hold only the `else if` clauses that fit an
//     eighth (kStackPerElseIfClause each); the last eighth is for the token
//     trees, whose nesting the caller checked before the attempt
//     (kUncheckedShare). While the parse runs, its half and the copies of
//     subtrees it makes, within the other half, add up to at most the
//     whole; after it, the trees' recursions need half at most. A limit
//     reached there is not final: the work is repeated on a large stack.
//   - on a stack of unknown extent, kMaxParseStack, kMaxParseDepth and
//     kMaxElseIfChainOnThreadStack.
std::size_t parse_stack_budget(std::uintptr_t from);
std::size_t parse_depth_limit(std::uintptr_t from);
std::size_t else_if_chain_limit(std::uintptr_t from);

// The address of the current stack frame, to measure stack use with.
inline std::uintptr_t stack_position() {
#if defined(_MSC_VER)
  return reinterpret_cast<std::uintptr_t>(_AddressOfReturnAddress());
#else
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#endif
}

// A position in a TokenBuffer, bounded by the end of the group it is in.
// Every accessor first steps into invisible (None-delimited) groups and out
// of their ends, so those groups are transparent unless asked for with
// `none_group`.
class Cursor {
 public:
  using Entry = TokenBuffer::Entry;
  Cursor(const Entry* ptr, const Entry* scope) : ptr_(ptr), scope_(scope) {}

  bool eof() const { return skip().ptr_ == scope_; }
  // The entry of the token tree here (a leaf, or a group's begin entry),
  // or null at the end of the scope.
  const Entry* tree_entry() const { return entry(); }
  const Ident* any_ident() const;  // keywords included
  const Punct* punct() const;
  const Literal* literal() const;
  // The begin entry of a group with delimiter `d` here, or null; d may not
  // be None.
  const Entry* group(Delimiter d) const;
  // Whether an invisible group is exactly here, without seeing through it.
  bool none_group() const;

  // A non-raw identifier of keyword kind `kw` (never Kw::None).
  bool is_keyword(Kw kw) const;
  // The keyword kind here: Kw::None for any other token.
  Kw keyword() const;
  // Non-raw identifier that is not a keyword (`_` is not an identifier).
  bool is_ident() const;
  // Punctuation of kind `op`, every character but the last joint.
  bool is_punct(Punc op) const;
  bool is_lifetime() const;
  bool is_literal() const { return literal() != nullptr; }
  bool is_group(Delimiter d) const { return group(d) != nullptr; }

  // The cursor after the current token tree (after a whole group).
  Cursor next() const;
  // The cursor after `n` punctuation characters.
  Cursor skip_puncts(std::size_t n) const;
  // The content of the delimited group here, seen through invisible groups.
  Cursor inside() const;
  // The cursor stepped into an invisible group exactly here.
  Cursor inside_none() const;
  // The cursor after the invisible group exactly here.
  Cursor after_none() const;

  // The span of the token here; at the end, the closing delimiter of the
  // enclosing group, or the call site at the top level.
  Span span() const;
  bool operator==(const Cursor& o) const { return skip().ptr_ == o.skip().ptr_; }
  bool operator!=(const Cursor& o) const { return !(*this == o); }
  const Entry* raw() const { return ptr_; }

 private:
  // The entry here after stepping through invisible groups: null at the end
  // of the scope. Leaves and visible groups, the common cases, need no
  // stepping.
  const Entry* entry() const { return at_visible_tree() ? ptr_ : skip_slow().leaf_or_begin(); }
  const Entry* leaf_or_begin() const { return ptr_ == scope_ ? nullptr : ptr_; }
  Cursor skip() const { return at_visible_tree() ? *this : skip_slow(); }
  bool at_visible_tree() const { return ptr_->cls != Entry::kOther; }
  Cursor skip_slow() const;
  // The span at the end of the scope: its closing delimiter, or the call site.
  Span end_span() const;
  // is_punct for the characters after the first of an operator of two or
  // more, whose first one is here and joint.
  bool is_punct_rest(std::string_view op) const;
  const Entry* ptr_;
  const Entry* scope_;
};

inline Cursor Cursor::next() const {
  const Entry* p = entry();
  if (!p) return Cursor(scope_, scope_);
  if (p->cls == Entry::kGroup) p += p->link;
  return Cursor(p + 1, scope_);
}

inline const TokenBuffer::Entry* Cursor::group(Delimiter d) const {
  const Entry* e = entry();
  return e && e->cls == Entry::kGroup && e->token.group.delimiter == d ? e : nullptr;
}

inline Span Cursor::span() const {
  const Entry* e = entry();
  return e ? e->span() : end_span();
}

inline const Ident* Cursor::any_ident() const {
  const Entry* e = entry();
  return e && e->cls >= Entry::kIdent && e->cls <= Entry::kKeyword ? &e->token.ident : nullptr;
}

inline const Punct* Cursor::punct() const {
  const Entry* e = entry();
  return e && e->cls >= Entry::kPunct ? &e->token.punct : nullptr;
}

inline const Literal* Cursor::literal() const {
  const Entry* e = entry();
  return e && e->cls == Entry::kLiteral ? &e->token.literal : nullptr;
}

// The cursor's questions are asked thousands of times per item, nearly
// always with a constant kind: inlined, they fold into a few compares.
CV_ALWAYS_INLINE bool Cursor::is_keyword(Kw kw) const {
  const Entry* e = entry();
  return e && e->kw == kw;
}

inline Kw Cursor::keyword() const {
  const Entry* e = entry();
  return e ? e->kw : Kw::None;
}

inline bool Cursor::is_ident() const {
  const Entry* e = entry();
  return e && (e->cls == Entry::kIdent || e->cls == Entry::kRawIdent);
}

CV_ALWAYS_INLINE bool Cursor::is_punct(Punc kind) const {
  std::string_view op = spelling(kind);
  const Entry* e = entry();
  if (!e || e->cls < Entry::kPunct || e->ch != op[0]) return false;
  if (op.size() == 1) return true;
  return e->cls == Entry::kJointPunct && is_punct_rest(op);
}

struct ParseState {
  std::size_t depth = 0;
  std::uintptr_t stack_base = stack_position();
  std::size_t limit = parse_depth_limit(stack_base);
  std::size_t stack_limit = parse_stack_budget(stack_base);
  std::size_t else_ifs = 0;
  std::size_t else_if_limit = else_if_chain_limit(stack_base);

  // The bytes of stack in use below the frame that started the parse.
  std::size_t stack_used() const {
    std::uintptr_t here = stack_position();
    return here < stack_base ? stack_base - here : here - stack_base;
  }
};

class Lookahead1;

// A kind of token a lookahead asked about: its text shown as it is, or
// quoted in backticks. Kept as a view, so that a lookahead that finds what
// it looks for (nearly every one) builds no strings.
struct ExpectedToken {
  std::string_view text;
  bool quote;
};

// What a lookahead that found none of `expected` (in asking order) says:
// "expected X", "expected X or Y" or "expected one of: X, Y, Z", and with
// nothing asked "unexpected token"; at the end of input, prefixed with
// "unexpected end of input, ".
std::string expected_message(const ExpectedToken* expected, std::size_t count, bool at_end);

class ParseStream {
 public:
  ParseStream(Cursor c, ParseState* state) : cur_(c), state_(state) {}

  Cursor cursor() const { return cur_; }
  ParseState* state() const { return state_; }
  ParseStream fork() const { return *this; }
  void advance_to(const ParseStream& fork) { cur_ = fork.cur_; }
  void set_cursor(Cursor c) { cur_ = c; }
  bool is_empty() const { return cur_.eof(); }
  Span span() const { return cur_.span(); }

  bool peek_keyword(Kw kw) const { return cur_.is_keyword(kw); }
  bool peek_punct(Punc op) const { return cur_.is_punct(op); }
  bool peek_ident() const { return cur_.is_ident(); }
  bool peek_lifetime() const { return cur_.is_lifetime(); }
  bool peek_literal() const { return cur_.is_literal(); }
  bool peek_group(Delimiter d) const { return cur_.is_group(d); }
  // The same questions one token tree further on.
  bool peek2_keyword(Kw kw) const { return cur_.next().is_keyword(kw); }
  bool peek2_punct(Punc op) const { return cur_.next().is_punct(op); }
  bool peek2_ident() const { return cur_.next().is_ident(); }

  // The readers of the typed grammar (parse_stream.cpp, which the crate's
  // core leaves out); the core reads with parse_opt_punct, check_empty and
  // error only.
  Result<TokenSpan> parse_keyword(Kw kw);
  Opt<TokenSpan> parse_opt_keyword(Kw kw);
  // A one-character kind (it may be the first of a longer operator).
  Result<TokenSpan> parse_punct(Punc p);
  Opt<TokenSpan> parse_opt_punct(Punc p);
  // An operator such as `::`, `->`, `..=`: one span per character.
  template <Punc K>
  Result<Op<length(K)>> parse_op();
  template <Punc K>
  Opt<Op<length(K)>> parse_opt_op();
  // An operator chosen at run time, one span per character into `spans`.
  Result<Unit> parse_op(Punc op, Span* spans);

  // A non-keyword identifier: "expected identifier" otherwise.
  Result<Ident> parse_ident();
  // Any identifier, keywords included.
  Result<Ident> parse_any_ident();
  Result<Literal> parse_literal();
  Result<TokenTree> parse_token_tree();
  // Every remaining token tree of this scope.
  TokenStream parse_rest();

  // The content of a group with delimiter `d` here; "expected ..." naming
  // the delimiter otherwise. The caller parses the content and then calls
  // `check_empty` on it.
  Result<struct Delimited> parse_group(Delimiter d);
  // The group with delimiter `d` as raw tokens (macro bodies, attributes).
  Result<Group> parse_group_tokens(Delimiter d);
  // The content of the invisible group exactly here (see Cursor::none_group),
  // for nodes that keep such a group (ExprGroup, TypeGroup).
  Result<struct Delimited> parse_none_group();

  // "unexpected token" at the first token left over, if any.
  Result<Unit> check_empty() const;
  Error error(std::string message) const;
  Lookahead1 lookahead1() const;

 private:
  Cursor cur_;
  ParseState* state_;
};

// A delimited group's spans and a stream over its content.
struct Delimited {
  DelimSpan span;
  ParseStream content;
};

// Records the kinds of token that were asked about, in asking order, and
// renders them as "expected X", "expected X or Y" or "expected one of: X,
// Y, Z"; at the end of input, prefixed with "unexpected end of input, ".
// Of the typed grammar (parse_stream.cpp).
class Lookahead1 {
 public:
  explicit Lookahead1(Cursor c) : cur_(c) {}
  bool peek_keyword(Kw kw);
  bool peek_punct(Punc op);
  bool peek_ident();
  bool peek_lifetime();
  bool peek_literal();
  bool peek_group(Delimiter d);
  // Records `display` (already quoted as it should appear) and returns `hit`.
  // `display` must outlive the lookahead (string literals do).
  bool record(bool hit, std::string_view display);
  Error error() const;

 private:
  bool note(bool hit, std::string_view text, bool quote);

  Cursor cur_;
  Vec<ExpectedToken> expected_;  // in the arena: most lookaheads miss a few times
};

// Counts one level of recursion for as long as it lives.
class DepthGuard {
 public:
  explicit DepthGuard(const ParseStream& in) : state_(in.state()), at_(in.cursor()) { ++state_->depth; }
  ~DepthGuard() { --state_->depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool exceeded() const { return state_->depth > state_->limit || state_->stack_used() > state_->stack_limit; }
  Error error() const;

 private:
  ParseState* state_;
  Cursor at_;  // where the level starts, whose span an error shows
};

// "nesting too deep" for an `else if` chain past state.else_if_limit.
Error else_if_chain_error(const ParseState& state, Span span);

// Every token tree from `begin` up to `end`, a later position of the same
// scope, as the verbatim nodes keep them (parse_stream.cpp).
TokenStream tokens_between(Cursor begin, Cursor end);

// Whether `text` is a strict or reserved keyword, which plain identifiers
// cannot be.
bool is_keyword(std::string_view text);
// The name a lookahead shows for a delimiter: "parentheses", "curly braces",
// "square brackets".
const char* delimiter_name(Delimiter d);

// Parses all of `buffer` with `f`, requiring that nothing is left over.
// Nesting deeper than kMaxParseDepth levels, or beyond the stack budget, is
// reported as an error.
template <class F>
auto parse_all(const TokenBuffer& buffer, F&& f) -> decltype(f(std::declval<ParseStream&>())) {
  ParseState state;
  ParseStream in(Cursor(buffer.begin(), buffer.end()), &state);
  auto result = f(in);
  if (!result.ok()) return result;
  auto rest = in.check_empty();
  if (!rest.ok()) return std::move(rest).error();
  return result;
}

// The same for token trees.
template <class F>
auto parse_all(const TokenStream& ts, F&& f) -> decltype(f(std::declval<ParseStream&>())) {
  return parse_all(TokenBuffer(ts), std::forward<F>(f));
}

template <Punc K>
Result<Op<length(K)>> ParseStream::parse_op() {
  static_assert(length(K) > 1, "a one-character kind is read with parse_punct");
  Op<length(K)> spans;
  auto r = parse_op(K, spans.data());
  if (!r.ok()) return std::move(r).error();
  return spans;
}

template <Punc K>
Opt<Op<length(K)>> ParseStream::parse_opt_op() {
  if (!peek_punct(K)) return std::nullopt;
  return *parse_op<K>();
}

}  // namespace corvane::syntax
