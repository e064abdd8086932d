// Rejections as tokens: the `::core::compile_error!` invocation that the
// compiler reports as an error at the invocation's span.
#pragma once

#include <string>
#include <string_view>

#include "platform/token.h"

namespace corvane {

// The text of a string literal whose value is exactly `s`.
std::string string_literal(std::string_view s);

// `::core::compile_error! { "message" }`, every token with `span`.
TokenStream compile_error(std::string_view message, Span span);

}  // namespace corvane
