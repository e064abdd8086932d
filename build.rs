//! Compiles the C++ core (`platform/**/*.cpp`, `src/**/*.cpp`) with the system
//! C++ compiler into a static library and links it and the C++ runtime.
//! The sources are compiled as a few translation units that each include
//! several of them (one per job, at most `MAX_UNITS`), which builds much
//! faster than one compiler run per file. Only the standard library is used:
//! the crate has no dependencies.

use std::env;
use std::ffi::{OsStr, OsString};
use std::fs;
use std::io::{self, Write};
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Output, Stdio};
use std::thread;

/// The optimisation of the core, kept in this one place (why `-O1`:
/// bench/README.md, "How the core is built"). `NDEBUG` also turns every
/// `assert` off, so none can abort the compiler.
const OPT_FLAGS: &[&str] = &["-O1", "-DNDEBUG"];
const BASE_FLAGS: &[&str] =
    &["-std=c++17", "-fPIC", "-fvisibility=hidden", "-fexceptions", "-ffunction-sections", "-fdata-sections"];
/// GCC only: collect garbage in the compiler's own heap less often. A unit
/// of the core builds a large heap of trees, and the collector's default
/// thresholds make it walk that heap again and again (a tenth of the time).
/// A unit then peaks at about 0.7 GB instead of 0.5 GB.
const GCC_FLAGS: &[&str] = &["--param=ggc-min-expand=100", "--param=ggc-min-heapsize=262144"];
/// GCC only: passes of `-O1` that cost more compile time than they save
/// instructions (points-to analysis, RTL dead-store elimination, sparse
/// conditional constant propagation, if-conversion): a tenth of the
/// compiler's instructions per unit for under 0.5 % more instructions per
/// expansion (bench/README.md, "Where a clean build's time goes").
const GCC_OPT_FLAGS: &[&str] = &["-fno-tree-pta", "-fno-dse", "-fno-tree-ccp", "-fno-if-conversion"];
/// Source directories and whether their subdirectories belong to the core.
const SOURCE_DIRS: &[(&str, bool)] = &[("platform", true), ("src", true)];
/// Sources and directories that the crate's core leaves out: the syntax
/// library's typed tree (its parsers, parse-stream readers, printer,
/// traversal and copies) and the expansion over it, which the node-array
/// tree (`platform/tree/`, `src/on_tree/`) replaced, kept by the tests and
/// tools as the reference that the crate's expansion is compared with; and
/// what only tests and tools call (the lexer and its Unicode tables, streams as text and compared,
/// the tree's dump and shape check, input records made from lexed tokens),
/// which a clean build would otherwise compile for nothing: the macro's
/// input comes lexed, and its templates are read by their own reader.
const NOT_IN_CORE: &[&str] = &[
    "platform/syntax/ast.cpp",
    "platform/syntax/expr.cpp",
    "platform/syntax/expr_classify.cpp",
    "platform/syntax/expr_lit.cpp",
    "platform/syntax/item.cpp",
    "platform/syntax/node_copy.cpp",
    "platform/syntax/parse_stream.cpp",
    "platform/syntax/print.cpp",
    "platform/syntax/types_attr.cpp",
    "platform/syntax/types_common.cpp",
    "platform/syntax/types_generics.cpp",
    "platform/syntax/types_pat.cpp",
    "platform/syntax/types_path.cpp",
    "platform/syntax/types_type.cpp",
    "platform/syntax/visit.cpp",
    "platform/token/lexer.cpp",
    "platform/token/literal_check.cpp",
    "platform/token/token_text.cpp",
    "platform/token/unicode.cpp",
    "platform/tree/tree_debug.cpp",
    "platform/wire/wire_input.cpp",
    "src/bound.cpp",
    "src/expand",
    "src/lib.cpp",
    "src/lifetime",
    "src/parse.cpp",
    "src/receiver",
    "src/verbatim.cpp",
];
const LIBRARY: &str = "corvane_core";

// The script is written with plain loops rather than iterator adapters and
// closures: each of those is code that every clean build compiles first,
// before anything else can start.

fn main() {
    if let Err(message) = run() {
        eprintln!("error: {}", message);
        std::process::exit(1);
    }
}

