#!/usr/bin/env bash
# Stack bytes per nesting level of every operation of the core, and the
# stack the deepest accepted input needs:
#   - with the objects build.rs makes for the crate (-O2 -DNDEBUG, sources
#     grouped into translation units: one unit with `cargo build -j1`, four
#     with -j4), which is what runs inside rustc;
#   - per source file at -O2 -DNDEBUG and at -O0 -DNDEBUG (unoptimised, so
#     that no assertion stops the probe), as the CMake builds compile them,
#     and as the sanitized build compiles them (AddressSanitizer and
#     UndefinedBehaviorSanitizer, unoptimised), whose frames are the largest.
# The compiler is the one build.rs uses by default (c++, or CXX).
# Usage: tests/reliability/stack-depth.sh [LOW HIGH]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
base=${CORVANE_BUILD_DIR:-$CORVANE_ROOT/build}
cxx=${CXX:-c++}
tag=$(basename "$cxx")
cargo=$(stable_cargo)
echo "compiler: $("$cxx" --version | head -1)"

for jobs in 1 4; do
  target=$base/stack-$tag-crate-j$jobs
  (cd "$CORVANE_ROOT" && $cargo build --quiet -j "$jobs" --target-dir "$target")
  lib=$(ls -t "$target"/debug/build/corvane-*/out/libcorvane_core.a | head -1)
  "$cxx" -std=c++17 -O2 -DNDEBUG -I "$CORVANE_ROOT" "$CORVANE_ROOT/tests/reliability/stack_probe.cpp" "$lib" \
    -lpthread -o "$target/corvane-stack-probe"
  echo "== the crate's objects, cargo build -j$jobs"
  "$target/corvane-stack-probe" "$@"
done

for level in O2 O0 sanitized; do
  dir=$base/stack-$tag-$level
  case $level in
    O2) flags=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG") ;;
    O0) flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -DNDEBUG") ;;
    sanitized) flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -DNDEBUG" -DCORVANE_SANITIZE=ON) ;;
  esac
  CXX=$cxx cmake -S "$CORVANE_ROOT" -B "$dir" -DCORVANE_TESTS=OFF "${flags[@]}" >/dev/null
  cmake --build "$dir" --target corvane-stack-probe -j "$(corvane_jobs)" >/dev/null
  echo "== per source file, $level"
  # The probe's large stack stays mapped until it exits.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} "$dir/tests/reliability/corvane-stack-probe" "$@"
done
