#include <string>

#include "src/lifetime.h"

namespace corvane {
namespace {

using syntax::GenericArgument;
using syntax::Lifetime;
using syntax::TypeReference;

// The traversal behind CollectLifetimes: it overrides the receiver,
// reference-type and generic-argument hooks and hands those nodes to the
// collector. The traversal's own lifetime hook is left alone, so lifetimes
// reached only through it (`dyn Trait + '_`, `for<'a>` binders) are neither
// renamed nor recorded.
//
// Two places keep their elided lifetimes, because a name from the
// function's parameter list would change what they mean:
// - Inside a bare function type or the parenthesized arguments of a
//   `Fn(..) -> ..` bound, an elided or `'_` lifetime is higher-ranked: it
//   belongs to each call of the function value. Naming it `'lifeN` would pin
//   every call to one lifetime of the caller, so a callback could no longer
//   be handed a borrow of a local. Named lifetimes there are still recorded.
// - Expressions inside a type (array lengths, const generic arguments) are
//   constant contexts in which the function's lifetime parameters cannot be
//   named at all; they are not entered.
class LifetimeWalker : public syntax::VisitMut {
 public:
  explicit LifetimeWalker(CollectLifetimes& collector) : collector_(collector) {}

  void visit_receiver(syntax::Receiver& node) override { collector_.visit_receiver(node); }

  void visit_type_reference(TypeReference& node) override {
    if (higher_ranked_ == 0) {
      collector_.visit_opt_lifetime(node.and_token, node.lifetime);
    } else if (node.lifetime) {
      visit_written(*node.lifetime);
    }
    syntax::visit_type_reference_default(*this, node);
  }

  void visit_generic_argument(GenericArgument& node) override {
    if (Lifetime* lifetime = node.get<Lifetime>()) visit_written(*lifetime);
    syntax::visit_generic_argument_default(*this, node);
  }

  void visit_type_bare_fn(syntax::TypeBareFn& node) override {
    ++higher_ranked_;
    syntax::visit_type_bare_fn_default(*this, node);
    --higher_ranked_;
  }

  void visit_parenthesized_generic_arguments(syntax::ParenthesizedGenericArguments& node) override {
    ++higher_ranked_;
    syntax::visit_parenthesized_generic_arguments_default(*this, node);
    --higher_ranked_;
  }

  void visit_expr(syntax::Expr&) override {}

 private:
  // A lifetime written out in a reference or as a generic argument.
  void visit_written(Lifetime& lifetime) {
    if (higher_ranked_ > 0 && lifetime.ident.is("_")) return;
    collector_.visit_lifetime(lifetime);
  }

  CollectLifetimes& collector_;
  // How many bare function types and `Fn(..)` argument lists enclose the
  // node being visited.
  int higher_ranked_ = 0;
};

}  // namespace

void CollectLifetimes::visit_receiver(syntax::Receiver& receiver) {
  if (receiver.and_token) {
    visit_opt_lifetime(*receiver.and_token, receiver.lifetime);
  } else if (receiver.ty) {
    visit_type(*receiver.ty);
  }
}

void CollectLifetimes::visit_type(syntax::Type& ty) {
  LifetimeWalker walker(*this);
  walker.visit_type(ty);
}

Lifetime CollectLifetimes::next_lifetime(Span span) {
  Lifetime lifetime{span, Ident("life" + std::to_string(elided.size()), span)};
  elided.push_back(lifetime);
  return lifetime;
}

void CollectLifetimes::visit_opt_lifetime(syntax::Tok and_token, std::optional<Lifetime>& lifetime) {
  if (!lifetime) {
    lifetime = next_lifetime(and_token);
  } else {
    visit_lifetime(*lifetime);
  }
}

void CollectLifetimes::visit_lifetime(Lifetime& lifetime) {
  if (lifetime.ident.is("_")) {
    lifetime = next_lifetime(lifetime.span());
  } else {
    explicit_lifetimes.push_back(lifetime);
  }
}

}  // namespace corvane
