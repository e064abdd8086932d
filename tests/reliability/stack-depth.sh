#!/usr/bin/env bash
# Stack bytes per nesting level of every operation of the core, and the
# stack the deepest accepted input needs:
#   - with the objects build.rs makes for the crate (its OPT_FLAGS, sources
#     grouped into translation units: one unit with `cargo build -j1`, four
#     with -j4), which is what runs inside rustc, and the tree's deep copies,
#     which the crate leaves out, at the same flags;
#   - per source file at -O2 -DNDEBUG and at -O0 -DNDEBUG (unoptimised, so
#     that no assertion stops the probe), as the CMake builds compile them,
#     and as the sanitized build compiles them (AddressSanitizer and
#     UndefinedBehaviorSanitizer, unoptimised), whose frames are the largest.
# The compiler is the one build.rs uses by default (c++, or CXX).
#
# With --check, the same builds with c++ and, when installed, clang++ measure
# only the bytes per level and compare them with the constants that rely on
# them (tests/reliability/README.md, "Stack rules"); the script fails when a
# figure exceeds its constant or a build fails.
#
# Usage: tests/reliability/stack-depth.sh [LOW HIGH]
#        tests/reliability/stack-depth.sh --check
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
base=${CORVANE_BUILD_DIR:-$CORVANE_ROOT/build}
cargo=$(stable_cargo)

# probe CXX BUILD: builds the stack probe for BUILD (crate-j1, crate-j4, O2,
# O0, sanitized) with compiler CXX and prints its path.
probe() {
  local cxx=$1 build=$2 tag dir lib flags
  tag=$(basename "$cxx")
  dir=$base/stack-$tag-$build
  case $build in
    crate-j*)
      (cd "$CORVANE_ROOT" && CXX=$cxx $cargo build --quiet -j "${build#crate-j}" --target-dir "$dir") >&2 || return
      lib=$(ls -t "$dir"/debug/build/corvane-*/out/libcorvane_core.a | head -1) || return
      "$cxx" -std=c++17 -O2 -DNDEBUG -I "$CORVANE_ROOT" "$CORVANE_ROOT/tests/reliability/stack_probe.cpp" \
        "${CORE_TOOL_SOURCES[@]}" "$lib" -lpthread -o "$dir/corvane-stack-probe" >&2 || return
      echo "$dir/corvane-stack-probe"
      return
      ;;
    O2) flags=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG") ;;
    O0) flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -DNDEBUG") ;;
    sanitized) flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -DNDEBUG" -DCORVANE_SANITIZE=ON) ;;
  esac
  # The build's output is shown only when it fails, apart from the figures.
  mkdir -p "$dir"
  if ! { CXX=$cxx cmake -S "$CORVANE_ROOT" -B "$dir" -DCORVANE_TESTS=OFF "${flags[@]}" &&
    cmake --build "$dir" --target corvane-stack-probe -j "$(corvane_jobs)"; } >"$dir/probe-build.log" 2>&1; then
    cat "$dir/probe-build.log" >&2
    return 1
  fi
  echo "$dir/tests/reliability/corvane-stack-probe"
}

# The probe's large stack stays mapped until it exits.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

if [ "${1:-}" = --check ]; then
  shift
  compilers=(c++)
  command -v clang++ >/dev/null 2>&1 && compilers+=(clang++)
  status=0
  for cxx in "${compilers[@]}"; do
    echo "compiler: $("$cxx" --version | head -1)"
    for build in crate-j1 crate-j4 O2 O0 sanitized; do
      name="$(basename "$cxx") $build"
      if ! bin=$(probe "$cxx" "$build"); then
        echo "FAIL $name: the probe did not build"
        status=1
        continue
      fi
      # The probe prints a FAIL line of its own for each constant exceeded
      # and then exits with 1; any other failure is a crash.
      "$bin" --check "$name" "$@" && s=0 || s=$?
      if [ "$s" -ne 0 ]; then
        [ "$s" -ne 1 ] && echo "FAIL $name: the probe exited with status $s"
        status=1
      fi
    done
  done
  exit "$status"
fi

cxx=${CXX:-c++}
echo "compiler: $("$cxx" --version | head -1)"
for build in crate-j1 crate-j4 O2 O0 sanitized; do
  case $build in
    crate-j*) echo "== the crate's objects, cargo build -${build#crate-}" ;;
    *) echo "== per source file, $build" ;;
  esac
  bin=$(probe "$cxx" "$build")
  "$bin" "$@"
done
