// Renames the receiver inside a body: every reachable `self` becomes
// `__self`, the binding that the generated future owns.
#include <utility>
#include <vector>

#include "platform/tree/grammar.h"
#include "src/on_tree/receiver.h"

namespace corvane::on_tree {
namespace {

using tree::Entry;

bool is_self_value(const Entry& e) { return e.kind == Entry::kLeaf && e.cls != Entry::kRawIdent && e.kw == Kw::SelfValue; }

// The span is kept so that `__self` resolves like the `self` it replaces.
Ident renamed(Span span) { return Ident("__self", span); }

void rename_entry(Writer& writer, const Tree& t, std::uint32_t e) {
  TokenStream name;
  name.emplace_back(renamed(t.entry(e)->span()));
  writer.replace(e, e + 1, std::move(name));
}

// The path's segments, last to first: its children walked back over the
// postorder array, with no list of them made (paths are met at every node
// of a body).
std::size_t own_segments(NodeRef path) {
  const Tree& t = path.tree();
  std::size_t n = 0;
  for (std::uint32_t c = path.index(); c > path.subtree_begin(); c -= t.node(c - 1).size) {
    n += t.node(c - 1).kind == NodeKind::PathSegment;
  }
  return n;
}

// Only a lone `self` is the receiver; `self::x` names the current module.
// The syntax library counted the trait's segments of `<T as Trait>::x`
// among the path's, and the trait path itself is no path of its own: it
// is the last child of the qualified self.
bool is_lone_segment_path(NodeRef path) {
  const Tree& t = path.tree();
  if (path.index() + 1 < t.nodes().size() && t.node(path.index() + 1).kind == NodeKind::QSelf) return false;
  if (NodeRef qself = path.child(NodeKind::QSelf); qself && qself.last_child().is(NodeKind::Path)) return false;
  return own_segments(path) == 1;
}

// Nested items have receivers of their own and are left alone, except
// macro definitions and `select!`-style invocations, whose tokens are
// expanded in this body.
bool item_macro_expands_here(NodeRef item) {
  NodeRef call = item.child(NodeKind::MacroCall);
  NodeRef path = call ? call.child(NodeKind::Path) : NodeRef();
  NodeRef last = path ? path.last_child() : NodeRef();
  NodeRef name = last.is(NodeKind::PathSegment) ? last.child(NodeKind::NameRef) : NodeRef();
  const Entry* entry = name ? name.first_entry() : nullptr;
  bool ident = entry && (entry->cls == Entry::kIdent || entry->cls == Entry::kRawIdent || entry->cls == Entry::kKeyword);
  if (!ident) return false;
  const Ident& text = entry->token.ident;
  if (text.is("select")) return true;
  // `macro_rules` itself: one segment, without arguments or a leading `::`.
  bool plain = path.children().size() == 1 && last.children().size() == 1 && !path.punct(':');
  return plain && text.is(Kw::MacroRules);
}

// A macro whose tokens contain `fn` may define its own receivers; it is
// left exactly as written. Otherwise its group is written anew when
// anything in it is renamed.
void replace_in_macro(Writer& writer, NodeRef call) {
  NodeRef tokens = call.child(NodeKind::TokenTrees);
  if (!tokens || tokens.empty() || contains_fn(tokens)) return;
  const Tree& t = tokens.tree();
  const Entry* open = t.entry(tokens.first());
  if (open->kind != Entry::kBegin) return;
  const Entry* close = open + open->link;
  TokenStream content = syntax::TokenBuffer::tokens_in(open + 1, close);
  if (!replace_self_in_tokens(content)) return;
  Group group{open->token.group.delimiter, std::move(content),
              DelimSpan{open->token.group.span, close->token.group.span, open->token.group.whole}};
  TokenStream replacement;  // moved in: a braced list would copy the group
  replacement.emplace_back(std::move(group));
  writer.replace(tokens.first(), t.index_of(close) + 1, std::move(replacement));
}

// The `self` that a Name, NameRef or Lifetime node holds.
void replace_in_name(Writer& writer, NodeRef n) {
  const Tree& t = n.tree();
  for (std::uint32_t e = n.first(); e < n.end(); ++e) {
    if (is_self_value(*t.entry(e))) rename_entry(writer, t, e);
  }
}

// Marks the segment names of a path that stay as written, by node index
// from `stop`.
void keep_segment_names(NodeRef path, std::uint32_t stop, std::vector<bool>& kept) {
  const Tree& t = path.tree();
  for (std::uint32_t c = path.index(); c > path.subtree_begin(); c -= t.node(c - 1).size) {
    NodeRef segment(t, c - 1);
    if (!segment.is(NodeKind::PathSegment)) continue;
    if (NodeRef name = segment.child(NodeKind::NameRef)) kept[name.index() - stop] = true;
  }
}

}  // namespace

// Parents come before their children (postorder backwards), so a nested
// item or a macro call is passed over as a whole, and a path's segments
// are known to be kept before their names are met.
void replace_self(Writer& writer, NodeRef block) {
  const Tree& t = block.tree();
  const std::uint32_t stop = block.subtree_begin();
  std::vector<bool> kept(block.index() + 1 - stop, false);
  for (std::uint32_t i = block.index() + 1; i-- > stop;) {
    NodeRef n(t, i);
    switch (n.kind()) {
      case NodeKind::Name:
      case NodeKind::NameRef:
      case NodeKind::Lifetime:
        if (!kept[i - stop]) replace_in_name(writer, n);
        break;
      case NodeKind::Path:
        if (!is_lone_segment_path(n)) keep_segment_names(n, stop, kept);
        break;
      case NodeKind::MacroCall:
        replace_in_macro(writer, n);
        i = n.subtree_begin();  // the macro's path is not looked at
        break;
      case NodeKind::ItemMacro:
        if (item_macro_expands_here(n)) replace_in_macro(writer, n.child(NodeKind::MacroCall));
        i = n.subtree_begin();
        break;
      default:
        if (is_nested_item(n.kind())) i = n.subtree_begin();
        break;
    }
  }
}

// Iterative: a stack of the levels being walked, so that deep nesting
// costs no native stack. A level is marked once all of its groups are
// done, and a renamed group makes its parent a renamed level too.
bool replace_self_in_tokens(TokenStream& tokens) {
  struct Level {
    TokenStream* stream;
    std::size_t next;
    bool modified;
  };
  Vec<Level> stack{{&tokens, 0, false}};
  bool modified = false;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.stream->size()) {
      if (level.modified) tree::mark_expression_groups(*level.stream);
      bool done = level.modified;
      stack.pop_back();
      if (stack.empty()) {
        modified = done;
      } else if (done) {
        stack.back().modified = true;
      }
      continue;
    }
    TokenTree& tree = (*level.stream)[level.next++];
    if (Group* group = tree.group()) {
      stack.push_back(Level{&group->stream, 0, false});
    } else if (Ident* ident = tree.ident(); ident && ident->is(Kw::SelfValue)) {
      *ident = renamed(ident->span);
      level.modified = true;
    }
  }
  return modified;
}

}  // namespace corvane::on_tree