fn run() -> Result<(), String> {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").ok_or("CARGO_MANIFEST_DIR is not set")?);
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").ok_or("OUT_DIR is not set")?);
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed={}", STRICT_UNITS);
    watch_cxx_files(&root)?;
    write_punct_chars(&root, &out_dir)?;

    let cxx = Tool::from_env("CXX", &["c++", "g++", "clang++"])?;
    let mut flags = os_strings(BASE_FLAGS);
    flags.append(&mut os_strings(OPT_FLAGS));
    flags.push(OsString::from("-I"));
    flags.push(root.clone().into_os_string());
    let mut user_flags = Vec::new();
    if let Some((_, value)) = lookup("CXXFLAGS") {
        for flag in value.split_whitespace() {
            user_flags.push(OsString::from(flag));
        }
    }

    let probed = probe_compiler(&cxx, &[flags.clone(), user_flags.clone()].concat(), &out_dir)?;
    if probed.is_gcc {
        flags.append(&mut os_strings(GCC_FLAGS));
        flags.append(&mut os_strings(GCC_OPT_FLAGS));
    }
    flags.extend(user_flags);
    let sources = find_sources(&root)?;
    let units = plan_units(&root, &sources, num_jobs().min(MAX_UNITS), &out_dir)?;
    let objects = compile_all(&cxx, &flags, &units, &out_dir)?;
    let archive = out_dir.join(format!("lib{}.a", LIBRARY));
    make_archive(&Tool::from_env("AR", &["ar"])?, &objects, &archive)?;

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={}", LIBRARY);
    println!("cargo:rustc-link-lib={}", probed.runtime);
    Ok(())
}

fn os_strings(words: &[&str]) -> Vec<OsString> {
    let mut strings = Vec::new();
    for word in words {
        strings.push(OsString::from(word));
    }
    strings
}

/// The value of the first of `VAR_<target>` (with dashes, then with
/// underscores), `HOST_VAR` and `VAR` that is set and not empty, and its
/// name. The macro always runs on the host, so when cross-compiling the
/// host's tools are the ones wanted; the names follow the conventions that
/// Rust build scripts share.
fn lookup(var: &str) -> Option<(String, String)> {
    let target = env::var("TARGET").unwrap_or_default();
    let mut names = Vec::new();
    if !target.is_empty() {
        names.push(format!("{}_{}", var, target));
        names.push(format!("{}_{}", var, target.replace('-', "_")));
    }
    names.push(format!("HOST_{}", var));
    names.push(var.to_string());
    let mut found = None;
    for name in names {
        println!("cargo:rerun-if-env-changed={}", name);
        if found.is_none() {
            if let Ok(value) = env::var(&name) {
                if !value.trim().is_empty() {
                    found = Some((name, value));
                }
            }
        }
    }
    found
}

/// A program named by an environment variable, possibly with leading
/// arguments (`CXX="ccache g++"`), or else the first default on the PATH.
struct Tool {
    /// Where the program came from: `from VAR`, or `default`.
    source: String,
    var: &'static str,
    program: String,
    args: Vec<String>,
}

impl Tool {
    fn from_env(var: &'static str, defaults: &[&str]) -> Result<Tool, String> {
        if let Some((source, value)) = lookup(var) {
            let mut words = value.split_whitespace().map(String::from);
            let program = words.next().unwrap_or_default();
            return Ok(Tool { source: format!("from {}", source), var, program, args: words.collect() });
        }
        let found = defaults.iter().find(|name| on_path(name)).or_else(|| defaults.first());
        let program = found.map_or_else(String::new, |name| name.to_string());
        let tool = Tool { source: "default".to_string(), var, program, args: Vec::new() };
        if !on_path(&tool.program) {
            let mut names = String::new();
            for name in defaults {
                if !names.is_empty() {
                    names.push_str(", ");
                }
                names.push('`');
                names.push_str(name);
                names.push('`');
            }
            return Err(format!(
                "corvane needs {}, but found none of {} on the PATH; install one or set {} to the program to use",
                tool.what(),
                names,
                var
            ));
        }
        Ok(tool)
    }

    fn run(&self, flags: &[OsString], paths: &[&OsStr]) -> Result<Output, String> {
        self.command(flags, paths).output().map_err(|e| self.not_run(e))
    }

    /// Starts the program, its output captured, without waiting for it.
    fn start(&self, flags: &[OsString], paths: &[&OsStr]) -> Result<Child, String> {
        let mut command = self.command(flags, paths);
        command.stdin(Stdio::null()).stdout(Stdio::piped()).stderr(Stdio::piped());
        command.spawn().map_err(|e| self.not_run(e))
    }

