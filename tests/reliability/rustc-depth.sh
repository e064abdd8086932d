#!/usr/bin/env bash
# Deep input through rustc: every deep construct of the stack probe
# (tests/reliability/deep_inputs.h), compiled by rustc once without the macro
# and once with `#[corvane]`, up to macro expansion. Prints one line per
# case: what rustc does alone (ok, or crash) and with the macro (expanded,
# rejected by the macro, or crash). Exits 1 when the macro crashes rustc or
# rejects a depth that rustc accepts on its own.
#
#   tests/reliability/rustc-depth.sh             per construct, the deepest
#       level rustc alone gets through (by bisection), and 100 000 levels
#   tests/reliability/rustc-depth.sh DEPTH...    the given depths
#   tests/reliability/rustc-depth.sh --run DEPTH    compiles and runs a program
#       whose async trait method and its implementation return DEPTH nested
#       parentheses around a value, through the macro
#   tests/reliability/rustc-depth.sh --edges        compiles and runs
#       rustc-edition2021.rs (raw lifetimes, C strings) through the macro
#   tests/reliability/rustc-depth.sh --deepest      per construct, the deepest
#       level (up to 100 000) that rustc alone, and rustc with the macro,
#       get through without crashing and without a rejection
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
build=${CORVANE_BUILD_DIR:-$CORVANE_ROOT/build}
probe_dir=$build/stack-c++-O2
depths=("$@")
cmake -S "$CORVANE_ROOT" -B "$probe_dir" -DCORVANE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" >/dev/null &&
  cmake --build "$probe_dir" --target corvane-stack-probe -j "$(corvane_jobs)" >/dev/null || exit 2
probe=$probe_dir/tests/reliability/corvane-stack-probe

# The macro as rustc loads it, built by cargo with the stable toolchain.
cargo=$(stable_cargo)
rustc="${cargo% cargo} rustc"
[ "$cargo" = cargo ] && rustc=rustc
lib=$(cd "$CORVANE_ROOT" && $cargo build --quiet --message-format=json --target-dir "$build/rustc-depth/target" |
  grep -o '"filenames":\["[^"]*\.so"' | tail -1 | sed 's/.*\["//; s/"$//')
[ -n "$lib" ] || { echo "building the macro failed" >&2; exit 2; }

work=$build/rustc-depth/cases
mkdir -p "$work"
# The names the deep inputs use, so that rustc reports no error per level
# (thousands of diagnostics are slow).
prelude='#![allow(warnings)]
macro_rules! m { ($($t:tt)*) => {}; }
fn f<X>(x: X) -> X { x }
const a: bool = true;'

# compile FILE: ok; crash when rustc dies of a signal or a stack overflow
# in the macro (rustc's backtrace names the macro's library); overflow when
# that happens in rustc's own code (rustc's parser recurses on deep bodies,
# the macro's output included); rejected when the macro or the lexer refuses
# the nesting; timeout after five minutes (rustc is slow on some very long
# chains).
compile() {
  timeout 300 $rustc --edition 2021 --crate-type lib --emit=dep-info -o "$work/out.d" --extern corvane="$lib" "$1" \
    >"$work/log" 2>&1
  local status=$?
  if [ $status -eq 124 ]; then
    echo timeout
  elif [ $status -ge 128 ] || grep -q 'overflowed its stack\|interrupted by SIG' "$work/log"; then
    if grep -qF "$(basename "$lib")" "$work/log"; then echo crash; else echo overflow; fi
  elif grep -q 'nesting too deep\|nested too deeply\|nested more than\|corvane: ' "$work/log"; then
    echo rejected
  else
    echo ok
  fi
}

# deepest FILE_KIND NAME [LOW HIGH]: the deepest depth that compiles without
# a crash or a rejection, by bisection (compile results are monotonic in
# depth) between LOW (default 1), which must compile, and HIGH (default
# 100 001), which must not.
deepest() {
  local kind=$1 name=$2 lo=${3:-1} hi=${4:-100001} mid
  while [ $((hi - lo)) -gt 1 ]; do
    mid=$(((lo + hi) / 2))
    write_case "$name" "$mid"
    if [ "$(compile "$work/$kind.rs")" = ok ]; then lo=$mid; else hi=$mid; fi
  done
  echo "$lo"
}

