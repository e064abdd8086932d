// The macro's C++ entry: attribute arguments and annotated item in, the
// replacement tokens out. Never throws; every rejection is returned as
// `::core::compile_error!` tokens.
#pragma once

#include "platform/syntax/token_buffer.h"
#include "platform/token/token.h"
#include "platform/token/token_sink.h"

namespace corvane {

// The output is written into `sink` piece by piece; on an exception, the
// sink starts again with the error. Throws only what the sink throws. The
// buffers go once they are parsed.
void macro_entry(syntax::TokenBuffer&& args, syntax::TokenBuffer&& item, TokenSink& sink);
void macro_entry(const TokenStream& args, const TokenStream& item, TokenSink& sink);

// The same output as one stream.
TokenStream macro_entry(const TokenStream& args, const TokenStream& item);

// The same entry over the syntax library's typed tree (src/expand/,
// src/lifetime/, src/receiver/), which the node-array tree replaced in the
// crate (src/on_tree/). The tests keep it as the reference that the
// crate's expansion is compared with, token by token and span by span.
namespace reference {
void macro_entry(syntax::TokenBuffer&& args, syntax::TokenBuffer&& item, TokenSink& sink);
void macro_entry(const TokenStream& args, const TokenStream& item, TokenSink& sink);
TokenStream macro_entry(const TokenStream& args, const TokenStream& item);
}  // namespace reference

}  // namespace corvane
