#!/usr/bin/env bash
# Peak memory and time of one expansion of a large item: an implementation
# of N async methods (default 20 000, about 5 MB of source), expanded by
# corvane-expand --item under /usr/bin/time -v. Prints the input's size,
# the maximum resident set size, that per byte of input, and the wall and
# CPU seconds.
#
#   bench/large-item.sh [N]
#   CORVANE_EXPAND=PATH    the tool to run (default: built here with CMake,
#                          without the test suites, under CORVANE_BENCH_DIR)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need_package time
need_package cmake
install_missing

methods=${1:-20000}
tool=${CORVANE_EXPAND:-}
if [ -z "$tool" ]; then
  build=$BENCH_DIR/expand-tool
  cmake -S "$CORVANE_ROOT" -B "$build" -DCORVANE_TESTS=OFF >/dev/null
  cmake --build "$build" --target corvane-expand -j 4 >/dev/null
  tool=$build/corvane-expand
fi

item=$BENCH_DIR/large-item-$methods.rs
mkdir -p "$BENCH_DIR"
{
  echo "impl Store for Memory {"
  for ((i = 0; i < methods; i++)); do
    cat <<METHOD
    async fn get_$i(&self, key: &str, limit: u32) -> Option<String> {
        let found = self.map.get(key).cloned();
        match found {
            Some(value) if limit > $i => Some(format!("{}:{}", value, limit)),
            other => other,
        }
    }
METHOD
  done
  echo "}"
} >"$item"

bytes=$(stat -c %s "$item")
report=$BENCH_DIR/logs/large-item.time
mkdir -p "$(dirname "$report")"
/usr/bin/time -v "$tool" --item "$item" 2>"$report" >/dev/null
rss_kb=$(sed -nE 's/.*Maximum resident set size \(kbytes\): ([0-9]+)/\1/p' "$report")
wall=$(sed -nE 's/.*Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (.*)/\1/p' "$report")
user=$(sed -nE 's/.*User time \(seconds\): (.*)/\1/p' "$report")
sys=$(sed -nE 's/.*System time \(seconds\): (.*)/\1/p' "$report")
awk -v m="$methods" -v b="$bytes" -v r="$rss_kb" -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {
  printf "large item: %d methods, %d bytes; max RSS %.1f MB, %.1f bytes per input byte; wall %s, CPU %.2f s\n",
    m, b, r / 1024, r * 1024 / b, w, u + s
}'
