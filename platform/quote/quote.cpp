#include "platform/quote/quote.h"

#include <algorithm>
#include <cassert>
#include <iterator>

#include "platform/base/arena.h"
#include "platform/token/lexer.h"
#include "platform/token/tokens.h"

namespace corvane {
namespace {

// The length of the operator at the start of a run of punctuation. Every
// proper prefix of an operator is itself an operator or a single character
// (tokens.def), so the longest match from the left splits a run as the
// compiler's token gluing does.
std::size_t operator_length(std::string_view run) {
  std::size_t longest = 1;
  for (const std::string_view* op = operators_begin(); op != operators_end(); ++op) {
    if (op->size() > longest && run.substr(0, op->size()) == *op) longest = op->size();
  }
  return longest;
}

}  // namespace

Template::Template(std::string_view text) {
  LexResult lexed = lex(text, Edition::E2021);
  if (!lexed.ok()) {
    error_ = "template does not lex at " + std::to_string(lexed.error->pos.line) + ":" +
             std::to_string(lexed.error->pos.col) + ": " + lexed.error->message;
    return;
  }
  compile(lexed.tokens);
  respace_operators();
  mark_last_uses();
  count_levels();
  make_leaves();
}

void Template::make_leaves() {
  for (Op& op : ops_) {
    if (!is_leaf(op.kind)) continue;
    op.leaf = static_cast<std::uint32_t>(leaves_.size());
    const Span span = Span::call_site();
    switch (op.kind) {
      case Op::kIdent: leaves_.emplace_back(Ident(Text::borrow(op.text), span)); break;
      case Op::kRawIdent: leaves_.emplace_back(Ident(Text::borrow(op.text), span, true)); break;
      case Op::kPunct: leaves_.emplace_back(Punct{op.ch, op.spacing, span}); break;
      default: leaves_.emplace_back(Literal{Text::borrow(op.text), span}); break;
    }
  }
  std::uint32_t run = 0;
  for (std::size_t i = ops_.size(); i-- > 0;) {
    run = is_leaf(ops_[i].kind) ? run + 1 : 0;
    ops_[i].run = run;
  }
}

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

// Flattens the lexed template into a list of operations, turning `$name`
// into a placeholder and `$$` into `$`.
void Template::compile(const TokenStream& tokens) {
  struct Frame {
    const TokenStream* ts;
    std::size_t i;
    Delimiter delimiter;
  };
  std::vector<Frame> stack{{&tokens, 0, Delimiter::None}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i == f.ts->size()) {
      if (stack.size() > 1) ops_.push_back(Op{Op::kClose, f.delimiter, Spacing::Alone, 0, {}});
      stack.pop_back();
      continue;
    }
    const TokenTree& t = (*f.ts)[f.i++];
    const TokenTree* next = f.i < f.ts->size() ? &(*f.ts)[f.i] : nullptr;
    if (const Punct* p = t.punct(); p != nullptr && p->ch == '$' && next != nullptr) {
      if (const Ident* name = next->ident()) {
        std::size_t slot = 0;
        while (slot < placeholders_.size() && placeholders_[slot] != name->text) ++slot;
        if (slot == placeholders_.size()) placeholders_.push_back(name->text.str());
        ops_.push_back(Op{Op::kPlaceholder, Delimiter::None, Spacing::Alone, 0, name->text.str()});
        ops_.back().slot = static_cast<std::uint32_t>(slot);
        ++f.i;
        continue;
      }
      if (const Punct* q = next->punct(); q != nullptr && q->ch == '$') {
        ops_.push_back(Op{Op::kPunct, Delimiter::None, q->spacing, '$', {}});
        ++f.i;
        continue;
      }
    }
    switch (t.kind()) {
      case TokenTree::kIdent:
        ops_.push_back(Op{t.ident()->raw ? Op::kRawIdent : Op::kIdent, Delimiter::None, Spacing::Alone, 0,
                          t.ident()->text.str()});
        break;
      case TokenTree::kPunct:
        ops_.push_back(Op{Op::kPunct, Delimiter::None, t.punct()->spacing, t.punct()->ch, {}});
        break;
      case TokenTree::kLiteral:
        ops_.push_back(Op{Op::kLiteral, Delimiter::None, Spacing::Alone, 0, t.literal()->text.str()});
        break;
      case TokenTree::kGroup: {
        const Group& g = *t.group();
        ops_.push_back(Op{Op::kOpen, g.delimiter, Spacing::Alone, 0, {}});
        stack.push_back({&g.stream, 0, g.delimiter});
        if (stack.size() - 1 > max_depth_) max_depth_ = stack.size() - 1;
        break;
      }
    }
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
    while (ops_[end - 1].spacing == Spacing::Joint && end < ops_.size() && ops_[end].kind == Op::kPunct &&
           ops_[end].ch != '\'') {
      run += ops_[end++].ch;
    }
    for (std::size_t at = 0; at < run.size();) {
      std::size_t len = operator_length(std::string_view(run).substr(at));
      for (std::size_t k = 0; k < len; ++k) {
        ops_[i + at + k].spacing = k + 1 < len ? Spacing::Joint : Spacing::Alone;
      }
      at += len;
    }
    i = end;
  }
}

std::string Template::bind_args(const QuoteArg* args, std::size_t count, const QuoteArg** bound) const {
  if (!error_.empty()) return error_;
  std::fill(bound, bound + placeholders_.size(), nullptr);
  for (std::size_t slot = 0; slot < placeholders_.size(); ++slot) {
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
