// Naming elided lifetimes, and bounding impl-trait parameter types.
#pragma once

#include "platform/base/opt.h"
#include "platform/base/vec.h"
#include "platform/syntax/visit.h"

namespace corvane {

// Gives every elided or `'_` lifetime in a signature's inputs a fresh name
// `'life0`, `'life1`, ... in place, and records the named lifetimes met.
class CollectLifetimes {
 public:
  Vec<syntax::Lifetime> elided;
  Vec<syntax::Lifetime> explicit_lifetimes;

  CollectLifetimes() = default;

  // The receiver hook: names the lifetime of `&self` forms, or walks the
  // type of `self: Type`.
  void visit_receiver(syntax::Receiver& receiver);
  // The type traversal over one parameter's type.
  void visit_type(syntax::Type& ty);

  syntax::Lifetime next_lifetime(Span span);
  void visit_opt_lifetime(syntax::TokenSpan and_token, Opt<syntax::Lifetime>& lifetime);
  void visit_lifetime(syntax::Lifetime& lifetime);
};

// Adds the bound `'corvane` in front of every impl-trait type in a
// parameter's type, parenthesizing it behind `&`, `*` and `->`.
class AddLifetimeToImplTrait : public syntax::VisitMut {
 public:
  void visit_type_impl_trait(syntax::TypeImplTrait& node) override;
  void visit_type_reference(syntax::TypeReference& node) override;
  void visit_type_ptr(syntax::TypePtr& node) override;
  void visit_type_bare_fn(syntax::TypeBareFn& node) override;
  void visit_expr(syntax::Expr& node) override;
};

// Wraps an impl-trait type in parentheses carrying `span`; other types are
// left alone.
void parenthesize_impl_trait(syntax::Type& ty, Span span);

}  // namespace corvane
