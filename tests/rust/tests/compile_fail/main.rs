//! Compile-fail cases: every `compile-fail/NAME.rs` must fail to compile, and
//! rustc's normalised error output must equal `compile-fail/NAME.stderr`.
//!
//! The macro is built with `cargo build --message-format=json` by the same
//! rustc that builds this test, and each case is compiled by that rustc as a
//! library crate with the macro as `--extern corvane`. Error texts change
//! between compiler releases: snapshots are recorded with the stable
//! toolchain, and on any other channel (or with `CORVANE_SKIP_SNAPSHOTS=1`)
//! only the failure itself is checked. `CORVANE_UPDATE_SNAPSHOTS=1` rewrites
//! the snapshots from the actual output.
//! Arguments that do not start with `-` select cases by name. A case is
//! compiled as edition 2021 unless its first line reads `// edition: YEAR`.

mod json;

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{self, Command};

const RUSTC: &str = env!("CORVANE_TEST_RUSTC");

fn main() {
    match run() {
        Ok(true) => {}
        Ok(false) => process::exit(1),
        Err(message) => {
            eprintln!("error: {}", message);
            println!("test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out");
            process::exit(1);
        }
    }
}

fn run() -> Result<bool, String> {
    let here = Path::new(env!("CARGO_MANIFEST_DIR"));
    let root = here.join("../..").canonicalize().map_err(|e| format!("cannot find the crate root: {}", e))?;
    let cases_dir = here.join("compile-fail");
    let filters: Vec<String> = env::args().skip(1).filter(|a| !a.starts_with('-')).collect();
    let cases = find_cases(&cases_dir, &filters)?;
    let update = env::var_os("CORVANE_UPDATE_SNAPSHOTS").map_or(false, |v| v != "0" && !v.is_empty());
    let version = rustc_version()?;
    let skip = env::var_os("CORVANE_SKIP_SNAPSHOTS").map_or(false, |v| !v.is_empty());
    let compare = is_stable_release(&version) && !skip;
    let scratch = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("compile-fail");
    let library = build_macro(&root, &scratch.join("target"))?;
    let normalise = Normaliser::new(&root, &cases_dir)?;

    println!("\nrunning {} compile-fail cases with {}", cases.len(), version);
    if !compare {
        println!("snapshots not compared (recorded with the stable toolchain): checking only that each case fails");
    }
    let (mut passed, mut failed) = (0, 0);
    for case in &cases {
        let name = case.file_stem().and_then(|s| s.to_str()).unwrap_or("?");
        match check(case, &library, &scratch, &normalise, compare, update) {
            Ok(note) => {
                passed += 1;
                println!("test {} ... ok{}", name, note);
            }
            Err(why) => {
                failed += 1;
                println!("test {} ... FAILED\n{}", name, why);
            }
        }
    }
    let verdict = if failed == 0 { "ok" } else { "FAILED" };
    println!(
        "\ntest result: {}. {} passed; {} failed; 0 ignored; 0 measured; 0 filtered out\n",
        verdict, passed, failed
    );
    Ok(failed == 0)
}

fn find_cases(dir: &Path, filters: &[String]) -> Result<Vec<PathBuf>, String> {
    let entries = fs::read_dir(dir).map_err(|e| format!("cannot read {}: {}", dir.display(), e))?;
    let mut cases: Vec<PathBuf> = entries
        .filter_map(|e| e.ok().map(|e| e.path()))
        .filter(|p| p.extension().map_or(false, |e| e == "rs"))
        .filter(|p| {
            let name = p.file_stem().and_then(|s| s.to_str()).unwrap_or("");
            filters.is_empty() || filters.iter().any(|f| name.contains(f.as_str()))
        })
        .collect();
    cases.sort();
    Ok(cases)
}

fn rustc_version() -> Result<String, String> {
    let output = Command::new(RUSTC).arg("-V").output().map_err(|e| format!("cannot run {}: {}", RUSTC, e))?;
    Ok(String::from_utf8_lossy(&output.stdout).trim().to_string())
}

/// True for `rustc 1.95.0 (...)`, false for nightly, beta and dev builds.
fn is_stable_release(version: &str) -> bool {
    version.split_whitespace().nth(1).map_or(false, |v| !v.contains('-'))
}

/// Builds the macro crate and returns the path of its library, as cargo
/// reports it.
fn build_macro(root: &Path, target_dir: &Path) -> Result<PathBuf, String> {
    let cargo = env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let output = Command::new(cargo)
        .args(["build", "--quiet", "--message-format=json", "--manifest-path"])
        .arg(root.join("Cargo.toml"))
        .arg("--target-dir")
        .arg(target_dir)
        .env("RUSTC", RUSTC)
        .output()
        .map_err(|e| format!("cannot run cargo: {}", e))?;
    if !output.status.success() {
        return Err(format!(
            "building the macro failed:\n{}{}",
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr)
        ));
    }
    let stdout = String::from_utf8_lossy(&output.stdout);
    stdout
        .lines()
        .filter_map(json::parse)
        .filter(|m| m.get("reason").and_then(|r| r.as_str()) == Some("compiler-artifact"))
        .filter(|m| {
            let target = m.get("target");
            target.and_then(|t| t.get("name")).and_then(|n| n.as_str()) == Some("corvane")
                && target.map_or(false, |t| {
                    t.get("kind").map_or(&[][..], |k| k.as_array()).iter().any(|k| k.as_str() == Some("proc-macro"))
                })
        })
        .filter_map(|m| m.get("filenames")?.as_array().first()?.as_str().map(PathBuf::from))
        .next_back()
        .ok_or_else(|| "cargo reported no proc-macro library for corvane".to_string())
}

