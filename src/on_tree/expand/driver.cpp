// The expansion driver: picks out the async functions of a trait or trait
// implementation, appends their attributes and registers the rewrites of
// body and signature, item by item, each written into the sink before the
// next is rewritten.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include "platform/base/vec.h"

#include "platform/base/arena.h"
#include "platform/quote/quote.h"
#include "src/on_tree/expand.h"
#include "src/on_tree/verbatim.h"

namespace corvane::on_tree {

namespace {

using tree::Entry;
using tree::SinkPiece;

// ---- the item's parts ------------------------------------------------------------

// The body's brace group and what stands in it.
struct Body {
  std::uint32_t open;   // the group's opening entry
  std::uint32_t close;  // its closing entry
  Vec<NodeRef> inner_attrs;
  Vec<NodeRef> items;
};

// The opening entry of the body's brace group among the item's own tokens,
// read through invisible groups.
const Entry* body_group(NodeRef item) {
  const Tree& tree = item.tree();
  Vec<NodeRef> children = item.children();
  std::size_t next = 0;
  for (std::uint32_t e = item.first(); e < item.end();) {
    if (next < children.size() && children[next].first() <= e) {
      if (children[next].end() > e) e = children[next].end();
      ++next;
      continue;
    }
    const Entry* entry = tree.entry(e);
    if (entry->kind == Entry::kBegin && entry->cls == Entry::kGroup) {
      if (entry->token.group.delimiter == Delimiter::Brace) return entry;
      e += static_cast<std::uint32_t>(entry->link) + 1;
      continue;
    }
    ++e;
  }
  return nullptr;
}

Body body_of(NodeRef item, const Entry* brace) {
  const Tree& tree = item.tree();
  std::uint32_t open = tree.index_of(brace);
  Body body{open, open + static_cast<std::uint32_t>(brace->link), {}, {}};
  for (NodeRef child : item.children()) {
    if (child.first() <= body.open || child.first() >= body.close) continue;
    (child.is(NodeKind::InnerAttr) ? body.inner_attrs : body.items).push_back(child);
  }
  return body;
}

// Writes the entries [first, end) of the head or of one item into `out`.
// The range need not hold whole token trees: the node of an item that a
// macro substituted starts at the invisible group around it, which may
// hold more items, or the body too. Such a group is read through, opening
// and closing entry alike, as the syntax library's nodes keep no trace of
// it; any tree wholly inside the range is written as the writer writes it.
// The range is written for the last time: the edits' tokens move out.
void write_range(Writer& writer, const Tree& tree, std::uint32_t first, std::uint32_t end, SinkPiece& out) {
  std::uint32_t run = first;
  for (std::uint32_t e = first; e < end;) {
    const Entry* entry = tree.entry(e);
    if (entry->kind == Entry::kBegin) {
      std::uint32_t close = e + static_cast<std::uint32_t>(entry->link);
      if (close < end) {
        e = close + 1;
        continue;
      }
    } else if (entry->kind != Entry::kEnd) {
      ++e;
      continue;
    }
    // A group that reaches past the range, or the end of one that opened
    // before it.
    writer.take(run, e, out);
    run = e = e + 1;
  }
  writer.take(run, end, out);
}

void write_node(Writer& writer, NodeRef n, SinkPiece& out) {
  write_range(writer, n.tree(), n.first(), n.end(), out);
}

// The node of the trait's supertrait bounds: the trait itself, whose
// bounds are its children of bound kinds, when it has a `:`.
NodeRef supertraits(NodeRef trait_def) { return trait_def.punct(':') ? trait_def : NodeRef(); }

// Associated types defined as `type NAME = impl BOUNDS;`, wherever they
// stand among the items.
Vec<std::string_view> associated_type_impl_traits(const Vec<NodeRef>& items) {
  Vec<std::string_view> names;
  for (NodeRef item : items) {
    if (!item.is(NodeKind::ImplItemType) || !item.child(NodeKind::TypeImplTrait)) continue;
    NodeRef name = item.child(NodeKind::Name);
    const Entry* ident = name ? name.first_entry() : nullptr;
    if (ident && ident->kind == Entry::kLeaf) names.push_back(ident->token.ident.text);
  }
  return names;
}

// ---- the functions ---------------------------------------------------------------

// `#[must_use]`, every token at the call site: dropping the returned future
// unpolled would silently skip the call.
TokenStream must_use() {
  static const Template attribute("#[must_use]");
  return attribute.expand(Span::call_site(), {});
}

// Where attributes appended to an item go: after its own outer attributes.
// They go in before the rewrites of signature and body register theirs,
// so that they stand before anything those write at the same place.
std::uint32_t after_attrs(NodeRef item) {
  std::uint32_t at = item.first();
  for (NodeRef child : item.children()) {
    if (child.is(NodeKind::Attr)) at = child.end();
  }
  return at;
}

// The block after a function's signature, or none.
NodeRef fn_body(NodeRef f) {
  NodeRef last = f.last_child();
  return last && !last.is(NodeKind::Signature) ? last : NodeRef();
}

// The async function's Signature node, or none.
NodeRef async_sig(NodeRef f) {
  NodeRef sig = f.child(NodeKind::Signature);
  return sig && sig.token(Kw::Async) ? sig : NodeRef();
}

void expand_trait_fn(const Context& context, Writer& writer, NodeRef f, bool is_local) {
  NodeRef sig = async_sig(f);
  if (!sig) return;
  bool has_self = has_self_in_sig(sig);
  NodeRef body = fn_body(f);
  std::uint32_t at = after_attrs(f);
  writer.insert(at, must_use());
  writer.insert(at, body ? lint_suppress_with_body() : lint_suppress_without_body());
  if (body) {
    // The look through the body is pure: only a signature without `Self`
    // needs it.
    if (!has_self) has_self = has_self_in_block(body);
    transform_block(context, writer, sig, body);
  }
  transform_sig(context, writer, sig, has_self, static_cast<bool>(body), is_local);
}

void expand_impl_fn(const Context& context, Writer& writer, NodeRef f, bool is_local) {
  NodeRef sig = async_sig(f);
  NodeRef body = fn_body(f);
  if (!sig || !body) return;
  bool has_self = has_self_in_sig(sig) || has_self_in_block(body);
  writer.insert(after_attrs(f), lint_suppress_with_body());
  transform_block(context, writer, sig, body);
  transform_sig(context, writer, sig, has_self, false, is_local);
}

// A function without a body, read again from the tokens the tree kept, is
// rewritten in the tree it was read into when it is async. Returns whether
// it was.
bool expand_bodiless_fn(const Context& context, Writer& writer, NodeRef f, bool is_local, SinkPiece& piece) {
  NodeRef sig = async_sig(f);
  if (!sig) return false;
  writer.insert(after_attrs(f), lint_suppress_with_body());
  transform_sig(context, writer, sig, has_self_in_sig(sig), false, is_local);
  write_node(writer, f, piece);
  return true;
}

// ---- the item ----------------------------------------------------------------------

// The memory of one item's rewrite and writing, taken from an arena of its
// own and released once the sink has the item's tokens; unless the sink
// keeps them, when they go to the current arena with the rest. The edits
// an item registers are never read again once it is written: no later
// range holds them.
class ItemMemory {
 public:
  explicit ItemMemory(bool kept)
      : kept_(kept), scratch_(Arena::sized_like(current_arena())), start_(scratch_.mark()) {}
  ItemMemory(const ItemMemory&) = delete;
  ItemMemory& operator=(const ItemMemory&) = delete;

