# Shared by the scripts in this directory: the repository root, the number
# of build jobs, and installing missing Debian packages.

CORVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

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
