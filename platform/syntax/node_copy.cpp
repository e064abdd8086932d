// Deep copies of the syntax tree: every node that holds a variant or a
// choice copies through the copy constructor and assignment that
// CV_VARIANT_NODE declares, defined here. The macro itself never copies a
// node (it moves them), so build.rs leaves this file out of the crate's
// core, which then has no copy code of the tree's; the test suites, the
// fuzz properties and the standalone tool, built with CMake, have them. A
// copy of a node in the core shows as an undefined reference when the
// crate links.
#include "platform/syntax/ast.h"

namespace corvane::syntax {

// The copies that CV_VARIANT_NODE declares.
#define CV_VARIANT_NODE_MEMBERS(Name)                  \
  Name::Name(const Name&) = default;                   \
  Name& Name::operator=(const Name&) = default;

CV_VARIANT_NODE_MEMBERS(PathArguments)
CV_VARIANT_NODE_MEMBERS(GenericArgument)
CV_VARIANT_NODE_MEMBERS(Meta)
CV_VARIANT_NODE_MEMBERS(CapturedParam)
CV_VARIANT_NODE_MEMBERS(TypeParamBound)
CV_VARIANT_NODE_MEMBERS(GenericParam)
CV_VARIANT_NODE_MEMBERS(WherePredicate)
CV_VARIANT_NODE_MEMBERS(Type)
CV_VARIANT_NODE_MEMBERS(Member)
CV_VARIANT_NODE_MEMBERS(Pat)
CV_VARIANT_NODE_MEMBERS(Expr)
CV_VARIANT_NODE_MEMBERS(Stmt)
CV_VARIANT_NODE_MEMBERS(Visibility)
CV_VARIANT_NODE_MEMBERS(FnArg)
CV_VARIANT_NODE_MEMBERS(Fields)
CV_VARIANT_NODE_MEMBERS(ForeignItem)
CV_VARIANT_NODE_MEMBERS(ImplItem)
CV_VARIANT_NODE_MEMBERS(TraitItem)
CV_VARIANT_NODE_MEMBERS(UseTree)
CV_VARIANT_NODE_MEMBERS(Item)
#undef CV_VARIANT_NODE_MEMBERS

}  // namespace corvane::syntax
