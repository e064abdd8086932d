// Printing of the annotated item as it is.
#include <utility>

#include "platform/syntax/print.h"
#include "src/expand.h"

namespace corvane {

void to_tokens(const corvane::Item& item, TokenStream& out) {
  if (const syntax::ItemTrait* trait_def = item.trait_def()) {
    syntax::to_tokens(*trait_def, out);
  } else if (const syntax::ItemImpl* impl_def = item.impl_def()) {
    syntax::to_tokens(*impl_def, out);
  }
}

}  // namespace corvane
