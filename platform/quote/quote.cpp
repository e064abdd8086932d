#include "platform/quote/quote.h"

#include <algorithm>
#include <cassert>
#include <iterator>

#include "platform/base/arena.h"
#include "platform/token/tokens.h"

namespace corvane {
namespace {

// The length of the operator at the start of a run of punctuation. Every
// proper prefix of an operator is itself an operator or a single character
// (tokens.def), so the longest match from the left splits a run as the
// compiler's token gluing does.
std::size_t operator_length(std::string_view run) {
  // Starting at 1 covers a character that begins no listed operator, so the caller's loop always
  // advances.
  std::size_t longest = 1;
  for (const std::string_view* op = operators_begin(); op != operators_end(); ++op) {
    // substr stops at the end of the run, so an operator longer than what is left compares
    // unequal.
    if (op->size() > longest && run.substr(0, op->size()) == *op) longest = op->size();
  }
  return longest;
}

// ---- Reading the template text ----------------------------------------------

bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ident_continue(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the punctuation character before `at` is joint to what follows,
// as the compiler's lexer spaces it: followed by punctuation other than an
// apostrophe, and not by a slash that opens a comment.
bool joint_before(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] == '\'' || !is_punct_char(static_cast<unsigned char>(text[at]))) return false;
  return text[at] != '/' || at + 1 == text.size() || (text[at + 1] != '/' && text[at + 1] != '*');
}

}  // namespace

// The tokens of template text, one at a time, as the compiler's lexer reads
// the same text: identifiers (raw ones too), lifetimes (a joint apostrophe
// and an identifier), punctuation and delimiters. Templates hold nothing
// else; a literal, a comment or a character outside ASCII stops the reading
// with an error.
class Template::Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  enum Kind : std::uint8_t { kEnd, kIdent, kRawIdent, kPunct, kOpen, kClose, kError };
  struct Token {
    Kind kind;
    std::string_view text;  // an identifier's, without `r#`
    char ch;                // punctuation, or the delimiter's character
    Spacing spacing;
    std::size_t at;         // where it starts
  };

  Token next() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    std::size_t at = pos_;
    if (pos_ == text_.size()) return Token{kEnd, {}, 0, Spacing::Alone, at};
    char c = text_[pos_];
    if (c == 'r' && text_.substr(pos_, 2) == "r#" && pos_ + 2 < text_.size() && ident_start(text_[pos_ + 2])) {
      pos_ += 2;
      return ident(kRawIdent, at);
    }
    if (ident_start(c)) return ident(kIdent, at);
    if (c == '\'') return lifetime(at);
    if (c == '(' || c == '[' || c == '{') return delimiter(kOpen, at);
    if (c == ')' || c == ']' || c == '}') return delimiter(kClose, at);
    if (c == '/' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == '/' || text_[pos_ + 1] == '*')) {
      return refuse("comments cannot stand in a template", at);
    }
    if (is_punct_char(static_cast<unsigned char>(c))) return punct(at);
    if (c >= '0' && c <= '9') return refuse("number literals cannot stand in a template", at);
    if (c == '"') return refuse("string literals cannot stand in a template", at);
    return refuse("this character cannot stand in a template", at);
  }

  // `at` as "line:column", both from 1.
  std::string position(std::size_t at) const {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
      column = text_[i] == '\n' ? 1 : column + 1;
      if (text_[i] == '\n') ++line;
    }
    return std::to_string(line) + ":" + std::to_string(column);
  }

 private:
  Token ident(Kind kind, std::size_t at) {
    std::size_t start = pos_;
    while (pos_ < text_.size() && ident_continue(text_[pos_])) ++pos_;
    return Token{kind, text_.substr(start, pos_ - start), 0, Spacing::Alone, at};
  }
  // A lifetime's apostrophe, joint to the name that comes next; a quote
  // after the name would make it a character literal.
  Token lifetime(std::size_t at) {
    const char* why = "character literals cannot stand in a template";
    std::size_t end = pos_ + 1;
    if (end == text_.size() || !ident_start(text_[end])) return refuse(why, at);
    while (end < text_.size() && ident_continue(text_[end])) ++end;
    if (end < text_.size() && text_[end] == '\'') return refuse(why, at);
    ++pos_;
    return Token{kPunct, {}, '\'', Spacing::Joint, at};
  }
  Token punct(std::size_t at) {
    char c = text_[pos_++];
    return Token{kPunct, {}, c, joint_before(text_, pos_) ? Spacing::Joint : Spacing::Alone, at};
  }
  static Token refuse(const char* why, std::size_t at) { return Token{kError, why, 0, Spacing::Alone, at}; }
  Token delimiter(Kind kind, std::size_t at) { return Token{kind, {}, text_[pos_++], Spacing::Alone, at}; }

  std::string_view text_;
  std::size_t pos_ = 0;
};

