/*
 * Finds which lifetime parameters of the enclosing trait or impl a signature names, so that the
 * signature rewrite can bound them by `'corvane`.
 */
#include <algorithm>

#include "src/expand.h"

namespace corvane {
namespace {

const syntax::Generics* enclosing_generics(const Context& context) {
  if (const auto* trait_def = corvane::get_if<Context::Trait>(&context.v)) return trait_def->generics;
  return corvane::get<Context::Impl>(context.v).impl_generics;
}

bool named_in(const syntax::Lifetime& lifetime, const Vec<syntax::Lifetime>& used) {
  // Compares the text alone, so differing spans don't matter.
  return std::any_of(used.begin(), used.end(),
                     [&](const syntax::Lifetime& u) { return u.ident.text == lifetime.ident.text; });
}

}  // namespace

// Keeps declaration order without repeats: `<'a, 'b>` with `'b, 'a, 'b` used gives `'a, 'b`. The
// pointers refer into the context's generics, which must outlive them.
Vec<const syntax::LifetimeParam*> Context::lifetimes(const Vec<syntax::Lifetime>& used) const {
  Vec<const syntax::LifetimeParam*> found;
  const syntax::Generics* generics = enclosing_generics(*this);
  if (!generics) return found;
  for (const syntax::GenericParam& param : generics->params) {
    const auto* lifetime_param = param.get<syntax::LifetimeParam>();
    if (lifetime_param && named_in(lifetime_param->lifetime, used)) found.push_back(lifetime_param);
  }
  return found;
}

}  // namespace corvane
