// Renames the receiver inside a body: every reachable `self` becomes
// `__self`, the binding that the generated future owns.
#include <utility>

#include "platform/syntax/parsers.h"
#include "src/receiver.h"

namespace corvane {

using syntax::ItemMacro;
using syntax::Macro;
using syntax::Path;
using syntax::PathSegment;
using syntax::mark_expression_groups;

bool prepend_underscore_to_self(Ident& ident) {
  if (!ident.is(Kw::SelfValue)) return false;
  // The span is kept so that `__self` resolves like the `self` it replaces.
  ident = Ident("__self", ident.span);
  return true;
}

void ReplaceSelf::visit_ident(Ident& node) { prepend_underscore_to_self(node); }

// Only a lone `self` is the receiver; `self::x` names the current module.
void ReplaceSelf::visit_path(Path& node) {
  if (node.segments.size() == 1) visit_ident(node.segments[0].ident);
  for (PathSegment& segment : node.segments) visit_path_arguments(segment.arguments);
}

// Nested items have receivers of their own and are left alone, except macro
// definitions and `select!`-style invocations, whose tokens are expanded in
// this body.
void ReplaceSelf::visit_item(syntax::Item& node) {
  ItemMacro* item = node.get<ItemMacro>();
  if (!item) return;
  const Path& path = item->mac.path;
  if (path.is_ident(Kw::MacroRules) || path.segments.back().ident.is("select")) visit_macro(item->mac);
}

// A macro whose tokens contain `fn` may define its own receivers; it is left
// exactly as written.
void ReplaceSelf::visit_macro(Macro& node) {
  if (contains_fn(node.tokens)) return;
  visit_token_stream(node.tokens);
}

bool ReplaceSelf::visit_token_stream(TokenStream& tokens) {
  bool modified = false;
  TokenStream out;
  out.reserve(tokens.size());
  // The trees are moved through and back, so a stream without `self` comes
  // out as it went in, without a copy.
  visit_token_stream_impl(std::move(tokens), modified, out);
  // A level with a replacement is built anew, and the substituted
  // expressions in it must keep their grouping.
  if (modified) mark_expression_groups(out);
  tokens = std::move(out);
  return modified;
}

void ReplaceSelf::visit_token_stream_impl(TokenStream tokens, bool& modified, TokenStream& out) {
  for (TokenTree& tree : tokens) {
    if (Group* group = tree.group()) {
      // The group keeps its delimiter and spans; only its content changes.
      if (visit_token_stream(group->stream)) modified = true;
    } else if (Ident* ident = tree.ident()) {
      if (prepend_underscore_to_self(*ident)) modified = true;
    }
    out.push_back(std::move(tree));
  }
}

}  // namespace corvane