namespace {

Delimiter delimiter_of(char c) {
  switch (c) {
    case '(': case ')': return Delimiter::Parenthesis;
    case '[': case ']': return Delimiter::Bracket;
    default: return Delimiter::Brace;
  }
}

}  // namespace

Template::Template(std::string_view text) {
  if (!read(text)) return;
  respace_operators();
  mark_last_uses();
  count_levels();
  make_leaves();
}

// Reads the template text into a list of operations, turning `$name` into
// a placeholder and `$$` into `$`.
bool Template::read(std::string_view text) {
  Reader reader(text);
  std::vector<Delimiter> open;
  Reader::Token t = reader.next();
  for (;;) {
    Reader::Token next = t.kind == Reader::kEnd ? t : reader.next();
    switch (t.kind) {
      case Reader::kEnd:
        if (!open.empty()) return fail(reader, t.at, "unclosed delimiter");
        return true;
      case Reader::kError: return fail(reader, t.at, t.text);
      case Reader::kIdent:
      case Reader::kRawIdent:
        ops_.push_back(Op{t.kind == Reader::kRawIdent ? Op::kRawIdent : Op::kIdent, Delimiter::None, Spacing::Alone, 0,
                          std::string(t.text)});
        break;
      case Reader::kPunct:
        if (t.ch == '$' && (next.kind == Reader::kIdent || next.kind == Reader::kRawIdent)) {
          add_placeholder(next.text);
          next = reader.next();
        } else if (t.ch == '$' && next.kind == Reader::kPunct && next.ch == '$') {
          ops_.push_back(Op{Op::kPunct, Delimiter::None, next.spacing, '$', {}});
          next = reader.next();
        } else {
          ops_.push_back(Op{Op::kPunct, Delimiter::None, t.spacing, t.ch, {}});
        }
        break;
      case Reader::kOpen:
        open.push_back(delimiter_of(t.ch));
        ops_.push_back(Op{Op::kOpen, open.back(), Spacing::Alone, 0, {}});
        if (open.size() > max_depth_) max_depth_ = open.size();
        break;
      case Reader::kClose:
        if (open.empty() || open.back() != delimiter_of(t.ch)) {
          return fail(reader, t.at, "unexpected closing delimiter");
        }
        ops_.push_back(Op{Op::kClose, open.back(), Spacing::Alone, 0, {}});
        open.pop_back();
        break;
    }
    t = next;
  }
}

bool Template::fail(const Reader& reader, std::size_t at, std::string_view why) {
  ops_.clear();
  placeholders_.clear();
  error_ = "template does not lex at " + reader.position(at) + ": ";
  error_ += why;
  return false;
}

void Template::add_placeholder(std::string_view name) {
  std::size_t slot = 0;
  while (slot < placeholders_.size() && placeholders_[slot] != name) ++slot;
  if (slot == placeholders_.size()) placeholders_.emplace_back(name);
  ops_.push_back(Op{Op::kPlaceholder, Delimiter::None, Spacing::Alone, 0, std::string(name)});
  ops_.back().slot = static_cast<std::uint32_t>(slot);
}

