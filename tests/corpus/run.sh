#!/bin/sh
# Round trip over real code: every Rust file of the packages below that the
# compiler's parser accepts must parse as a whole source file with the syntax
# library and print back to the same tokens (corvane-expand --roundtrip).
#
# The compiler is the oracle for which files are valid: `rustc +nightly
# --edition 2021 -Zparse-crate-root-only FILE`. Its verdicts are kept in
# accepted/PACKAGE.txt (paths relative to the package's root: the directory
# of its top Cargo.toml); --regenerate asks the compiler again. Files of the
# toolchain's source tree that may fail are listed, each with its reason, in
# excluded.txt (`PACKAGE PATH REASON`); an exclusion whose file round-trips
# again is reported. The compiler's test suite (src/test) is not part of the
# corpus: it is written to exercise diagnostics.
#
# With --tree, the same files judge the node-array grammar instead: each
# must parse with it into a well-formed tree, as the syntax library parses
# it (corvane-expand --tree --compare). The exclusions, which are about
# printing, do not apply.
#
# With --expansion, the same files judge the expansion over the node-array
# tree against the one over the syntax library: every trait and trait
# implementation in them, at any depth, must expand the same in every
# variant (corvane-expand --compare-expansion). The most common classes of
# differences, their indexes left out, are listed at the end.
#
# Usage: tests/corpus/run.sh [--regenerate] [--tree | --expansion] [--tool PATH]
#   --tool PATH  the corvane-expand to run; by default a release build in
#                build-corpus/ is made.
# Environment: JOBS (parallel compiler runs for --regenerate, default 4).
# Prints the failures, per package `PACKAGE: N passed, N failed` and the
# totals with the parse+print throughput (with --tree: the tree's parse) on
# one core; with --expansion, per package `PACKAGE: N items, N expansions,
# N same, N different`, the totals with the time of each expansion, and the
# classes of differences. Exits 1 on a failure or difference.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
jobs=${JOBS:-4}
regenerate=0
tree=0
expansion=0
tool=""

while [ $# -gt 0 ]; do
  case $1 in
    --regenerate) regenerate=1 ;;
    --tree) tree=1 ;;
    --expansion) expansion=1 ;;
    --tool) [ $# -ge 2 ] || { echo "$0: --tool needs a path" >&2; exit 2; }; tool=$2; shift ;;
    *) echo "usage: $0 [--regenerate] [--tree | --expansion] [--tool PATH]" >&2; exit 2 ;;
  esac
  shift
done
if [ "$tree" = 1 ] && [ "$expansion" = 1 ]; then
  echo "$0: --tree and --expansion exclude each other" >&2
  exit 2
fi

# The toolchain's sources and large crates of the Debian archive.
PACKAGES="rust-src
librust-aho-corasick-dev librust-bindgen-dev librust-bytes-dev librust-chrono-dev librust-clap-dev
librust-crossbeam-dev librust-futures-dev librust-gimli-dev librust-h2-dev librust-hashbrown-dev
librust-http-dev librust-hyper-dev librust-image-dev librust-indexmap-dev librust-itertools-dev
librust-libc-dev librust-log-dev librust-memchr-dev librust-mio-dev librust-nix-dev librust-nom-dev
librust-object-dev librust-parking-lot-dev librust-proc-macro2-dev librust-quote-dev librust-rand-dev
librust-rayon-dev librust-regex-dev librust-regex-syntax-dev librust-rustix-dev librust-serde-dev
librust-serde-derive-dev librust-serde-json-dev librust-smallvec-dev librust-syn-dev librust-time-dev
librust-tokio-dev librust-tokio-util-dev librust-toml-dev librust-tracing-dev librust-url-dev
librust-winapi-dev"

missing=""
for p in $PACKAGES; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  # shellcheck disable=SC2086
  apt-get install -y --no-install-recommends $missing >/dev/null ||
    { apt-get update >/dev/null && apt-get install -y --no-install-recommends $missing >/dev/null; }
fi

