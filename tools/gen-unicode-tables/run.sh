#!/bin/sh
# Regenerates platform/unicode_tables.inc from Debian's unicode-data package
# and the active Rust toolchain.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
ucd=$(dpkg -L unicode-data 2>/dev/null | grep '/DerivedCoreProperties.txt$' | head -n 1 || true)
if [ -z "$ucd" ]; then
  echo "install the unicode-data package first" >&2
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rustc -O --edition 2021 -o "$tmp/gen" "$root/tools/gen-unicode-tables/main.rs"
"$tmp/gen" "$ucd" > "$root/platform/unicode_tables.inc"
