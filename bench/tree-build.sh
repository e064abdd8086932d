#!/usr/bin/env bash
# The compile cost of the grammar, old against new: the syntax library's
# parsers (platform/syntax/item.cpp, expr*.cpp, types_*.cpp, parse.cpp) and
# the node-array tree with its grammar (platform/tree/*.cpp), each compiled
# as one translation unit with exactly the compiler and flags build.rs uses
# (read from TREE's build.rs). The two alternate, one compiler at a time,
# pinned to one processor; per set the median CPU time (user + system of the
# compiler's processes) of a compile to an object and of -fsyntax-only, and
# the object's text size (`size`).
#
#   bench/tree-build.sh [TREE]        TREE: a checkout of the repository to
#                                     measure (default: this one)
#   CORVANE_BENCH_RUNS=5 ...          runs per set (default 3)
#   CORVANE_BENCH_CPUS=4,5            the processor to pin to: the first one
#                                     (default 0)
#   CORVANE_BENCH_INSTRUCTIONS=1      also the compiler's instructions per
#                                     set, counted once under callgrind
#                                     (valgrind; slow: minutes per set)
#   CORVANE_BENCH_RESULTS=FILE        also appends `tree_build.SET.WHAT=VALUE`
#                                     lines (medians) to FILE
# CXX, CXXFLAGS and their HOST_ and target forms are read as build.rs reads
# them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
tree=$(cd "${1:-$CORVANE_ROOT}" && pwd)
work=$BENCH_DIR/tree-build
mkdir -p "$work"
cpu=$(cut -d, -f1 <<<"${CORVANE_BENCH_CPUS:-0}")
pin=()
command -v taskset >/dev/null 2>&1 && pin=(taskset -c "$cpu")

# rs_strings NAME: the strings of build.rs's constant `NAME: &[&str]`.
rs_strings() {
  tr '\n' ' ' <"$tree/build.rs" | grep -o "const $1: &\[&str\] *= *&\[[^]]*\]" | grep -o '"[^"]*"' | tr -d '"' | tr '\n' ' '
}

# lookup VAR: the first of VAR_<host>, VAR_<host with underscores>,
# HOST_VAR and VAR that is set and not blank, as build.rs looks them up
# (the macro is built for the host).
host=$(rustc -vV 2>/dev/null | sed -n 's/^host: //p' || true)
lookup() {
  local names=() name
  [ -n "$host" ] && names+=("$1_$host" "$1_${host//-/_}")
  names+=("HOST_$1" "$1")
  for name in "${names[@]}"; do
    if [ -n "$(printenv "$name" | tr -d '[:space:]')" ]; then
      printenv "$name"
      return
    fi
  done
}