if [ -z "$tool" ]; then
  cmake -S "$repo" -B "$repo/build-corpus" -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF >/dev/null
  cmake --build "$repo/build-corpus" -j4 --target corvane-expand >/dev/null
  tool="$repo/build-corpus/corvane-expand"
fi
# The files are read from each package's root: the tool's path must not be
# relative.
case $tool in
  /*) ;;
  */*) tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool") ;;
  *) tool=$(command -v "$tool" || echo "$tool") ;;
esac
[ -x "$tool" ] || { echo "$0: $tool is not an executable" >&2; exit 2; }

if [ "$tree" = 1 ]; then
  mode="--tree --compare"
  timed="parse"
elif [ "$expansion" = 1 ]; then
  mode="--compare-expansion"
else
  mode="--roundtrip"
  timed="parse+print"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The directory of the package's top Cargo.toml.
package_root() {
  dpkg -L "$1" | grep '/Cargo\.toml$' | awk '{ print length($0) "\t" $0 }' | sort -n | head -n 1 | cut -f2 |
    xargs dirname
}

# The package's Rust files, relative to its root.
corpus_files() {
  dpkg -L "$1" | grep '\.rs$' | while read -r f; do
    if [ -f "$f" ]; then printf '%s\n' "${f#"$2"/}"; fi
  done | grep -v '^src/test/' | LC_ALL=C sort
}

# --expansion: the package's lines from $work/out, its totals, and its
# difference lines kept for the classes. When the tool stopped early on the
# package's files, they are run again one by one: each file it fails on is
# named and counted as failed, and the others are judged.
expansion_package() {
  totals='^[0-9]* items, [0-9]* expansions, [0-9]* same, [0-9]* different$'
  judged=$(awk '/^[0-9]+ files, / { n += $1 } END { print n + 0 }' "$work/out")
  if [ "$judged" -lt "$(wc -l < "$work/files")" ]; then
    : > "$work/out"
    while read -r f; do
      status=0
      (cd "$root" && "$tool" $mode --stats "$f") > "$work/one" 2>/dev/null || status=$?
      if [ "$status" -gt 1 ] || ! grep -q '^[0-9]* files, ' "$work/one"; then
        echo "$f:0:0: not compared: the tool failed on it (status $status)" >> "$work/out"
        echo "0 items, 0 expansions, 0 same, 0 different" >> "$work/out"
        echo "1 files, 0 tokens, 0 bytes; old 0 s, new 0 s" >> "$work/out"
      else
        cat "$work/one" >> "$work/out"
      fi
    done < "$work/files"
  fi
  grep -v -e "$totals" -e '^[0-9]* files, ' "$work/out" | sed "s|^|$pkg: |" || true
  grep -e ': not compared: ' "$work/out" > "$work/unread" || true
  grep -v -e "$totals" -e '^[0-9]* files, ' -e ': not compared: ' "$work/out" >> "$work/differences" || true
  set -- $(awk '/^[0-9]+ items, [0-9]+ expansions, [0-9]+ same, [0-9]+ different$/ {
      i += $1; e += $3; s += $5; d += $7 } END { print i + 0, e + 0, s + 0, d + 0 }' "$work/out")
  grep '^[0-9]* files, ' "$work/out" >> "$work/stats" || true
  echo "$pkg: $1 items, $2 expansions, $3 same, $4 different"
  total_items=$((total_items + $1))
  total_expansions=$((total_expansions + $2))
  total_same=$((total_same + $3))
  total_different=$((total_different + $4))
  total_failed=$((total_failed + $(wc -l < "$work/unread")))
}

