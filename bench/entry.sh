#!/usr/bin/env bash
# In-process speed of the C++ entry (bench/entry_bench.cpp), linked with the
# core exactly as the crate builds it (build.rs: its translation units and
# OPT_FLAGS) and run on one processor: microseconds per item and MB/s of
# item text for items from small to very large, and the time ratio each
# time an item doubles. With valgrind installed, also the instructions per
# item (callgrind), which the machine's load does not disturb; they are the
# process's own, without the kernel's work for it (mapping memory, faulting
# in pages), which only the times show.
#
#   bench/entry.sh [BENCHMARK_ARGS...]   e.g. --benchmark_filter=trait
#   CORVANE_BENCH_CPUS=3                 the processor to run on (first of list)
#   CORVANE_BENCH_RESULTS=FILE           also appends `entry.*=` lines to FILE
#
# (CMake also builds the benchmark, file by file: `cmake --build DIR
# --target corvane_entry_bench`.)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need_package libbenchmark-dev
install_missing

# The core's archive from a build of the crate.
out_dir=$($(stable_cargo) build --offline --quiet --message-format=json -j 4 \
  --manifest-path "$CORVANE_ROOT/Cargo.toml" --target-dir "$BENCH_DIR/target-entry" |
  sed -nE 's/.*"reason":"build-script-executed".*"out_dir":"([^"]*)".*/\1/p' | tail -1)
if [ ! -f "$out_dir/libcorvane_core.a" ]; then
  echo "entry: no core archive from the crate's build" >&2
  exit 1
fi
opt_flags=$(sed -nE 's/^const OPT_FLAGS: &\[&str\] = &\[(.*)\];/\1/p' "$CORVANE_ROOT/build.rs" | tr -d '",')
bench=$BENCH_DIR/corvane_entry_bench
# shellcheck disable=SC2086
${CXX:-c++} -std=c++17 -O2 -DNDEBUG ${CXXFLAGS:-} -I"$CORVANE_ROOT" "$CORVANE_ROOT/bench/entry_bench.cpp" \
  "${CORE_TOOL_SOURCES[@]}" "$out_dir/libcorvane_core.a" -lbenchmark -lpthread -o "$bench"
cpu=$(cut -d, -f1 <<<"${CORVANE_BENCH_CPUS:-0}")

echo "entry: C++ flags $opt_flags, on processor $cpu"
log=$BENCH_DIR/logs/entry.log
mkdir -p "$(dirname "$log")"
taskset -c "$cpu" "$bench" --benchmark_repetitions="$BENCH_RUNS" --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 --benchmark_color=false "$@" >"$log" 2>&1
sed -n '/^item /,$p' "$log"
if [ -n "${CORVANE_BENCH_RESULTS:-}" ]; then
  awk '/^growth expand/ { r = $NF + 0; if (r > max) max = r } END { if (max) print "entry.growth_max=" max }' "$log" >>"$CORVANE_BENCH_RESULTS"
fi

if ! command -v valgrind >/dev/null 2>&1; then
  echo "entry: valgrind is not installed; no instruction counts"
  exit 0
fi
# instructions ITEM KIND COUNT: instructions per call of KIND on ITEM.
instructions() {
  local total
  total=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='*repeat_case*' \
    "$bench" --repeat "$2/$1" "$3" 2>&1 | sed -nE 's/.*Collected : ([0-9]+).*/\1/p')
  echo $((total / $3))
}
printf '\n%-12s %14s %14s %8s %12s %14s\n' item "expand instr" "floor instr" ratio allocations "allocated B"
declare -A INSTR
for item in small trait_4 impl_3 trait/100 trait/200 body/5000 body/10000; do
  count=20
  case $item in trait/*) count=4 ;; body/*) count=1 ;; esac
  e=$(instructions "$item" expand $count)
  f=$(instructions "$item" floor $count)
  read -r allocs bytes < <("$bench" --allocs "expand/$item")
  INSTR[$item]=$e
  printf '%-12s %14d %14d %8.2f %12d %14d\n' "$item" "$e" "$f" "$(awk -v a="$e" -v b="$f" 'BEGIN { print a / b }')" \
    "$allocs" "$bytes"
  if [ -n "${CORVANE_BENCH_RESULTS:-}" ]; then
    echo "entry.instructions.$item=$e" >>"$CORVANE_BENCH_RESULTS"
    echo "entry.allocations.$item=$allocs" >>"$CORVANE_BENCH_RESULTS"
  fi
done
for pair in trait/100:trait/200 body/5000:body/10000; do
  a=${pair%:*}
  b=${pair#*:}
  ratio=$(awk -v a="${INSTR[$a]}" -v b="${INSTR[$b]}" 'BEGIN { printf "%.2f", b / a }')
  echo "instruction growth ${a%/*} ${a#*/} -> ${b#*/}: $ratio"
  [ -n "${CORVANE_BENCH_RESULTS:-}" ] && echo "entry.instruction_growth.${a%/*}=$ratio" >>"$CORVANE_BENCH_RESULTS"
done
