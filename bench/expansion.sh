#!/usr/bin/env bash
# Expansion cost inside rustc. Generates a library crate of N modules (each
# a trait of four async methods and an implementation of it) and compiles
# it four ways: without any attribute, under a pass-through attribute macro
# (the floor), under corvane and under the syn baseline macro (parse, no-op
# visit, print). Reads `macro_expand_crate` from the nightly compiler's
# `-Z time-passes`, runs the variants in turn RUNS times and prints each
# variant's median and its median minus that of the crate without attribute.
#
#   bench/expansion.sh [N]        N modules, default 2000
#   CORVANE_BENCH_RUNS=3          runs per variant
#   CORVANE_BENCH_RESULTS=FILE    also appends `expansion.VARIANT=SECONDS`
#                                 lines (the medians) to FILE
#   CORVANE_BENCH_INSTRUCTIONS=M  then, with valgrind, counts the
#                                 instructions rustc spends expanding a crate
#                                 of M modules, once per variant (0: not)
#
# Dev profile (`--profile check`: the crate is type-checked but not
# compiled to machine code; the macros are built as in any dev build).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
N=${1:-2000}
VARIANTS=(none pass corvane syn)
declare -A ATTR=([none]="" [pass]="passthrough::passthrough" [corvane]="corvane::corvane" [syn]="synbase::synbase")
declare -A DEP=([none]="" [pass]='passthrough = { path = "../passthrough" }'
  [corvane]="corvane = { path = \"$CORVANE_ROOT\" }" [syn]='synbase = { path = "../synbase" }')

NIGHTLY=$(toolchain_cargo nightly)
if [ -z "$NIGHTLY" ]; then
  echo "expansion: needs rustup's nightly toolchain for -Z time-passes" >&2
  exit 1
fi
# Debian's proc-macro2 probes for nightly-only features that today's
# nightly no longer has; allowing only this one keeps it on its stable path.
export RUSTFLAGS=-Zallow-features=proc_macro_span
# Incremental state is written after expansion and only slows the runs.
export CARGO_INCREMENTAL=0
bench_workspace
LOGS=$BENCH_DIR/logs
mkdir -p "$LOGS"

rustc_stable=$(rustup run stable rustc --print sysroot 2>/dev/null)/bin/rustc
[ -x "$rustc_stable" ] || rustc_stable=rustc
"$rustc_stable" -O --edition 2021 "$CORVANE_ROOT/bench/expansion/gen.rs" -o "$BENCH_DIR/gen"
for v in "${VARIANTS[@]}"; do
  dir=$WORKSPACE/crates/bench-$v
  mkdir -p "$dir"
  cat >"$dir/Cargo.toml" <<TOML
[package]
name = "bench-$v"
version = "0.0.0"
edition = "2021"
publish = false

[lib]
path = "lib.rs"

[dependencies]
${DEP[$v]}
TOML
  "$BENCH_DIR/gen" "$N" "${ATTR[$v]}" "$dir/lib.rs"
done

# cargo_check SUBCOMMAND ARGS...: nightly cargo in the benchmark workspace.
cargo_check() {
  local sub=$1
  shift
  $NIGHTLY "$sub" --offline --quiet "${REGISTRY_ARGS[@]}" \
    --manifest-path "$WORKSPACE/Cargo.toml" --target-dir "$BENCH_DIR/target-expansion" "$@"
}

# Builds the macros and checks every variant once, untimed: a variant that
# does not compile is reported and left out; corvane must also have
# rewritten its items for its figure to be the macro's.
echo "expansion: building the macros and checking each variant once (N=$N)"
measured=()
declare -A STATUS
for v in "${VARIANTS[@]}"; do
  if cargo_check check -j 4 -p "bench-$v" 2>"$LOGS/expansion-$v-build.log"; then
    measured+=("$v")
    STATUS[$v]=ok
  else
    STATUS[$v]="does not compile (see $LOGS/expansion-$v-build.log)"
    echo "expansion: bench-$v ${STATUS[$v]}" >&2
  fi
