#!/usr/bin/env bash
# The macro's cost in rust-analyzer's proc-macro server, where editors run
# it: the README's implementation (tests/editor/cases/readme_impl.rs)
# expanded over and over in one server process. Prints the wall time of
# 2 000 expansions (median of CORVANE_BENCH_RUNS) and, with valgrind, the
# server's instructions per expansion: callgrind counts a server doing 100
# expansions and one doing 300, and the difference is divided by 200, so
# that starting the server and loading the macro drop out.
#
#   bench/editor.sh [TOOLCHAIN]   the toolchain whose server and build are
#                                 measured (default stable)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
TOOLCHAIN=${1:-stable}
server=$(proc_macro_server "$TOOLCHAIN")
if [ -z "$server" ]; then
  echo "editor: no rust-analyzer proc-macro server in a rustup $TOOLCHAIN toolchain" >&2
  exit 1
fi
target=$BENCH_DIR/target-editor-$TOOLCHAIN
mkdir -p "$BENCH_DIR"
(cd "$CORVANE_ROOT" && rustup run "$TOOLCHAIN" cargo build --quiet -j 4 --target-dir "$target")
rustup run "$TOOLCHAIN" cargo build --quiet --manifest-path "$CORVANE_ROOT/tests/editor/Cargo.toml" \
  --target-dir "$target"
lib=$(macro_library "$target")
case=$CORVANE_ROOT/tests/editor/cases/readme_impl.rs

# expansions SERVER N: runs N expansions in one SERVER; prints the seconds.
expansions() {
  local out
  if ! out=$("$target/debug/corvane-editor" --server "$1" --lib "$lib" --memory "$case" --repeat "$2"); then
    echo "editor: the expansions failed: $out" >&2
    return 1
  fi
  sed -nE 's/.* in one server in ([0-9.]+) s:.*/\1/p' <<<"$out"
}

times=()
for _ in $(seq "$BENCH_RUNS"); do times+=("$(expansions "$server" 2000)"); done
echo "editor: 2000 expansions of readme_impl in $(printf '%s\n' "${times[@]}" | median) s (runs: ${times[*]})"

if command -v valgrind >/dev/null 2>&1; then
  wrapper=$BENCH_DIR/callgrind-server
  cat >"$wrapper" <<SH
#!/bin/sh
exec valgrind --tool=callgrind --callgrind-out-file="\$CORVANE_CALLGRIND_OUT" "$server" "\$@" 2>/dev/null
SH
  chmod +x "$wrapper"
  declare -A INSTR
  for n in 100 300; do
    out=$BENCH_DIR/callgrind-server-$n.out
    CORVANE_CALLGRIND_OUT=$out expansions "$wrapper" "$n" >/dev/null
    INSTR[$n]=$(sed -nE 's/^(summary|totals): ([0-9]+).*/\2/p' "$out" | head -1)
  done
  awk -v a="${INSTR[300]}" -v b="${INSTR[100]}" \
    'BEGIN { printf "editor: %.3f M instructions of the server per expansion\n", (a - b) / 200 / 1e6 }'
fi
