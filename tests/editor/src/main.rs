//! Expands the macro's cases in rust-analyzer's proc-macro server, as an
//! editor would, and compares each result with `corvane-expand --spans`:
//! the same tokens, and spans of the same classes (call site, mixed site,
//! or the input position they came from).
//!
//!   corvane-editor --server SRV --lib LIB [--expand CORVANE_EXPAND --work DIR CASE.rs...]
//!                  [--memory CASE.rs [--repeat N]]
//!   corvane-editor --server SRV --lib LIB --ranges CASE.rs
//!
//! Every case runs under both of the server's span modes: rust-analyzer's
//! own, where a span is a range of a file with a syntax context, and the
//! older token-id mode, where it is a number (here, that of the request's
//! span it stands for). Both are compared position by position; in the
//! token-id mode, which has no contexts, a span resolved at the mixed site
//! is the call site's. With `--memory`, that case is then expanded N times
//! in one server process, whose resident memory must stay flat. `--ranges`
//! lists the generated tokens of one case whose range in rust-analyzer's
//! mode is not the call site's. A case is one item without the attribute,
//! its arguments on an optional first line `// args: TEXT`; `fail_*` cases
//! must be rejected.

mod flat;
mod json;
mod tokens;

use std::collections::HashMap;
use std::io::{BufRead, BufReader, Write};
use std::path::{Path, PathBuf};
use std::process::{Child, ChildStdin, Command, Stdio};
use std::sync::mpsc::{self, Receiver};
use std::time::{Duration, Instant};

use json::Json;
use tokens::{Line, Range, Tree};

/// Syntax contexts given to spans: the input's, and those of the three
/// spans the macro's globals name. The server passes them through.
const CTX_INPUT: u32 = 0;
const CTX_CALL: u32 = 1;
const CTX_MIXED: u32 = 2;
const CTX_DEF: u32 = 3;
/// File 0 of edition 2021 (the edition sits above the file's 23 bits).
const FILE: u32 = 2 << 23;
const AST_ID: u32 = 0;
/// How long one answer may take before the server counts as hung.
const ANSWER_TIMEOUT: Duration = Duration::from_secs(60);
/// Growth of resident memory over the repeated expansions, after the first
/// tenth of them, that still counts as flat: a leak of a few hundred bytes
/// per expansion exceeds it over 2 000 of them.
const FLAT_MEMORY_KIB: u64 = 1024;

#[derive(Debug, Clone, Copy, PartialEq, Eq, Hash)]
struct SpanData {
    file: u32,
    ast: u32,
    range: Range,
    ctx: u32,
}

#[derive(Clone, Copy, PartialEq, Eq, Debug)]
enum Mode {
    RustAnalyzer,
    Id,
}

impl Mode {
    fn name(self) -> &'static str {
        match self {
            Mode::RustAnalyzer => "RustAnalyzer",
            Mode::Id => "Id",
        }
    }
}

/// One item to expand, as the file an editor would have open: the
/// attribute on the first line, the item after it.
struct Case {
    name: String,
    path: PathBuf,
    args: Option<String>,
    item: String,
}

impl Case {
    fn load(path: &Path) -> Result<Case, String> {
        let item = std::fs::read_to_string(path).map_err(|e| format!("{}: {}", path.display(), e))?;
        let args = item.lines().next().and_then(|l| l.strip_prefix("// args:")).map(|a| a.trim().to_string());
        let name = path.file_stem().map_or_else(String::new, |s| s.to_string_lossy().into_owned());
        Ok(Case { name, path: path.to_path_buf(), args, item })
    }

    fn rejected(&self) -> bool {
        self.name.starts_with("fail_")
    }

    fn attribute(&self) -> String {
        match &self.args {
            Some(args) => format!("#[corvane({})]", args),
            None => "#[corvane]".to_string(),
        }
    }
}

/// A case made into the server's input: its tokens with their ranges in
/// the file, and the spans they are numbered by.
struct Input {
    item: Vec<Tree<Range>>,
    args: Vec<Tree<Range>>,
    item_text: String,
    item_base: u32,
    args_base: u32,
    args_len: u32,
    call: Range,
    spans: Vec<SpanData>,
    numbers: HashMap<SpanData, u32>,
    /// Where an input token counts as starting, where that is not its own
    /// start: see `start`.
    canonical: HashMap<u32, u32>,
    /// Where each line of the item starts.
    lines: Vec<usize>,
    /// The byte where each input token starts, by its printed position.
    offsets: HashMap<String, u32>,
}

