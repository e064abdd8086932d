// The parser that the grammar rules drive. A rule has no result of its own:
// it opens a node with `start`, consumes tokens, and closes the node with
// `complete`, which appends it to the tree after its children (postorder).
// `precede` opens a node around one already completed, as a binary
// operator does around its left operand.
//
// An error is one sticky state of the parser: the first one is kept, and
// from then on every question about the next token answers no, `at_end`
// answers yes and nothing is consumed, so that every rule and loop winds
// down by itself. Callers read the error once, at the end.
//
// The questions and steps are out of line on purpose: the grammar calls
// them from hundreds of places, and each call site stays one call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/syntax/error.h"
#include "platform/syntax/parse.h"
#include "platform/tree/tree.h"

namespace corvane::tree {

using syntax::Cursor;
using syntax::Error;

// Where a node starts: the node count and the entry at `start`.
struct Marker {
  std::uint32_t node;
  std::uint32_t entry;
};

// A completed node: its index and kind; kind None when the rule made none.
struct Done {
  std::uint32_t node = 0;
  std::uint32_t entry = 0;  // the entry it starts at
  NodeKind kind = NodeKind::None;
  explicit operator bool() const { return kind != NodeKind::None; }
};

class Parser {
 public:
  // Parses `tokens` into `out`, which must be over the same buffer.
  Parser(const TokenBuffer& tokens, Tree& out);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // ---- The next token -----------------------------------------------------
  // Questions about the token tree here; all answer no after an error.
  bool at_end() const;  // end of the current group (or of the input), or an error
  bool at(Punc op) const;  // every character of `op`, all but the last joint
  bool at_kw(Kw kw) const;
  bool at_ident() const;  // a non-keyword identifier, raw ones included
  bool at_any_ident() const;  // keywords included
  bool at_lifetime() const;
  bool at_literal() const;
  bool at_group(Delimiter d) const;  // a visible group, seen through invisible ones
  bool at_none_group() const;        // an invisible group exactly here
  // The same questions `n` token trees further on (n = 0 is here).
  bool nth_at(std::size_t n, Punc op) const;
  bool nth_at_kw(std::size_t n, Kw kw) const;
  bool nth_at_ident(std::size_t n) const;
  bool nth_at_lifetime(std::size_t n) const;
  bool nth_at_group(std::size_t n, Delimiter d) const;
  // The cursor here, for questions the above do not ask (null leaves at
  // the end); and `n` trees further on.
  Cursor cursor() const { return cur_; }
  Cursor nth(std::size_t n) const;
  // The token here; null when it is not of that class.
  const Ident* ident() const;  // any identifier
  const Literal* literal() const;
  Span span() const;  // the span here, as errors show it

  // ---- Consuming ----------------------------------------------------------
  void bump();              // one token tree: a leaf or a whole group
  void bump_punct(Punc op);  // the characters of `op`, which is here
  // Consumes `op` / `kw` when it is here.
  bool eat(Punc op);
  bool eat_kw(Kw kw);
  // Consumes it, or reports "expected `op`" (the messages of a parse
  // stream's parse_punct / parse_keyword / parse_ident / parse_lifetime).
  bool expect(Punc op);
  bool expect_kw(Kw kw);
  bool expect_ident();  // "expected identifier[, found keyword `kw`]"
  bool expect_any_ident();
  bool expect_lifetime();
  bool expect_literal();
  // Marks the token tree here, seen through invisible groups (see
  // EntryFlag); the invisible group exactly here, if there is one.
  void mark_here(EntryFlag flag);
  void mark_group_here(EntryFlag flag);
  // Moves the cursor to `c`, a later position in the same group.
  void advance_to(Cursor c) { cur_ = c; }

  // ---- Groups -------------------------------------------------------------
  // A group being read: where reading goes on after it.
  struct Group {
    Cursor after;
  };
  // Steps into the visible group with delimiter `d` here ("expected
  // parentheses" ... otherwise; the group is then empty to the rules).
  Group enter(Delimiter d);
  // Steps into the invisible group here, which must be at_none_group.
  Group enter_none();
  // Leaves the group: "unexpected token" at the first token not read.
  void leave(Group g);

