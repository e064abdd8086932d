#!/usr/bin/env bash
# Every benchmark in one run, then one table of the figures and the goals:
#   1. expansion cost inside rustc (bench/expansion.sh),
#   2. clean build time against syn + quote + proc-macro2 (bench/build-time.sh),
#   3. in-process speed of the C++ entry (bench/entry.sh).
# See bench/README.md for what the figures mean.
#
#   bench/run.sh                 everything (about 15 minutes on 4 free cores)
#   CORVANE_BENCH_N=2000         modules of the expansion crate
#   CORVANE_BENCH_RUNS=3         runs of each measurement (medians)
#   CORVANE_BENCH_CPUS=0,1,2,3   processors for pinned runs (two-core builds
#                                take the first two, the entry the first)
#   CORVANE_BENCH_INSTRUCTIONS=100  modules of the crate whose expansion is
#                                counted in instructions (valgrind; 0: not)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
N=${CORVANE_BENCH_N:-2000}
mkdir -p "$BENCH_DIR"
export CORVANE_BENCH_RESULTS=$BENCH_DIR/results.txt
: >"$CORVANE_BENCH_RESULTS"

echo "== 1. expansion cost inside rustc"
CORVANE_BENCH_INSTRUCTIONS=${CORVANE_BENCH_INSTRUCTIONS:-100} "$CORVANE_ROOT/bench/expansion.sh" "$N" ||
  echo "expansion benchmark failed"
echo
echo "== 2. clean build time"
"$CORVANE_ROOT/bench/build-time.sh" 2 "$(nproc)" || echo "build-time benchmark failed"
echo
echo "== 3. in-process speed of the entry"
"$CORVANE_ROOT/bench/entry.sh" || echo "entry benchmark failed"

# result KEY: the value recorded under KEY, or nothing.
result() { sed -n "s|^$1=||p" "$CORVANE_BENCH_RESULTS" | tail -1; }
# ratio A B: A / B to two places, or "-" when either is missing.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "") print ""; else printf "%.3f", a - b }'; }

none=$(result expansion.none)
pass=$(minus "$(result expansion.pass)" "$none")
corv=$(minus "$(result expansion.corvane)" "$none")
syn=$(minus "$(result expansion.syn)" "$none")
all=$(nproc)
echo
echo "== summary ($(date -u +%Y-%m-%d), $(nproc) cores, N=$N, medians of $BENCH_RUNS)"
printf '%-48s %10s   %s\n' figure value goal
row() { printf '%-48s %10s   %s\n' "$1" "${2:--}" "${3:-}"; }
row "expansion, no attribute (s)" "$none"
row "expansion over none: pass-through floor (s)" "$pass"
row "expansion over none: corvane (s)" "$corv" "$(result expansion.corvane.status | grep -v '^ok$' || true)"
row "expansion over none: syn baseline (s)" "$syn"
row "corvane / syn baseline" "$(ratio "$corv" "$syn")" "<= 0.10"
row "corvane / pass-through floor" "$(ratio "$corv" "$pass")" "<= 3"
inone=$(result expansion.instructions.none)
ipass=$(minus "$(result expansion.instructions.pass)" "$inone")
icorv=$(minus "$(result expansion.instructions.corvane)" "$inone")
isyn=$(minus "$(result expansion.instructions.syn)" "$inone")
row "instructions over none: corvane / syn baseline" "$(ratio "$icorv" "$isyn")" "<= 0.10"
row "instructions over none: corvane / pass-through" "$(ratio "$icorv" "$ipass")" "<= 3"
row "clean build -j2, corvane (s)" "$(result build.corvane.j2)"
row "clean build -j2, syn+quote+proc-macro2 (s)" "$(result build.syn.j2)"
row "clean build -j2, corvane / syn" "$(ratio "$(result build.corvane.j2)" "$(result build.syn.j2)")" "<= 0.5"
row "clean build -j$all, corvane (s)" "$(result build.corvane.j$all)"
row "clean build -j$all, syn+quote+proc-macro2 (s)" "$(result build.syn.j$all)"
row "clean build -j$all, corvane / syn" "$(ratio "$(result build.corvane.j$all)" "$(result build.syn.j$all)")"
row "entry, largest time ratio per doubling" "$(result entry.growth_max)" "<= 2 (+ noise)"
row "entry, instructions ratio trait 100 -> 200" "$(result entry.instruction_growth.trait)" "<= 2"
row "entry, instructions ratio body 5000 -> 10000" "$(result entry.instruction_growth.body)" "<= 2"
