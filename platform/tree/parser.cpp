/*
 * Moves a cursor over the token entries, answers the grammar rules' questions about what comes
 * next, and appends the nodes they finish to the tree with children before their parent. A rule
 * takes a Marker from start(), reads tokens and child nodes, then calls complete(), which works
 * out the node's extent from the marker. Once an error is recorded, at_end() is true, the other
 * token questions answer no and bump() does nothing, so rules can run on to their return without
 * checking every step. rewind() goes back to an earlier cursor, node count and error state.
 */
#include "platform/tree/parser.h"

#include <utility>

namespace corvane::tree {

namespace {

std::string quoted(std::string_view s) { return "`" + std::string(s) + "`"; }

}  // namespace

Parser::Parser(const TokenBuffer& tokens, Tree& out)
    : cur_(tokens.begin(), tokens.end()), end_(tokens.end()), tree_(out) {
  // About one node per two entries: grown once or twice at most.
  out.nodes().reserve(static_cast<std::size_t>(tokens.end() - tokens.begin()) / 2 + 1);
}

// ---- The next token -------------------------------------------------------

bool Parser::at_end() const { return failed() || cur_.eof(); }
// The two questions asked most: the common case, a visible token here and
// no error, is answered without a call, and everything else by the cursor
// in a tail call, so that the fast path saves no registers.
bool Parser::at(Punc op) const {
  const Entry* e = cur_.raw();
  if (failed() || e->cls == Entry::kOther) return cursor_at(op);
  if (e->cls < Entry::kPunct || e->ch != punct_char(op)) return false;
  // One character settles a one-character operator, so at(Punc::Colon) also holds at the start of
  // `::`; callers that mean a lone `:` rule out PathSep too.
  return length(op) == 1 || cursor_at(op);
}

bool Parser::at_kw(Kw kw) const {
  const Entry* e = cur_.raw();
  if (failed() || e->cls == Entry::kOther) return cursor_at_kw(kw);
  return e->kw == kw;
}

bool Parser::cursor_at(Punc op) const { return !failed() && cur_.is_punct(op); }
bool Parser::cursor_at_kw(Kw kw) const { return !failed() && cur_.is_keyword(kw); }
bool Parser::at_ident() const { return !failed() && cur_.is_ident(); }
bool Parser::at_any_ident() const { return !failed() && cur_.any_ident() != nullptr; }
bool Parser::at_lifetime() const { return !failed() && cur_.is_lifetime(); }
bool Parser::at_literal() const { return !failed() && cur_.is_literal(); }
bool Parser::at_group(Delimiter d) const { return !failed() && cur_.is_group(d); }
bool Parser::at_none_group() const { return !failed() && cur_.none_group(); }

// Counts in cursor steps, not in operators: a group is one step, `::` is two and so is a lifetime.
// The token after a `::` here is therefore nth(2).
Cursor Parser::nth(std::size_t n) const {
  Cursor c = cur_;
  for (; n > 0; --n) c = c.next();
  return c;
}

bool Parser::nth_at(std::size_t n, Punc op) const { return !failed() && nth(n).is_punct(op); }
bool Parser::nth_at_kw(std::size_t n, Kw kw) const { return !failed() && nth(n).is_keyword(kw); }
bool Parser::nth_at_ident(std::size_t n) const { return !failed() && nth(n).is_ident(); }
bool Parser::nth_at_lifetime(std::size_t n) const { return !failed() && nth(n).is_lifetime(); }
bool Parser::nth_at_group(std::size_t n, Delimiter d) const { return !failed() && nth(n).is_group(d); }

// Reserved words count here, unlike in at_ident().
const Ident* Parser::ident() const { return failed() ? nullptr : cur_.any_ident(); }
const Literal* Parser::literal() const { return failed() ? nullptr : cur_.literal(); }
Span Parser::span() const { return cur_.span(); }

// ---- Consuming --------------------------------------------------------------

void Parser::bump() {
  if (!failed()) cur_ = cur_.next();
}

void Parser::bump_punct(Punc op) {
  if (failed()) return;
  // Flags every character but the last as joined to the next: for `...` the first two entries get
  // the flag and the third is just passed.
  for (std::size_t i = length(op); i > 1; --i) {
    mark_here(kJointInOperator);
    cur_ = cur_.next();
  }
  cur_ = cur_.next();
}

void Parser::mark_here(EntryFlag flag) {
  if (const Entry* e = cur_.tree_entry()) tree_.set_flag(tree_.index_of(e), flag);
}

void Parser::mark_group_here(EntryFlag flag) {
  // The flag belongs on the group's own opening entry, hence raw() and not tree_entry() as in
  // mark_here().
  if (cur_.none_group()) tree_.set_flag(tree_.index_of(cur_.raw()), flag);
}

bool Parser::eat(Punc op) {
  if (!at(op)) return false;
  bump_punct(op);
  return true;
}

bool Parser::eat_kw(Kw kw) {
  if (!at_kw(kw)) return false;
  bump();
  return true;
}

bool Parser::expect(Punc op) {
  if (eat(op)) return true;
  error("expected " + quoted(spelling(op)));
  return false;
}

bool Parser::expect_kw(Kw kw) {
  if (eat_kw(kw)) return true;
  error("expected " + quoted(spelling(kw)));
  return false;
}

bool Parser::expect_ident() {
  if (failed()) return false;
  const Ident* id = cur_.any_ident();
  if (!id) {
    error("expected identifier");
    return false;
  }
  if (!cur_.is_ident()) {  // `_` and reserved words too, as a parse stream has it
    error("expected identifier, found keyword " + quoted(id->text));
    return false;
  }
  bump();
  return true;
}

bool Parser::expect_any_ident() {
  if (at_any_ident()) {
    bump();
    return true;
  }
  error("expected identifier");
  return false;
}

bool Parser::expect_lifetime() {
  if (at_lifetime()) {
    mark_here(kJointInOperator);
    bump();  // the apostrophe
    bump();  // the name
    return true;
  }
  error("expected lifetime");
  return false;
}

bool Parser::expect_literal() {
  if (at_literal()) {
    bump();
    return true;
  }
  error("expected literal");
  return false;
}

// ---- Groups -------------------------------------------------------------------

Parser::Group Parser::enter(Delimiter d) {
  if (!at_group(d)) {
    error(std::string("expected ") + syntax::delimiter_name(d));
    // Only a placeholder: the error just recorded makes leave() return before it uses the group.
    return Group{cur_};
  }
  // The position after the group must be taken first, while the cursor still stands on the group
  // and next() steps over it whole.
  Group g{cur_.next()};
  cur_ = cur_.inside();
  return g;
}

Parser::Group Parser::enter_none() {
  Group g{cur_.after_none()};
  cur_ = cur_.inside_none();
  return g;
}

void Parser::leave(Group g) {
  if (failed()) return;
  // The rule must have read the whole content; a leftover token is an error at that token, and the
  // cursor stays inside the group.
  if (!cur_.eof()) {
    error_at(cur_.span(), "unexpected token");
    return;
  }
  cur_ = g.after;
}

// ---- Nodes --------------------------------------------------------------------

Marker Parser::start() const {
  // A node that starts at an invisible group starts at the group's opening
  // entry, so that a node keeping the group (PatGroup, TypeGroup) holds both
  // of its delimiters.
  const Entry* e = cur_.none_group() ? cur_.raw() : cur_.tree_entry();
  return Marker{static_cast<std::uint32_t>(tree_.nodes().size()), tree_.index_of(e ? e : cur_.raw())};
}

Done Parser::complete(Marker m, NodeKind kind) {
  std::vector<Node>& nodes = tree_.nodes();
  std::uint32_t end = tree_.index_of(cur_.raw());
  // The start may come from tree_entry() and the end from raw(), which can lie earlier when
  // nothing was read; the clamp makes such a node empty instead of ending before it starts.
  if (end < m.entry) end = m.entry;
  // The size counts the node and everything completed since the marker: with m.node 3 and five
  // nodes present, the new node gets index 5 and size 3, covering nodes 3 to 5.
  nodes.push_back(Node{kind, static_cast<std::uint32_t>(nodes.size()) - m.node + 1, m.entry, end});
  return Done{static_cast<std::uint32_t>(nodes.size() - 1), m.entry, kind};
}

Done Parser::complete_tokens(Marker m, NodeKind kind) {
  // Dropping the nodes made since `m` leaves a node of size 1 that holds tokens alone. Any Done
  // for a dropped node is stale afterwards.
  if (!failed()) tree_.nodes().resize(m.node);
  return complete(m, kind);
}

// Gives a marker at the first node of the subtree, so that a node completed from it wraps `d`:
// index 5 with size 3 gives 3.
Marker Parser::precede(Done d) const { return Marker{d.node + 1 - tree_.node(d.node).size, d.entry}; }

void Parser::retype(Done& d, NodeKind kind) {
  tree_.nodes()[d.node].kind = kind;
  // The caller's handle changes with the stored node, since rules branch on its kind.
  d.kind = kind;
}

void Parser::absorb(Done& d, Marker m) {
  Node& n = tree_.nodes()[d.node];
  // Nodes completed between `m` and the old start, such as attributes, become part of this
  // subtree: with m.node 4, node 7 gets size 4. Its end stays as it was.
  n.size = d.node + 1 - m.node;
  n.first = m.entry;
  d.entry = m.entry;
}

void Parser::unwrap(Done d) {
  std::vector<Node>& nodes = tree_.nodes();
  // Removes the node but not its children, which fall to the next node completed around them. It
  // works on the last node only, so nested nodes are unwrapped from the outside in.
  if (d && d.node + 1 == nodes.size()) nodes.pop_back();
}

void Parser::cover_rest() {
  std::vector<Node>& nodes = tree_.nodes();
  if (!failed() && cur_.eof() && !nodes.empty()) nodes.back().end = tree_.index_of(end_);
}

// ---- Speculation ----------------------------------------------------------------

Parser::Checkpoint Parser::checkpoint() const { return Checkpoint{cur_, tree_.nodes().size(), failed()}; }

void Parser::rewind(const Checkpoint& c) {
  cur_ = c.at;
  // Nodes added since the checkpoint go, but changes made in place to earlier nodes, and flags set
  // on entries, remain.
  tree_.nodes().resize(c.nodes);
  if (!c.had_error) error_.reset();
}

// ---- Errors ---------------------------------------------------------------------

void Parser::error(std::string message) {
  // The first error is kept; later ones are mostly its consequences.
  if (failed()) return;
  // A missing `;` at the end of a group reads "unexpected end of input, expected `;`". error_at()
  // adds no such prefix.
  if (cur_.eof()) message = "unexpected end of input, " + message;
  error_.emplace(message, cur_.span());
}

void Parser::error_at(Span span, std::string message) {
  if (!failed()) error_.emplace(message, span);
}

Parser::Nest::Nest(Parser& p) : p_(p), ok_(true) {
  syntax::ParseState& s = p.state_;
  ++s.depth;
  // A depth equal to the limit still passes; either bound, depth or stack use, is enough to
  // refuse.
  if (s.depth <= s.limit && s.stack_used() <= s.stack_limit) return;
  ok_ = false;
  // ok() is false even here, so the rule still has to return, but the earlier error stands.
  if (p.failed()) return;
  // The messages of the syntax library's depth guard, made by it.
  syntax::ParseStream at(p.cur_, &s);
  syntax::DepthGuard guard(at);
  p.error_.emplace(guard.error());
}

// ---- Lookahead -------------------------------------------------------------------

bool Lookahead::record(bool hit, std::string_view text, bool quote) {
  // Only misses are kept, in the order asked, so the order of a rule's questions is the order
  // handed to the message.
  if (!hit) expected_.push_back(syntax::ExpectedToken{text, quote});
  return hit;
}

bool Lookahead::at(Punc op) { return record(p_.at(op), spelling(op), true); }
bool Lookahead::at_kw(Kw kw) { return record(p_.at_kw(kw), spelling(kw), true); }
bool Lookahead::at_ident() { return record(p_.at_ident(), "identifier", false); }
bool Lookahead::at_lifetime() { return record(p_.at_lifetime(), "lifetime", false); }
bool Lookahead::at_literal() { return record(p_.at_literal(), "literal", false); }
bool Lookahead::at_group(Delimiter d) { return record(p_.at_group(d), syntax::delimiter_name(d), false); }
// The caller decides `hit` and supplies any backquotes in `display` itself, as none are asked for
// here.
bool Lookahead::note(bool hit, std::string_view display) { return record(hit, display, false); }

void Lookahead::fail() {
  // After an earlier error each question misses, so the list would say nothing about the tokens
  // here.
  if (p_.failed()) return;
  p_.error_at(p_.cur_.span(), syntax::expected_message(expected_.data(), expected_.size(), p_.cur_.eof()));
}

}  // namespace corvane::tree
