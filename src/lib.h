// The macro's C++ entry: attribute arguments and annotated item in, the
// replacement tokens out. Never throws; every rejection is returned as
// `::core::compile_error!` tokens.
#pragma once

#include "platform/token/token.h"
#include "platform/token/token_sink.h"

namespace corvane {

TokenStream macro_entry(const TokenStream& args, const TokenStream& item);

// The same, written into `sink` piece by piece; on an exception, the sink
// starts again with the error. Throws only what the sink throws.
void macro_entry(const TokenStream& args, const TokenStream& item, TokenSink& sink);

}  // namespace corvane