write_case() {
  local text
  text=$("$probe" --print "$1" "$2")
  printf '%s\n%s\n' "$prelude" "$text" >"$work/alone.rs"
  printf '%s\nuse corvane::corvane;\n#[corvane]\n%s\n' "$prelude" "$text" >"$work/macro.rs"
}

if [ "${depths[0]:-}" = --edges ]; then
  here=$(dirname "${BASH_SOURCE[0]}")
  $rustc --edition 2021 -o "$work/edges" --extern corvane="$lib" "$here/rustc-edition2021.rs" >"$work/edges.log" 2>&1 || {
    tail -n 30 "$work/edges.log"
    exit 1
  }
  out=$("$work/edges")
  echo "$out"
  [ "$out" = 'long bb "c é string" "raw \"c\""' ]
  exit $?
fi

if [ "${depths[0]:-}" = --run ]; then
  d=${depths[1]:-1000}
  open=$(printf '%*s' "$d" '' | tr ' ' '(')
  close=$(printf '%*s' "$d" '' | tr ' ' ')')
  cat >"$work/run.rs" <<RS
use corvane::corvane;
use std::future::Future;
use std::pin::pin;
use std::task::{Context, Poll, Waker};

#[corvane]
trait Deep {
    async fn value(&self) -> u32 { ${open}1${close} }
    async fn other(&self) -> u32;
}

struct S;

#[corvane]
impl Deep for S {
    async fn other(&self) -> u32 { ${open}2${close} }
}

fn block_on<F: Future>(f: F) -> F::Output {
    let mut f = pin!(f);
    let mut cx = Context::from_waker(Waker::noop());
    loop {
        if let Poll::Ready(v) = f.as_mut().poll(&mut cx) {
            return v;
        }
    }
}

fn main() {
    let s: Box<dyn Deep + Sync> = Box::new(S);
    println!("{}", block_on(s.value()) + block_on(s.other()));
}
RS
  $rustc --edition 2021 -o "$work/run" --extern corvane="$lib" "$work/run.rs" >"$work/run.log" 2>&1 || {
    tail -n 20 "$work/run.log"
    echo "depth $d: the program does not compile"
    exit 1
  }
  out=$("$work/run")
  echo "depth $d: compiled and ran, printed $out"
  [ "$out" = 3 ]
  exit $?
fi

if [ "${depths[0]:-}" = --deepest ]; then
  printf '%-26s %12s %12s\n' construct "rustc alone" "with macro"
  while IFS= read -r name; do
    printf '%-26s %12d %12d\n' "$name" "$(deepest alone "$name")" "$(deepest macro "$name")"
  done < <("$probe" --list)
  exit 0
fi

bad=0
# check NAME DEPTH: one line for the construct at that depth; bad=1 when the
# macro crashes rustc where rustc alone survives, or rejects a depth that
# rustc accepts.
check() {
  local alone with
  write_case "$1" "$2"
  alone=$(compile "$work/alone.rs")
  with=$(compile "$work/macro.rs")
  [ "$with" = ok ] && with=expanded
  printf '%-26s %6d  %-8s %s\n' "$1" "$2" "$alone" "$with"
  # The macro runs on a stack of its own, so a crash in it is its fault at
  # any depth. rustc's own overflow is not: near rustc's deepest level, its
  # parser overflows on the expanded body, a few levels deeper than the
  # input and parsed further down rustc's stack.
  if [ "$with" = crash ] || { [ "$alone" = ok ] && [ "$with" = rejected ]; }; then
    bad=1
  fi
}

printf '%-26s %6s  %-8s %s\n' construct depth alone "with the macro"
while IFS= read -r name; do
  if [ ${#depths[@]} -eq 0 ]; then
    d=$(deepest alone "$name")
    check "$name" "$d"
    check "$name" 100000
    # How close to rustc's own limit the expanded item still compiles: the
    # expansion nests the body a few levels deeper.
    printf '%-26s %6d  deepest with the macro\n' "$name" "$(deepest macro "$name" $((d / 2)) $((d + 1)))"
  else
    for d in "${depths[@]}"; do check "$name" "$d"; done
  fi
done < <("$probe" --list)
exit $bad
