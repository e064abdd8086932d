#!/usr/bin/env bash
# Wall time of a clean `cargo build` (dev profile) of the crate, as every
# user pays it on a first build, next to a clean build of what a syn-based
# macro needs: syn (full, visit-mut, parsing, printing), quote and
# proc-macro2, from Debian's crate sources. Once per job count (default: 2
# and all cores); fewer jobs than cores run pinned to as many processors.
# The two builds alternate, each run in a fresh target directory.
#
#   bench/build-time.sh [JOBS...]     e.g. bench/build-time.sh 2 4
#   CORVANE_BENCH_RUNS=5 ...          runs per job count and build (default 3)
#   CORVANE_BENCH_CPUS=4,5,6,7        processors to pin to, first JOBS of them
#                                     (default 0,1,2,...)
#   CORVANE_BENCH_SYN=0               the crate alone
#   CORVANE_BENCH_RESULTS=FILE        also appends `build.WHAT.jJOBS=SECONDS`
#                                     lines (medians) to FILE
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
[ $# -eq 0 ] && set -- 2 "$(nproc)"
WITH_SYN=${CORVANE_BENCH_SYN:-1}
CARGO=$(stable_cargo)
echo "$($CARGO -V), CXX=${CXX:-c++}, $(nproc) cores"
if [ "$WITH_SYN" = 1 ]; then bench_workspace; fi

# pin JOBS: the taskset prefix for JOBS processors, or nothing for all.
pin() {
  [ "$1" -ge "$(nproc)" ] && return
  local cpus=${CORVANE_BENCH_CPUS:-$(seq -s, 0 $(($(nproc) - 1)))}
  echo "taskset -c $(cut -d, -f1-"$1" <<<"$cpus")"
}

# clean_build WHAT JOBS: prints "WALL CPU" seconds of one clean build.
clean_build() {
  local dir times status
  dir=$(mktemp -d)
  local cmd=($(pin "$2") $CARGO build --quiet --offline -j "$2" --target-dir "$dir")
  if [ "$1" = corvane ]; then
    cmd+=(--manifest-path "$CORVANE_ROOT/Cargo.toml")
  else
    cmd+=("${REGISTRY_ARGS[@]}" --manifest-path "$WORKSPACE/Cargo.toml" -p syndeps)
  fi
  local TIMEFORMAT='%R %U %S'
  status=0
  times=$({ time "${cmd[@]}" >/dev/null 2>"$dir.log"; } 2>&1) || status=$?
  rm -rf "$dir"
  if [ $status -ne 0 ]; then
    echo "clean build of $1 failed:" >&2
    tail -20 "$dir.log" >&2
    rm -f "$dir.log"
    return 1
  fi
  rm -f "$dir.log"
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' <<<"$times"
}

whats=(corvane)
[ "$WITH_SYN" = 1 ] && whats+=(syn)
printf '%-26s %8s %8s   %s\n' "clean build (dev)" "wall" "cpu" "wall of each run"
for jobs in "$@"; do
  declare -A wall=() cpu=()
  for _ in $(seq "$BENCH_RUNS"); do
    for what in "${whats[@]}"; do
      times=$(clean_build "$what" "$jobs") || exit 1
      read -r w c <<<"$times"
      wall[$what]="${wall[$what]:-} $w"
      cpu[$what]="${cpu[$what]:-} $c"
    done
  done
  for what in "${whats[@]}"; do
    label=$what
    [ "$what" = syn ] && label="syn+quote+proc-macro2"
    mw=$(tr ' ' '\n' <<<"${wall[$what]}" | grep . | median)
    mc=$(tr ' ' '\n' <<<"${cpu[$what]}" | grep . | median)
    printf '%-26s %7ss %7ss  %s\n' "$label -j$jobs" "$mw" "$mc" "${wall[$what]}"
    if [ -n "${CORVANE_BENCH_RESULTS:-}" ]; then
      echo "build.$what.j$jobs=$mw" >>"$CORVANE_BENCH_RESULTS"
      echo "build.$what.cpu.j$jobs=$mc" >>"$CORVANE_BENCH_RESULTS"
    fi
  done
  unset wall cpu
done