read -ra cxx <<<"$(lookup CXX)"
if [ ${#cxx[@]} -eq 0 ]; then
  for c in c++ g++ clang++; do
    if command -v "$c" >/dev/null 2>&1; then
      cxx=("$c")
      break
    fi
  done
fi
[ ${#cxx[@]} -gt 0 ] || { echo "no C++ compiler: none of c++, g++, clang++ on the PATH and CXX unset" >&2; exit 1; }

read -ra base <<<"$(rs_strings BASE_FLAGS) $(rs_strings OPT_FLAGS)"
read -ra user <<<"$(lookup CXXFLAGS)"
[ ${#base[@]} -gt 0 ] || { echo "no BASE_FLAGS / OPT_FLAGS in $tree/build.rs" >&2; exit 1; }
flags=("${base[@]}" -I "$tree")
# GCC itself (not clang, which defines __GNUC__ too) takes GCC_FLAGS and
# GCC_OPT_FLAGS, found as build.rs finds it: by preprocessing a probe.
printf '#if defined(__GNUC__) && !defined(__clang__)\ncorvane_is_gcc\n#endif\n' >"$work/probe.cpp"
if "${cxx[@]}" "${flags[@]}" "${user[@]}" -E "$work/probe.cpp" | grep -qx corvane_is_gcc; then
  read -ra gcc <<<"$(rs_strings GCC_FLAGS) $(rs_strings GCC_OPT_FLAGS)"
  flags+=("${gcc[@]}")
fi
flags+=("${user[@]}")

# unit NAME FILE...: a translation unit that includes FILE..., paths
# relative to TREE, as build.rs writes its units.
unit() {
  local name=$1 f
  shift
  {
    echo "// One translation unit of the grammar's sources."
    for f in "$@"; do echo "#include \"${f#"$tree"/}\""; done
  } >"$work/$name.cpp"
  echo "$#"
}
shopt -s nullglob
old_files=("$tree"/platform/syntax/item.cpp "$tree"/platform/syntax/expr*.cpp "$tree"/platform/syntax/types_*.cpp
  "$tree"/platform/syntax/parse.cpp)
new_files=("$tree"/platform/tree/*.cpp)
shopt -u nullglob
[ ${#new_files[@]} -gt 0 ] || { echo "no platform/tree/*.cpp in $tree" >&2; exit 1; }
declare -A count=()
count[old]=$(unit old "${old_files[@]}")
count[new]=$(unit new "${new_files[@]}")

# cpu_seconds SET MODE: user + system seconds of one compile of SET's unit,
# to an object (MODE -c) or only checked (MODE -fsyntax-only).
cpu_seconds() {
  local out=() times status=0
  [ "$2" = -c ] && out=(-o "$work/$1.o")
  local TIMEFORMAT='%U %S'
  times=$({ time "${pin[@]}" "${cxx[@]}" "${flags[@]}" "$2" "$work/$1.cpp" "${out[@]}" >/dev/null 2>"$work/$1.log"; } 2>&1) ||
    status=$?
  if [ $status -ne 0 ]; then
    echo "the $1 unit does not compile ($2):" >&2
    head -30 "$work/$1.log" >&2
    return 1
  fi
  awk '{ printf "%.2f\n", $1 + $2 }' <<<"$times"
}

# instructions SET: the instructions of every process of one compile of
# SET's unit to an object, under callgrind.
instructions() {
  rm -f "$work/callgrind-$1".*
  valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$work/callgrind-$1.%p" \
    "${cxx[@]}" "${flags[@]}" -c "$work/$1.cpp" -o "$work/$1.o" >/dev/null 2>"$work/$1.valgrind.log" || {
    echo "the $1 unit does not compile under valgrind:" >&2
    tail -20 "$work/$1.valgrind.log" >&2
    return 1
  }
  # Each file has the process's count as `summary:` and again as `totals:`.
  awk 'FNR == 1 { n += v; v = 0 } /^summary:/ { v = $2 } /^totals:/ && !v { v = $2 } END { printf "%.0f\n", n + v }' \
    "$work/callgrind-$1".*
}

echo "$("${cxx[0]}" --version | head -1); $BENCH_RUNS runs each${pin:+, pinned to processor $cpu}"
echo "flags: ${flags[*]}"
declare -A full=() syntax=()
for _ in $(seq "$BENCH_RUNS"); do
  for set in old new; do
    full[$set]="${full[$set]:-} $(cpu_seconds "$set" -c)" || exit 1
    syntax[$set]="${syntax[$set]:-} $(cpu_seconds "$set" -fsyntax-only)" || exit 1
  done
done

declare -A med_full=() med_syntax=() text=() instr=()
for set in old new; do
  med_full[$set]=$(tr ' ' '\n' <<<"${full[$set]}" | grep . | median)
  med_syntax[$set]=$(tr ' ' '\n' <<<"${syntax[$set]}" | grep . | median)
  text[$set]=$(size "$work/$set.o" | awk 'NR == 2 { print $1 }')
  if [ "${CORVANE_BENCH_INSTRUCTIONS:-0}" != 0 ]; then
    if command -v valgrind >/dev/null 2>&1; then
      instr[$set]=$(instructions "$set") || exit 1
    else
      echo "valgrind is not installed: no instruction counts" >&2
    fi
  fi
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
printf '%-14s %5s %9s %9s %12s %16s   %s\n' "grammar unit" files "cpu -c" "syntax" "text bytes" "instructions" \
  "cpu -c of each run"
for set in old new; do
  label="old (syntax)"
  [ "$set" = new ] && label="new (tree)"
  printf '%-14s %5s %8ss %8ss %12s %16s  %s\n' "$label" "${count[$set]}" "${med_full[$set]}" "${med_syntax[$set]}" \
    "${text[$set]}" "${instr[$set]:--}" "${full[$set]}"
  if [ -n "${CORVANE_BENCH_RESULTS:-}" ]; then
    {
      echo "tree_build.$set.cpu=${med_full[$set]}"
      echo "tree_build.$set.syntax=${med_syntax[$set]}"
      echo "tree_build.$set.text=${text[$set]}"
      [ -n "${instr[$set]:-}" ] && echo "tree_build.$set.instructions=${instr[$set]}"
    } >>"$CORVANE_BENCH_RESULTS"
  fi
done
printf '%-14s %5s %9s %9s %12s %16s\n' "new / old" "" "$(ratio "${med_full[new]}" "${med_full[old]}")" \
  "$(ratio "${med_syntax[new]}" "${med_syntax[old]}")" "$(ratio "${text[new]}" "${text[old]}")" \
  "$(ratio "${instr[new]:-}" "${instr[old]:-}")"
