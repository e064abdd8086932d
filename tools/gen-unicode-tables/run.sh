#!/bin/sh
# Regenerates platform/token/unicode_tables.inc from Debian's unicode-data package
# and the active Rust toolchain.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
find_ucd() {
  dpkg -L unicode-data 2>/dev/null | grep "/$1\$" | head -n 1
}
core=$(find_ucd DerivedCoreProperties.txt || true)
norm=$(find_ucd DerivedNormalizationProps.txt || true)
data=$(find_ucd UnicodeData.txt || true)
if [ -z "$core" ] || [ -z "$norm" ] || [ -z "$data" ]; then
  echo "install the unicode-data package first" >&2
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rustc -O --edition 2021 -o "$tmp/gen" "$root/tools/gen-unicode-tables/main.rs"
"$tmp/gen" "$core" "$norm" "$data" > "$root/platform/token/unicode_tables.inc"
