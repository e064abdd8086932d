#!/bin/sh
# Checks corvane-expand's command-line contract: modes, output forms and exit
# statuses. Usage: contract_test.sh PATH/TO/corvane-expand
set -u
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0
failed=0

# check NAME EXPECTED_STATUS EXPECTED_STDOUT_FILE COMMAND...
check() {
  name=$1 want_status=$2 want=$3
  shift 3
  "$@" > "$tmp/out" 2> "$tmp/err"
  status=$?
  # AddressSanitizer notes once that it sees stacks being switched (the tool
  # runs on a large stack of its own); that is not the tool's output.
  sed -i '/^==[0-9]*==WARNING: ASan doesn.t fully support makecontext\/swapcontext/d' "$tmp/err"
  if [ "$status" -ne "$want_status" ]; then
    echo "FAIL $name: exit status $status, expected $want_status"; cat "$tmp/err"
    failed=$((failed + 1))
  elif [ -n "$want" ] && ! diff -u "$want" "$tmp/out"; then
    echo "FAIL $name: output differs"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
}

# check_stderr NAME FILE < EXPECTED: the last run's standard error is
# EXPECTED with FILE in place of the word FILE.
check_stderr() {
  sed "s|FILE|$2|" > "$tmp/err.want"
  if diff -u "$tmp/err.want" "$tmp/err"; then
    passed=$((passed + 1))
  else
    echo "FAIL $1: standard error differs"
    failed=$((failed + 1))
  fi
}

# check_err NAME PATTERN: the last run's standard error matches PATTERN.
check_err() {
  if grep -q -- "$2" "$tmp/err"; then
    passed=$((passed + 1))
  else
    echo "FAIL $1: standard error lacks '$2':"; cat "$tmp/err"
    failed=$((failed + 1))
  fi
}

# Whole-file mode: items annotated with the macro, by name or by a path
# ending in `::corvane`, at any depth of inline modules and blocks, reach the
# macro without that attribute and with their other attributes in order;
# every other token comes out as it went in (the joint `#!` included). The
# items here are ones the macro leaves unchanged.
cat > "$tmp/file.rs" <<'RS'
#![allow(dead_code)]
//! Crate docs.
use std::{fmt, io};
/// A trait.
#[corvane]
#[doc(hidden)]
pub trait A { fn a(&self); }
struct S(u8);
const C: u8 = { 1 };
fn f<T: Fn() -> u8>(t: T) -> u8 where T: Copy { t() }
mod outer {
    pub(crate) mod inner {
        #[cfg(test)]
        #[::corvane(?Send)]
        impl super::A for super::S { fn a(&self) {} }
        #[other::corvane] trait B {}
    }
    #[corvane_not] trait C {}
}
fn main() { #[corvane] trait D {} }
RS
cat > "$tmp/file.want" <<'TXT'
#! [ allow ( dead_code ) ] # ! [ doc = " Crate docs." ] use std :: { fmt , io } ; # [ doc = " A trait." ] # [ doc ( hidden ) ] pub trait A { fn a ( & self ) ; } struct S ( u8 ) ; const C : u8 = { 1 } ; fn f < T : Fn ( ) -> u8 > ( t : T ) -> u8 where T : Copy { t ( ) } mod outer { pub ( crate ) mod inner { # [ cfg ( test ) ] impl super :: A for super :: S { fn a ( & self ) { } } trait B { } } # [ corvane_not ] trait C { } } fn main ( ) { trait D { } }
TXT
check "file mode" 0 "$tmp/file.want" "$tool" "$tmp/file.rs"
check "file mode from standard input" 0 "$tmp/file.want" sh -c "\"$tool\" - < \"$tmp/file.rs\""

# Whole-file mode finds an annotated item in deeply nested blocks; where the
# nesting is too deep to parse, it falls back to tokens, which finds no item
# in a block.
nested() {
  awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "fn f() { "; printf "#[corvane] trait T {} "; for (i = 0; i < n; i++) printf "} " }' \
    > "$tmp/deep.rs"
}
nested 600
check "file nested 600 deep" 0 "" "$tool" "$tmp/deep.rs"
grep -q '{ trait T { } }' "$tmp/out" || { echo "FAIL file nested 600 deep: not expanded"; failed=$((failed + 1)); }
# 8 000 levels lex (one group deep each) but take three parse levels each
# (function, block, statement), past the parser's 16 384.
nested 8000
check "file nested 8000 deep" 0 "" "$tool" "$tmp/deep.rs"
grep -q '{ # \[ corvane \] trait T { } }' "$tmp/out" || { echo "FAIL file nested 8000 deep: changed"; failed=$((failed + 1)); }
check_err "file nested 8000 deep" "^warning: the file does not parse: nesting too deep"

