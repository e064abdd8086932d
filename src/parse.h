// The annotated item: a trait definition or a trait implementation.
#pragma once

#include "platform/syntax/ast.h"
#include "platform/syntax/parse.h"
#include "platform/base/variant.h"

namespace corvane {

struct Item {
  corvane::Variant<syntax::ItemTrait, syntax::ItemImpl> v;
  syntax::ItemTrait* trait_def() { return corvane::get_if<syntax::ItemTrait>(&v); }
  syntax::ItemImpl* impl_def() { return corvane::get_if<syntax::ItemImpl>(&v); }
  const syntax::ItemTrait* trait_def() const { return corvane::get_if<syntax::ItemTrait>(&v); }
  const syntax::ItemImpl* impl_def() const { return corvane::get_if<syntax::ItemImpl>(&v); }
};

// Outer attributes, then a trait definition or a trait implementation; the
// attributes read here stand in front of the item, inner attributes of its
// body stay in the body.
syntax::Result<Item> parse_item(syntax::ParseStream& input);

}  // namespace corvane
