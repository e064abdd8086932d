// A small tokenizer for test inputs: identifiers, lifetimes, string and
// number literals, punctuation with spacing, and groups. Every token gets the
// input span of its position in the text's token order.
#pragma once

#include <cctype>
#include <string_view>
#include <vector>

#include "platform/token.h"

namespace corvane {

// Keeps a stack of open groups: a token goes to the top entry, and a closing delimiter turns that
// entry into a Group appended to the one below. Delimiters must balance and strings must be
// closed.
inline TokenStream lex(std::string_view src) {
  struct Open {
    TokenStream ts;
    Delimiter d;
    Span open;
  };
  std::vector<Open> stack{{{}, Delimiter::None, Span{}}};
  // Counts tokens, not characters, and both delimiters take a number: `f(a)` numbers f 0, ( 1, a 2
  // and ) 3, so the group's whole span joins 1 and 3.
  std::uint32_t next = 0;
  auto is_punct = [](char c) { return std::string_view("!#$%&*+,-./:;<=>?@^|~'").find(c) != std::string_view::npos; };
  std::size_t i = 0;
  while (i < src.size()) {
    char c = src[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '(' || c == '[' || c == '{') {
      stack.push_back({{}, c == '(' ? Delimiter::Parenthesis : c == '[' ? Delimiter::Bracket : Delimiter::Brace,
                       Span::input(next++)});
      ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      Open g = std::move(stack.back());
      stack.pop_back();
      Span close = Span::input(next++);
      stack.back().ts.emplace_back(Group{g.d, std::move(g.ts), DelimSpan{g.open, close, g.open.join(close)}});
      ++i;
    } else if (c == '"') {
      // A backslash skips two characters, so an escaped quote does not end the literal. The text
      // keeps its quotes and escapes as written.
      std::size_t j = i + 1;
      while (src[j] != '"') j += src[j] == '\\' ? 2 : 1;
      stack.back().ts.emplace_back(Literal{std::string(src.substr(i, j + 1 - i)), Span::input(next++)});
      i = j + 1;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      // After the skip c still holds the `r`, so the digit test below treats a raw name as an
      // identifier.
      bool raw = src.substr(i, 2) == "r#";
      if (raw) i += 2;
      std::size_t j = i;
      while (j < src.size() && (std::isalnum(static_cast<unsigned char>(src[j])) || src[j] == '_')) ++j;
      std::string text(src.substr(i, j - i));
      if (std::isdigit(static_cast<unsigned char>(c))) {
        stack.back().ts.emplace_back(Literal{text, Span::input(next++)});
      } else {
        stack.back().ts.emplace_back(Ident(text, Span::input(next++), raw));
      }
      i = j;
    } else if (is_punct(c)) {
      // An apostrophe is Joint to the name after it, but a mark before one is Alone: in `&'a` the
      // `&` is Alone and the `'` is Joint.
      bool joint = c == '\'' || (i + 1 < src.size() && is_punct(src[i + 1]) && src[i + 1] != '\'');
      stack.back().ts.emplace_back(Punct{c, joint ? Spacing::Joint : Spacing::Alone, Span::input(next++)});
      ++i;
    } else {
      ++i;
    }
  }
  return std::move(stack.front().ts);
}

}  // namespace corvane
