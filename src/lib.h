// The macro's C++ entry: attribute arguments and annotated item in, the
// replacement tokens out. Never throws; every rejection is returned as
// `::core::compile_error!` tokens.
#pragma once

#include "platform/token/token.h"
#include "platform/token/token_sink.h"

namespace corvane {

TokenStream macro_entry(const TokenStream& args, const TokenStream& item);

// The same, written into `sink` piece by piece. An exception goes on to the
// caller, the output written so far left in the sink: the caller then
// writes internal_error(e.what()) instead.
void macro_entry_into(const TokenStream& args, const TokenStream& item, TokenSink& sink);
// `::core::compile_error!` tokens for an internal error; empty should even
// they take more memory than there is.
TokenStream internal_error(const char* what) noexcept;

}  // namespace corvane