/// Makes rustc's output independent of this machine: the repository, the
/// cases' directory and the compiler's own sources become placeholders.
struct Normaliser {
    replacements: Vec<(String, &'static str)>,
}

impl Normaliser {
    fn new(root: &Path, cases_dir: &Path) -> Result<Normaliser, String> {
        let sysroot = Command::new(RUSTC)
            .args(["--print", "sysroot"])
            .output()
            .map_err(|e| format!("cannot run {}: {}", RUSTC, e))?;
        let sysroot = String::from_utf8_lossy(&sysroot.stdout).trim().to_string();
        let mut replacements = vec![
            (format!("{}/lib/rustlib/src/rust/library", sysroot), "$RUST"),
            (cases_dir.canonicalize().map_or_else(|_| String::new(), |p| p.display().to_string()), "$DIR"),
            (root.display().to_string(), "$CORVANE"),
        ];
        replacements.retain(|(from, _)| !from.is_empty());
        Ok(Normaliser { replacements })
    }

    fn apply(&self, stderr: &str) -> String {
        let mut lines: Vec<String> = stderr
            .lines()
            .map(|line| {
                let mut line = line.to_string();
                for (from, to) in &self.replacements {
                    line = line.replace(from.as_str(), to);
                }
                remote_sources(&line).trim_end().to_string()
            })
            .collect();
        while lines.last().map_or(false, |l| l.is_empty()) {
            lines.pop();
        }
        let mut text = lines.join("\n");
        text.push('\n');
        text
    }
}

/// `/rustc/<commit>/library/...` (the standard library's sources when
/// rust-src is not installed) becomes `$RUST/...`.
fn remote_sources(line: &str) -> String {
    match line.find("/rustc/") {
        Some(start) => {
            let rest = &line[start + "/rustc/".len()..];
            match rest.find("/library") {
                Some(end) if rest[..end].bytes().all(|b| b.is_ascii_hexdigit()) => {
                    format!("{}$RUST{}", &line[..start], &rest[end + "/library".len()..])
                }
                _ => line.to_string(),
            }
        }
        None => line.to_string(),
    }
}

/// The edition named by a first line `// edition: YEAR`, else 2021.
fn edition_of(source: &str) -> &str {
    source
        .lines()
        .next()
        .and_then(|line| line.strip_prefix("// edition:"))
        .map_or("2021", str::trim)
}

/// Compiles one case; returns a note for a passing case or why it failed.
fn check(
    case: &Path,
    library: &Path,
    scratch: &Path,
    normalise: &Normaliser,
    compare: bool,
    update: bool,
) -> Result<String, String> {
    let dir = case.parent().ok_or("case without a directory")?;
    let file = case.file_name().ok_or("case without a name")?;
    let out_dir = scratch.join("out");
    fs::create_dir_all(&out_dir).map_err(|e| format!("cannot create {}: {}", out_dir.display(), e))?;
    let source = fs::read_to_string(case).map_err(|e| format!("cannot read {}: {}", case.display(), e))?;
    let edition = format!("--edition={}", edition_of(&source));
    let mut extern_arg = std::ffi::OsString::from("corvane=");
    extern_arg.push(library);
    let output = Command::new(RUSTC)
        .current_dir(dir)
        .arg(file)
        .arg(&edition)
        .args(["--crate-type=lib", "--emit=metadata", "--color=never", "--extern"])
        .arg(extern_arg)
        .arg("--out-dir")
        .arg(&out_dir)
        .output()
        .map_err(|e| format!("cannot run {}: {}", RUSTC, e))?;
    let actual = normalise.apply(&String::from_utf8_lossy(&output.stderr));
    if output.status.success() {
        return Err(format!("compiled without errors:\n{}", actual));
    }
    if !compare {
        return Ok(" (failure checked; snapshot not compared)".to_string());
    }
    let snapshot = case.with_extension("stderr");
    if update {
        fs::write(&snapshot, &actual).map_err(|e| format!("cannot write {}: {}", snapshot.display(), e))?;
        return Ok(" (snapshot written)".to_string());
    }
    let expected = fs::read_to_string(&snapshot).map_err(|_| {
        format!("no snapshot {}; run with CORVANE_UPDATE_SNAPSHOTS=1. Actual output:\n{}", snapshot.display(), actual)
    })?;
    if expected == actual {
        Ok(String::new())
    } else {
        Err(format!("stderr differs from {}\n--- expected\n{}--- actual\n{}", snapshot.display(), expected, actual))
    }
}