impl Input {
    fn new(case: &Case) -> Result<Input, String> {
        let attribute = case.attribute();
        let item_base = attribute.len() as u32 + 1;
        let args_base = "#[corvane(".len() as u32;
        let args_text = case.args.clone().unwrap_or_default();
        let mut input = Input {
            item: tokens::lex(&case.item, item_base)?,
            args: tokens::lex(&args_text, args_base)?,
            item_text: case.item.clone(),
            item_base,
            args_base,
            args_len: args_text.len() as u32,
            call: Range { lo: 0, hi: attribute.len() as u32 },
            spans: Vec::new(),
            numbers: HashMap::new(),
            canonical: HashMap::new(),
            lines: std::iter::once(0).chain(case.item.match_indices('\n').map(|(i, _)| i + 1)).collect(),
            offsets: HashMap::new(),
        };
        let mut starts = Vec::new();
        let mut canonical = HashMap::new();
        for trees in [&input.item, &input.args] {
            tokens::levels(trees, &mut |level| {
                for t in level {
                    match t {
                        Tree::Group { open, close, .. } => {
                            canonical.insert(close.lo, open.lo);
                            starts.extend([open.lo, close.lo]);
                        }
                        Tree::Ident { span, .. } | Tree::Punct { span, .. } | Tree::Literal { span, .. } => {
                            starts.push(span.lo)
                        }
                    }
                }
                for pair in level.windows(2) {
                    if let [Tree::Punct { ch: '\'', span: quote, .. }, Tree::Ident { span: name, .. }] = pair {
                        if quote.hi == name.lo {
                            canonical.insert(name.lo, quote.lo);
                        }
                    }
                }
            });
        }
        input.offsets = starts.into_iter().map(|o| (input.position(o), o)).collect();
        input.canonical = canonical;
        // Numbered 0, 1 and 2, as rust-analyzer does: def site, call site,
        // mixed site.
        for ctx in [CTX_DEF, CTX_CALL, CTX_MIXED] {
            input.number(input.call, ctx);
        }
        Ok(input)
    }

    fn number(&mut self, range: Range, ctx: u32) -> u32 {
        let span = SpanData { file: FILE, ast: AST_ID, range, ctx };
        let next = self.spans.len() as u32;
        *self.numbers.entry(span).or_insert_with(|| {
            self.spans.push(span);
            next
        })
    }

