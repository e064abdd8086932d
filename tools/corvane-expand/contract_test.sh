#!/bin/sh
# Checks corvane-expand's command-line contract: modes, output forms and exit
# statuses. Usage: contract_test.sh PATH/TO/corvane-expand
set -u
tool=$1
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
# ending in `::corvane`, at any depth of inline modules, reach the macro
# without that attribute and with their other attributes in order. The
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
RS
cat > "$tmp/file.want" <<'TXT'
#! [ allow ( dead_code ) ] # ! [ doc = " Crate docs." ] use std :: { fmt , io } ; # [ doc = " A trait." ] # [ doc ( hidden ) ] pub trait A { fn a ( & self ) ; } struct S ( u8 ) ; const C : u8 = { 1 } ; fn f < T : Fn ( ) -> u8 > ( t : T ) -> u8 where T : Copy { t ( ) } mod outer { pub ( crate ) mod inner { # [ cfg ( test ) ] impl super :: A for super :: S { fn a ( & self ) { } } trait B { } } # [ corvane_not ] trait C { } }
TXT
check "file mode" 0 "$tmp/file.want" "$tool" "$tmp/file.rs"
check "file mode from standard input" 0 "$tmp/file.want" sh -c "\"$tool\" - < \"$tmp/file.rs\""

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

# Failures of the tool itself: status 2 and a message naming FILE:L:C.
check "unreadable file" 2 "" "$tool" "$tmp/missing.rs"
check_err "unreadable file" "missing.rs"
printf 'fn f() {\n  "open\n}\n' > "$tmp/bad.rs"
check "text that does not lex" 2 "" "$tool" "$tmp/bad.rs"
check_err "text that does not lex" "bad.rs:2:3: error: unterminated double quote string"
check "arguments that do not lex" 2 "" "$tool" --item --args '"' "$tmp/item.rs"
check_err "arguments that do not lex" "^--args:1:1:"
check "usage" 2 "" "$tool" --item --bogus "$tmp/item.rs"

# --edition selects the lexing rules.
printf 'k#x\n' > "$tmp/prefix.rs"
check "edition 2021 reserves prefixes" 2 "" "$tool" "$tmp/prefix.rs"
printf 'k # x\n' > "$tmp/prefix.want"
check "edition 2015 has no reserved prefixes" 0 "$tmp/prefix.want" "$tool" --edition 2015 "$tmp/prefix.rs"
check "unknown edition" 2 "" "$tool" --edition 2019 "$tmp/prefix.rs"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