  // ---- Nodes --------------------------------------------------------------
  Marker start() const;
  Done complete(Marker m, NodeKind kind);
  // Completes the node as one over its tokens alone: the nodes made since
  // `m` go (verbatim nodes).
  Done complete_tokens(Marker m, NodeKind kind);
  // A marker for a node that starts where `d` starts and will hold it.
  Marker precede(Done d) const;
  // Changes the kind of a completed node.
  void retype(Done& d, NodeKind kind);
  // Extends the completed node `d` back to `m`, an earlier start in the
  // same group: the nodes and tokens made since `m` become its first part
  // (outer attributes read before the node they belong to is known).
  void absorb(Done& d, Marker m);
  // Removes `d`, the last node made, and leaves its children where they
  // are: a marker taken with `precede(d)` before then completes a node
  // around them instead (a path type that turns out to be a trait bound,
  // a type argument that names an associated type).
  void unwrap(Done d);
  const Tree& tree() const { return tree_; }
  // Once the whole input is read: the last node made, the root, covers the
  // rest of it too, such as the ends of invisible groups that close it.
  void cover_rest();

  // ---- Speculation --------------------------------------------------------
  struct Checkpoint {
    Cursor at;
    std::size_t nodes;
    bool had_error;
  };
  Checkpoint checkpoint() const;
  // Back to the checkpoint: its cursor and nodes, and its error state.
  void rewind(const Checkpoint& c);

  // ---- Errors -------------------------------------------------------------
  bool failed() const { return error_.has_value(); }
  // Reports `message` at the token here, "unexpected end of input, " first
  // at the end of a group; only the first error counts.
  void error(std::string message);
  void error_at(Span span, std::string message);
  // The first error, once the parse is over.
  std::optional<Error>& error_value() { return error_; }

  // The depth and stack limits of the parse.
  syntax::ParseState& state() { return state_; }

  // Counts one level of recursion while it lives, and reports nesting too
  // deep once the limits are reached (check `ok`).
  class Nest {
   public:
    explicit Nest(Parser& p);
    ~Nest() { --p_.state_.depth; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    bool ok() const { return ok_; }

   private:
    Parser& p_;
    bool ok_;
  };

 private:
  friend class Lookahead;
  // at and at_kw asked of the cursor, through invisible groups.
  bool cursor_at(Punc op) const;
  bool cursor_at_kw(Kw kw) const;

  Cursor cur_;
  const Entry* end_;  // the input's final entry
  Tree& tree_;
  std::optional<Error> error_;
  syntax::ParseState state_;
};

// Records what was asked about, in asking order, and reports it as a
// parse stream's lookahead does: "expected X", "expected X or Y",
// "expected one of: X, Y, Z", with "unexpected end of input, " first at the
// end of a group.
class Lookahead {
 public:
  explicit Lookahead(Parser& p) : p_(p) {}
  bool at(Punc op);
  bool at_kw(Kw kw);
  bool at_ident();
  bool at_lifetime();
  bool at_literal();
  bool at_group(Delimiter d);
  // Records `display`, shown as it is, and returns `hit`. It must outlive
  // the lookahead (string literals do).
  bool note(bool hit, std::string_view display);
  // Reports what was expected at the parser's token.
  void fail();

 private:
  bool record(bool hit, std::string_view text, bool quote);
  Parser& p_;
  Vec<syntax::ExpectedToken> expected_;
};

// Parses all of `tokens` with `rule` into `out`: the rule must consume
// everything ("unexpected token" at what is left). Returns the error, if
// any; `out` then holds what was made before it.
template <class Rule>
std::optional<Error> parse_all(const TokenBuffer& tokens, Tree& out, Rule&& rule) {
  Parser p(tokens, out);
  rule(p);
  if (!p.failed() && !p.at_end()) p.error_at(p.span(), "unexpected token");
  p.cover_rest();
  return std::move(p.error_value());
}

}  // namespace corvane::tree