    fn request(&mut self, lib: &str, mode: Mode) -> String {
        let item = std::mem::take(&mut self.item);
        let args = std::mem::take(&mut self.args);
        let end = self.item_base + self.item_text.len() as u32;
        let root = self.number(Range { lo: self.item_base, hi: end }, CTX_INPUT);
        let body = flat::encode(&item, root, &mut |r| self.number(*r, CTX_INPUT));
        // The arguments' root is the call site, numbered 1 (see `new`).
        let attributes = flat::encode(&args, 1, &mut |r| self.number(*r, CTX_INPUT));
        self.item = item;
        self.args = args;
        let table = match mode {
            Mode::RustAnalyzer => {
                let rows: Vec<u32> =
                    self.spans.iter().flat_map(|s| [s.file, s.ast, s.range.lo, s.range.hi, s.ctx]).collect();
                format!(r#","span_data_table":{}"#, json::numbers(&rows))
            }
            Mode::Id => String::new(),
        };
        format!(
            r#"{{"ExpandMacro":{{"lib":{},"env":[],"current_dir":null,"macro_body":{},"macro_name":"corvane","attributes":{},"has_global_spans":{{"def_site":0,"call_site":1,"mixed_site":2}}{}}}}}"#,
            json::string(lib),
            body,
            attributes,
            table
        )
    }

    /// Where a byte of the file is: line:column (in characters) in the
    /// item, or 1:column in the attribute's arguments, as corvane-expand
    /// counts them.
    fn position(&self, offset: u32) -> String {
        if offset >= self.item_base {
            let at = (offset - self.item_base) as usize;
            let line = self.lines.partition_point(|&start| start <= at);
            let column = self.item_text.get(self.lines[line - 1]..at).map_or(0, |l| l.chars().count()) + 1;
            format!("{}:{}", line, column)
        } else if offset >= self.args_base && offset < self.args_base + self.args_len {
            format!("1:{}", offset - self.args_base + 1)
        } else {
            format!("byte {}", offset)
        }
    }

    /// Where an input span starts, a group's closing delimiter counting as
    /// where the group opens, and a lifetime's name as where its quote is.
    /// The servers give a group the span of its closing delimiter, where
    /// the compiler gives it one that starts at its opening one; an editor
    /// splits a lifetime's range between `'` and the name, where
    /// corvane-expand gives both the lifetime's start.
    fn start(&self, offset: u32) -> String {
        self.position(self.canonical.get(&offset).copied().unwrap_or(offset))
    }

    /// An input position as corvane-expand prints it, named as `start` does.
    fn printed_start(&self, position: &str) -> String {
        self.offsets.get(position).map_or_else(|| position.to_string(), |&o| self.start(o))
    }

    /// The class of a span: call site, mixed site, or where in the input
    /// it starts (`@mixed` when resolved at the mixed site).
    fn class(&self, s: SpanData) -> String {
        if s.file != FILE || s.ast != AST_ID {
            return format!("foreign {:?}", s);
        }
        let at_call = s.range == self.call;
        match s.ctx {
            CTX_CALL if at_call => "call_site".to_string(),
            CTX_MIXED if at_call => "mixed_site".to_string(),
            CTX_DEF if at_call => "def_site".to_string(),
            CTX_INPUT => self.start(s.range.lo),
            CTX_MIXED => format!("{}@mixed", self.start(s.range.lo)),
            CTX_CALL | CTX_DEF => format!("site context, but at {}..{}", s.range.lo, s.range.hi),
            ctx => format!("context {} at {}..{}", ctx, s.range.lo, s.range.hi),
        }
    }
}

/// A running server, its answers read line by line on a thread of their
/// own so that a hung server fails the run instead of stalling it.
struct Server {
    child: Child,
    stdin: Option<ChildStdin>,
    answers: Receiver<String>,
}

impl Server {
    fn start(path: &str) -> Result<Server, String> {
        let mut child = Command::new(path)
            .env("RUST_ANALYZER_INTERNALS_DO_NOT_USE", "this is unstable")
            .stdin(Stdio::piped())
            .stdout(Stdio::piped())
            .stderr(Stdio::inherit())
            .spawn()
            .map_err(|e| format!("cannot start {}: {}", path, e))?;
        let stdin = child.stdin.take().ok_or("no stdin")?;
        let stdout = child.stdout.take().ok_or("no stdout")?;
        let (send, answers) = mpsc::channel();
        std::thread::spawn(move || {
            for line in BufReader::new(stdout).lines().map_while(Result::ok) {
                if send.send(line).is_err() {
                    break;
                }
            }
        });
        Ok(Server { child, stdin: Some(stdin), answers })
    }

    fn ask(&mut self, request: &str) -> Result<Json, String> {
        let stdin = self.stdin.as_mut().ok_or("the server's input is closed")?;
        writeln!(stdin, "{}", request).and_then(|_| stdin.flush()).map_err(|e| format!("server: {}", e))?;
        let line = self.answers.recv_timeout(ANSWER_TIMEOUT).map_err(|e| match e {
            mpsc::RecvTimeoutError::Timeout => "the server did not answer".to_string(),
            mpsc::RecvTimeoutError::Disconnected => "the server exited".to_string(),
        })?;
        json::parse(&line)
    }

    /// The answer's one variant, which must be `variant`.
    fn expect(&mut self, request: &str, variant: &str) -> Result<Json, String> {
        match json::into_variant(self.ask(request)?) {
            Ok((name, body)) if name == variant => Ok(body),
            Ok((name, body)) => Err(format!("expected {} from the server, got {}: {:?}", variant, name, body)),
            Err(answer) => Err(format!("expected {} from the server, got {:?}", variant, answer)),
        }
    }

