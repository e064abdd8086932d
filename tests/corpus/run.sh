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
# Usage: tests/corpus/run.sh [--regenerate] [--tree] [--tool PATH]
#   --tool PATH  the corvane-expand to run; by default a release build in
#                build-corpus/ is made.
# Environment: JOBS (parallel compiler runs for --regenerate, default 4).
# Prints the failures, per package `PACKAGE: N passed, N failed` and the
# totals with the parse+print throughput (with --tree: the tree's parse) on
# one core; exits 1 on a failure.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
jobs=${JOBS:-4}
regenerate=0
tree=0
tool=""

while [ $# -gt 0 ]; do
  case $1 in
    --regenerate) regenerate=1 ;;
    --tree) tree=1 ;;
    --tool) [ $# -ge 2 ] || { echo "$0: --tool needs a path" >&2; exit 2; }; tool=$2; shift ;;
    *) echo "usage: $0 [--regenerate] [--tree] [--tool PATH]" >&2; exit 2 ;;
  esac
  shift
done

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

total_passed=0
total_failed=0
: > "$work/stats"
for pkg in $PACKAGES; do
  root=$(package_root "$pkg")
  list="$here/accepted/$pkg.txt"
  if [ "$regenerate" = 1 ]; then
    corpus_files "$pkg" "$root" > "$work/all"
    (cd "$root" && xargs -P "$jobs" -n 1 sh -c \
      'rustc +nightly --edition 2021 -Zparse-crate-root-only "$0" >/dev/null 2>&1 && printf "%s\n" "$0"' \
      < "$work/all") | LC_ALL=C sort > "$list"
  fi
  if [ "$tree" = 1 ]; then
    : > "$work/excluded"
  else
    awk -v p="$pkg" '$1 == p { print $2 }' "$here/excluded.txt" | LC_ALL=C sort > "$work/excluded"
  fi
  LC_ALL=C comm -23 "$list" "$work/excluded" > "$work/files"
  # shellcheck disable=SC2086
  (cd "$root" && xargs "$tool" $mode --stats < "$work/files") > "$work/out" || true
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

awk -v p="$total_passed" -v f="$total_failed" -v timed="$timed" '
  { files += $1; tokens += $3; bytes += $5; secs += $8 }
  END {
    printf "%d files, %d tokens, %.1f MB; %d passed, %d failed; %s %.2f s, %.1f MB/s on one core\n",
      files, tokens, bytes / 1e6, p, f, timed, secs, (secs > 0 ? bytes / 1e6 / secs : 0)
  }' "$work/stats"
[ "$total_failed" -eq 0 ]
