// The expansion driver: picks out the async functions of a trait or trait
// implementation, appends their attributes and rewrites body and signature,
// item by item, each printed before the next is rewritten.
#include <string>
#include <utility>

#include "platform/base/arena.h"
#include "platform/syntax/parse.h"
#include "platform/syntax/print.h"
#include "src/expand.h"
#include "src/receiver.h"
#include "src/verbatim.h"

namespace corvane {

using syntax::Attribute;
using syntax::ImplItem;
using syntax::ImplItemFn;
using syntax::ImplItemType;
using syntax::ImplItemVerbatim;
using syntax::ItemImpl;
using syntax::ItemTrait;
using syntax::Meta;
using syntax::Path;
using syntax::PathSegment;
using syntax::Result;
using syntax::TraitItem;
using syntax::TraitItemFn;
using syntax::TypeImplTrait;

namespace {

// `#[must_use]`, every token at the call site: dropping the returned future
// unpolled would silently skip the call.
Attribute must_use() {
  Path path;
  path.segments.push_value(PathSegment{Ident("must_use", Span::call_site()), {}});
  Attribute attr;
  attr.pound_token = Span::call_site();
  attr.bracket_token = DelimSpan::uniform(Span::call_site());
  attr.meta = Meta(std::move(path));
  return attr;
}

void expand_trait_fn(const Context& context, TraitItemFn& f, bool is_local) {
  bool has_self = has_self_in_sig(f.sig);
  f.attrs.push_back(must_use());
  bool has_default = f.default_body.has_value();
  if (has_default) {
    // The look through the body is pure: only a signature without `Self`
    // needs it.
    if (!has_self) has_self = has_self_in_block(*f.default_body);
    transform_block(context, f.sig, *f.default_body);
    f.attrs.push_back(lint_suppress_with_body());
  } else {
    f.attrs.push_back(lint_suppress_without_body());
  }
  transform_sig(context, f.sig, has_self, has_default, is_local);
}

// Associated types defined as `type NAME = impl BOUNDS;`, wherever they
// stand among the items.
std::vector<std::string> associated_type_impl_traits(const ItemImpl& impl) {
  std::vector<std::string> names;
  for (const ImplItem& item : impl.items) {
    const ImplItemType* type = item.get<ImplItemType>();
    if (type && type->ty->is<TypeImplTrait>()) names.push_back(type->ident.text.str());
  }
  return names;
}

void expand_impl_fn(const Context& context, ImplItemFn& f, bool is_local) {
  bool has_self = has_self_in_sig(f.sig) || has_self_in_block(f.block);
  transform_block(context, f.sig, f.block);
  transform_sig(context, f.sig, has_self, false, is_local);
  f.attrs.push_back(lint_suppress_with_body());
}

// A function without a body is kept as raw tokens; it is re-read, and
// rewritten when it is async. Anything else stays as it was.
void expand_impl_verbatim(const Context& context, ImplItemVerbatim& item, bool is_local) {
  Result<VerbatimFn> parsed = parse_all(item.tokens, parse_verbatim_fn);
  if (!parsed.ok() || !parsed->signature.async_token) return;
  VerbatimFn& f = *parsed;
  bool has_self = has_self_in_sig(f.signature);
  transform_sig(context, f.signature, has_self, false, is_local);
  f.attributes.push_back(lint_suppress_with_body());
  TokenStream tokens;
  to_tokens(f, tokens);
  item.tokens = std::move(tokens);
}

void expand_impl_item(const Context& context, ImplItem& item, bool is_local) {
  if (ImplItemFn* f = item.get<ImplItemFn>()) {
    if (f->sig.async_token) expand_impl_fn(context, *f, is_local);
  } else if (ImplItemVerbatim* verbatim = item.get<ImplItemVerbatim>()) {
    expand_impl_verbatim(context, *verbatim, is_local);
  }
}

void expand_trait_item(const Context& context, TraitItem& item, bool is_local) {
  TraitItemFn* f = item.get<TraitItemFn>();
  if (f && f->sig.async_token) expand_trait_fn(context, *f, is_local);
}

// The memory of one item's rewrite and printing, taken from an arena of
// its own and released once the sink has the item's tokens; unless the
// sink keeps them, when they go to the current arena with the rest.
class ItemMemory {
 public:
  explicit ItemMemory(bool kept)
      : kept_(kept), scratch_(Arena::sized_like(current_arena())), start_(scratch_.mark()) {}
  ItemMemory(const ItemMemory&) = delete;
  ItemMemory& operator=(const ItemMemory&) = delete;

  // Runs `f` with the item's memory current.
  template <class F>
  void use(F&& f) {
    if (kept_) {
      f();
      return;
    }
    ArenaScope scope(scratch_);
    f();
  }
  // The sink is done with the item's tokens.
  void release() noexcept {
    if (!kept_) scratch_.rewind(start_);
  }

 private:
  bool kept_;
  Arena scratch_;
  Arena::Mark start_;
};

// Writes the trait or impl `node` into `sink`, each item expanded by
// `expand_one` and printed in turn, so that the trees of one item's
// rewrite and printing go before the next item's are made. Nothing that
// outlives an item refers to them: its expansion changes only the item
// itself, which is consumed by its printing.
template <class Node, class ExpandOne>
void expand_items_into(Node& node, TokenSink& sink, ExpandOne&& expand_one) {
  TokenStream head;
  syntax::print_head(node, head);
  sink.append(std::move(head));
  sink.open_group(Delimiter::Brace, node.brace_token);
  TokenStream inner_attrs;
  syntax::print_inner_attrs(inner_attrs, node.attrs);
  sink.append(std::move(inner_attrs));
  ItemMemory memory(sink.keeps_trees());
  for (auto& item : node.items) {
    TokenStream piece;
    memory.use([&] {
      expand_one(item);
      syntax::to_tokens_moving_verbatim(std::move(item), piece);
    });
    sink.append(std::move(piece));
    memory.release();
  }
  sink.close_group();
}

}  // namespace

void expand_into(corvane::Item&& item, bool is_local, TokenSink& sink) {
  if (ItemTrait* trait = item.trait_def()) {
    const Context context{Context::Trait{&trait->generics, &trait->supertraits}};
    expand_items_into(*trait, sink, [&](TraitItem& i) { expand_trait_item(context, i, is_local); });
  } else if (ItemImpl* impl = item.impl_def()) {
    const std::vector<std::string> impl_traits = associated_type_impl_traits(*impl);
    const Context context{Context::Impl{&impl->generics, &impl_traits}};
    expand_items_into(*impl, sink, [&](ImplItem& i) { expand_impl_item(context, i, is_local); });
  }
}

}  // namespace corvane