  // The arena to make current while the item is rewritten and written.
  Arena& arena() { return kept_ ? current_arena() : scratch_; }
  // The sink is done with the item's tokens.
  void release() noexcept {
    if (!kept_) scratch_.rewind(start_);
  }

 private:
  bool kept_;
  Arena scratch_;
  Arena::Mark start_;
};

// What expanding the items of one trait or implementation reads.
struct Items {
  const Context& context;
  Writer& writer;
  BodilessFns* bodiless;  // an implementation's functions read again, if any
  bool is_local;
};

// Rewrites the item `items.items[i]` if it is an async function and writes
// it into `piece`.
void expand_item(const Items& x, std::size_t i, NodeRef item, SinkPiece& piece) {
  if (item.is(NodeKind::TraitItemFn)) {
    expand_trait_fn(x.context, x.writer, item, x.is_local);
  } else if (item.is(NodeKind::ImplItemFn)) {
    expand_impl_fn(x.context, x.writer, item, x.is_local);
  } else if (x.bodiless && x.bodiless->fn(i)) {
    if (expand_bodiless_fn(x.context, x.bodiless->writer(), x.bodiless->fn(i), x.is_local, piece)) return;
  }
  write_node(x.writer, item, piece);
}

// Writes the trait or impl `item` into `sink`: the head, then the body's
// group, its inner attributes and each item in a piece of its own, every
// item expanded before it is written, so that the trees of one item's
// rewrite and writing go before the next item's are made.
void expand_items_into(NodeRef item, const Body& body, const Items& x, TokenSink& sink) {
  const Tree& tree = item.tree();
  SinkPiece head(sink);
  write_range(x.writer, tree, item.first(), body.open, head);
  head.hand_over();
  const Entry* open = tree.entry(body.open);
  const Entry* close = tree.entry(body.close);
  const DelimSpan braces{open->token.group.span, close->token.group.span, open->token.group.whole};
  sink.open_group(Delimiter::Brace, braces);
  SinkPiece inner_attrs(sink);
  for (NodeRef attr : body.inner_attrs) write_node(x.writer, attr, inner_attrs);
  inner_attrs.hand_over();
  ItemMemory memory(sink.keeps_trees());
  for (std::size_t i = 0; i < body.items.size(); ++i) {
    SinkPiece piece(sink);
    {
      ArenaScope scope(memory.arena());
      expand_item(x, i, body.items[i], piece);
    }
    piece.hand_over();
    memory.release();
  }
  sink.close_group();
}

bool has_bodiless(const Vec<NodeRef>& items) {
  for (NodeRef item : items) {
    if (item.is(NodeKind::ImplItemVerbatim)) return true;
  }
  return false;
}

}  // namespace

void expand_into(NodeRef item, bool is_local, TokenSink& sink) {
  const Entry* brace = body_group(item);
  if (!brace) return;
  Body body = body_of(item, brace);
  Writer writer(item.tree());
  if (item.is(NodeKind::ItemTrait)) {
    const Context context{Context::Trait{item.child(NodeKind::Generics), supertraits(item)}};
    expand_items_into(item, body, Items{context, writer, nullptr, is_local}, sink);
  } else if (item.is(NodeKind::ItemImpl)) {
    const Vec<std::string_view> impl_traits = associated_type_impl_traits(body.items);
    const Context context{Context::Impl{item.child(NodeKind::Generics), &impl_traits}};
    std::optional<BodilessFns> bodiless;
    if (has_bodiless(body.items)) {
      // The head's nodes are those before the body's first.
      NodeRef first = body.inner_attrs.empty() ? body.items.front() : body.inner_attrs.front();
      bodiless.emplace(item.tree(), first.subtree_begin(), body.items, body.close);
    }
    expand_items_into(item, body, Items{context, writer, bodiless ? &*bodiless : nullptr, is_local}, sink);
  }
}

}  // namespace corvane::on_tree
