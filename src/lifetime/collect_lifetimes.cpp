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
// renamed nor recorded. Every other node, expressions within types
// included, is walked by default.
class LifetimeWalker : public syntax::VisitMut {
 public:
  explicit LifetimeWalker(CollectLifetimes& collector) : collector_(collector) {}

  void visit_receiver(syntax::Receiver& node) override { collector_.visit_receiver(node); }

  void visit_type_reference(TypeReference& node) override {
    collector_.visit_opt_lifetime(node.and_token, node.lifetime);
    syntax::visit_type_reference_default(*this, node);
  }

  void visit_generic_argument(GenericArgument& node) override {
    if (Lifetime* lifetime = node.get<Lifetime>()) collector_.visit_lifetime(*lifetime);
    syntax::visit_generic_argument_default(*this, node);
  }

 private:
  CollectLifetimes& collector_;
};

}  // namespace

void CollectLifetimes::visit_receiver(syntax::Receiver& receiver) {
  if (receiver.reference) {
    visit_opt_lifetime(receiver.reference->and_token, receiver.reference->lifetime);
  } else if (receiver.typed) {
    visit_type(*receiver.typed->ty);
  }
}

void CollectLifetimes::visit_type(syntax::Type& ty) {
  LifetimeWalker walker(*this);
  walker.visit_type(ty);
}

Lifetime CollectLifetimes::next_lifetime(Span span) {
  Lifetime lifetime{span, Ident(Text::copy("life" + std::to_string(elided.size())), span)};
  elided.push_back(lifetime);
  return lifetime;
}

void CollectLifetimes::visit_opt_lifetime(syntax::TokenSpan and_token, Opt<Lifetime>& lifetime) {
  if (!lifetime) {
    lifetime = next_lifetime(and_token);
  } else {
    visit_lifetime(*lifetime);
  }
}

void CollectLifetimes::visit_lifetime(Lifetime& lifetime) {
  if (lifetime.ident.is(Kw::Underscore)) {
    lifetime = next_lifetime(lifetime.span());
  } else {
    explicit_lifetimes.push_back(lifetime);
  }
}

}  // namespace corvane
