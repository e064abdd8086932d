// The expansion driver: picks out the async functions of a trait or trait
// implementation, appends their attributes and registers the rewrites of
// body and signature, item by item, each written into the sink before the
// next is rewritten.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/arena.h"
#include "platform/quote/quote.h"
#include "src/on_tree/expand.h"
#include "src/on_tree/verbatim.h"

namespace corvane::on_tree {

namespace {

using tree::Entry;

// `#[must_use]`, every token at the call site: dropping the returned future
// unpolled would silently skip the call.
TokenStream must_use() {
  static const Template attribute("#[must_use]");
  return attribute.expand(Span::call_site(), {});
}

// Where attributes appended to an item go: after its own outer attributes.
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
  // The attributes go in first: they stand before anything the rewrites
  // of the signature and body write.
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

// Associated types defined as `type NAME = impl BOUNDS;`, wherever they
// stand among the items.
std::vector<std::string_view> associated_type_impl_traits(const std::vector<NodeRef>& items) {
  std::vector<std::string_view> names;
  for (NodeRef item : items) {
    if (!item.is(NodeKind::ImplItemType) || !item.child(NodeKind::TypeImplTrait)) continue;
    const Entry* name = item.child(NodeKind::Name).first_entry();
    if (name && name->kind == Entry::kLeaf) names.push_back(name->token.ident.text);
  }
  return names;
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

// A function without a body is kept as raw tokens; it is read again, and
// rewritten when it is async, into `piece`. Anything else stays as it was.
void expand_impl_verbatim(const Context& context, const Writer& writer, NodeRef item, const Entry* body_end,
                          bool is_local, TokenStream& piece) {
  Tree copy(item.tree());
  NodeRef f = parse_verbatim_fn(item, body_end, copy);
  NodeRef sig = f ? async_sig(f) : NodeRef();
  if (!sig) return writer.write(item, piece);
  Writer rewrite(copy);
  rewrite.insert(after_attrs(f), lint_suppress_with_body());
  transform_sig(context, rewrite, sig, has_self_in_sig(sig), false, is_local);
  rewrite.write(f, piece);
}

// The opening entry of the body's brace group among the item's own tokens,
// read through invisible groups.
const Entry* body_group(NodeRef item) {
  const Tree& tree = item.tree();
  std::vector<NodeRef> children = item.children();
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

// The entry the head starts at: the item's first, inside any invisible
// groups that also hold the body.
std::uint32_t head_start(const Tree& tree, std::uint32_t first, std::uint32_t body) {
  for (;;) {
    const Entry* entry = tree.entry(first);
    bool holds_body = entry->kind == Entry::kBegin && entry->token.group.delimiter == Delimiter::None &&
                      first + static_cast<std::uint32_t>(entry->link) > body;
    if (!holds_body) return first;
    ++first;
  }
}

struct Body {
  std::uint32_t open;   // the brace group's opening entry
  std::uint32_t close;  // its closing entry
  std::vector<NodeRef> inner_attrs;
  std::vector<NodeRef> items;
};

Body body_of(NodeRef item, const Entry* brace) {
  const Tree& tree = item.tree();
  Body body{tree.index_of(brace), tree.index_of(brace) + static_cast<std::uint32_t>(brace->link), {}, {}};
  for (NodeRef child : item.children()) {
    if (child.first() <= body.open || child.first() >= body.close) continue;
    (child.is(NodeKind::InnerAttr) ? body.inner_attrs : body.items).push_back(child);
  }
  return body;
}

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

// Writes the trait or impl `item` into `sink`: the head, then the body's
// group, its inner attributes and each item in a piece of its own, every
// item expanded by `expand_one` before it is written.
void expand_items_into(NodeRef item, const Body& body, Writer& writer, TokenSink& sink,
                       void (*expand_one)(const Context&, Writer&, NodeRef, const Body&, bool, TokenStream&),
                       const Context& context, bool is_local) {
  const Tree& tree = item.tree();
  TokenStream head;
  writer.write(head_start(tree, item.first(), body.open), body.open, head);
  sink.append(std::move(head));
  const Entry* open = tree.entry(body.open);
  const Entry* close = tree.entry(body.close);
  sink.open_group(Delimiter::Brace, DelimSpan{open->token.group.span, close->token.group.span, open->token.group.whole});
  TokenStream inner_attrs;
  for (NodeRef attr : body.inner_attrs) writer.write(attr, inner_attrs);
  sink.append(std::move(inner_attrs));
  ItemMemory memory(sink.keeps_trees());
  for (NodeRef one : body.items) {
    TokenStream piece;
    {
      ArenaScope scope(memory.arena());
      expand_one(context, writer, one, body, is_local, piece);
    }
    sink.append(std::move(piece));
    memory.release();
  }
  sink.close_group();
}

void expand_trait_item(const Context& context, Writer& writer, NodeRef item, const Body&, bool is_local,
                       TokenStream& piece) {
  if (item.is(NodeKind::TraitItemFn)) expand_trait_fn(context, writer, item, is_local);
  writer.write(item, piece);
}

void expand_impl_item(const Context& context, Writer& writer, NodeRef item, const Body& body, bool is_local,
                      TokenStream& piece) {
  if (item.is(NodeKind::ImplItemVerbatim)) {
    return expand_impl_verbatim(context, writer, item, item.tree().entry(body.close), is_local, piece);
  }
  if (item.is(NodeKind::ImplItemFn)) expand_impl_fn(context, writer, item, is_local);
  writer.write(item, piece);
}

// The node of the trait's supertrait bounds: the trait itself, whose
// bounds are its children of bound kinds, when it has a `:`.
NodeRef supertraits(NodeRef trait_def) { return trait_def.punct(':') ? trait_def : NodeRef(); }

}  // namespace

void expand_into(NodeRef item, bool is_local, TokenSink& sink) {
  const Entry* brace = body_group(item);
  if (!brace) return;
  Body body = body_of(item, brace);
  Writer writer(item.tree());
  if (item.is(NodeKind::ItemTrait)) {
    const Context context{Context::Trait{item.child(NodeKind::Generics), supertraits(item)}};
    expand_items_into(item, body, writer, sink, expand_trait_item, context, is_local);
  } else if (item.is(NodeKind::ItemImpl)) {
    const std::vector<std::string_view> impl_traits = associated_type_impl_traits(body.items);
    const Context context{Context::Impl{item.child(NodeKind::Generics), &impl_traits}};
    expand_items_into(item, body, writer, sink, expand_impl_item, context, is_local);
  }
}

}  // namespace corvane::on_tree
