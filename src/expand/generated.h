// Parsing of generated token sequences into the node that takes their place.
#pragma once

#include <cassert>
#include <cstddef>
#include <utility>

#include "platform/opt.h"
#include "platform/syntax/parse.h"

namespace corvane {

// The templates wrap the pieces they hold in a few levels of their own
// (`Box::pin(async move { let __ret: T = { .. }; .. })`, `Pin<Box<dyn ..>>`),
// so a piece that was accepted at the deepest input level still parses.
constexpr std::size_t kTemplateNesting = 32;

// Generated tokens are fixed text around well-formed pieces, so they always
// parse. Should that ever fail, the caller keeps the node it would have
// replaced instead of aborting the compiler; debug builds stop here.
template <class F>
auto parse_generated(const TokenStream& tokens, F&& parser)
    -> Opt<std::decay_t<decltype(*parser(std::declval<syntax::ParseStream&>()))>> {
  auto result = syntax::parse_all(tokens, std::forward<F>(parser), syntax::kMaxParseDepth + kTemplateNesting);
  if (!result.ok()) {
    assert(!"generated tokens failed to parse");
    return std::nullopt;
  }
  return std::move(*result);
}

}  // namespace corvane
