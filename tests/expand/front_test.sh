#!/bin/sh
# The macro's front end through corvane-expand --item: accepted items come
# back token for token with their own spans, rejections are exactly one
# compile error at the stated position, and a bad argument is reported alone.
# Usage: front_test.sh PATH/TO/corvane-expand
set -u
tool=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0
failed=0

# expect NAME STATUS WANT_FILE COMMAND...: exit status and standard output.
expect() {
  name=$1 want_status=$2 want=$3
  shift 3
  "$@" > "$tmp/out" 2> "$tmp/err"
  status=$?
  if [ "$status" -ne "$want_status" ]; then
    echo "FAIL $name: exit status $status, expected $want_status"; cat "$tmp/out" "$tmp/err"
    failed=$((failed + 1))
  elif ! diff -u "$want" "$tmp/out"; then
    echo "FAIL $name: output differs"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
}

# Accepted items without async functions: the output, spans included, is
# what the tool prints for the same text when no macro runs on it.
cat > "$tmp/trait.rs" <<'RS'
/// Docs first,
#[allow(unused)]
/// then more docs.
pub trait Shape: Send {
    #![allow(dead_code)]
    //! Inner docs.
    const SIDES: u32;
    type Unit;
    fn area(&self) -> f64;
    fn name(&self) -> &'static str { "shape" }
}
RS
cat > "$tmp/impl.rs" <<'RS'
#[cfg(all())]
unsafe impl<'a, T: Clone> Shape for &'a [T] where T: Send {
    #![allow(unused)]
    const SIDES: u32 = 4;
    type Unit = ();
    fn area(&self) -> f64 { self.len() as f64 }
    fn name(&self) -> &'static str;
}
RS
for item in trait impl; do
  for args in '' '?Send'; do
    "$tool" --spans "$tmp/$item.rs" > "$tmp/$item.want"
    expect "$item unchanged (args '$args')" 0 "$tmp/$item.want" "$tool" --item --args "$args" --spans "$tmp/$item.rs"
  done
done

# compile_error_at SPAN MESSAGE: the --spans listing of one compile error.
compile_error_at() {
  printf ':\t%s\n:\t%s\ncore\t%s\n:\t%s\n:\t%s\ncompile_error\t%s\n!\t%s\n{\t%s\n"%s"\t%s\n}\t%s\n' \
    "$1" "$1" "$1" "$1" "$1" "$1" "$1" "$1" "$2" "$1" "$1"
}

four='expected one of: `unsafe`, `pub`, `trait`, `impl`'
three='expected one of: `pub`, `trait`, `impl`'
args_message='expected #[corvane] or #[corvane(?Send)]'

printf '#[derive(Debug)]\nstruct S { x: u8 }\n' > "$tmp/struct.rs"
compile_error_at 2:1 "$four" > "$tmp/want"
expect "struct" 1 "$tmp/want" "$tool" --item --spans "$tmp/struct.rs"

printf 'unsafe  fn f() {}\n' > "$tmp/unsafe_fn.rs"
compile_error_at 1:9 "$three" > "$tmp/want"
expect "unsafe fn" 1 "$tmp/want" "$tool" --item --spans "$tmp/unsafe_fn.rs"

printf 'impl S {\n    async fn f(&self) {}\n}\n' > "$tmp/inherent.rs"
compile_error_at call_site 'expected a trait impl' > "$tmp/want"
expect "inherent impl" 1 "$tmp/want" "$tool" --item --spans "$tmp/inherent.rs"

printf '/// Only docs.\n' > "$tmp/empty.rs"
compile_error_at call_site "unexpected end of input, $four" > "$tmp/want"
expect "no item" 1 "$tmp/want" "$tool" --item --spans "$tmp/empty.rs"

printf 'trait T {}\n\n  ;\n' > "$tmp/leftover.rs"
compile_error_at 3:3 'unexpected token' > "$tmp/want"
expect "leftover tokens" 1 "$tmp/want" "$tool" --item --spans "$tmp/leftover.rs"

# A bad argument is reported alone, at the call site, whatever the item.
compile_error_at call_site "$args_message" > "$tmp/want"
for args in 'Send' '?Sync' '?' '?Send,' '?Send ?Send'; do
  expect "arguments '$args' on a trait" 1 "$tmp/want" "$tool" --item --args "$args" --spans "$tmp/trait.rs"
  expect "arguments '$args' on a struct" 1 "$tmp/want" "$tool" --item --args "$args" --spans "$tmp/struct.rs"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
