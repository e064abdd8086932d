// Default traversals of the item area's nodes: attributes, then every child
// in source order (a node's generics, where clause included, before its
// parameters and fields).
#include <utility>

#include "platform/syntax/visit.h"

namespace corvane::syntax {

namespace {

// The hook of each node kind, by overload.
#define CV_NODE(Name, snake, area) \
  [[maybe_unused]] void hook(VisitMut& v, Name& node) { v.visit_##snake(node); }
#include "platform/syntax/nodes.def"
#undef CV_NODE

// The fold tests the indices in turn and stops at the first match. With index 1 of 3, I=0 gives
// false, I=1 calls the hook and gives true, and I=2 is not evaluated. The call is compiled for
// every alternative, so each alternative type needs a hook overload, which nodes.def has to
// supply.
template <class V, std::size_t... I>
void visit_alternative(VisitMut& v, V& var, std::index_sequence<I...>) {
  (void)((var.index() == I ? (hook(v, corvane::get<I>(var)), true) : false) || ...);
}

// Visits the alternative a variant holds with its hook.
template <class V>
void visit_alternative(VisitMut& v, V& var) {
  // Builds the indices 0 to size - 1 that the overload above expands.
  visit_alternative(v, var, std::make_index_sequence<corvane::variant_size_v<V>>{});
}

void visit_attrs(VisitMut& v, Attrs& attrs) {
  for (Attribute& a : attrs) v.visit_attribute(a);
}

// The element type selects the hook overload. Elements are passed by reference, so a hook can
// change them in place.
template <class T>
void visit_all(VisitMut& v, Vec<T>& list) {
  for (T& x : list) hook(v, x);
}

// Only the elements are visited. The separators between them, such as the comma spans stored by
// the parsers, are passed over.
template <class T, class P>
void visit_all(VisitMut& v, Punctuated<T, P>& list) {
  for (T& x : list) hook(v, x);
}

// An empty box is skipped, which lets optional children such as a discriminant or a default value
// share this helper with required ones.
template <class T>
void visit_box(VisitMut& v, Box<T>& b) {
  if (b) hook(v, *b);
}

template <class T>
void visit_opt(VisitMut& v, Opt<T>& x) {
  if (x) hook(v, *x);
}

// Attributes, visibility and name, which most items start with.
template <class T>
void visit_head(VisitMut& v, T& node) {
  // The node type must have all three members. Nodes that keep their name in a signature, or that
  // have no visibility to visit, spell out their calls instead.
  visit_attrs(v, node.attrs);
  v.visit_visibility(node.vis);
  v.visit_ident(node.ident);
}

template <class T>
void visit_macro_node(VisitMut& v, T& node) {
  visit_attrs(v, node.attrs);
  v.visit_macro(node.mac);
}

}  // namespace

// These defaults reach children through the hooks of `v`, not by calling each other, so an
// override in `v` takes effect at every depth. An override that does not go on to the default
// stops the descent at its node. Keyword and parenthesis spans have no hook and are not visited.
void visit_vis_restricted_default(VisitMut& v, VisRestricted& node) { v.visit_path(node.path); }

void visit_visibility_default(VisitMut& v, Visibility& node) {
  // Only the restricted form has a child, its path. For plain `pub` or no visibility at all
  // nothing more is called.
  if (VisRestricted* r = node.get<VisRestricted>()) v.visit_vis_restricted(*r);
}

// parse_receiver sets at most one of the two optional children: a lifetime needs `&`, and a type
// is read only without it. A plain `self` visits just its attributes, and the `self` token is not
// reported as an identifier.
void visit_receiver_default(VisitMut& v, Receiver& node) {
  visit_attrs(v, node.attrs);
  visit_opt(v, node.lifetime);
  visit_box(v, node.ty);
}

void visit_fn_arg_default(VisitMut& v, FnArg& node) { visit_alternative(v, node.v); }

// The pattern is empty for a bare `...`, and visit_box then skips it.
void visit_variadic_default(VisitMut& v, Variadic& node) {
  visit_attrs(v, node.attrs);
  visit_box(v, node.pat);
}

// The variadic follows the inputs because it is stored apart from them, though it is written in
// the same parentheses. In `fn f<T>(x: T) -> T where T: Copy`, the bound on `T` is visited before
// `x` and before the return type.
void visit_signature_default(VisitMut& v, Signature& node) {
  visit_opt(v, node.abi);
  v.visit_ident(node.ident);
  v.visit_generics(node.generics);
  visit_all(v, node.inputs);
  visit_opt(v, node.variadic);
  v.visit_return_type(node.output);
}

// The name is optional because tuple fields have none. For `x: u8 = 1` the order is name, type,
// default value.
void visit_field_default(VisitMut& v, Field& node) {
  visit_attrs(v, node.attrs);
  v.visit_visibility(node.vis);
  visit_opt(v, node.ident);
  visit_box(v, node.ty);
  visit_box(v, node.default_value);
}

void visit_fields_named_default(VisitMut& v, FieldsNamed& node) { visit_all(v, node.named); }

void visit_fields_unnamed_default(VisitMut& v, FieldsUnnamed& node) { visit_all(v, node.unnamed); }

// At most one of the tests matches, since the variant holds a single alternative. A unit struct or
// variant matches neither, so nothing is visited.
void visit_fields_default(VisitMut& v, Fields& node) {
  if (FieldsNamed* n = node.get<FieldsNamed>()) v.visit_fields_named(*n);
  if (FieldsUnnamed* u = node.get<FieldsUnnamed>()) v.visit_fields_unnamed(*u);
}

void visit_enum_variant_default(VisitMut& v, EnumVariant& node) {
  visit_head(v, node);
  v.visit_fields(node.fields);
  // The discriminant comes after the fields, matching `A(u8) = 3`.
  visit_box(v, node.discriminant);
}

void visit_item_const_default(VisitMut& v, ItemConst& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  visit_box(v, node.ty);
  visit_box(v, node.expr);
}

void visit_item_enum_default(VisitMut& v, ItemEnum& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  visit_all(v, node.variants);
}

void visit_item_extern_crate_default(VisitMut& v, ItemExternCrate& node) {
  visit_head(v, node);
  visit_opt(v, node.rename);
}

// The name belongs to the signature and is visited by its default, so visit_head does not fit
// here. A missing block is skipped.
void visit_item_fn_default(VisitMut& v, ItemFn& node) {
  visit_attrs(v, node.attrs);
  v.visit_visibility(node.vis);
  v.visit_signature(node.sig);
  visit_box(v, node.block);
}

void visit_foreign_item_fn_default(VisitMut& v, ForeignItemFn& node) {
  visit_attrs(v, node.attrs);
  v.visit_visibility(node.vis);
  v.visit_signature(node.sig);
}

void visit_foreign_item_static_default(VisitMut& v, ForeignItemStatic& node) {
  visit_head(v, node);
  visit_box(v, node.ty);
}

void visit_foreign_item_type_default(VisitMut& v, ForeignItemType& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
}

void visit_foreign_item_macro_default(VisitMut& v, ForeignItemMacro& node) { visit_macro_node(v, node); }

// Verbatim nodes have no children to walk. An override of the hook in `v` still receives the node
// itself.
void visit_foreign_item_verbatim_default(VisitMut&, ForeignItemVerbatim&) {}

void visit_foreign_item_default(VisitMut& v, ForeignItem& node) { visit_alternative(v, node.v); }

// The ABI is visited before the items because `extern "C"` stands in front of the braces.
void visit_item_foreign_mod_default(VisitMut& v, ItemForeignMod& node) {
  visit_attrs(v, node.attrs);
  v.visit_abi(node.abi);
  visit_all(v, node.items);
}

void visit_impl_item_const_default(VisitMut& v, ImplItemConst& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  visit_box(v, node.ty);
  visit_box(v, node.expr);
}

void visit_impl_item_fn_default(VisitMut& v, ImplItemFn& node) {
  visit_attrs(v, node.attrs);
  v.visit_visibility(node.vis);
  v.visit_signature(node.sig);
  // This block is held directly rather than in a box, so it is visited without a test for an empty
  // one.
  v.visit_block(node.block);
}

void visit_impl_item_type_default(VisitMut& v, ImplItemType& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  visit_box(v, node.ty);
}

void visit_impl_item_macro_default(VisitMut& v, ImplItemMacro& node) { visit_macro_node(v, node); }

void visit_impl_item_verbatim_default(VisitMut&, ImplItemVerbatim&) {}

void visit_impl_item_default(VisitMut& v, ImplItem& node) { visit_alternative(v, node.v); }

void visit_item_impl_default(VisitMut& v, ItemImpl& node) {
  visit_attrs(v, node.attrs);
  v.visit_generics(node.generics);
  // Only a trait impl has this part. For `impl<T> Tr<T> for S<T>` the order is generics, the path
  // `Tr<T>`, the type `S<T>`, then the items; an inherent impl goes straight from generics to
  // type.
  if (node.trait_) v.visit_path(node.trait_->path);
  visit_box(v, node.self_ty);
  visit_all(v, node.items);
}

void visit_item_macro_default(VisitMut& v, ItemMacro& node) {
  visit_macro_node(v, node);
  // The optional name is visited after the whole macro, its path included.
  visit_opt(v, node.ident);
}

void visit_item_mod_default(VisitMut& v, ItemMod& node) {
  visit_head(v, node);
  // With an empty list of items only the attributes, visibility and name are visited.
  visit_all(v, node.items);
}

void visit_item_static_default(VisitMut& v, ItemStatic& node) {
  visit_head(v, node);
  visit_box(v, node.ty);
  visit_box(v, node.expr);
}

void visit_item_struct_default(VisitMut& v, ItemStruct& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  v.visit_fields(node.fields);
}

// Visits no visibility, unlike the const of an impl, so visit_head is not used.
void visit_trait_item_const_default(VisitMut& v, TraitItemConst& node) {
  visit_attrs(v, node.attrs);
  v.visit_ident(node.ident);
  v.visit_generics(node.generics);
  visit_box(v, node.ty);
  visit_box(v, node.default_value);
}

void visit_trait_item_fn_default(VisitMut& v, TraitItemFn& node) {
  visit_attrs(v, node.attrs);
  v.visit_signature(node.sig);
  // A method that is only declared has no default body, and its visit ends with the signature.
  visit_opt(v, node.default_body);
}

void visit_trait_item_type_default(VisitMut& v, TraitItemType& node) {
  visit_attrs(v, node.attrs);
  v.visit_ident(node.ident);
  v.visit_generics(node.generics);
  // Bounds come before the default, as in `type T: Bound = Default`.
  visit_all(v, node.bounds);
  visit_box(v, node.default_type);
}

void visit_trait_item_macro_default(VisitMut& v, TraitItemMacro& node) { visit_macro_node(v, node); }

void visit_trait_item_verbatim_default(VisitMut&, TraitItemVerbatim&) {}

void visit_trait_item_default(VisitMut& v, TraitItem& node) { visit_alternative(v, node.v); }

void visit_item_trait_default(VisitMut& v, ItemTrait& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  // Supertraits are visited before the items because they stand in the trait's header.
  visit_all(v, node.supertraits);
  visit_all(v, node.items);
}

void visit_item_trait_alias_default(VisitMut& v, ItemTraitAlias& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  visit_all(v, node.bounds);
}

void visit_item_type_default(VisitMut& v, ItemType& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  visit_box(v, node.ty);
}

void visit_item_union_default(VisitMut& v, ItemUnion& node) {
  visit_head(v, node);
  v.visit_generics(node.generics);
  // A union holds its named fields directly, so the visit_fields hook is not called for it. An
  // override meant to see the fields of structs and unions alike needs visit_fields_named.
  v.visit_fields_named(node.fields);
}

// Each path step visits its name and then the rest of the tree, so `a::b::C` reports `a`, `b` and
// `C` in that order, one nesting level per step.
void visit_use_path_default(VisitMut& v, UsePath& node) {
  v.visit_ident(node.ident);
  visit_box(v, node.tree);
}

void visit_use_name_default(VisitMut& v, UseName& node) { v.visit_ident(node.ident); }

// For `A as B` the hook gets `A` first and then `B`. Both go through visit_ident, so an override
// that must tell them apart has to work at this node.
void visit_use_rename_default(VisitMut& v, UseRename& node) {
  v.visit_ident(node.ident);
  v.visit_ident(node.rename);
}

void visit_use_glob_default(VisitMut&, UseGlob&) {}

void visit_use_group_default(VisitMut& v, UseGroup& node) { visit_all(v, node.items); }

void visit_use_tree_default(VisitMut& v, UseTree& node) { visit_alternative(v, node.v); }

void visit_item_use_default(VisitMut& v, ItemUse& node) {
  visit_attrs(v, node.attrs);
  v.visit_visibility(node.vis);
  v.visit_use_tree(node.tree);
}

void visit_item_verbatim_default(VisitMut&, ItemVerbatim&) {}

// Calls the hook of the concrete item kind, so each item passes through visit_item and then its
// own hook, such as visit_item_fn.
void visit_item_default(VisitMut& v, Item& node) { visit_alternative(v, node.v); }

void visit_file_default(VisitMut& v, File& node) {
  visit_attrs(v, node.attrs);
  visit_all(v, node.items);
}

}  // namespace corvane::syntax
