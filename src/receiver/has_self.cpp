#include <string_view>
#include <utility>
#include <vector>

#include "src/receiver.h"

namespace corvane {
namespace {

// Whether the identifier `name` occurs in `tokens` at any group depth. The
// walk keeps its own stack, so deep nesting costs no native stack.
bool contains_ident(const TokenStream& tokens, std::string_view name) {
  Vec<const TokenStream*> pending{&tokens};
  while (!pending.empty()) {
    const TokenStream* stream = pending.back();
    pending.pop_back();
    for (const TokenTree& tree : *stream) {
      if (const Ident* ident = tree.ident()) {
        if (ident->is(name)) return true;
      } else if (const Group* group = tree.group()) {
        pending.push_back(&group->stream);
      }
    }
  }
  return false;
}

bool starts_with_self(const syntax::Path& path) {
  return !path.segments.empty() && path.segments[0].ident.is(Kw::SelfType);
}

}  // namespace

void HasSelf::visit_expr_path(syntax::ExprPath& node) {
  if (starts_with_self(node.path)) found = true;
  syntax::visit_expr_path_default(*this, node);
}

void HasSelf::visit_type_path(syntax::TypePath& node) {
  if (starts_with_self(node.path)) found = true;
  syntax::visit_type_path_default(*this, node);
}

// Any self parameter counts; its type and attributes need no look.
void HasSelf::visit_receiver(syntax::Receiver&) { found = true; }

// A nested item has its own `Self`, or none.
void HasSelf::visit_item(syntax::Item&) {}

// A macro's tokens count unless they contain `fn`: a function defined in
// them may have a `Self` of its own.
void HasSelf::visit_macro(syntax::Macro& node) {
  if (!contains_ident(node.tokens, spelling(Kw::Fn)) && contains_ident(node.tokens, spelling(Kw::SelfType))) found = true;
}

void HasMutPat::visit_pat_ident(syntax::PatIdent& node) {
  if (node.mut_token) {
    mut_token = *node.mut_token;
    return;
  }
  syntax::visit_pat_ident_default(*this, node);
}

bool has_self_in_sig(syntax::Signature& sig) {
  HasSelf visitor;
  visitor.visit_signature(sig);
  return visitor.found;
}

bool has_self_in_block(syntax::Block& block) {
  HasSelf visitor;
  visitor.visit_block(block);
  return visitor.found;
}

bool has_self_in_token_stream(const TokenStream& tokens) { return contains_ident(tokens, spelling(Kw::SelfType)); }

bool contains_fn(const TokenStream& tokens) { return contains_ident(tokens, spelling(Kw::Fn)); }

Opt<syntax::TokenSpan> mut_pat(syntax::Pat& pat) {
  HasMutPat visitor;
  visitor.visit_pat(pat);
  return visitor.mut_token;
}

}  // namespace corvane
