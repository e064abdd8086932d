//! Records the compiler that builds these tests, so that the compile-fail
//! harness builds the macro and checks its cases with exactly that rustc.

use std::env;
use std::path::PathBuf;
use std::process::Command;

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC");
    let rustc = env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string());
    println!("cargo:rustc-env=CORVANE_TEST_RUSTC={}", real_rustc(&rustc).unwrap_or(rustc));
}

/// The compiler binary itself rather than a toolchain multiplexer's proxy.
fn real_rustc(rustc: &str) -> Option<String> {
    let output = Command::new(rustc).args(["--print", "sysroot"]).output().ok()?;
    let sysroot = String::from_utf8(output.stdout).ok()?;
    let path = PathBuf::from(sysroot.trim()).join("bin").join(format!("rustc{}", env::consts::EXE_SUFFIX));
    if path.is_file() {
        path.to_str().map(String::from)
    } else {
        None
    }
}