void Template::make_leaves() {
  for (Op& op : ops_) {
    if (!is_leaf(op.kind)) continue;
    op.leaf = static_cast<std::uint32_t>(leaves_.size());
    const Span span = Span::call_site();
    switch (op.kind) {
      case Op::kIdent: leaves_.emplace_back(Ident(Text::borrow(op.text), span)); break;
      case Op::kRawIdent: leaves_.emplace_back(Ident(Text::borrow(op.text), span, true)); break;
      default: leaves_.emplace_back(Punct{op.ch, op.spacing, span}); break;
    }
  }
  std::uint32_t run = 0;
  for (std::size_t i = ops_.size(); i-- > 0;) {
    run = is_leaf(ops_[i].kind) ? run + 1 : 0;
    ops_[i].run = run;
  }
}

// Level 0 is the top, and groups are numbered as they open, an order expand_checked relies on.
// `open` holds the levels not yet closed. For `a($x) [b]` the fixed sizes are 3, 0 and 1: the top
// gets `a` and two groups, while `$x` is left for level_sizes to add.
void Template::count_levels() {
  fixed_sizes_.assign(1, 0);
  std::vector<std::size_t> open{0};
  for (std::size_t i = 0; i < ops_.size(); ++i) {
    Op& op = ops_[i];
    switch (op.kind) {
      case Op::kOpen:
        ++fixed_sizes_[open.back()];
        open.push_back(fixed_sizes_.size());
        fixed_sizes_.push_back(0);
        break;
      case Op::kClose: open.pop_back(); break;
      case Op::kPlaceholder:
        op.level = static_cast<std::uint32_t>(open.back());
        placeholder_ops_.push_back(i);
        break;
      default: ++fixed_sizes_[open.back()]; break;
    }
  }
}

// An argument may be emptied only when nothing after it reads it: in `$x + $x` the first use
// copies and the second may take the tokens.
void Template::mark_last_uses() {
  for (std::size_t i = ops_.size(); i-- > 0;) {
    if (ops_[i].kind != Op::kPlaceholder) continue;
    bool later = false;
    for (std::size_t j = i + 1; j < ops_.size() && !later; ++j) {
      later = ops_[j].kind == Op::kPlaceholder && ops_[j].text == ops_[i].text;
    }
    ops_[i].last_use = !later;
  }
}

// Splits every run of adjacent punctuation into operators and makes the last
// character of each operator alone. A lifetime's apostrophe stays joint.
void Template::respace_operators() {
  std::size_t i = 0;
  while (i < ops_.size()) {
    if (ops_[i].kind != Op::kPunct || ops_[i].ch == '\'') {
      ++i;
      continue;
    }
    std::string run(1, ops_[i].ch);
    std::size_t end = i + 1;
    // The lexed spacing decides how far the run goes, so the whole run is gathered before the loop
    // below overwrites it.
    while (ops_[end - 1].spacing == Spacing::Joint && end < ops_.size() && ops_[end].kind == Op::kPunct &&
           ops_[end].ch != '\'') {
      run += ops_[end++].ch;
    }
    for (std::size_t at = 0; at < run.size();) {
      std::size_t len = operator_length(std::string_view(run).substr(at));
      for (std::size_t k = 0; k < len; ++k) {
        // The run `::<` splits into `::` and `<`: the first colon is joint, the second colon and
        // the `<` are alone.
        ops_[i + at + k].spacing = k + 1 < len ? Spacing::Joint : Spacing::Alone;
      }
      at += len;
    }
    i = end;
  }
}

std::string Template::bind_args(const QuoteArg* args, std::size_t count, const QuoteArg** bound) const {
  if (!error_.empty()) return error_;
  // The search below stops at a non-null entry, so each entry has to start as null.
  std::fill(bound, bound + placeholders_.size(), nullptr);
  for (std::size_t slot = 0; slot < placeholders_.size(); ++slot) {
    // The first argument with a matching name and non-null tokens wins; one with null tokens
    // counts as absent.
    for (std::size_t k = 0; k < count && !bound[slot]; ++k) {
      if (args[k].name == placeholders_[slot] && args[k].tokens != nullptr) bound[slot] = &args[k];
    }
    if (!bound[slot]) return "no argument for placeholder `$" + placeholders_[slot] + "`";
  }
  for (std::size_t k = 0; k < count; ++k) {
    bool used = false;
    for (const std::string& name : placeholders_) used = used || args[k].name == name;
    if (!used) return "argument `" + std::string(args[k].name) + "` matches no placeholder";
  }
  return {};
}

