#!/usr/bin/env bash
# The bytes that the syntax tree spends on its main choice nodes: the size
# of each choice as a field or a list element holds it, and what a child
# of that kind costs in all (the choice, or the box of it, plus what it
# allocates) for a common alternative and for the largest one.
#
#   bench/node-sizes.sh [TREE]   TREE: a checkout of the repository whose
#                                ast.h to measure (default: this one)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
tree=$(cd "${1:-$CORVANE_ROOT}" && pwd)
mkdir -p "$BENCH_DIR"
program=$BENCH_DIR/node-sizes
cat >"$program.cpp" <<'CPP'
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "platform/syntax/ast.h"

using namespace corvane::syntax;

template <class V, std::size_t... I>
std::size_t largest_alternative(std::index_sequence<I...>) {
  std::size_t sizes[] = {sizeof(corvane::variant_alternative_t<I, V>)...};
  return *std::max_element(std::begin(sizes), std::end(sizes));
}

// A choice that is one word is a handle: a child of its kind costs the box
// (the handle) and the alternative it allocates. A choice held inline costs
// the box and the whole choice, whatever the alternative.
template <class Node, class Alt>
void row(const char* node, const char* alt) {
  constexpr bool handle = sizeof(Node) == sizeof(void*);
  using V = decltype(Node::v);
  std::size_t largest = largest_alternative<V>(std::make_index_sequence<corvane::variant_size_v<V>>{});
  std::size_t box = sizeof(Box<Node>);
  std::size_t child = handle ? box + sizeof(Alt) : box + sizeof(Node);
  std::size_t child_largest = handle ? box + largest : box + sizeof(Node);
  std::printf("%-16s %6zu %6zu   %-16s %6zu %12zu %14zu\n", node, sizeof(Node), largest, alt, sizeof(Alt), child,
              child_largest);
}

int main() {
  std::printf("%-16s %6s %6s   %-16s %6s %12s %14s\n", "choice", "size", "max", "common", "size", "child bytes",
              "largest child");
  row<Expr, ExprPath>("Expr", "ExprPath");
  row<Type, TypePath>("Type", "TypePath");
  row<Pat, PatIdent>("Pat", "PatIdent");
  row<Stmt, Local>("Stmt", "Local");
  row<Item, ItemFn>("Item", "ItemFn");
  row<ImplItem, ImplItemFn>("ImplItem", "ImplItemFn");
  row<GenericArgument, Lifetime>("GenericArgument", "Lifetime");
  row<TypeParamBound, TraitBound>("TypeParamBound", "TraitBound");
}
CPP
${CXX:-c++} -std=c++17 -I"$tree" "$program.cpp" -o "$program"
"$program"
