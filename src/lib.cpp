#include "src/lib.h"

#include <exception>
#include <string>
#include <utility>

#include "src/args.h"
#include "src/expand.h"
#include "src/parse.h"

namespace corvane::reference {

namespace {

// The arguments are read first, so that with both inputs wrong only the
// argument error is reported; the item stream is then never looked at.
// The buffers go once they are parsed: the tree keeps nothing of them.
void expand_attribute(syntax::TokenBuffer args, syntax::TokenBuffer item, TokenSink& sink) {
  syntax::Result<Args> parsed_args = syntax::parse_all(args, parse_args);
  if (!parsed_args.ok()) return sink.append(parsed_args.error().to_compile_error());

  syntax::Result<Item> parsed_item = syntax::parse_all(item, &corvane::parse_item);
  if (!parsed_item.ok()) return sink.append(parsed_item.error().to_compile_error());
  args = syntax::TokenBuffer();
  item = syntax::TokenBuffer();

  expand_into(std::move(*parsed_item), parsed_args->local, sink);
}

TokenStream internal_error(const char* what) noexcept {
  try {
    return syntax::Error(std::string("corvane: internal error: ") + what, Span::call_site()).to_compile_error();
  } catch (...) {
    // Out of memory while reporting: nothing more can be built.
    return TokenStream{};
  }
}

// Runs `expand`, which writes into `sink`; on an exception, the sink starts
// again with the error.
template <class F>
void guarded(TokenSink& sink, F&& expand) {
  try {
    expand();
  } catch (const std::exception& e) {
    sink.restart();
    sink.append(internal_error(e.what()));
  } catch (...) {
    sink.restart();
    sink.append(internal_error("unknown exception"));
  }
}

}  // namespace

void macro_entry(syntax::TokenBuffer&& args, syntax::TokenBuffer&& item, TokenSink& sink) {
  guarded(sink, [&] { expand_attribute(std::move(args), std::move(item), sink); });
}

void macro_entry(const TokenStream& args, const TokenStream& item, TokenSink& sink) {
  guarded(sink, [&] { expand_attribute(syntax::TokenBuffer(args), syntax::TokenBuffer(item), sink); });
}

TokenStream macro_entry(const TokenStream& args, const TokenStream& item) {
  TokenStream out;
  StreamSink sink(out);
  reference::macro_entry(args, item, sink);
  return out;
}

}  // namespace corvane::reference
