// The macro's C++ entry: attribute arguments and annotated item in, the
// replacement tokens out. Never throws; every rejection is returned as
// `::core::compile_error!` tokens.
#pragma once

#include "platform/syntax/token_buffer.h"
#include "platform/token/token.h"

namespace corvane {

// The buffers go once they are parsed.
TokenStream macro_entry(syntax::TokenBuffer&& args, syntax::TokenBuffer&& item);
TokenStream macro_entry(const TokenStream& args, const TokenStream& item);

}  // namespace corvane