done
if [ "${STATUS[none]}" != ok ]; then
  echo "expansion: the crate without attribute must compile" >&2
  exit 1
fi
if [ "${STATUS[corvane]}" = ok ]; then
  "$BENCH_DIR/gen" 1 corvane::corvane "$BENCH_DIR/probe.rs"
  mkdir -p "$WORKSPACE/crates/bench-probe"
  sed 's/bench-corvane/bench-probe/' "$WORKSPACE/crates/bench-corvane/Cargo.toml" >"$WORKSPACE/crates/bench-probe/Cargo.toml"
  mv "$BENCH_DIR/probe.rs" "$WORKSPACE/crates/bench-probe/lib.rs"
  cargo_check rustc --profile check -p bench-probe -- -Zunpretty=expanded >"$LOGS/expansion-probe.rs" 2>&1 || true
  if ! grep -q 'core::pin::Pin' "$LOGS/expansion-probe.rs"; then
    STATUS[corvane]="passes its items through unchanged: not yet the macro's figure"
  fi
  rm -rf "$WORKSPACE/crates/bench-probe"
fi

# macro_expand_crate of one check of variant $1, in seconds.
expand_seconds() {
  local log=$LOGS/expansion-$1.log
  touch "$WORKSPACE/crates/bench-$1/lib.rs"
  cargo_check rustc --profile check -p "bench-$1" -- -Z time-passes 2>"$log"
  awk '$NF == "macro_expand_crate" { gsub(";", "", $2); print $2; exit }' "$log"
}

declare -A RUNS_OF MEDIAN
for r in $(seq "$BENCH_RUNS"); do
  for v in "${measured[@]}"; do
    RUNS_OF[$v]="${RUNS_OF[$v]:-} $(expand_seconds "$v")"
  done
done
for v in "${measured[@]}"; do
  MEDIAN[$v]=$(tr ' ' '\n' <<<"${RUNS_OF[$v]}" | grep . | median)
done

printf '\nmacro_expand_crate, N=%s modules, median of %s runs (seconds)\n' "$N" "$BENCH_RUNS"
printf '%-8s %8s %11s  %s\n' variant median "over none" runs
for v in "${VARIANTS[@]}"; do
  if [ -z "${MEDIAN[$v]:-}" ]; then
    printf '%-8s %8s %11s  %s\n' "$v" - - "${STATUS[$v]}"
    continue
  fi
  over=$(awk -v a="${MEDIAN[$v]}" -v b="${MEDIAN[none]}" 'BEGIN { printf "%.3f", a - b }')
  note=
  [ "${STATUS[$v]}" = ok ] || note="  (${STATUS[$v]})"
  printf '%-8s %8.3f %11s %s%s\n' "$v" "${MEDIAN[$v]}" "$over" "${RUNS_OF[$v]}" "$note"
  if [ -n "${CORVANE_BENCH_RESULTS:-}" ]; then
    echo "expansion.$v=${MEDIAN[$v]}" >>"$CORVANE_BENCH_RESULTS"
    echo "expansion.$v.status=${STATUS[$v]}" >>"$CORVANE_BENCH_RESULTS"
  fi
done

# inclusive OUT PATTERN: the instructions (millions) spent in the functions
# whose callgrind name matches PATTERN and in what they call, or "-".
inclusive() {
  # awk reads to the end, so that callgrind_annotate never writes into a
  # closed pipe.
  callgrind_annotate --inclusive=yes --threshold=100 "$1" 2>/dev/null |
    awk -v pattern="$2" '!found && $0 ~ pattern { gsub(",", "", $1); printf "%.1f", $1 / 1e6; found = 1 }
      END { if (!found) print "-" }'
}

