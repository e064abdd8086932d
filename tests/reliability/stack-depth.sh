#!/usr/bin/env bash
# Stack bytes per nesting level of every operation of the core, and the
# stack the deepest accepted input needs, at the optimisation build.rs uses
# (-O2 -DNDEBUG) and unoptimised (-O0 -DNDEBUG, so that no assertion stops the probe), with the compiler build.rs uses by
# default (c++, or CXX). Usage: tests/reliability/stack-depth.sh [LOW HIGH]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
base=${CORVANE_BUILD_DIR:-$CORVANE_ROOT/build}
for level in O2 O0; do
  dir=$base/stack-$level
  if [ "$level" = O2 ]; then
    flags=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")
  else
    flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -DNDEBUG")
  fi
  cmake -S "$CORVANE_ROOT" -B "$dir" -DCORVANE_TESTS=OFF "${flags[@]}" >/dev/null
  cmake --build "$dir" --target corvane-stack-probe -j "$(corvane_jobs)" >/dev/null
  echo "== -$level ($("${CXX:-c++}" --version | head -1))"
  "$dir/tests/reliability/corvane-stack-probe" "$@"
done
