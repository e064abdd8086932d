#!/usr/bin/env bash
# Rewrites the seed corpus fuzz/corpus/{lexer,parse_file,entry}/ from the
# project's own test inputs: the golden expansion cases, the items in
# fuzz/items/, the Rust test crate's sources and compile-fail cases, the
# examples, and the source files of corvane-expand's contract test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
build=${CORVANE_BUILD_DIR:-$CORVANE_ROOT/build}/cpp
cmake -S "$CORVANE_ROOT" -B "$build" >/dev/null
cmake --build "$build" --target corvane-fuzz-seeds -j "$(corvane_jobs)" >/dev/null
tool=$build/fuzz/corvane-fuzz-seeds
corpus=$CORVANE_ROOT/fuzz/corpus
rm -rf "$corpus"
mkdir -p "$corpus/lexer" "$corpus/parse_file" "$corpus/entry"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

seed() {  # KIND PREFIX FILE...
  local kind=$1 prefix=$2 f
  shift 2
  for f in "$@"; do
    [ -f "$f" ] && "$tool" "$corpus" "$kind" "$prefix-$(basename "$f" .rs)" "$f"
  done
  return 0
}

cd "$CORVANE_ROOT"
shopt -s nullglob
seed golden golden tests/golden/*.rs
# Items that no test input has: invisible groups, written `$( ... )`.
seed golden item fuzz/items/*.rs
seed file compile-fail tests/rust/compile-fail/*.rs
seed file rust-test tests/rust/tests/*.rs tests/rust/src/*.rs
seed file example examples/*.rs
# The Rust sources written inline in the contract test (`<<'RS'` blocks).
awk -v dir="$tmp" '/<<.RS.$/ { n++; f = sprintf("%s/file%d.rs", dir, n); on = 1; next }
  /^RS$/ { on = 0; next } on { print > f }' tools/corvane-expand/contract_test.sh
seed file contract "$tmp"/file*.rs
echo "seeds: $(ls "$corpus/lexer" | wc -l) lexer, $(ls "$corpus/parse_file" | wc -l) parse_file, $(ls "$corpus/entry" | wc -l) entry"
