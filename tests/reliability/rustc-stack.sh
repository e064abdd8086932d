#!/usr/bin/env bash
# How much of its thread's stack rustc has used when it calls an attribute
# macro, and how large that stack is: a throwaway attribute macro reads its
# own stack position and the thread's stack bounds and prints them. Uses the
# rustup stable toolchain when there is one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
cargo=$(stable_cargo)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/probe/src" "$dir/user/src"
cat > "$dir/probe/Cargo.toml" <<'TOML'
[package]
name = "stack-probe"
version = "0.0.0"
edition = "2021"
[lib]
proc-macro = true
TOML
cat > "$dir/probe/src/lib.rs" <<'RS'
use proc_macro::TokenStream;
use std::os::raw::{c_int, c_void};

extern "C" {
    fn pthread_self() -> usize;
    fn pthread_getattr_np(thread: usize, attr: *mut [u64; 8]) -> c_int;
    fn pthread_attr_getstack(attr: *const [u64; 8], addr: *mut *mut c_void, size: *mut usize) -> c_int;
    fn pthread_attr_destroy(attr: *mut [u64; 8]) -> c_int;
}

#[proc_macro_attribute]
pub fn probe(_: TokenStream, item: TokenStream) -> TokenStream {
    let here = 0u8;
    let mut attr = [0u64; 8];
    let (mut base, mut size) = (std::ptr::null_mut(), 0usize);
    unsafe {
        pthread_getattr_np(pthread_self(), &mut attr);
        pthread_attr_getstack(&attr, &mut base, &mut size);
        pthread_attr_destroy(&mut attr);
    }
    let top = base as usize + size;
    let used = top - &here as *const u8 as usize;
    eprintln!("stack-probe: thread stack {} bytes, used at the macro call {} bytes", size, used);
    item
}
RS
cat > "$dir/user/Cargo.toml" <<'TOML'
[package]
name = "stack-user"
version = "0.0.0"
edition = "2021"
[dependencies]
stack-probe = { path = "../probe" }
TOML
cat > "$dir/user/src/lib.rs" <<'RS'
mod inner {
    #[stack_probe::probe]
    pub trait T {
        fn f(&self) -> u8 { ((((1)))) }
    }
}
RS
(cd "$dir/user" && $cargo build 2>&1 | grep 'stack-probe:')
