// Quasi-quotation: token streams built from fixed template text.
//
//   static const Template t("Box::pin(async move { $body })");
//   TokenStream ts = t.expand(span, {{"body", &body}});
//
// Every token the template writes (groups included) gets the one span given
// to `expand`; each `$name` placeholder is replaced by its argument's tokens,
// spans unchanged (moved rather than copied for a QuoteArg::moved
// argument). `$$` writes a single `$`. Operators come out as the
// compiler's multi-character tokens would: `::` is a joint `:` and an alone
// `:`, `'a` a joint `'` and the identifier `a`, whatever follows them in the
// template text.
//
// Template text is Rust tokens as the compiler lexes them: identifiers
// (raw ones too), lifetimes, punctuation and delimited groups, with
// placeholders; a literal, a comment or a character outside ASCII in it is
// a programming error. A template is read once, when it is constructed, and
// is immutable after that, so a function-local static serves every thread.
// The identifiers it writes view its own text: it outlives the tokens it
// makes.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/token/token.h"

namespace corvane {

struct QuoteArg {
  std::string_view name;
  const TokenStream* tokens;
  // Set (to the same stream) when the expansion may move the tokens out
  // instead of copying them: the last use of the placeholder takes them.
  TokenStream* take = nullptr;

  // An argument whose tokens the expansion takes (the caller writes the
  // move); the stream is left empty, or holding what its last use left.
  static QuoteArg moved(std::string_view name, TokenStream&& tokens) { return QuoteArg{name, &tokens, &tokens}; }
};

class Template {
 public:
  explicit Template(std::string_view text);
  // The fixed tokens view the template's own storage, which must not move.
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  // A template that does not lex, a placeholder without an argument and an
  // argument without a placeholder are programming errors: the result is
  // empty and `*error` says why; without `error`, debug builds assert.
  TokenStream expand(Span span, std::initializer_list<QuoteArg> args, std::string* error = nullptr) const;
  TokenStream expand(Span span, const std::vector<QuoteArg>& args, std::string* error = nullptr) const;

 private:
  struct Op {
    enum Kind : std::uint8_t { kIdent, kRawIdent, kPunct, kOpen, kClose, kPlaceholder };
    Kind kind;
    Delimiter delimiter = Delimiter::None;  // kOpen, kClose
    Spacing spacing = Spacing::Alone;       // kPunct
    char ch = 0;                            // kPunct
    std::string text;                       // identifier or placeholder name
    bool last_use = false;                  // kPlaceholder: no later one has this name
    std::uint32_t slot = 0;                 // kPlaceholder: index of its name in placeholders_
    std::uint32_t level = 0;                // kPlaceholder: the level it writes into (see level_sizes)
    std::uint32_t leaf = 0;                 // identifiers and punctuation: the index in leaves_
    std::uint32_t run = 0;                  // the same: how many of them follow from here, this one included
  };

  static bool is_leaf(Op::Kind kind) { return kind != Op::kOpen && kind != Op::kClose && kind != Op::kPlaceholder; }

  class Reader;
  // Reads `text` into ops_, or sets error_ and returns false.
  bool read(std::string_view text);
  void add_placeholder(std::string_view name);
  // Sets error_ to `why`, at `at` of the text `reader` reads; returns false.
  bool fail(const Reader& reader, std::size_t at, std::string_view why);
  void respace_operators();
  void mark_last_uses();
  void count_levels();
  void make_leaves();
  TokenStream expand_checked(Span span, const QuoteArg* args, std::size_t count, std::string* error) const;
  // The argument of each placeholder name, in the order of placeholders_,
  // or why the arguments do not fit the template.
  // `bound` has room for one argument per placeholder name.
  std::string bind_args(const QuoteArg* args, std::size_t count, const QuoteArg** bound) const;
  // How many trees each level of the expansion gets: [0] the top level,
  // then every group in the order it opens; in the current arena.
  const std::size_t* level_sizes(const QuoteArg* const* bound) const;

  std::vector<Op> ops_;
  std::vector<std::string> placeholders_;  // distinct names, in order of appearance
  std::size_t max_depth_ = 0;              // deepest group nesting
  // Per level (as level_sizes numbers them), the trees written there other
  // than placeholders' arguments.
  std::vector<std::size_t> fixed_sizes_;
  std::vector<std::size_t> placeholder_ops_;  // indices in ops_
  // Every identifier and punctuation mark, in order, at the call
  // site: an expansion copies each run of them at once, as bytes.
  std::vector<TokenTree> leaves_;
  std::string error_;                      // why the template text did not read
};

}  // namespace corvane
