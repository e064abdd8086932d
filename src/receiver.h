// Questions about `Self` and `mut` bindings, and the replacement of `self`
// in bodies.
#pragma once

#include "platform/base/opt.h"
#include "platform/syntax/visit.h"

namespace corvane {

// Sets `found` when the walked node mentions `Self` or has a self parameter.
class HasSelf : public syntax::VisitMut {
 public:
  bool found = false;
  void visit_expr_path(syntax::ExprPath& node) override;
  void visit_type_path(syntax::TypePath& node) override;
  void visit_receiver(syntax::Receiver& node) override;
  void visit_item(syntax::Item& node) override;
  void visit_macro(syntax::Macro& node) override;
};

// Holds the `mut` of the last mutable binding of a pattern.
class HasMutPat : public syntax::VisitMut {
 public:
  Opt<syntax::TokenSpan> mut_token;
  void visit_pat_ident(syntax::PatIdent& node) override;
};

bool has_self_in_sig(syntax::Signature& sig);
bool has_self_in_block(syntax::Block& block);
bool has_self_in_token_stream(const TokenStream& tokens);
bool contains_fn(const TokenStream& tokens);
Opt<syntax::TokenSpan> mut_pat(syntax::Pat& pat);

// Replaces every reachable `self` of a body by `__self`.
class ReplaceSelf : public syntax::VisitMut {
 public:
  void visit_ident(Ident& node) override;
  void visit_path(syntax::Path& node) override;
  void visit_item(syntax::Item& node) override;
  void visit_macro(syntax::Macro& node) override;

  bool visit_token_stream(TokenStream& tokens);
  void visit_token_stream_impl(TokenStream tokens, bool& modified, TokenStream& out);
};

bool prepend_underscore_to_self(Ident& ident);

}  // namespace corvane