# breakdown VARIANT...: rustc's own work on what the attribute macros
# return, per variant: the part of the expansion's cost that comes with the
# size and content of the output, whoever produces it.
breakdown() {
  local rows=(
    "rustc: parsing the macros' output|rustc_expand::expand::parse_ast_fragment"
    "rustc: checking lint names in attributes|LintStore>::check_lint_name"
  )
  printf '\nrustc working on what the macros return, M=%s modules (millions of instructions, inclusive)\n' "$M"
  printf '%-44s' part
  for v in "$@"; do printf ' %9s' "$v"; done
  echo
  local row label pattern
  for row in "${rows[@]}"; do
    label=${row%%|*}
    pattern=${row#*|}
    printf '%-44s' "$label"
    for v in "$@"; do printf ' %9s' "$(inclusive "$BENCH_DIR/callgrind-$v.out" "$pattern")"; done
    echo
  done
}

# Instruction counts: the load of the machine does not move them. Each
# variant's crate of M modules goes through rustc once under callgrind;
# `-Zunpretty=expanded` stops rustc after expansion and prints the expanded
# crate, whose printing is then taken off again. The rest of the run is
# counted: the macro does its work on a stack of its own, and callgrind loses
# track of the functions it was called from when the stack switches, so
# counting only inside the expansion pass would miss the macro's work. A
# workspace wrapper puts only the benchmark crates under valgrind.
M=${CORVANE_BENCH_INSTRUCTIONS:-0}
if [ "$M" -gt 0 ] && command -v valgrind >/dev/null 2>&1; then
  wrapper=$BENCH_DIR/callgrind-rustc
  cat >"$wrapper" <<'SH'
#!/bin/sh
case " $* " in
*" --crate-name bench_"*)
  exec valgrind --tool=callgrind --callgrind-out-file="$CORVANE_CALLGRIND_OUT" "$@" 2>/dev/null ;;
esac
exec "$@"
SH
  chmod +x "$wrapper"
  declare -A INSTR
  for v in "${measured[@]}"; do
    "$BENCH_DIR/gen" "$M" "${ATTR[$v]}" "$WORKSPACE/crates/bench-$v/lib.rs"
    out=$BENCH_DIR/callgrind-$v.out
    rm -f "$out"
    CORVANE_CALLGRIND_OUT=$out RUSTC_WORKSPACE_WRAPPER=$wrapper $NIGHTLY rustc --profile check --offline --quiet \
      "${REGISTRY_ARGS[@]}" --manifest-path "$WORKSPACE/Cargo.toml" --target-dir "$BENCH_DIR/target-instructions" \
      -p "bench-$v" -- -Zunpretty=expanded >/dev/null 2>"$LOGS/expansion-$v-instructions.log" || true
    INSTR[$v]=$(sed -nE 's/^(summary|totals): ([0-9]+).*/\2/p' "$out" 2>/dev/null | head -1)
    # Less the printing of the expanded crate, which a real build does not do.
    if [ -n "${INSTR[$v]}" ] && command -v callgrind_annotate >/dev/null 2>&1; then
      printing=$(callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null |
        awk '!found && /rustc_driver_impl::pretty::print \[/ { gsub(",", "", $1); print $1; found = 1 }')
      INSTR[$v]=$((INSTR[$v] - ${printing:-0}))
    fi
  done
  printf '\ninstructions of rustc up to the end of expansion, less printing the expanded crate, M=%s modules, one run each (millions)\n' "$M"
  printf '%-8s %10s %11s\n' variant total "over none"
  for v in "${measured[@]}"; do
    [ -n "${INSTR[$v]:-}" ] || continue
    over=$(awk -v a="${INSTR[$v]}" -v b="${INSTR[none]:-0}" 'BEGIN { printf "%.1f", (a - b) / 1e6 }')
    printf '%-8s %10.1f %11s\n' "$v" "$(awk -v a="${INSTR[$v]}" 'BEGIN { print a / 1e6 }')" "$over"
    [ -n "${CORVANE_BENCH_RESULTS:-}" ] && echo "expansion.instructions.$v=${INSTR[$v]}" >>"$CORVANE_BENCH_RESULTS"
  done
  if command -v callgrind_annotate >/dev/null 2>&1; then
    breakdown "${measured[@]}"
  fi
fi
