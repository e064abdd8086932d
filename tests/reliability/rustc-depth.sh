#!/usr/bin/env bash
# Deep input through rustc: every deep construct of the stack probe
# (tests/reliability/deep_inputs.h) at several depths, compiled by rustc once
# without the macro and once with `#[corvane]`, up to macro expansion. Prints
# one line per case: what rustc does alone (ok, or crash) and with the macro
# (expanded, rejected by the macro, or crash). Exits 1 when the macro crashes
# rustc or rejects a depth that rustc accepts on its own.
#
#   tests/reliability/rustc-depth.sh [DEPTH...]     default: 500 1000 2000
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
[ ${#depths[@]} -eq 0 ] && depths=(500 1000 2000)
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
prelude='#![allow(warnings)]
macro_rules! m { ($($t:tt)*) => {}; }'

# compile FILE: ok; crash when rustc dies of a signal or a stack overflow;
# rejected when the macro or the lexer refuses the nesting; timeout after
# five minutes (rustc is slow on some very long chains).
compile() {
  timeout 300 $rustc --edition 2021 --crate-type lib --emit=dep-info -o "$work/out.d" --extern corvane="$lib" "$1" \
    >"$work/log" 2>&1
  local status=$?
  if [ $status -eq 124 ]; then
    echo timeout
  elif [ $status -ge 128 ] || grep -q 'overflowed its stack\|interrupted by SIG' "$work/log"; then
    echo crash
  elif grep -q 'nesting too deep\|nested too deeply\|nested more than\|corvane: ' "$work/log"; then
    echo rejected
  else
    echo ok
  fi
}

# deepest FILE_KIND NAME: the deepest depth that compiles without a crash
# or a rejection, by bisection (compile results are monotonic in depth).
deepest() {
  local kind=$1 name=$2 lo=1 hi=100001 mid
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

if [ "${depths[0]}" = --edges ]; then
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

if [ "${depths[0]}" = --run ]; then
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

if [ "${depths[0]}" = --deepest ]; then
  printf '%-26s %12s %12s\n' construct "rustc alone" "with macro"
  while IFS= read -r name; do
    printf '%-26s %12d %12d\n' "$name" "$(deepest alone "$name")" "$(deepest macro "$name")"
  done < <("$probe" --list)
  exit 0
fi

bad=0
printf '%-26s %6s  %-8s %s\n' construct depth alone "with the macro"
while IFS= read -r name; do
  for d in "${depths[@]}"; do
    write_case "$name" "$d"
    alone=$(compile "$work/alone.rs")
    with=$(compile "$work/macro.rs")
    [ "$with" = ok ] && with=expanded
    printf '%-26s %6d  %-8s %s\n' "$name" "$d" "$alone" "$with"
    # A crash counts against the macro only where rustc alone survives:
    # rustc itself overflows its stack on deep enough bodies.
    if { [ "$with" = crash ] && [ "$alone" != crash ]; } || { [ "$alone" = ok ] && [ "$with" = rejected ]; }; then
      bad=1
    fi
  done
done < <("$probe" --list)
exit $bad
