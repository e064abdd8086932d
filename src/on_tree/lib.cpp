// The macro's entry (src/lib.h): attribute arguments and annotated item in,
// the replacement tokens out, read and rewritten over the node-array tree.
// Never throws; every rejection is returned as `::core::compile_error!`
// tokens.
#include <exception>
#include <string>
#include <utility>

#include "src/args.h"
#include "src/lib.h"
#include "src/on_tree/expand.h"

namespace corvane::on_tree {

namespace {

// The arguments are read first, so that with both inputs wrong only the
// argument error is reported; the item stream is then never looked at.
// The item's buffer lives as long as its tree, which refers to its tokens.
void expand_attribute(syntax::TokenBuffer args, syntax::TokenBuffer item, TokenSink& sink) {
  syntax::Result<Args> parsed_args = syntax::parse_all(args, parse_args);
  if (!parsed_args.ok()) return sink.append(parsed_args.error().to_compile_error());
  args = syntax::TokenBuffer();

  Tree tree(item);
  ParsedItem parsed = parse_item(item, tree);
  if (parsed.error) return sink.append(parsed.error->to_compile_error());
  expand_into(parsed.item, parsed_args->local, sink);
}

TokenStream internal_error(const char* what) noexcept {
  try {
    return syntax::Error(std::string("corvane: internal error: ") + what, Span::call_site()).to_compile_error();
  } catch (...) {
    // Out of memory while reporting: nothing more can be built.
    return TokenStream{};
  }
}

// After an exception, the sink starts again with the error.
void restart_with_error(TokenSink& sink, const char* what) {
  sink.restart();
  sink.append(internal_error(what));
}

}  // namespace

// Runs `expand`, which writes into `sink`; on an exception, the sink starts
// again with the error.
template <class F>
void guarded(TokenSink& sink, F&& expand) {
  try {
    expand();
  } catch (const std::exception& e) {
    restart_with_error(sink, e.what());
  } catch (...) {
    restart_with_error(sink, "unknown exception");
  }
}

}  // namespace corvane::on_tree

namespace corvane {

void macro_entry(syntax::TokenBuffer&& args, syntax::TokenBuffer&& item, TokenSink& sink) {
  on_tree::guarded(sink, [&] { on_tree::expand_attribute(std::move(args), std::move(item), sink); });
}

void macro_entry(const TokenStream& args, const TokenStream& item, TokenSink& sink) {
  on_tree::guarded(sink, [&] { on_tree::expand_attribute(syntax::TokenBuffer(args), syntax::TokenBuffer(item), sink); });
}

TokenStream macro_entry(const TokenStream& args, const TokenStream& item) {
  TokenStream out;
  StreamSink sink(out);
  macro_entry(args, item, sink);
  return out;
}

}  // namespace corvane