    fn command(&self, flags: &[OsString], paths: &[&OsStr]) -> Command {
        let mut command = Command::new(&self.program);
        command.args(&self.args).args(flags).args(paths);
        command
    }

    fn not_run(&self, e: io::Error) -> String {
        if e.kind() == io::ErrorKind::NotFound {
            format!(
                "corvane needs {}, but `{}` ({}) was not found; install it or set {} to the program to use",
                self.what(),
                self.program,
                self.source,
                self.var
            )
        } else {
            format!("corvane could not run `{}` ({}): {}", self.program, self.source, e)
        }
    }

    fn what(&self) -> &'static str {
        if self.var == "CXX" {
            "a C++17 compiler"
        } else {
            "an archiver"
        }
    }
}

/// Whether `program` names an existing file, directly or in a directory of
/// the PATH.
fn on_path(program: &str) -> bool {
    if program.is_empty() {
        return false;
    }
    if Path::new(program).components().count() > 1 {
        return Path::new(program).is_file();
    }
    let exe = format!("{}{}", program, env::consts::EXE_SUFFIX);
    env::var_os("PATH").map_or(false, |paths| env::split_paths(&paths).any(|dir| dir.join(&exe).is_file()))
}

/// What the probe of the C++ compiler found.
struct Probed {
    /// The C++ runtime library that objects of this compiler need.
    runtime: &'static str,
    /// GCC itself, which takes GCC_FLAGS (clang defines `__GNUC__` too).
    is_gcc: bool,
}

/// Preprocesses a probe with the compiler and its flags: that checks that
/// they give C++17 and its headers, and tells the runtime (libc++ when its
/// headers are the ones in use, else libstdc++) and whether it is GCC.
fn probe_compiler(cxx: &Tool, flags: &[OsString], out_dir: &Path) -> Result<Probed, String> {
    let probe = out_dir.join("runtime-probe.cpp");
    let source = "#include <string_view>\n\
                  #if __cplusplus < 201703L\n#error C++17 is needed\n#endif\n\
                  #ifdef _LIBCPP_VERSION\ncorvane_uses_libcxx\n#endif\n\
                  #if defined(__GNUC__) && !defined(__clang__)\ncorvane_is_gcc\n#endif\n";
    fs::write(&probe, source).map_err(|e| format!("cannot write {}: {}", probe.display(), e))?;
    let output = cxx.run(flags, &[OsStr::new("-E"), probe.as_os_str()])?;
    if !output.status.success() {
        let mut command = cxx.program.clone();
        for arg in &cxx.args {
            command.push(' ');
            command.push_str(arg);
        }
        for flag in flags {
            command.push(' ');
            command.push_str(&flag.to_string_lossy());
        }
        return Err(format!(
            "the C++ compiler `{}` ({}) cannot compile C++17 with the flags in use ({}).\n\
             command: {} -E {}\n{}",
            cxx.program,
            cxx.source,
            output.status,
            command,
            probe.display(),
            String::from_utf8_lossy(&output.stderr)
        ));
    }
    let stdout = String::from_utf8_lossy(&output.stdout);
    let says = |word: &str| stdout.lines().any(|l| l.trim() == word);
    Ok(Probed { runtime: if says("corvane_uses_libcxx") { "c++" } else { "stdc++" }, is_gcc: says("corvane_is_gcc") })
}

/// Asks cargo to run this script again when a C++ file changes, and only
/// then: `src/` also holds the bridge's Rust files, whose changes need no new
/// core. Directories are watched whole (new files included) when they hold
/// no Rust file, otherwise file by file.
fn watch_cxx_files(root: &Path) -> Result<(), String> {
    let mut pending = Vec::new();
    for (dir, _) in SOURCE_DIRS {
        pending.push(root.join(dir));
    }
    while let Some(dir) = pending.pop() {
        let mut entries = Vec::new();
        for entry in fs::read_dir(&dir).map_err(|e| format!("cannot read {}: {}", dir.display(), e))? {
            entries.push(entry.map_err(|e| format!("cannot read {}: {}", dir.display(), e))?.path());
        }
        if !entries.iter().any(|p| p.extension().map_or(false, |e| e == "rs")) {
            println!("cargo:rerun-if-changed={}", dir.display());
            continue;
        }
        for path in entries {
            if path.is_dir() {
                pending.push(path);
            } else if path.extension().map_or(true, |e| e != "rs") {
                println!("cargo:rerun-if-changed={}", path.display());
            }
        }
    }
    Ok(())
}