    fn version(&mut self) -> Result<u32, String> {
        self.expect(r#"{"ApiVersionCheck":{}}"#, "ApiVersionCheck")
            .and_then(|v| json::as_u32(&v).ok_or_else(|| "bad version".to_string()))
    }

    /// Starts a server in `mode` and checks that it finds the macro in `lib`.
    fn open(path: &str, lib: &str, mode: Mode) -> Result<(Server, u32), String> {
        let mut server = Server::start(path)?;
        let version = server.version()?;
        server.expect(&format!(r#"{{"SetConfig":{{"span_mode":"{}"}}}}"#, mode.name()), "SetConfig")?;
        let macros =
            server.expect(&format!(r#"{{"ListMacros":{{"dylib_path":{}}}}}"#, json::string(lib)), "ListMacros")?;
        let expected = json::parse(r#"{"Ok":[["corvane","Attr"]]}"#)?;
        if macros != expected {
            return Err(format!("ListMacros: {:?}", macros));
        }
        Ok((server, version))
    }

    /// Expands `input`; the output's trees with their spans' data.
    fn expand(&mut self, input: &mut Input, lib: &str, mode: Mode) -> Result<Vec<Tree<SpanData>>, String> {
        let answer = self.ask(&input.request(lib, mode))?;
        let (variant, body) = json::variant(&answer).ok_or("unexpected answer")?;
        let result = match json::variant(body) {
            Some(("Ok", ok)) => ok,
            Some(("Err", message)) => return Err(format!("the macro panicked in the server: {:?}", message)),
            _ => return Err(format!("unexpected answer {:?}", answer)),
        };
        let (tree, table) = match variant {
            "ExpandMacroExtended" => {
                let table = result.get("span_data_table").and_then(json::as_u32s).ok_or("no span table")?;
                let spans = table
                    .chunks(5)
                    .map(|c| SpanData { file: c[0], ast: c[1], range: Range { lo: c[2], hi: c[3] }, ctx: c[4] })
                    .collect();
                (result.get("tree").ok_or("no tree")?, spans)
            }
            "ExpandMacro" => (result, input.spans.clone()),
            other => return Err(format!("unexpected answer {}", other)),
        };
        let trees = flat::decode(tree)?;
        // The token-id mode's numbers are those of the request's spans.
        let unknown = SpanData { file: !0, ast: !0, range: Range { lo: 0, hi: 0 }, ctx: !0 };
        Ok(map_spans(trees, &|id| table.get(id as usize).copied().unwrap_or(unknown)))
    }

    fn resident_kib(&self) -> Option<u64> {
        let status = std::fs::read_to_string(format!("/proc/{}/status", self.child.id())).ok()?;
        let line = status.lines().find(|l| l.starts_with("VmRSS:"))?;
        line.split_whitespace().nth(1)?.parse().ok()
    }
}

impl Drop for Server {
    /// Closes the server's input, which ends it, and kills it if it has not
    /// ended within a few seconds.
    fn drop(&mut self) {
        self.stdin = None;
        for _ in 0..100 {
            if let Ok(Some(_)) = self.child.try_wait() {
                return;
            }
            std::thread::sleep(Duration::from_millis(50));
        }
        let _ = self.child.kill();
        let _ = self.child.wait();
    }
}

fn map_spans<A, B>(trees: Vec<Tree<A>>, f: &dyn Fn(A) -> B) -> Vec<Tree<B>> {
    trees
        .into_iter()
        .map(|t| match t {
            Tree::Ident { text, raw, span } => Tree::Ident { text, raw, span: f(span) },
            Tree::Punct { ch, joint, span } => Tree::Punct { ch, joint, span: f(span) },
            Tree::Literal { kind, symbol, suffix, span } => Tree::Literal { kind, symbol, suffix, span: f(span) },
            Tree::Group { delim, open, close, trees } => {
                Tree::Group { delim, open: f(open), close: f(close), trees: map_spans(trees, f) }
            }
        })
        .collect()
}

/// The listing of the server's output, a group classed by its opening
/// delimiter's span.
fn server_listing(input: &Input, trees: &[Tree<SpanData>]) -> Vec<Line> {
    tokens::listing(trees, &|s| input.class(*s), &|open, _| input.class(*open))
}

fn is_span_text(text: &str) -> bool {
    let text = text.strip_suffix("@mixed").unwrap_or(text);
    let position =
        |p: &str| p.split_once(':').is_some_and(|(l, c)| l.parse::<u32>().is_ok() && c.parse::<u32>().is_ok());
    text == "call_site" || text == "mixed_site" || text.split("..").all(position) && text.split("..").count() <= 2
}

/// corvane-expand's listing as the server should give it: a joined span by
/// its first token's, as the bridge gives it, and in the token-id mode, a
/// span resolved at the mixed site as the call site, which is all that mode
/// has for it.
fn expected_listing(printed: &str, input: &Input, mode: Mode) -> Vec<Line> {
    let mut out = Vec::new();
    let mut pending = String::new();
    // A literal may hold line breaks: a token ends at a line that ends in a span.
    for line in printed.split_inclusive('\n') {
        pending.push_str(line);
        let Some((token, span)) = pending.trim_end_matches('\n').rsplit_once('\t') else { continue };
        if !is_span_text(span) {
            continue;
        }
        let mixed = span.ends_with("@mixed");
        let class = match span {
            "call_site" | "mixed_site" => span.to_string(),
            _ if mixed && mode == Mode::Id => "call_site".to_string(),
            _ => {
                let first = input.printed_start(span.split("..").next().unwrap_or(span).trim_end_matches("@mixed"));
                format!("{}{}", first, if mixed { "@mixed" } else { "" })
            }
        };
        out.push((token.to_string(), class));
        pending.clear();
    }
    out
}

/// The first difference of two listings, with the lines before it.
fn difference(expected: &[Line], actual: &[Line]) -> Option<String> {
    let at = (0..expected.len().max(actual.len())).find(|&i| expected.get(i) != actual.get(i))?;
    let show = |l: Option<&Line>| l.map_or("(end)".to_string(), |(t, c)| format!("{}\t{}", t, c));
    let context: Vec<String> = (at.saturating_sub(3)..at).map(|i| format!("      {}", show(expected.get(i)))).collect();
    Some(format!(
        "token {} of {} (server: {}):\n{}\n    corvane-expand: {}\n    server:         {}",
        at + 1,
        expected.len(),
        actual.len(),
        context.join("\n"),
        show(expected.get(at)),
        show(actual.get(at))
    ))
}

struct Expected {
    printed: String,
    rejected: bool,
}

fn corvane_expand(tool: &str, case: &Case) -> Result<Expected, String> {
    let mut command = Command::new(tool);
    command.arg("--item").arg("--spans");
    if let Some(args) = &case.args {
        command.arg("--args").arg(args);
    }
    let out = command.arg(&case.path).output().map_err(|e| format!("cannot run {}: {}", tool, e))?;
    let printed = String::from_utf8(out.stdout).map_err(|_| "corvane-expand printed non-UTF-8".to_string())?;
    match out.status.code() {
        Some(0) => Ok(Expected { printed, rejected: false }),
        Some(1) => Ok(Expected { printed, rejected: true }),
        _ => Err(format!("corvane-expand failed: {}", String::from_utf8_lossy(&out.stderr).trim())),
    }
}

/// Checks one case in one mode; the number of output tokens.
fn check_case(server: &mut Server, lib: &str, tool: &str, case: &Case, mode: Mode) -> Result<usize, String> {
    let expected = corvane_expand(tool, case)?;
    if expected.rejected != case.rejected() {
        return Err(format!("corvane-expand {} the item", if expected.rejected { "rejected" } else { "accepted" }));
    }
    let mut input = Input::new(case)?;
    let output = server.expand(&mut input, lib, mode)?;
    let actual = server_listing(&input, &output);
    if let Some(diff) = difference(&expected_listing(&expected.printed, &input, mode), &actual) {
        return Err(diff);
    }
    // A rejected item comes back as the compile error alone.
    let texts: Vec<&str> = actual.iter().map(|(t, _)| t.as_str()).collect();
    let error = texts.len() == 10 && texts[..8] == [":", ":", "core", ":", ":", "compile_error", "!", "{"];
    if case.rejected() && !error {
        return Err(format!("not a compile error alone: {}", texts.join(" ")));
    }
    Ok(actual.len())
}

/// Expands `case` `repeat` times in one server: resident memory after the
/// first tenth and at the end, and the time the expansions took.
fn memory(path: &str, lib: &str, case: &Case, repeat: usize) -> Result<(u64, u64, Duration), String> {
    let (mut server, _) = Server::open(path, lib, Mode::RustAnalyzer)?;
    let mut input = Input::new(case)?;
    let mut warm = 0;
    let start = Instant::now();
    for i in 0..repeat {
        server.expand(&mut input, lib, Mode::RustAnalyzer)?;
        if i + 1 == repeat / 10 {
            warm = server.resident_kib().ok_or("cannot read the server's memory")?;
        }
    }
    let took = start.elapsed();
    Ok((warm, server.resident_kib().ok_or("cannot read the server's memory")?, took))
}

/// What the server says it is.
fn server_version(path: &str) -> String {
    let out =
        Command::new(path).arg("--version").env("RUST_ANALYZER_INTERNALS_DO_NOT_USE", "this is unstable").output();
    out.map(|o| String::from_utf8_lossy(&o.stdout).trim().to_string()).unwrap_or_default()
}

/// `--ranges`: the generated tokens whose range is not the call site's.
fn ranges(path: &str, lib: &str, case: &Case) -> Result<(), String> {
    let (mut server, _) = Server::open(path, lib, Mode::RustAnalyzer)?;
    let mut input = Input::new(case)?;
    let output = server.expand(&mut input, lib, Mode::RustAnalyzer)?;
    let lines = tokens::listing(&output, &|s| *s, &|open, _| *open);
    let file_len = input.item_base as usize + input.item_text.len();
    let generated: Vec<&(String, SpanData)> =
        lines.iter().filter(|(_, s)| s.ctx == CTX_CALL || s.ctx == CTX_MIXED).collect();
    let outside: Vec<String> = generated
        .iter()
        .filter(|(_, s)| s.range != input.call)
        .map(|(text, s)| format!("  {}\t{}..{}", text, s.range.lo, s.range.hi))
        .collect();
    println!(
        "{}: {} bytes, call site {}..{}; {} of {} generated tokens have another range",
        case.name,
        file_len,
        input.call.lo,
        input.call.hi,
        outside.len(),
        generated.len()
    );
    for line in outside {
        println!("{}", line);
    }
    Ok(())
}

/// The case of 1 000 nested parentheses, written into `dir`.
fn deep_case(dir: &Path) -> Result<PathBuf, String> {
    let depth = 1000;
    let text = format!(
        "// 1 000 nested parentheses in a default body.\ntrait Deep {{\n    async fn nested(&self) -> u32 {{\n        {}1{}\n    }}\n}}\n",
        "(".repeat(depth),
        ")".repeat(depth)
    );
    let path = dir.join("deep_nesting.rs");
    std::fs::write(&path, text).map_err(|e| format!("{}: {}", path.display(), e))?;
    Ok(path)
}

#[derive(Default)]
struct Options {
    server: String,
    lib: String,
    expand: String,
    work: Option<PathBuf>,
    memory: Option<PathBuf>,
    repeat: usize,
    ranges: Option<PathBuf>,
    cases: Vec<PathBuf>,
}

fn options() -> Result<Options, String> {
    let mut o = Options { repeat: 2000, ..Options::default() };
    let mut args = std::env::args().skip(1);
    while let Some(a) = args.next() {
        let mut value = || args.next().ok_or_else(|| format!("{} needs a value", a));
        match a.as_str() {
            "--server" => o.server = value()?,
            "--lib" => o.lib = value()?,
            "--expand" => o.expand = value()?,
            "--work" => o.work = Some(value()?.into()),
            "--memory" => o.memory = Some(value()?.into()),
            "--repeat" => o.repeat = value()?.parse().map_err(|_| "--repeat needs a number")?,
            "--ranges" => o.ranges = Some(value()?.into()),
            _ if a.starts_with("--") => return Err(format!("unknown option {}", a)),
            _ => o.cases.push(a.into()),
        }
    }
    if o.server.is_empty() || o.lib.is_empty() || (!o.cases.is_empty() && (o.expand.is_empty() || o.work.is_none())) {
        return Err("usage: corvane-editor --server SRV --lib LIB [--expand TOOL --work DIR CASE.rs...] [--memory CASE.rs [--repeat N]] | --ranges CASE.rs".to_string());
    }
    Ok(o)
}

fn main() {
    let o = match options() {
        Ok(o) => o,
        Err(e) => {
            eprintln!("{}", e);
            std::process::exit(2);
        }
    };
    if let Some(case) = &o.ranges {
        if let Err(e) = Case::load(case).and_then(|c| ranges(&o.server, &o.lib, &c)) {
            eprintln!("error: {}", e);
            std::process::exit(1);
        }
        return;
    }
    let (passed, failed) = run(&o);
    // As libtest says it, for the test script to count.
    println!("test result: {}. {} passed; {} failed", if failed == 0 { "ok" } else { "FAILED" }, passed, failed);
    std::process::exit(if failed == 0 { 0 } else { 1 });
}

/// The checks passed and failed so far.
#[derive(Default)]
struct Tally {
    passed: usize,
    failed: usize,
}

impl Tally {
    /// A check: passed or failed.
    fn add<T>(&mut self, result: Result<T, String>, what: &str) -> Option<T> {
        if result.is_ok() {
            self.passed += 1;
        }
        self.need(result, what)
    }

    /// Something the checks need: failed when it fails, else not counted.
    fn need<T>(&mut self, result: Result<T, String>, what: &str) -> Option<T> {
        result
            .map_err(|e| {
                self.failed += 1;
                println!("FAIL {}: {}", what, e);
            })
            .ok()
    }
}

/// Runs every check; the numbers passed and failed.
fn run(o: &Options) -> (usize, usize) {
    let mut tally = Tally::default();
    if !o.cases.is_empty() {
        check_cases(o, &mut tally);
    }
    if let Some(path) = &o.memory {
        tally.add(Case::load(path).and_then(|case| check_memory(o, &case)), "memory");
    }
    (tally.passed, tally.failed)
}

/// Every case in each span mode, then the table of results.
fn check_cases(o: &Options, tally: &mut Tally) {
    let mut paths = o.cases.clone();
    if let Some(path) = o.work.as_deref().and_then(|dir| tally.need(deep_case(dir), "deep_nesting")) {
        paths.push(path);
    }
    let cases: Vec<Case> = paths.iter().filter_map(|p| tally.need(Case::load(p), &p.display().to_string())).collect();
    // Per case: the number of tokens and the result in each mode.
    let modes = [Mode::RustAnalyzer, Mode::Id];
    let mut rows: Vec<(usize, [&str; 2])> = vec![(0, ["", ""]); cases.len()];
    for (m, &mode) in modes.iter().enumerate() {
        let what = format!("starting the server in {} mode", mode.name());
        let Some((mut server, version)) = tally.need(Server::open(&o.server, &o.lib, mode), &what) else { continue };
        if m == 0 {
            println!("server: {}, protocol version {}", server_version(&o.server), version);
        }
        for (case, row) in cases.iter().zip(rows.iter_mut()) {
            let result = check_case(&mut server, &o.lib, &o.expand, case, mode);
            row.1[m] = match tally.add(result, &format!("{} ({} mode)", case.name, mode.name())) {
                Some(n) => {
                    row.0 = n;
                    "ok"
                }
                None => "FAILED",
            };
        }
        // After every case, rejected ones included, the server still answers.
        tally.add(server.version(), &format!("the server answering after the cases ({} mode)", mode.name()));
    }
    println!("\n{:<40} {:>7}  {:<13} token-id", "case", "tokens", "rust-analyzer");
    for (case, (n, results)) in cases.iter().zip(&rows) {
        println!("{:<40} {:>7}  {:<13} {}", case.name, n, results[0], results[1]);
    }
}

/// `case` expanded `--repeat` times in one server: its memory stays flat.
fn check_memory(o: &Options, case: &Case) -> Result<(), String> {
    let (warm, end, took) = memory(&o.server, &o.lib, case, o.repeat)?;
    println!(
        "\n{} expansions of {} in one server in {:.2} s: resident memory {} KiB after {}, {} KiB after {}",
        o.repeat,
        case.name,
        took.as_secs_f64(),
        warm,
        o.repeat / 10,
        end,
        o.repeat
    );
    if end > warm + FLAT_MEMORY_KIB {
        return Err(format!("memory grew by {} KiB", end - warm));
    }
    Ok(())
}
