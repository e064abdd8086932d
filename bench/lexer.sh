#!/bin/sh
# Lexer throughput on the library sources of Debian's rust-src package
# (core, alloc, std, ...), on one core.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cxx=${CXX:-c++}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! dpkg -s rust-src >/dev/null 2>&1; then
  apt-get install -y rust-src >/dev/null
fi
"$cxx" -std=c++17 -O2 -DNDEBUG -I"$root" "$root"/platform/*.cpp "$root/bench/lexer_bench.cpp" -o "$tmp/bench"
dpkg -L rust-src | grep '/library/.*\.rs$' | while read -r f; do
  if [ -f "$f" ]; then printf '%s\n' "$f"; fi
done | "$tmp/bench"
