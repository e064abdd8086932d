#include <cstddef>
#include <utility>

#include "platform/syntax/print.h"
#include "src/expand.h"

namespace corvane {

namespace {

using syntax::Block;
using syntax::ExprVerbatim;
using syntax::ImplItem;
using syntax::ImplItemFn;
using syntax::StmtExpr;
using syntax::TraitItem;
using syntax::TraitItemFn;

// The tokens of a block that is one expression statement of verbatim
// tokens, without a semicolon (a rewritten body), or null.
TokenStream* verbatim_body(Block& block) {
  if (block.stmts.size() != 1) return nullptr;
  StmtExpr* stmt = block.stmts.front().get<StmtExpr>();
  if (stmt == nullptr || stmt->semi || !stmt->expr) return nullptr;
  ExprVerbatim* verbatim = stmt->expr->get<ExprVerbatim>();
  return verbatim != nullptr ? &verbatim->tokens : nullptr;
}

// The group of the node just printed at the end of `out` from `start` on,
// when it is the brace group `brace`, or null.
Group* printed_brace(TokenStream& out, std::size_t start, const DelimSpan& brace) {
  if (out.size() == start) return nullptr;
  Group* g = out.back().group();
  if (g == nullptr || g->delimiter != Delimiter::Brace || g->span.open != brace.open ||
      g->span.close != brace.close || g->span.whole != brace.whole) {
    return nullptr;
  }
  return g;
}

// Prints a function whose body is `block`, which its printer writes last. A
// verbatim body is printed as an empty block and its tokens are then moved
// into the block's group, where they would have been copied.
template <class Fn>
void print_fn_taking_body(Fn& fn, Block& block, TokenStream& out) {
  TokenStream* body = verbatim_body(block);
  if (body == nullptr) {
    to_tokens(fn, out);
    return;
  }
  std::size_t start = out.size();
  auto stmts = std::move(block.stmts);
  block.stmts.clear();
  to_tokens(fn, out);
  if (Group* g = printed_brace(out, start, block.brace)) {
    append(g->stream, std::move(*body));
    return;
  }
  // Not the layout expected: print the function as it is.
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
  block.stmts = std::move(stmts);
  to_tokens(fn, out);
}

void print_item_taking_bodies(ImplItem& item, TokenStream& out) {
  if (ImplItemFn* fn = item.get<ImplItemFn>()) {
    print_fn_taking_body(*fn, fn->block, out);
  } else {
    to_tokens(item, out);
  }
}

void print_item_taking_bodies(TraitItem& item, TokenStream& out) {
  TraitItemFn* fn = item.get<TraitItemFn>();
  if (fn != nullptr && fn->default_body) {
    print_fn_taking_body(*fn, *fn->default_body, out);
  } else {
    to_tokens(item, out);
  }
}

// Prints a trait or an implementation with its items, which go last into
// its brace group, each printed taking its body.
template <class Node>
void print_taking_bodies(Node& node, TokenStream& out) {
  auto items = std::move(node.items);
  node.items.clear();
  std::size_t start = out.size();
  to_tokens(node, out);
  Group* body = printed_brace(out, start, node.brace);
  if (body == nullptr) {
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
    node.items = std::move(items);
    to_tokens(node, out);
    return;
  }
  for (auto& item : items) print_item_taking_bodies(item, body->stream);
}

}  // namespace

void to_tokens(const corvane::Item& item, TokenStream& out) {
  if (const syntax::ItemTrait* trait_def = item.trait_def()) {
    syntax::to_tokens(*trait_def, out);
  } else if (const syntax::ItemImpl* impl_def = item.impl_def()) {
    syntax::to_tokens(*impl_def, out);
  }
}

void to_tokens_taking_bodies(corvane::Item& item, TokenStream& out) {
  if (syntax::ItemTrait* trait_def = item.trait_def()) {
    print_taking_bodies(*trait_def, out);
  } else if (syntax::ItemImpl* impl_def = item.impl_def()) {
    print_taking_bodies(*impl_def, out);
  }
}

}  // namespace corvane
