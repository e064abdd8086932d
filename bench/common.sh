# Shared by the benchmark scripts: the work directory, toolchains, the
# Debian crate sources for the syn baseline, timing and medians.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

# Generated crates, target directories and logs.
BENCH_DIR=${CORVANE_BENCH_DIR:-$CORVANE_ROOT/target/bench}
BENCH_RUNS=${CORVANE_BENCH_RUNS:-3}
# The two processors of the two-core figures.
BENCH_PIN=${CORVANE_BENCH_PIN:-0,1}

# The cargo of a rustup toolchain, or nothing when rustup lacks it.
toolchain_cargo() {
  if command -v rustup >/dev/null 2>&1 && rustup run "$1" cargo -V >/dev/null 2>&1; then
    echo "rustup run $1 cargo"
  fi
}

# median: the middle of the numbers on standard input (the lower middle of
# an even count).
median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'
}

# wall_seconds CMD...: runs CMD and prints its wall time in seconds; fails
# when CMD fails.
wall_seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" || return 1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f\n", b - a }'
}

# The Debian packages whose sources the syn baseline builds from.
DEBIAN_CRATES=(librust-syn-dev librust-quote-dev librust-proc-macro2-dev librust-unicode-ident-dev)

# debian_registry DIR: makes DIR a cargo directory source holding exactly
# the crates of DEBIAN_CRATES (links to where Debian installs them), so
# that cargo reads nothing else of Debian's crate directory.
debian_registry() {
  local dir=$1 pkg manifest
  for pkg in "${DEBIAN_CRATES[@]}"; do need_package "$pkg"; done
  install_missing || return 1
  rm -rf "$dir"
  mkdir -p "$dir"
  for pkg in "${DEBIAN_CRATES[@]}"; do
    manifest=$(dpkg -L "$pkg" | grep -E '/registry/[^/]+/Cargo\.toml$' | head -1)
    if [ -z "$manifest" ]; then
      echo "no crate sources in $pkg" >&2
      return 1
    fi
    ln -s "$(dirname "$manifest")" "$dir/"
  done
}

# registry_args DIR: sets REGISTRY_ARGS to cargo's arguments that replace
# the crate registry by the directory source DIR for one invocation.
registry_args() {
  REGISTRY_ARGS=(--config 'source.crates-io.replace-with="debian"' --config "source.debian.directory=\"$1\"")
}

# bench_workspace: sets WORKSPACE to a cargo workspace under BENCH_DIR
# holding the benchmark's own crates (bench/expansion/*/) in crates/, plus
# whatever a script adds there, and sets REGISTRY_ARGS for it.
bench_workspace() {
  WORKSPACE=$BENCH_DIR/workspace
  mkdir -p "$WORKSPACE/crates"
  debian_registry "$WORKSPACE/registry" || return 1
  registry_args "$WORKSPACE/registry"
  local crate
  for crate in "$CORVANE_ROOT"/bench/expansion/*/; do
    rm -rf "$WORKSPACE/crates/$(basename "$crate")"
    cp -r "$crate" "$WORKSPACE/crates/"
  done
  cat >"$WORKSPACE/Cargo.toml" <<'TOML'
[workspace]
members = ["crates/*"]
resolver = "2"
TOML
}