/// Writes the punctuation characters of the token table
/// (`platform/token/tokens.def`, its `CV_PUNCT` lines) as the constant
/// `PUNCT_CHARS` in `OUT_DIR/punct_chars.rs`, so that the bridge accepts
/// exactly the characters the core does.
fn write_punct_chars(root: &Path, out_dir: &Path) -> Result<(), String> {
    let table = root.join("platform/token/tokens.def");
    let text = fs::read_to_string(&table).map_err(|e| format!("cannot read {}: {}", table.display(), e))?;
    let mut chars = String::new();
    for line in text.lines() {
        if let Some(entry) = line.strip_prefix("CV_PUNCT(") {
            chars.push_str(entry.split('"').nth(1).unwrap_or(""));
        }
    }
    let path = out_dir.join("punct_chars.rs");
    fs::write(&path, format!("const PUNCT_CHARS: &str = {:?};\n", chars))
        .map_err(|e| format!("cannot write {}: {}", path.display(), e))
}

/// Every `.cpp` file of the source directories, in a stable order.
fn find_sources(root: &Path) -> Result<Vec<PathBuf>, String> {
    let mut sources = Vec::new();
    for (dir, recursive) in SOURCE_DIRS {
        let mut pending = vec![root.join(dir)];
        while let Some(dir) = pending.pop() {
            let entries = fs::read_dir(&dir).map_err(|e| format!("cannot read {}: {}", dir.display(), e))?;
            for entry in entries {
                let path = entry.map_err(|e| format!("cannot read {}: {}", dir.display(), e))?.path();
                if path.is_dir() {
                    if *recursive {
                        pending.push(path);
                    }
                } else if path.extension().map_or(false, |e| e == "cpp")
                    && !NOT_IN_CORE.iter().any(|skip| path.starts_with(root.join(skip)))
                {
                    sources.push(path);
                }
            }
        }
    }
    sort_by(&mut sources, |a, b| a < b);
    if sources.is_empty() {
        return Err("no C++ sources found under platform/ and src/".to_string());
    }
    Ok(sources)
}

/// A translation unit of the core: a generated file that includes several
/// source files. Headers and the templates that the sources share are then
/// compiled once per unit rather than once per file, which is most of the
/// cost of building the core.
struct Unit {
    file: PathBuf,
    members: Vec<PathBuf>,
}

/// The most units: one per job up to this; more would only compile the
/// shared headers and templates again.
const MAX_UNITS: usize = 4;

/// The measured compile cost of each source file, in CPU milliseconds of a
/// compiler run on it alone at the core's flags less the standard headers
/// (bench/unit-weights.sh prints this table anew). The units are balanced
/// by it: a file's size alone misjudges the files whose few lines expand
/// into much code, and the slowest unit is what a build waits for. A file
/// missing here counts by its size.
const UNIT_WEIGHTS: &[(&str, u64)] = &[
    ("platform/base/arena.cpp", 5),
    ("platform/base/choice.cpp", 5),
    ("platform/base/moved.cpp", 5),
    ("platform/base/variant.cpp", 5),
    ("platform/base/vec.cpp", 5),
    ("platform/quote/quote.cpp", 410),
    ("platform/stack/large_stack.cpp", 5),
    ("platform/stack/thread_stack.cpp", 5),
    ("platform/syntax/error.cpp", 80),
    ("platform/syntax/parse.cpp", 150),
    ("platform/syntax/token_buffer.cpp", 100),
    ("platform/token/token.cpp", 90),
    ("platform/tree/expression_groups.cpp", 60),
    ("platform/tree/grammar_common.cpp", 80),
    ("platform/tree/grammar_expr.cpp", 320),
    ("platform/tree/grammar_generics.cpp", 110),
    ("platform/tree/grammar_item.cpp", 230),
    ("platform/tree/grammar_item_sig.cpp", 100),
    ("platform/tree/grammar_pat.cpp", 140),
    ("platform/tree/grammar_path.cpp", 130),
    ("platform/tree/grammar_stmt.cpp", 90),
    ("platform/tree/grammar_type.cpp", 140),
    ("platform/tree/parser.cpp", 310),
    ("platform/tree/tree.cpp", 60),
    ("platform/tree/view.cpp", 80),
    ("platform/tree/write.cpp", 400),
    ("platform/wire/wire.cpp", 430),
    ("platform/wire/wire_text.cpp", 90),
    ("src/args.cpp", 50),
    ("src/ffi.cpp", 70),
    ("src/on_tree/bound.cpp", 80),
    ("src/on_tree/expand/body.cpp", 200),
    ("src/on_tree/expand/context.cpp", 90),
    ("src/on_tree/expand/driver.cpp", 180),
    ("src/on_tree/expand/lint.cpp", 80),
    ("src/on_tree/expand/positional.cpp", 160),
    ("src/on_tree/expand/signature.cpp", 260),
    ("src/on_tree/lib.cpp", 130),
    ("src/on_tree/lifetime/collect_lifetimes.cpp", 170),
    ("src/on_tree/lifetime/impl_trait.cpp", 120),
    ("src/on_tree/parse.cpp", 90),
    ("src/on_tree/receiver/has_self.cpp", 70),
    ("src/on_tree/receiver/replace_self.cpp", 130),
    ("src/on_tree/verbatim.cpp", 170),
];