const std::size_t* Template::level_sizes(const QuoteArg* const* bound) const {
  std::size_t* sizes = arena_array<std::size_t>(fixed_sizes_.size());
  std::copy(fixed_sizes_.begin(), fixed_sizes_.end(), sizes);
  // A placeholder used twice adds its argument's size twice. With four trees in `$x`, `a($x) [b]`
  // gets 3, 4 and 1. This has to run before any tokens are taken, which would shrink the argument,
  // and only after bind_args has succeeded, so that no entry is null.
  for (std::size_t i : placeholder_ops_) sizes[ops_[i].level] += bound[ops_[i].slot]->tokens->size();
  return sizes;
}

TokenStream Template::expand(Span span, std::initializer_list<QuoteArg> args, std::string* error) const {
  return expand_checked(span, args.begin(), args.size(), error);
}

TokenStream Template::expand(Span span, const std::vector<QuoteArg>& args, std::string* error) const {
  return expand_checked(span, args.data(), args.size(), error);
}

namespace {

// Appends an argument's tokens to a level that will hold `size` trees. An
// argument that may be taken and has the room gives its buffer to a level
// that is still empty instead of having its trees moved one by one.
void append_arg(TokenStream& out, const QuoteArg& arg, bool take, std::size_t size) {
  if (take && arg.take != nullptr) {
    // The capacity is compared with the whole level, not just this argument: a three-tree buffer
    // joins a level of five only if it has room for five, so later trees need no reallocation.
    if (out.empty() && arg.take->capacity() >= size) {
      out = std::move(*arg.take);
      *arg.take = TokenStream();
    } else {
      out.reserve(size);
      out.insert(out.end(), std::make_move_iterator(arg.take->begin()), std::make_move_iterator(arg.take->end()));
      arg.take->clear();
    }
    return;
  }
  out.reserve(size);
  append(out, *arg.tokens);
}

}  // namespace

TokenStream Template::expand_checked(Span span, const QuoteArg* args, std::size_t count, std::string* error) const {
  // The scratch tables live in the arena, as the tokens made do.
  const QuoteArg** bound = arena_array<const QuoteArg*>(placeholders_.size());
  std::string problem = bind_args(args, count, bound);
  if (!problem.empty()) {
    if (error != nullptr) {
      *error = std::move(problem);
    } else {
      assert(!"template expansion failed");
    }
    return {};
  }
  if (error != nullptr) error->clear();
  const std::size_t* sizes = level_sizes(bound);
  // The open levels, each with the size it will reach.
  struct Level {
    TokenStream tokens;
    std::size_t size;
  };
  Vec<Level> stack;
  stack.reserve(max_depth_ + 1);
  stack.push_back({{}, sizes[0]});
  std::size_t next_group = 1;
  const bool at_call_site = span == Span::call_site();
  for (std::size_t k = 0; k < ops_.size(); ++k) {
    const Op& op = ops_[k];
    Level& level = stack.back();
    TokenStream& out = level.tokens;
    switch (op.kind) {
      case Op::kOpen: stack.push_back({{}, sizes[next_group++]}); break;
      case Op::kClose: {
        TokenStream inner = std::move(level.tokens);
        stack.pop_back();
        Level& parent = stack.back();
        if (parent.tokens.empty()) parent.tokens.reserve(parent.size);
        parent.tokens.emplace_back(Group{op.delimiter, std::move(inner), DelimSpan::uniform(span)});
        break;
      }
      case Op::kPlaceholder: append_arg(out, *bound[op.slot], op.last_use, level.size); break;
      default: {
        // A run of fixed leaves, copied at once. The template outlives
        // every expansion it makes, so they view its text.
        if (out.empty()) out.reserve(level.size);
        std::size_t first = out.size();
        out.append_bytes(&leaves_[op.leaf], op.run);
        if (!at_call_site) {
          for (std::size_t i = first; i < out.size(); ++i) out[i].set_span(span);
        }
        k += op.run - 1;
        break;
      }
    }
  }
  return std::move(stack.front().tokens);
}

}  // namespace corvane
