// Whether a signature or body mentions `Self` or has a self parameter, and
// the `mut` of a pattern's bindings.
#include "src/on_tree/receiver.h"

namespace corvane::on_tree {
namespace {

using tree::Entry;

bool is_keyword_leaf(const Entry& e, Kw kw) {
  return e.kind == Entry::kLeaf && e.cls != Entry::kRawIdent && e.kw == kw;
}

// Whether the keyword `kw` occurs among the entries of `n` at any depth:
// one linear pass, whatever the nesting.
bool contains_keyword(NodeRef n, Kw kw) {
  if (!n) return false;
  for (std::uint32_t e = n.first(); e < n.end(); ++e) {
    if (is_keyword_leaf(*n.tree().entry(e), kw)) return true;
  }
  return false;
}

// The first segment of a path as the syntax library counted segments: the
// trait's after `as` in a qualified self comes first.
const Entry* first_segment_ident(NodeRef path) {
  if (!path) return nullptr;
  if (NodeRef qself = path.child(NodeKind::QSelf)) {
    NodeRef trait = qself.last_child();
    if (trait.is(NodeKind::Path)) path = trait;
  }
  NodeRef segment = path.child(NodeKind::PathSegment);
  NodeRef name = segment ? segment.child(NodeKind::NameRef) : NodeRef();
  return name ? name.first_entry() : nullptr;
}

bool starts_with_self(NodeRef path) {
  const Entry* first = first_segment_ident(path);
  return first && is_keyword_leaf(*first, Kw::SelfType);
}

// A macro's tokens count unless they contain `fn`: a function defined in
// them may have a `Self` of its own.
bool macro_mentions_self(NodeRef call) {
  NodeRef tokens = call.child(NodeKind::TokenTrees);
  return !contains_fn(tokens) && has_self_in_tokens(tokens);
}

// Walks the subtree parents first (postorder backwards), so that a nested
// item or a macro call is passed over as a whole.
bool mentions_self(NodeRef root) {
  const Tree& t = root.tree();
  const std::uint32_t stop = root.subtree_begin();
  for (std::uint32_t i = root.index() + 1; i-- > stop;) {
    NodeRef n(t, i);
    switch (n.kind()) {
      case NodeKind::Receiver: return true;  // its type and attributes need no look
      case NodeKind::ExprPath:
      case NodeKind::PatPath:
      case NodeKind::TypePath:
        if (starts_with_self(n.child(NodeKind::Path))) return true;
        break;
      case NodeKind::MacroCall:
        if (macro_mentions_self(n)) return true;
        i = n.subtree_begin();  // its path is no path of the function's
        break;
      default:
        if (is_nested_item(n.kind()) && i != root.index()) i = n.subtree_begin();
        break;
    }
  }
  return false;
}

}  // namespace

bool has_self_in_tokens(NodeRef tokens) { return contains_keyword(tokens, Kw::SelfType); }

bool contains_fn(NodeRef tokens) { return contains_keyword(tokens, Kw::Fn); }

bool is_nested_item(NodeKind kind) {
  switch (kind) {
    case NodeKind::ItemFn:
    case NodeKind::ItemConst:
    case NodeKind::ItemStatic:
    case NodeKind::ItemType:
    case NodeKind::ItemStruct:
    case NodeKind::ItemEnum:
    case NodeKind::ItemUnion:
    case NodeKind::ItemMod:
    case NodeKind::ItemExternCrate:
    case NodeKind::ItemForeignMod:
    case NodeKind::ItemTrait:
    case NodeKind::ItemTraitAlias:
    case NodeKind::ItemImpl:
    case NodeKind::ItemUse:
    case NodeKind::ItemMacro:
    case NodeKind::ItemVerbatim: return true;
    default: return false;
  }
}

bool has_self_in_sig(NodeRef sig) { return mentions_self(sig); }

bool has_self_in_block(NodeRef block) { return mentions_self(block); }

// The syntax library's walk records a `mut` binding and does not look
// into its subpattern, so the one it ends with is the last in postorder:
// a binding's subpattern comes before it, and a later sibling after both.
const tree::Entry* mut_pat(NodeRef pat) {
  const Entry* found = nullptr;
  const Tree& t = pat.tree();
  for (std::uint32_t i = pat.subtree_begin(); i <= pat.index(); ++i) {
    NodeRef n(t, i);
    if (!n.is(NodeKind::PatIdent)) continue;
    if (const Entry* mut = n.token(Kw::Mut)) found = mut;
  }
  return found;
}

}  // namespace corvane::on_tree
