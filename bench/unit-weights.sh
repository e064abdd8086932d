#!/usr/bin/env bash
# The compile cost of each source file of the crate's core, for the table
# that build.rs balances its translation units by (UNIT_WEIGHTS): CPU
# milliseconds of one compiler run on the file alone at the core's flags
# (the best of three), less what the standard headers alone take, which
# every unit pays once whatever files it holds. Prints the table's lines,
# to paste into build.rs when files come, go or change much.
#
#   bench/unit-weights.sh
#   CORVANE_BENCH_CPUS=3         the processor to run on (first of list)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The core's files, as a build of the crate puts them into units.
out_dir=$($(stable_cargo) build --offline --quiet --message-format=json -j 4 \
  --manifest-path "$CORVANE_ROOT/Cargo.toml" --target-dir "$BENCH_DIR/target-weights" |
  sed -nE 's/.*"reason":"build-script-executed".*"out_dir":"([^"]*)".*/\1/p' | tail -1)
mapfile -t sources < <(sed -n 's/#include "\(.*\)"/\1/p' "$out_dir"/unit-*.cpp | sort)

# flags NAME: the strings of build.rs's constant NAME.
flags() {
  tr '\n' ' ' <"$CORVANE_ROOT/build.rs" | grep -oE "const $1: &\[&str\] *= *&\[[^]]*\]" |
    sed -E 's/.*&\[(.*)\]/\1/' | tr -d '",'
}
cxx=${CXX:-c++}
read -r -a cxx_flags <<<"$(flags BASE_FLAGS) $(flags OPT_FLAGS)"
if ! echo | "$cxx" -dM -E -x c++ - | grep -q __clang__; then
  read -r -a gcc_flags <<<"$(flags GCC_FLAGS) $(flags GCC_OPT_FLAGS)"
  cxx_flags+=("${gcc_flags[@]}")
fi
cpu=$(cut -d, -f1 <<<"${CORVANE_BENCH_CPUS:-0}")

# cost FILE: the least CPU milliseconds of three compiler runs on FILE.
cost() {
  local best=
  for _ in 1 2 3; do
    local t
    t=$({ /usr/bin/time -f %U taskset -c "$cpu" "$cxx" "${cxx_flags[@]}" -I "$CORVANE_ROOT" -c "$1" \
      -o /dev/null; } 2>&1 | tail -1)
    t=$(awk -v t="$t" 'BEGIN { printf "%d", t * 1000 }')
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}

headers=$BENCH_DIR/unit-weights-headers.cpp
(cd "$CORVANE_ROOT" && grep -hoE '^#include <[a-z_]+>' "${sources[@]}" $(grep -lr --include='*.h' . platform src) |
  sort -u) >"$headers"
baseline=$(cost "$headers")
echo "// the standard headers alone: $baseline ms"
for src in "${sources[@]}"; do
  ms=$(($(cost "$CORVANE_ROOT/$src") - baseline))
  [ "$ms" -lt 5 ] && ms=5
  printf '    ("%s", %d),\n' "$src" "$ms"
done