/// A source's weight for balancing the units: its measured cost, else its
/// size at about the cost per byte of the measured files.
fn unit_weight(root: &Path, src: &Path) -> Result<u64, String> {
    let relative = src.strip_prefix(root).unwrap_or(src);
    for (name, weight) in UNIT_WEIGHTS {
        if relative == Path::new(name) {
            return Ok(*weight);
        }
    }
    let size = fs::metadata(src).map_err(|e| format!("cannot read {}: {}", src.display(), e))?.len();
    Ok(size / 40)
}

/// Splits the sources into `count` units of about equal cost (`unit_weight`).
/// The core's files hold no namespace-scope using-directive, so their order
/// in a unit does not change what their names mean.
fn plan_units(root: &Path, sources: &[PathBuf], count: usize, out_dir: &Path) -> Result<Vec<Unit>, String> {
    let mut sized = Vec::new();
    for src in sources {
        sized.push((unit_weight(root, src)?, src));
    }
    sort_by(&mut sized, |a, b| a.0 > b.0 || (a.0 == b.0 && a.1 < b.1));
    let count = count.max(1).min(sources.len());
    let mut groups: Vec<(u64, Vec<&PathBuf>)> = Vec::new();
    for _ in 0..count {
        groups.push((0, Vec::new()));
    }
    for (size, src) in sized {
        let mut lightest = 0;
        for (i, group) in groups.iter().enumerate() {
            if group.0 < groups[lightest].0 {
                lightest = i;
            }
        }
        groups[lightest].0 += size;
        groups[lightest].1.push(src);
    }
    let mut units = Vec::new();
    for (i, (_, mut members)) in groups.into_iter().enumerate() {
        sort_by(&mut members, |a, b| a < b);
        let mut text = String::from("// Generated by build.rs: one translation unit of the core.\n");
        for src in &members {
            let relative = src.strip_prefix(root).unwrap_or(src);
            let name = relative.to_string_lossy().replace('\\', "/");
            text.push_str(&format!("#include \"{}\"\n", name));
        }
        let file = out_dir.join(format!("unit-{}.cpp", i));
        fs::write(&file, text).map_err(|e| format!("cannot write {}: {}", file.display(), e))?;
        units.push(Unit { file, members: members.into_iter().cloned().collect() });
    }
    Ok(units)
}

/// Cargo's job count (`-j`), passed as NUM_JOBS; the machine's parallelism
/// when unset.
fn num_jobs() -> usize {
    println!("cargo:rerun-if-env-changed=NUM_JOBS");
    env::var("NUM_JOBS")
        .ok()
        .and_then(|j| j.parse::<usize>().ok())
        .or_else(|| thread::available_parallelism().ok().map(|n| n.get()))
        .unwrap_or(1)
        .max(1)
}

/// Sorts `items` so that `before` holds of no later item and an earlier one:
/// an insertion sort, as the lists are a few dozen paths, and each use of the
/// standard library's sort would add more to compile in this script (which
/// every clean build compiles first, alone) than it saves running it.
fn sort_by<T>(items: &mut [T], before: fn(&T, &T) -> bool) {
    for i in 1..items.len() {
        let mut j = i;
        while j > 0 && before(&items[j], &items[j - 1]) {
            items.swap(j, j - 1);
            j -= 1;
        }
    }
}

