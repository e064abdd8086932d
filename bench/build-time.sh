#!/usr/bin/env bash
# Wall time of a clean `cargo build` of the crate, as every user pays it on a
# first build: once per job count (default: 2 and all cores), each run in a
# fresh target directory.
#
#   bench/build-time.sh [JOBS...]     e.g. bench/build-time.sh 2 4
#   CORVANE_BENCH_RUNS=5 ...          runs per job count (default 3)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${CORVANE_BENCH_RUNS:-3}
[ $# -eq 0 ] && set -- 2 "$(nproc)"

cargo=cargo
if command -v rustup >/dev/null 2>&1 && rustup run stable cargo -V >/dev/null 2>&1; then
  cargo="rustup run stable cargo"
fi
echo "$($cargo -V), CXX=${CXX:-c++}, $(nproc) cores"

now() { date +%s.%N; }
for jobs in "$@"; do
  times=()
  for _ in $(seq "$RUNS"); do
    dir=$(mktemp -d)
    start=$(now)
    $cargo build --quiet --offline --manifest-path "$ROOT/Cargo.toml" --target-dir "$dir" -j "$jobs"
    end=$(now)
    rm -rf "$dir"
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')")
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  printf 'clean cargo build -j%-3s  min %6ss  median %6ss  (runs: %s)\n' "$jobs" \
    "$(head -1 <<<"$sorted")" "$(sed -n "$(((RUNS + 1) / 2))p" <<<"$sorted")" "${times[*]}"
done
