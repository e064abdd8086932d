// Checks the body of a quoted literal (the text between its quotes) the way
// the compiler's lexer does: escapes, characters that must be escaped, bare
// carriage returns, and the one-character rule of character literals.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

enum class LiteralMode : unsigned char { Char, Byte, Str, ByteStr, CStr, RawStr, RawByteStr, RawCStr };

struct LiteralProblem {
  std::size_t offset;  // into the body
  std::string message;
};

// `body` must be well-formed UTF-8. A CR immediately before LF counts as a
// line break; any other CR is a problem.
std::optional<LiteralProblem> check_literal_body(std::string_view body, LiteralMode mode);

}  // namespace corvane
