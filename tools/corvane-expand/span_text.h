// The `--spans` output form: one token per line as TOKEN<TAB>SPAN.
#pragma once

#include <string>

#include "platform/token/lexer.h"
#include "platform/token/token.h"

namespace corvane {

// `call_site`, `mixed_site`, `L:C` or `L:C..L:C`, the last two followed by
// `@mixed` for a span re-resolved at the mixed site.
std::string span_text(Span s, const SourceMap& map);

// Every token on a line of its own; a group's delimiters on lines of their
// own (`<none>`/`</none>` for invisible ones), each with the group's span.
std::string spans_listing(const TokenStream& ts, const SourceMap& map);

}  // namespace corvane
