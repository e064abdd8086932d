#include <utility>

#include "src/lifetime.h"

namespace corvane {

using syntax::Type;
using syntax::TypeImplTrait;

void AddLifetimeToImplTrait::visit_type_impl_trait(TypeImplTrait& node) {
  const Span span = node.impl_token;
  // `'corvane` in front of the existing bounds; the `+` that now separates
  // it from them carries the same span.
  syntax::TypeParamBound bound(syntax::Lifetime{span, Ident("corvane", span)});
  node.bounds.insert(0, std::move(bound), span);
  syntax::visit_type_impl_trait_default(*this, node);
}

void AddLifetimeToImplTrait::visit_type_reference(syntax::TypeReference& node) {
  if (node.elem) parenthesize_impl_trait(*node.elem, node.and_token);
  syntax::visit_type_reference_default(*this, node);
}

void AddLifetimeToImplTrait::visit_type_ptr(syntax::TypePtr& node) {
  if (node.elem) parenthesize_impl_trait(*node.elem, node.star_token);
  syntax::visit_type_ptr_default(*this, node);
}

void AddLifetimeToImplTrait::visit_type_bare_fn(syntax::TypeBareFn& node) {
  if (node.output) parenthesize_impl_trait(*node.output->ty, node.output->arrow_token[0]);
  syntax::visit_type_bare_fn_default(*this, node);
}

// An impl-trait type inside an expression (an array length, a const
// argument) is not a parameter's type; it is left as written.
void AddLifetimeToImplTrait::visit_expr(syntax::Expr&) {}

void parenthesize_impl_trait(Type& ty, Span span) {
  TypeImplTrait* impl_trait = ty.get<TypeImplTrait>();
  if (!impl_trait) return;
  Type inner(std::move(*impl_trait));
  ty = syntax::TypeParen{DelimSpan::uniform(span), syntax::Box<Type>(std::move(inner))};
}

}  // namespace corvane
