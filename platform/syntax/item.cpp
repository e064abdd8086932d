// Placeholder definitions until this grammar area is written.
#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "platform/syntax/visit.h"

namespace corvane::syntax {

Result<Item> parse_item(ParseStream& in) { return in.error("unimplemented"); }
Result<Item> parse_item_with_attrs(ParseStream& in, Attrs) { return in.error("unimplemented"); }
bool peek_item(const ParseStream&) { return false; }
Result<ItemTrait> parse_item_trait(ParseStream& in) { return in.error("unimplemented"); }
Result<ItemImpl> parse_item_impl(ParseStream& in) { return in.error("unimplemented"); }
Result<TraitItem> parse_trait_item(ParseStream& in) { return in.error("unimplemented"); }
Result<ImplItem> parse_impl_item(ParseStream& in) { return in.error("unimplemented"); }
Result<Visibility> parse_visibility(ParseStream& in) { return in.error("unimplemented"); }
Result<Signature> parse_signature(ParseStream& in) { return in.error("unimplemented"); }
Result<FnArg> parse_fn_arg(ParseStream& in) { return in.error("unimplemented"); }
Result<File> parse_file(ParseStream& in) { return in.error("unimplemented"); }

#include "platform/syntax/item_stubs.inc"

}  // namespace corvane::syntax
