# Shared by the scripts in this directory: the repository root, the number
# of build jobs, and installing missing Debian packages.

CORVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# What programs linked with the crate's core archive (benchmarks, probes)
# compile along with it: the helpers that only tests and tools call, which
# the crate's build leaves out (build.rs, NOT_IN_CORE).
CORE_TOOL_SOURCES=()
for f in token/lexer token/literal_check token/token_text token/unicode wire/wire_input; do
  CORE_TOOL_SOURCES+=("$CORVANE_ROOT/platform/$f.cpp")
done

# Build jobs: CORVANE_JOBS, else the core count capped at 8.
corvane_jobs() {
  if [ -n "${CORVANE_JOBS:-}" ]; then
    echo "$CORVANE_JOBS"
    return
  fi
  local n
  n=$(nproc 2>/dev/null || echo 2)
  [ "$n" -gt 8 ] && n=8
  echo "$n"
}

missing_packages=()

# need_command CMD PACKAGE: PACKAGE is installed unless CMD already exists.
need_command() {
  command -v "$1" >/dev/null 2>&1 || missing_packages+=("$2")
}

# need_package PACKAGE: the Debian package itself must be installed.
need_package() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed" || missing_packages+=("$1")
}

# need_dev_package NAME: NAME-dev is installed unless NAME-dev or a versioned
# NAME-N-dev (libc++-14-dev for libc++) already is.
need_dev_package() {
  dpkg-query -W -f='${Package} ${Status}\n' "$1-dev" "$1-*-dev" 2>/dev/null |
    grep -E "^$(sed 's/[+.]/\\&/g' <<<"$1")(-[0-9.]+)?-dev .*ok installed" -q ||
    missing_packages+=("$1-dev")
}

# Installs what the need_* functions found missing, updating the
# package lists once first.
install_missing() {
  [ ${#missing_packages[@]} -eq 0 ] && return 0
  local sudo=
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "installing: ${missing_packages[*]}"
  $sudo apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing_packages[@]}"
  local status=$?
  missing_packages=()
  return $status
}

# The cargo command for the stable toolchain: rustup's stable when there is
# one, else whatever `cargo` is.
stable_cargo() {
  if command -v rustup >/dev/null 2>&1 && rustup run stable cargo -V >/dev/null 2>&1; then
    echo "rustup run stable cargo"
  else
    echo "cargo"
  fi
}

# proc_macro_server TOOLCHAIN: the rust-analyzer proc-macro server that the
# rustup toolchain ships in its sysroot, or nothing when it has none.
proc_macro_server() {
  local sysroot
  command -v rustup >/dev/null 2>&1 || return 0
  sysroot=$(rustup run "$1" rustc --print sysroot 2>/dev/null) || return 0
  if [ -x "$sysroot/libexec/rust-analyzer-proc-macro-srv" ]; then
    echo "$sysroot/libexec/rust-analyzer-proc-macro-srv"
  fi
}

# macro_library TARGET_DIR: the macro's library from a debug build into
# TARGET_DIR.
macro_library() {
  local f
  for f in "$1"/debug/libcorvane.so "$1"/debug/libcorvane.dylib "$1"/debug/corvane.dll; do
    if [ -f "$f" ]; then
      echo "$f"
      return
    fi
  done
}
