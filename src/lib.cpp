#include "src/lib.h"

#include <exception>
#include <string>
#include <utility>

#include "src/args.h"
#include "src/expand.h"
#include "src/parse.h"

namespace corvane {

namespace {

// The arguments are read first, so that with both inputs wrong only the
// argument error is reported; the item stream is then never looked at.
// The buffers go once they are parsed: the tree keeps nothing of them.
TokenStream expand_attribute(syntax::TokenBuffer args, syntax::TokenBuffer item) {
  syntax::Result<Args> parsed_args = syntax::parse_all(args, parse_args);
  if (!parsed_args.ok()) return parsed_args.error().to_compile_error();

  syntax::Result<Item> parsed_item = syntax::parse_all(item, &corvane::parse_item);
  if (!parsed_item.ok()) return parsed_item.error().to_compile_error();
  args = syntax::TokenBuffer();
  item = syntax::TokenBuffer();

  expand(*parsed_item, parsed_args->local);
  TokenStream out;
  to_tokens_taking_bodies(std::move(*parsed_item), out);
  return out;
}

TokenStream internal_error(const char* what) noexcept {
  try {
    return syntax::Error(std::string("corvane: internal error: ") + what, Span::call_site()).to_compile_error();
  } catch (...) {
    // Out of memory while reporting: nothing more can be built.
    return TokenStream{};
  }
}

// What `expand` returns, every exception turned into an error.
template <class F>
TokenStream guarded(F&& expand) noexcept {
  try {
    return expand();
  } catch (const std::exception& e) {
    return internal_error(e.what());
  } catch (...) {
    return internal_error("unknown exception");
  }
}

}  // namespace

TokenStream macro_entry(syntax::TokenBuffer&& args, syntax::TokenBuffer&& item) {
  return guarded([&] { return expand_attribute(std::move(args), std::move(item)); });
}

TokenStream macro_entry(const TokenStream& args, const TokenStream& item) {
  return guarded([&] { return expand_attribute(syntax::TokenBuffer(args), syntax::TokenBuffer(item)); });
}

}  // namespace corvane
