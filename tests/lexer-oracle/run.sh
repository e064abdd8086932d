#!/usr/bin/env bash
# Compares the C++ lexer with the compiler's own on every Rust file of
# Debian's rust-src package (the toolchain's source tree).
#
# The compiler decides which files lex: a procedural macro (oracle.rs) runs
# `str::parse::<TokenStream>()` on each file, under the 2021 rules and, for
# the files those reject, again under the 2015 rules. The C++ lexer must
# accept every file the compiler accepts (with the same edition) and reject
# the others with a position; for every SAMPLE_EVERY-th file (default 1)
# the token sequences, with spacing, delimiters and doc comments, must be
# equal. Prints one line per failure and `N passed, N failed`.
#
# Environment: JOBS (parallel compiler runs, default 4), SAMPLE_EVERY,
# CXX (default c++), LEXER_ORACLE_WORK (a directory to keep the results in;
# default a temporary one, removed at the end).
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
here="$root/tests/lexer-oracle"
jobs=${JOBS:-4}
every=${SAMPLE_EVERY:-1}
cxx=${CXX:-c++}

if [ -n "${LEXER_ORACLE_WORK:-}" ]; then
  work=$LEXER_ORACLE_WORK
  rm -rf "$work"
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

if ! dpkg -s rust-src >/dev/null 2>&1; then
  apt-get install -y rust-src >/dev/null
fi

mapfile -t sources < <(find "$root/platform" -name '*.cpp' | sort)
"$cxx" -std=c++17 -O2 -I"$root" "${sources[@]}" "$here/compare.cpp" -o "$work/compare"
for ed in 2015 2021; do
  rustc --edition "$ed" --crate-type proc-macro -O -o "$work/liboracle$ed.so" "$here/oracle.rs"
done

dpkg -L rust-src | grep '\.rs$' | while read -r f; do
  if [ -f "$f" ]; then printf '%s\n' "$f"; fi
done | sort > "$work/files"
awk -v k="$every" '{ printf "%s\t%s\n", (NR - 1) % k == 0 ? "dump" : "check", $0 }' "$work/files" > "$work/list"

# Lexes the entries whose numbers are listed in $2 under edition $1 and
# writes the rejected ones, `N<TAB>WHY`, to $work/rejected$1.
run_pass() {
  ed=$1
  out="$work/out/$ed"
  mkdir -p "$out"
  split -n "l/$jobs" -d "$2" "$work/chunk$ed."
  for chunk in "$work/chunk$ed".*; do
    sed 's/.*/oracle::dump!(&);/' "$chunk" > "$chunk.rs"
    LEXER_ORACLE_LIST="$work/list" LEXER_ORACLE_OUT="$out" \
      rustc --edition 2021 --crate-type lib --crate-name lexer_oracle_driver --emit=metadata --error-format=short --cap-lints allow \
      --extern oracle="$work/liboracle$ed.so" -o "$chunk.rmeta" "$chunk.rs" 2> "$chunk.err" &
  done
  wait
  : > "$work/rejected$ed"
  for chunk in "$work/chunk$ed".*[0-9]; do
    # Diagnostics name the invocation's line, which is the entry's line in
    # the chunk.
    grep -a "^$chunk.rs:[0-9]*:[0-9]*: error" "$chunk.err" |
      sed "s|^$chunk.rs:\([0-9]*\):[0-9]*: |\1\t|" |
      awk -F'\t' 'NR == FNR { entry[FNR] = $0; next } !seen[$1]++ { print entry[$1] "\t" $2 }' \
        "$chunk" - >> "$work/rejected$ed"
  done
  for rej in "$out"/*.rej; do
    [ -f "$rej" ] || continue
    n=$(basename "$rej" .rej)
    printf '%s\t%s\n' "$n" "$(head -n 1 "$rej")" >> "$work/rejected$ed"
  done
  sort -n -u -t "$(printf '\t')" -k1,1 "$work/rejected$ed" -o "$work/rejected$ed"
}

awk '{ print NR - 1 }' "$work/list" > "$work/all"
run_pass 2021 "$work/all"
cut -f1 "$work/rejected2021" > "$work/retry"
if [ -s "$work/retry" ]; then
  run_pass 2015 "$work/retry"
else
  : > "$work/rejected2015"
fi

awk -F'\t' '
  FILENAME == ARGV[1] { r21[$1] = $2; next }
  FILENAME == ARGV[2] { r15[$1] = 1; next }
  {
    n = FNR - 1
    if (!(n in r21)) print n "\t2021"
    else if (!(n in r15)) print n "\t2015"
    else print n "\treject\t" r21[n]
  }' "$work/rejected2021" "$work/rejected2015" "$work/list" > "$work/verdicts"

"$work/compare" "$work/list" "$work/verdicts" "$work/out" > "$work/report" || status=$?
grep -v '^REJECTED ' "$work/report"
echo "rejected files and reasons: $(grep -c '^REJECTED ' "$work/report")" \
  "(set LEXER_ORACLE_WORK to keep them in its report file)"
exit "${status:-0}"