/// Compiles the units, one compiler process each, all at once (there are no
/// more units than jobs), and returns the objects.
fn compile_all(cxx: &Tool, flags: &[OsString], units: &[Unit], out_dir: &Path) -> Result<Vec<PathBuf>, String> {
    let mut started = Vec::new();
    for (i, unit) in units.iter().enumerate() {
        let object = out_dir.join(format!("unit-{}.o", i));
        started.push((cxx.start(flags, &compile_args(&unit.file, &object))?, object));
    }
    let mut objects = Vec::new();
    let mut errors = Vec::new();
    // Every process is waited for, even after a failure.
    for (i, (child, object)) in started.into_iter().enumerate() {
        let finished = child.wait_with_output().map_err(|e| format!("cannot wait for `{}`: {}", cxx.program, e));
        match finished.and_then(|output| unit_objects(cxx, flags, &units[i], i, out_dir, output, object)) {
            Ok(mut o) => objects.append(&mut o),
            Err(e) => errors.push(e),
        }
    }
    if errors.is_empty() {
        Ok(objects)
    } else {
        Err(errors.join("\n"))
    }
}

/// Set (to anything but `0`) by the project's own tests: a unit whose files
/// do not build together is then an error, not a slower build.
const STRICT_UNITS: &str = "CORVANE_STRICT_UNITS";

/// The objects of a unit whose compiler has finished with `output`. Should
/// its files not build together (two of them defining the same file-local
/// name, say), they are compiled one by one, with a warning: slower, but the
/// build goes on; with STRICT_UNITS set, the build stops with the unit's
/// errors.
fn unit_objects(
    cxx: &Tool,
    flags: &[OsString],
    unit: &Unit,
    index: usize,
    out_dir: &Path,
    output: Output,
    object: PathBuf,
) -> Result<Vec<PathBuf>, String> {
    let strict = env::var_os(STRICT_UNITS).map_or(false, |v| v != "0");
    if compiled(&unit.file, output, strict).is_ok() {
        return Ok(vec![object]);
    }
    if strict {
        return Err(format!(
            "the C++ files of {} do not compile as one translation unit ({} is set)",
            unit.file.display(),
            STRICT_UNITS
        ));
    }
    let mut objects = Vec::new();
    for (j, src) in unit.members.iter().enumerate() {
        let stem = src.file_stem().map_or_else(String::new, |s| s.to_string_lossy().into_owned());
        let object = out_dir.join(format!("unit-{}-{:02}-{}.o", index, j, stem));
        compiled(src, cxx.run(flags, &compile_args(src, &object))?, true)?;
        objects.push(object);
    }
    println!(
        "cargo:warning=corvane: the C++ files of {} do not compile as one translation unit; compiled them one by one",
        unit.file.display()
    );
    Ok(objects)
}

/// The compiler's arguments after the flags that compile `source` to `object`.
fn compile_args<'a>(source: &'a Path, object: &'a Path) -> [&'a OsStr; 4] {
    [OsStr::new("-c"), source.as_os_str(), OsStr::new("-o"), object.as_os_str()]
}

/// Whether the compiler that ended with `output` compiled `source`; `report`
/// shows its messages even when it failed (a unit's failure is not reported:
/// its files are tried alone).
fn compiled(source: &Path, output: Output, report: bool) -> Result<(), String> {
    if output.status.success() || report {
        // Compiler messages go to stderr: stdout carries cargo's directives.
        let _ = io::stderr().write_all(&output.stderr);
        let _ = io::stderr().write_all(&output.stdout);
    }
    if output.status.success() {
        Ok(())
    } else {
        Err(format!("compiling {} failed ({})", source.display(), output.status))
    }
}

fn make_archive(ar: &Tool, objects: &[PathBuf], archive: &Path) -> Result<(), String> {
    // `ar` adds to an existing archive; start afresh so removed sources go.
    if archive.exists() {
        fs::remove_file(archive).map_err(|e| format!("cannot remove {}: {}", archive.display(), e))?;
    }
    let mut paths = vec![OsStr::new("crs"), archive.as_os_str()];
    for object in objects {
        paths.push(object.as_os_str());
    }
    let output = ar.run(&[], &paths)?;
    if output.status.success() {
        Ok(())
    } else {
        Err(format!(
            "`{}` could not create {} ({}):\n{}",
            ar.program,
            archive.display(),
            output.status,
            String::from_utf8_lossy(&output.stderr)
        ))
    }
}