# --item prints exactly what the macro returns; --spans puts one token per
# line with its source position, a group's delimiters with its whole span.
printf 'trait T {\n    fn f(&self);\n}\n' > "$tmp/item.rs"
printf 'trait T { fn f ( & self ) ; }\n' > "$tmp/item.want"
check "item mode" 0 "$tmp/item.want" "$tool" --item "$tmp/item.rs"
check "item mode with arguments" 0 "$tmp/item.want" "$tool" --item --args '?Send' "$tmp/item.rs"
printf 'trait\t1:1\nT\t1:7\n{\t1:9..3:1\nfn\t2:5\nf\t2:8\n(\t2:9..2:15\n&\t2:10\nself\t2:11\n)\t2:9..2:15\n;\t2:16\n}\t1:9..3:1\n' \
  > "$tmp/spans.want"
check "spans" 0 "$tmp/spans.want" "$tool" --item --spans "$tmp/item.rs"

# A rejection by the macro is printed and makes the status 1.
printf '::core::compile_error! { "no" }\n' > "$tmp/reject.rs"
check "rejection" 1 "" "$tool" --item "$tmp/reject.rs"
if ! grep -q '^:: core :: compile_error !' "$tmp/out"; then
  echo "FAIL rejection: the compile_error tokens are not on standard output"; failed=$((failed + 1))
fi

# Each rejection is also reported on standard error as rustc does it, at
# the rejected token, or for an error at the call site at the attribute
# (with --item: the arguments, else the start of the item).
printf 'mod m {\n    #[corvane]\n    struct S;\n}\n#[corvane(x)]\ntrait T {}\n' > "$tmp/rejected.rs"
check "rejections in file mode" 1 "" "$tool" "$tmp/rejected.rs"
check_stderr "rejections in file mode" "$tmp/rejected.rs" <<'TXT'
error: expected one of: `unsafe`, `pub`, `trait`, `impl`
 --> FILE:3:5
error: expected #[corvane] or #[corvane(?Send)]
 --> FILE:5:1
TXT
check "rejected arguments in item mode" 1 "" "$tool" --item --args '?Send x' "$tmp/item.rs"
check_stderr "rejected arguments in item mode" "$tmp/item.rs" <<'TXT'
error: expected #[corvane] or #[corvane(?Send)]
 --> --args:1:1
TXT
printf '\n  // nothing\n' > "$tmp/empty.rs"
check "empty item" 1 "" "$tool" --item "$tmp/empty.rs"
check_stderr "empty item" "$tmp/empty.rs" <<'TXT'
error: unexpected end of input, expected one of: `unsafe`, `pub`, `trait`, `impl`
 --> FILE:1:1
TXT

# A file that does not parse: a warning at the place, and the annotated
# items of inline modules are found token by token.
printf 'mod m {\n    #[corvane] trait T {}\n}\nfn f() -> {}\n' > "$tmp/unparsed.rs"
printf 'mod m { trait T { } } fn f ( ) -> { }\n' > "$tmp/unparsed.want"
check "file that does not parse" 0 "$tmp/unparsed.want" "$tool" "$tmp/unparsed.rs"
check_err "file that does not parse" "^warning: the file does not parse: expected one of: .*token by token"
check_err "file that does not parse" "^ --> .*unparsed.rs:4:11$"

# --tree: each file through the node-array grammar (and with --compare the
# syntax library too); a line per failing file, `PATH:LINE:COL: message`,
# then the totals, and status 1 on any failure. --dump prints the tree of
# each file that parses, prefixed by its path.
printf 'fn f() {}\nstruct S;\n' > "$tmp/tree.rs"
printf '1 passed, 0 failed\n' > "$tmp/tree.want"
check "tree" 0 "$tmp/tree.want" "$tool" --tree "$tmp/tree.rs"
check "tree compared" 0 "$tmp/tree.want" "$tool" --tree --compare "$tmp/tree.rs"
check "tree dump" 0 "" "$tool" --tree --dump "$tmp/tree.rs"
grep -q "^$tmp/tree.rs: (SourceFile .*fn (Name f).*struct (Name S)" "$tmp/out" || { echo "FAIL tree dump:"; cat "$tmp/out"; failed=$((failed + 1)); }
printf 'fn f() {\n' > "$tmp/tree-unclosed.rs"
printf 'fn f()\n' > "$tmp/tree-rejected.rs"
check "tree failures" 1 "" "$tool" --tree --stats "$tmp/tree.rs" "$tmp/tree-unclosed.rs" "$tmp/tree-rejected.rs"
sed -n 1p "$tmp/out" | grep -q "^$tmp/tree-unclosed.rs:1:[0-9]*: does not lex: " &&
  sed -n 2p "$tmp/out" | grep -q "^$tmp/tree-rejected.rs:[0-9]*:[0-9]*: ." &&
  sed -n 3p "$tmp/out" | grep -q "^1 passed, 2 failed$" &&
  sed -n 4p "$tmp/out" | grep -q "^3 files, [0-9]* tokens, [0-9]* bytes; parse " ||
  { echo "FAIL tree failures:"; cat "$tmp/out"; failed=$((failed + 1)); }

