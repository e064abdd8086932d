// The expansion: the driver, the signature and body rewrites, and the
// helpers they share.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/opt.h"
#include "platform/syntax/ast.h"
#include "platform/base/variant.h"
#include "platform/token/token_sink.h"
#include "src/parse.h"

namespace corvane {

// What the rewrites read of the enclosing trait or implementation.
struct Context {
  struct Trait {
    const syntax::Generics* generics;
    const syntax::Punctuated<syntax::TypeParamBound>* supertraits;
  };
  struct Impl {
    const syntax::Generics* impl_generics;
    const std::vector<std::string>* associated_type_impl_traits;
  };
  corvane::Variant<Trait, Impl> v;

  // The enclosing lifetime parameters whose names occur in `used`, in the
  // enclosing list's order, each at most once.
  Vec<const syntax::LifetimeParam*> lifetimes(const Vec<syntax::Lifetime>& used) const;
};

// Rewrites every async function of the item and prints the item into
// `sink`: the head, then the body's group, its inner attributes and each
// item in a piece of its own. The tokens of rewritten bodies are moved
// into the output instead of copied; the item is consumed.
void expand_into(Item&& item, bool is_local, TokenSink& sink);
// Prints the item: outer attributes first, then the item and its body.
void to_tokens(const Item& item, TokenStream& out);

void transform_sig(Context context, syntax::Signature& sig, bool has_self, bool has_default, bool is_local);
void transform_block(Context context, syntax::Signature& sig, syntax::Block& block);
// The signature's where clause, created (keyword at the call site) if absent.
syntax::WhereClause& where_clause_or_default(Opt<syntax::WhereClause>& slot);

// `__argN` at the pattern's location, resolved at the mixed site.
Ident positional_arg(std::size_t index, const syntax::Pat& pat);

syntax::Attribute lint_suppress_with_body();
syntax::Attribute lint_suppress_without_body();

}  // namespace corvane
