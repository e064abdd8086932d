// Placeholder definitions until this grammar area is written.
#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "platform/syntax/visit.h"

namespace corvane::syntax {

// From here to parse_pat_type, each parser returns the stream's error for any input, with no peek
// or parse before it.
Result<Lifetime> parse_lifetime(ParseStream& in) { return in.error("unimplemented"); }
// The error comes back even where no `#` is next, so a caller never gets an empty list from this
// definition.
Result<Attrs> parse_outer_attrs(ParseStream& in) { return in.error("unimplemented"); }
Result<Attribute> parse_outer_attr(ParseStream& in) { return in.error("unimplemented"); }
// The list is unnamed because it is not touched: what the caller had gathered in it is still there
// after the error.
Result<Unit> parse_inner_attrs(ParseStream& in, Attrs&) { return in.error("unimplemented"); }
Result<Meta> parse_meta(ParseStream& in) { return in.error("unimplemented"); }
// The style is ignored here, so the result is the same for Type, Expr and Mod.
Result<Path> parse_path(ParseStream& in, PathStyle) { return in.error("unimplemented"); }
Result<QPath> parse_qpath(ParseStream& in, PathStyle) { return in.error("unimplemented"); }
Result<AngleBracketedGenericArguments> parse_angle_bracketed_generic_arguments(ParseStream& in) { return in.error("unimplemented"); }
// The path is taken by value, so a caller that moves it in has given it up even though the call
// ends in an error.
Result<Macro> parse_macro_after_path(ParseStream& in, Path) { return in.error("unimplemented"); }
Result<Type> parse_type(ParseStream& in) { return in.error("unimplemented"); }
Result<Type> parse_type_no_plus(ParseStream& in) { return in.error("unimplemented"); }
Result<ReturnType> parse_return_type(ParseStream& in) { return in.error("unimplemented"); }
Result<Abi> parse_abi(ParseStream& in) { return in.error("unimplemented"); }
Result<Generics> parse_generics(ParseStream& in) { return in.error("unimplemented"); }
Result<std::optional<WhereClause>> parse_where_clause(ParseStream& in) { return in.error("unimplemented"); }
Result<GenericParam> parse_generic_param(ParseStream& in) { return in.error("unimplemented"); }
Result<WherePredicate> parse_where_predicate(ParseStream& in) { return in.error("unimplemented"); }
Result<TypeParamBound> parse_type_param_bound(ParseStream& in) { return in.error("unimplemented"); }
Result<Punctuated<TypeParamBound>> parse_type_param_bounds(ParseStream& in) { return in.error("unimplemented"); }
Result<BoundLifetimes> parse_bound_lifetimes(ParseStream& in) { return in.error("unimplemented"); }
Result<Pat> parse_pat(ParseStream& in) { return in.error("unimplemented"); }
Result<Pat> parse_pat_multi(ParseStream& in) { return in.error("unimplemented"); }
Result<PatType> parse_pat_type(ParseStream& in) { return in.error("unimplemented"); }

#include "platform/syntax/types_stubs.inc"

}  // namespace corvane::syntax