# --compare-expansion: every trait and trait implementation, at any depth,
# through both expansions; here they agree. An inherent impl is no item. A file that does not parse is named and
# makes the status 1; the totals count it out.
cat > "$tmp/cmp.rs" <<'RS'
#[doc(hidden)]
trait T { fn a(&self); async fn b(&self) -> u8; const fn c(); }
mod m { fn f() { impl super::T for () { fn a(&self) {} async fn b(&self) -> u8 { 1 } } } }
impl S { fn g(&self) {} }
RS
printf '2 items, 8 expansions, 8 same, 0 different\n' > "$tmp/cmp.want"
check "compare expansion" 0 "$tmp/cmp.want" "$tool" --compare-expansion "$tmp/cmp.rs"
check "compare expansion failure" 1 "" "$tool" --compare-expansion --stats "$tmp/cmp.rs" "$tmp/tree-rejected.rs"
sed -n 1p "$tmp/out" | grep -q "^$tmp/tree-rejected.rs:[0-9]*:[0-9]*: not compared: does not parse: " &&
  sed -n 2p "$tmp/out" | grep -q "^2 items, 8 expansions, 8 same, 0 different$" &&
  sed -n 3p "$tmp/out" | grep -q "^2 files, [0-9]* tokens, [0-9]* bytes; old .* s, new .* s$" ||
  { echo "FAIL compare expansion failure:"; cat "$tmp/out"; failed=$((failed + 1)); }

# Failures of the tool itself: status 2 and a rustc-style message.
check "unreadable file" 2 "" "$tool" "$tmp/missing.rs"
check_err "unreadable file" "^error: cannot read .*missing.rs: No such file or directory$"
printf 'fn f() {\n  "open\n}\n' > "$tmp/bad.rs"
check "text that does not lex" 2 "" "$tool" "$tmp/bad.rs"
check_stderr "text that does not lex" "$tmp/bad.rs" <<'TXT'
error: unterminated double quote string
 --> FILE:2:3
TXT
check "arguments that do not lex" 2 "" "$tool" --item --args '"' "$tmp/item.rs"
check_err "arguments that do not lex" "^ --> --args:1:1$"
for bad in "--item --bogus $tmp/item.rs" "--args x $tmp/item.rs" "--spans --format $tmp/item.rs" \
  "--roundtrip --item $tmp/item.rs" "--stats $tmp/item.rs" "$tmp/item.rs $tmp/item.rs" "--edition" \
  "--tree" "--tree --roundtrip $tmp/item.rs" "--tree --spans $tmp/item.rs" "--compare $tmp/item.rs" \
  "--dump $tmp/item.rs" "--compare-expansion" "--compare-expansion --tree $tmp/item.rs" \
  "--compare-expansion --args x $tmp/item.rs" "--compare-expansion --spans $tmp/item.rs"; do
  # shellcheck disable=SC2086
  check "usage: $bad" 2 "" "$tool" $bad
  check_err "usage: $bad" "^usage: corvane-expand"
done

# --help: the modes and options on standard output.
check "help" 0 "" "$tool" --help
for word in --item --args --edition --format --spans --roundtrip --tree --compare --dump --compare-expansion \
  "Exit status"; do
  grep -q -- "$word" "$tmp/out" || { echo "FAIL help: no $word"; failed=$((failed + 1)); }
done

# --format: rustfmt from the PATH formats the output, in the chosen
# edition; without rustfmt the tool says so. Run outside the repository so
# that its rustfmt.toml does not apply.
printf '#[corvane]\ntrait T {\n    async fn f(&self) -> u8;\n    fn gen(&self);\n}\n' > "$tmp/fmt.rs"
if command -v rustfmt >/dev/null 2>&1 && rustfmt --version >/dev/null 2>&1; then
  (cd "$tmp" && "$tool" "$tmp/fmt.rs") > "$tmp/fmt.plain"
  (cd "$tmp" && rustfmt --edition 2021) < "$tmp/fmt.plain" > "$tmp/fmt.want"
  check "format" 0 "$tmp/fmt.want" sh -c "cd \"$tmp\" && \"$tool\" --format \"$tmp/fmt.rs\""
  if [ "$(wc -l < "$tmp/out")" -lt 5 ] || ! grep -q "^    fn gen(&self);$" "$tmp/out"; then
    echo "FAIL format: not formatted:"; cat "$tmp/out"; failed=$((failed + 1))
  fi
  check "format as edition 2024" 2 "" sh -c "cd \"$tmp\" && \"$tool\" --edition 2024 --format \"$tmp/fmt.rs\""
  check_err "format as edition 2024" "^error: rustfmt failed"
else
  echo "rustfmt is not on the PATH: --format not checked"
fi
mkdir "$tmp/empty-path"
check "format without rustfmt" 2 "" env PATH="$tmp/empty-path" "$tool" --format "$tmp/fmt.rs"
check_err "format without rustfmt" "^error: --format needs rustfmt"

# --edition selects the lexing rules.
printf 'k#x\n' > "$tmp/prefix.rs"
check "edition 2021 reserves prefixes" 2 "" "$tool" "$tmp/prefix.rs"
printf 'k # x\n' > "$tmp/prefix.want"
check "edition 2015 has no reserved prefixes" 0 "$tmp/prefix.want" "$tool" --edition 2015 "$tmp/prefix.rs"
check "unknown edition" 2 "" "$tool" --edition 2019 "$tmp/prefix.rs"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
