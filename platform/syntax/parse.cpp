/*
 * Moves cursors over a flat array of token entries, words parse errors and sets how deep and how
 * much stack a parse may recurse. A group is a begin entry and an end entry joined by `link`, so
 * stepping in, over or out is pointer arithmetic. The limit functions take the address of the
 * starting frame and fill a ParseState once. DepthGuard and the `else if` check then turn a limit
 * that was hit into an error, after reporting the exhausted stack.
 */
#include "platform/syntax/parse.h"

#include <algorithm>

#include "platform/stack/large_stack.h"

namespace corvane::syntax {

// ---- Cursor ----------------------------------------------------------------

Cursor Cursor::skip_slow() const {
  // Entering an invisible group leaves `scope_` unchanged, so its end entry differs from `scope_`
  // and is stepped over later. The loop stops at `scope_` itself, which keeps the cursor inside
  // its group.
  const Entry* p = ptr_;
  for (;;) {
    if (p->kind == Entry::kBegin && p->token.group.delimiter == Delimiter::None) {
      ++p;
    } else if (p->kind == Entry::kEnd && p != scope_) {
      ++p;  // leaving an invisible group entered transparently
    } else {
      break;
    }
  }
  return Cursor(p, scope_);
}

bool Cursor::none_group() const {
  // Tests `ptr_` directly, because skip() would step into the very group being asked about.
  return ptr_ != scope_ && ptr_->kind == Entry::kBegin && ptr_->token.group.delimiter == Delimiter::None;
}

bool Cursor::is_punct_rest(std::string_view op) const {
  Cursor c = next();
  for (std::size_t i = 1; i < op.size(); ++i) {
    const Entry* e = c.entry();
    if (!e || e->cls < Entry::kPunct || e->ch != op[i]) return false;
    // Every character but the last must be joint: for `..=` the second `.` must touch the `=`,
    // while the `=` may have anything after it.
    if (i + 1 < op.size() && e->cls != Entry::kJointPunct) return false;
    c = c.next();
  }
  return true;
}

bool Cursor::is_lifetime() const {
  const Entry* e = entry();
  if (!e || e->cls != Entry::kJointPunct || e->ch != punct_char(Punc::Apostrophe)) return false;
  // Keywords count as well, so `'static` is a lifetime.
  return next().any_ident() != nullptr;
}

Cursor Cursor::skip_puncts(std::size_t n) const {
  Cursor c = *this;
  for (std::size_t i = 0; i < n; ++i) c = c.next();
  return c;
}

Cursor Cursor::inside() const {
  Cursor c = skip();
  // `link` is the distance from begin to end entry, so the new scope ends exactly at the group's
  // end entry.
  return Cursor(c.ptr_ + 1, c.ptr_ + c.ptr_->link);
}

// Requires none_group() to hold: `ptr_` is used without skipping.
Cursor Cursor::inside_none() const { return Cursor(ptr_ + 1, ptr_ + ptr_->link); }

Cursor Cursor::after_none() const { return Cursor(ptr_ + ptr_->link + 1, scope_); }

Span Cursor::end_span() const {
  // A group's end entry has a nonzero `link`; zero marks the end of the whole buffer.
  if (scope_->link != 0) return scope_->token.group.span;
  return Span::call_site();
}

// ---- ParseStream ------------------------------------------------------------

std::string expected_message(const ExpectedToken* expected, std::size_t count, bool at_end) {
  auto shown = [expected](std::size_t i) {
    const ExpectedToken& e = expected[i];
    return e.quote ? "`" + std::string(e.text) + "`" : std::string(e.text);
  };
  std::string text;
  switch (count) {
    case 0: return at_end ? "unexpected end of input" : "unexpected token";
    case 1: text = "expected " + shown(0); break;
    case 2: text = "expected " + shown(0) + " or " + shown(1); break;
    default:
      text = "expected one of: ";
      for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ", ";
        text += shown(i);
      }
  }
  return at_end ? "unexpected end of input, " + text : text;
}

Error ParseStream::error(std::string message) const {
  if (cur_.eof()) return Error("unexpected end of input, " + message, cur_.span());
  return Error(std::move(message), cur_.span());
}

Opt<TokenSpan> ParseStream::parse_opt_punct(Punc p) {
  char c = punct_char(p);
  const Punct* t = cur_.punct();
  // Spacing is not looked at, so asking for `:` also takes the first half of `::`.
  if (!t || t->ch != c) return std::nullopt;
  Span s = t->span;
  cur_ = cur_.next();
  return s;
}

Result<Unit> ParseStream::check_empty() const {
  if (cur_.eof()) return Unit{};
  return Error("unexpected token", cur_.span());
}

namespace {

// The bytes of the current stack region below `from`.
std::size_t room_below(std::uintptr_t from, const StackRegion& region) {
  // The subtraction is unsigned and would wrap to a huge room if `from` were at or below `low`.
  return from > region.low ? from - region.low : 0;
}

}  // namespace

std::size_t parse_stack_budget(std::uintptr_t from) {
  if (const StackRegion* region = current_stack_region()) return room_below(from, *region) / 2;
  return kMaxParseStack;
}

std::size_t parse_depth_limit(std::uintptr_t from) {
  const StackRegion* region = current_stack_region();
  // With no known region the depth stays at the fixed maximum, and the stack budget does the
  // bounding.
  if (region == nullptr || !in_first_attempt()) return kMaxParseDepth;
  // With 8 MiB left, a quarter is 2 MiB, which at 8 KiB per level allows 256 levels.
  return std::min(kMaxParseDepth, room_below(from, *region) / 4 / kStackPerTreeLevel);
}

std::size_t else_if_chain_limit(std::uintptr_t from) {
  const StackRegion* region = current_stack_region();
  if (region == nullptr) return kMaxElseIfChainOnThreadStack;
  if (!in_first_attempt()) return kMaxElseIfChain;
  // With 8 MiB left, an eighth is 1 MiB, which at 4 KiB per clause allows 256 clauses.
  return std::min(kMaxElseIfChain, room_below(from, *region) / 8 / kStackPerElseIfClause);
}

// A limit reached in a first attempt on the thread's own stack is that
// stack's, not final (report_stack_exhausted), whether or not the parse
// goes on to try something else: the attempt is then repeated as a whole.
Error else_if_chain_error(const ParseState& state, Span span) {
  report_stack_exhausted();
  return Error("nesting too deep: corvane accepts at most " + std::to_string(state.else_if_limit) +
                   " `else if` clauses in a chain",
               span);
}

Error DepthGuard::error() const {
  report_stack_exhausted();
  // A depth within its limit means that the stack budget ran out; when both are exceeded, the
  // depth is reported.
  if (state_->depth <= state_->limit) {
    return Error("nesting too deep: these nested expressions, types, patterns, blocks or items need more than the " +
                     std::to_string(state_->stack_limit >> 10) + " KiB of stack that corvane may use",
                 at_.span());
  }
  return Error("nesting too deep: corvane accepts at most " + std::to_string(kMaxParseDepth) +
                   " nested levels of expressions, types, patterns, blocks and items",
               at_.span());
}

// ---- Keywords ----------------------------------------------------------------

bool is_keyword(std::string_view text) {
  Kw kw = keyword_kind(text);
  return kw != Kw::None && keyword_class(kw) == KwClass::Strict;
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
