// Helpers for tests of the analyses and rewrites: source text lexed with
// input spans and parsed into a node, spans looked up by token, and printed
// nodes compared with source text regardless of spacing.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/syntax/parsers.h"
#include "tests/cpp/test_util.h"

namespace corvane::testing {

// Source text lexed with input spans.
class Source {
 public:
  explicit Source(std::string_view text) : text_(text), tokens_(lex(text, &map_)) {}

  const TokenStream& tokens() const { return tokens_; }
  const SourceMap& map() const { return map_; }

  // The span of the `nth` (from 0) identifier, punctuation character or
  // literal spelled `text`, counted depth-first through the source.
  Span span_of(std::string_view text, std::size_t nth = 0) const {
    std::size_t seen = 0;
    Span found;
    if (!find(tokens_, text, nth, seen, found)) ADD_FAILURE() << "no token `" << text << "` #" << nth;
    return found;
  }

  // Parses the whole source with `parser`; a failure is a test failure and
  // yields a default node.
  template <class F>
  auto parse(F&& parser) const {
    auto result = syntax::parse_all(tokens_, std::forward<F>(parser));
    using Node = std::decay_t<decltype(*std::move(result))>;
    if (!result.ok()) {
      ADD_FAILURE() << "`" << text_ << "` does not parse: " << result.error().message();
      return Node{};
    }
    return Node(*std::move(result));
  }

 private:
  static bool find(const TokenStream& ts, std::string_view text, std::size_t nth, std::size_t& seen, Span& found) {
    for (const TokenTree& tree : ts) {
      if (const Group* group = tree.group()) {
        if (find(group->stream, text, nth, seen, found)) return true;
        continue;
      }
      if (spelling(tree) == text && seen++ == nth) {
        found = tree.span();
        return true;
      }
    }
    return false;
  }

  static std::string spelling(const TokenTree& tree) {
    if (const Ident* ident = tree.ident()) return ident->text.str();
    if (const Punct* punct = tree.punct()) return std::string(1, punct->ch);
    return tree.literal()->text.str();
  }

  std::string text_;
  SourceMap map_;
  TokenStream tokens_;
};

// Tokens as text with one space between any two tokens, whatever their
// spacing, so that printed nodes compare with source text however the text
// is spaced. Delimiters print as written; invisible ones as `<none>`.
inline void spell(const TokenStream& ts, std::string& out) {
  for (const TokenTree& tree : ts) {
    if (!out.empty()) out += ' ';
    if (const Ident* ident = tree.ident()) {
      out += (ident->raw ? "r#" : "") + ident->text;
    } else if (const Punct* punct = tree.punct()) {
      out += punct->ch;
    } else if (const Literal* literal = tree.literal()) {
      out += literal->text;
    } else {
      const Group& group = *tree.group();
      static const char* const open[] = {"(", "{", "[", "<none>"};
      static const char* const close[] = {")", "}", "]", "</none>"};
      out += open[static_cast<int>(group.delimiter)];
      spell(group.stream, out);
      out += ' ';
      out += close[static_cast<int>(group.delimiter)];
    }
  }
}

inline std::string spelled(const TokenStream& ts) {
  std::string out;
  spell(ts, out);
  return out;
}

// Source text spelled as above.
inline std::string spaced(std::string_view text) { return spelled(lex(text)); }

template <class Node>
std::string printed(const Node& node) {
  return spelled(syntax::tokens_of(node));
}

}  // namespace corvane::testing