# --expansion: the totals over every package, then the commonest classes of
# differences: each difference with the path of tree indexes, the span
# numbers (span kinds and the mixed mark kept) and the stream lengths left
# out, its variant without the arguments.
expansion_totals() {
  awk -v i="$total_items" -v e="$total_expansions" -v s="$total_same" -v d="$total_different" -v f="$total_failed" '
    { files += $1; tokens += $3; bytes += $5; old += $8; new += $11 }
    END {
      printf "%d files, %d tokens, %.1f MB; %d items, %d expansions, %d same, %d different; %d files failed;" \
        " old expansion %.2f s, new %.2f s\n", files, tokens, bytes / 1e6, i, e, s, d, f, old, new
    }' "$work/stats"
  [ -s "$work/differences" ] || return 0
  echo "Commonest classes of differences (count, variant: difference):"
  sed -e 's|^[^ ]*:[0-9]*:[0-9]*: ||' -e 's|/[0-9/]* ||' -e 's|\([0-9]\):[0-9]*-[0-9]*|\1:N|g' \
    -e 's|lengths [0-9]* against [0-9]*|lengths N against N|' "$work/differences" |
    sed -e 's|^\([a-z]*\)\( ?Send\)\{0,1\}: |\1: |' |
    LC_ALL=C sort | uniq -c | LC_ALL=C sort -k1,1nr -k2 | head -n 20
}

total_passed=0
total_failed=0
total_items=0
total_expansions=0
total_same=0
total_different=0
: > "$work/stats"
: > "$work/differences"
for pkg in $PACKAGES; do
  root=$(package_root "$pkg")
  list="$here/accepted/$pkg.txt"
  if [ "$regenerate" = 1 ]; then
    corpus_files "$pkg" "$root" > "$work/all"
    (cd "$root" && xargs -P "$jobs" -n 1 sh -c \
      'rustc +nightly --edition 2021 -Zparse-crate-root-only "$0" >/dev/null 2>&1 && printf "%s\n" "$0"' \
      < "$work/all") | LC_ALL=C sort > "$list"
  fi
  if [ "$tree" = 1 ] || [ "$expansion" = 1 ]; then
    : > "$work/excluded"
  else
    awk -v p="$pkg" '$1 == p { print $2 }' "$here/excluded.txt" | LC_ALL=C sort > "$work/excluded"
  fi
  LC_ALL=C comm -23 "$list" "$work/excluded" > "$work/files"
  # shellcheck disable=SC2086
  (cd "$root" && xargs "$tool" $mode --stats < "$work/files") > "$work/out" || true
  if [ "$expansion" = 1 ]; then
    expansion_package
    continue
  fi
  grep -v -e '^[0-9]* passed, [0-9]* failed$' -e '^[0-9]* files, ' "$work/out" | sed "s|^|$pkg: |" || true
  passed=$(awk '/^[0-9]+ passed, [0-9]+ failed$/ { n += $1 } END { print n + 0 }' "$work/out")
  failed=$(awk '/^[0-9]+ passed, [0-9]+ failed$/ { n += $3 } END { print n + 0 }' "$work/out")
  grep '^[0-9]* files, ' "$work/out" >> "$work/stats" || true
  # A tool that crashes or stops on a batch of files leaves them uncounted.
  unjudged=$(($(wc -l < "$work/files") - passed - failed))
  if [ "$unjudged" -gt 0 ]; then
    echo "$pkg: $unjudged files not judged: the tool stopped early"
    failed=$((failed + unjudged))
  fi
  echo "$pkg: $passed passed, $failed failed"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  # An exclusion whose file now round-trips is stale.
  if [ -s "$work/excluded" ]; then
    (cd "$root" && xargs "$tool" --roundtrip < "$work/excluded") > "$work/excl" || true
    awk '/^[0-9]+ passed, [0-9]+ failed$/ { n += $1 } END { if (n) print n " excluded files round-trip now" }' \
      "$work/excl" | sed "s|^|$pkg: |"
  fi
done

if [ "$expansion" = 1 ]; then
  expansion_totals
  [ "$total_failed" -eq 0 ] && [ "$total_different" -eq 0 ]
  exit
fi

awk -v p="$total_passed" -v f="$total_failed" -v timed="$timed" '
  { files += $1; tokens += $3; bytes += $5; secs += $8 }
  END {
    printf "%d files, %d tokens, %.1f MB; %d passed, %d failed; %s %.2f s, %.1f MB/s on one core\n",
      files, tokens, bytes / 1e6, p, f, timed, secs, (secs > 0 ? bytes / 1e6 / secs : 0)
  }' "$work/stats"
[ "$total_failed" -eq 0 ]
