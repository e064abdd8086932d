// A token stream handed over in pieces, so that whoever writes a large
// stream needs to keep only the piece at hand: the trees of a level come as
// runs of siblings, and a group whose children come as pieces of their own
// is opened, filled and closed. A sink may also take the trees of the input
// that are written exactly as they were by reference, without their being
// built.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/vec.h"
#include "platform/syntax/token_buffer.h"
#include "platform/token/token.h"

namespace corvane {

class TokenSink {
 public:
  // Trees that follow the ones before at the current level.
  virtual void append(TokenStream&& trees) = 0;
  // A group at the current level, whose children come next, up to its
  // close_group.
  virtual void open_group(Delimiter delimiter, const DelimSpan& span) = 0;
  virtual void close_group() = 0;
  // The input tree at `e`, a leaf or a group's begin entry of the buffer
  // the input was read into, follows exactly as it was in the input. By
  // default it is built and appended.
  virtual void append_input_tree(const syntax::TokenBuffer::Entry& e) {
    TokenStream tree;
    tree.push_back(syntax::TokenBuffer::tree_at(&e));
    append(std::move(tree));
  }
  // Whether writers should hand the sink input trees by reference, with
  // append_input_tree, rather than build them: only where that saves work,
  // as the pieces are then split at each reference.
  virtual bool takes_input_trees() const { return false; }
  // Drops everything written, to start again.
  virtual void restart() = 0;
  // Whether the sink keeps the trees it is given, which must then live on;
  // otherwise they may go as soon as append returns.
  virtual bool keeps_trees() const { return false; }

 protected:
  ~TokenSink() = default;
};

// Puts the pieces together into one stream, as they would have been
// printed whole.
class StreamSink final : public TokenSink {
 public:
  explicit StreamSink(TokenStream& out) : out_(out) {}

  void append(TokenStream&& trees) override {
    corvane::append(open_.empty() ? out_ : open_.back().stream, std::move(trees));
  }
  void open_group(Delimiter delimiter, const DelimSpan& span) override {
    open_.push_back(Group{delimiter, {}, span});
    open_.back().stream.reserve(4);
  }
  void close_group() override {
    Group g = std::move(open_.back());
    open_.pop_back();
    (open_.empty() ? out_ : open_.back().stream).emplace_back(std::move(g));
  }
  void restart() override {
    out_ = TokenStream{};
    open_ = Vec<Group>{};
  }
  bool keeps_trees() const override { return true; }

 private:
  TokenStream& out_;
  Vec<Group> open_;
};

// Writes the pieces as to_string writes the whole stream. For tests and
// tools (token_text.cpp, which the crate's core leaves out).
class TextSink final : public TokenSink {
 public:
  void append(TokenStream&& trees) override { write(trees); }
  void open_group(Delimiter delimiter, const DelimSpan& span) override;
  void close_group() override;
  void restart() override;

  void write(const TokenStream& trees);
  std::string take_text() { return std::move(text_); }

 private:
  void emit(std::string_view text, bool joint_after);

  std::string text_;
  bool space_ = false;  // a separating space is owed before the next token
  std::vector<Delimiter> delimiters_;
};

}  // namespace corvane
