// The attribute's arguments: empty, or `?Send`.
#pragma once

#include "platform/syntax/parse.h"

namespace corvane {

struct Args {
  bool local = false;  // `?Send` was written
};

namespace kw {
// The custom keyword `Send`: one identifier spelled exactly "Send".
struct Send {
  Span span;
};
syntax::Result<Send> parse_send(syntax::ParseStream& input);
}  // namespace kw

// Reads an optional `?Send`.
syntax::Result<Args> try_parse(syntax::ParseStream& input);
// "expected #[corvane] or #[corvane(?Send)]" at the call site.
syntax::Error error();
// The whole argument stream as Args, or the argument error.
syntax::Result<Args> parse_args(syntax::ParseStream& input);

}  // namespace corvane
