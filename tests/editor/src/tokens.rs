//! Token trees as the server's protocol carries them, and a lexer that
//! turns the cases' Rust source into them, the way an editor hands an item
//! to the server: comments dropped, doc comments as `#[doc = "..."]`,
//! operators as runs of punctuation, lifetimes as `'` and an identifier.

/// A literal's kind, as the protocol numbers it (with the `#` count of raw
/// strings in the high byte).
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum LitKind {
    Err,
    Byte,
    Char,
    Integer,
    Float,
    Str,
    StrRaw(u8),
    ByteStr,
    ByteStrRaw(u8),
    CStr,
    CStrRaw(u8),
}

impl LitKind {
    pub fn code(self) -> u32 {
        let (kind, hashes) = match self {
            LitKind::Err => (0, 0),
            LitKind::Byte => (1, 0),
            LitKind::Char => (2, 0),
            LitKind::Integer => (3, 0),
            LitKind::Float => (4, 0),
            LitKind::Str => (5, 0),
            LitKind::StrRaw(n) => (6, n),
            LitKind::ByteStr => (7, 0),
            LitKind::ByteStrRaw(n) => (8, n),
            LitKind::CStr => (9, 0),
            LitKind::CStrRaw(n) => (10, n),
        };
        kind | (hashes as u32) << 8
    }

    pub fn from_code(code: u32) -> Option<LitKind> {
        let hashes = (code >> 8) as u8;
        Some(match code & 0xFF {
            0 => LitKind::Err,
            1 => LitKind::Byte,
            2 => LitKind::Char,
            3 => LitKind::Integer,
            4 => LitKind::Float,
            5 => LitKind::Str,
            6 => LitKind::StrRaw(hashes),
            7 => LitKind::ByteStr,
            8 => LitKind::ByteStrRaw(hashes),
            9 => LitKind::CStr,
            10 => LitKind::CStrRaw(hashes),
            _ => return None,
        })
    }
}

/// A literal's source text from its kind, symbol and suffix.
pub fn literal_text(kind: LitKind, symbol: &str, suffix: &str) -> String {
    let quoted = |prefix: &str, quote: char, hashes: u8| {
        let h = "#".repeat(hashes as usize);
        format!("{}{}{}{}{}{}{}", prefix, h, quote, symbol, quote, h, suffix)
    };
    match kind {
        LitKind::Err | LitKind::Integer | LitKind::Float => format!("{}{}", symbol, suffix),
        LitKind::Byte => quoted("b", '\'', 0),
        LitKind::Char => quoted("", '\'', 0),
        LitKind::Str => quoted("", '"', 0),
        LitKind::StrRaw(n) => quoted("r", '"', n),
        LitKind::ByteStr => quoted("b", '"', 0),
        LitKind::ByteStrRaw(n) => quoted("br", '"', n),
        LitKind::CStr => quoted("c", '"', 0),
        LitKind::CStrRaw(n) => quoted("cr", '"', n),
    }
}

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum Delim {
    None,
    Parenthesis,
    Brace,
    Bracket,
}

impl Delim {
    pub fn code(self) -> u32 {
        match self {
            Delim::None => 0,
            Delim::Parenthesis => 1,
            Delim::Brace => 2,
            Delim::Bracket => 3,
        }
    }

    pub fn from_code(code: u32) -> Option<Delim> {
        Some(match code {
            0 => Delim::None,
            1 => Delim::Parenthesis,
            2 => Delim::Brace,
            3 => Delim::Bracket,
            _ => return None,
        })
    }

    /// The delimiter that `c` opens (`open`) or closes.
    fn of(c: char, open: bool) -> Option<Delim> {
        let text = |d: &Delim| if open { d.open_text() } else { d.close_text() };
        [Delim::Parenthesis, Delim::Brace, Delim::Bracket].into_iter().find(|d| text(d).starts_with(c))
    }

    pub fn open_text(self) -> &'static str {
        match self {
            Delim::None => "<none>",
            Delim::Parenthesis => "(",
            Delim::Brace => "{",
            Delim::Bracket => "[",
        }
    }

    pub fn close_text(self) -> &'static str {
        match self {
            Delim::None => "</none>",
            Delim::Parenthesis => ")",
            Delim::Brace => "}",
            Delim::Bracket => "]",
        }
    }
}

/// A token tree whose spans are `S`: byte ranges for lexed input, the
/// protocol's span numbers for the server's output.
#[derive(Debug, Clone, PartialEq)]
pub enum Tree<S> {
    Ident { text: String, raw: bool, span: S },
    Punct { ch: char, joint: bool, span: S },
    Literal { kind: LitKind, symbol: String, suffix: String, span: S },
    Group { delim: Delim, open: S, close: S, trees: Vec<Tree<S>> },
}

/// A byte range of the file the server is told about.
#[derive(Debug, Clone, Copy, PartialEq, Eq, Hash)]
pub struct Range {
    pub lo: u32,
    pub hi: u32,
}

/// One line of a listing: a token's text and its span's class.
pub type Line = (String, String);

/// The tokens depth-first, one line each, groups as their delimiters (both
/// classed by `group`), leaves classed by `leaf`.
pub fn listing<S, C: Clone>(
    trees: &[Tree<S>],
    leaf: &dyn Fn(&S) -> C,
    group: &dyn Fn(&S, &S) -> C,
) -> Vec<(String, C)> {
    let mut out = Vec::new();
    // Each level: its trees, the next index, and the closing line.
    type Level<'a, S, C> = (&'a [Tree<S>], usize, Option<(String, C)>);
    let mut stack: Vec<Level<S, C>> = vec![(trees, 0, None)];
    while let Some((level, i, _)) = stack.last_mut() {
        let Some(tree) = level.get(*i) else {
            if let Some((_, _, Some(close))) = stack.pop() {
                out.push(close);
            }
            continue;
        };
        *i += 1;
        match tree {
            Tree::Ident { text, raw, span } => {
                out.push((format!("{}{}", if *raw { "r#" } else { "" }, text), leaf(span)))
            }
            Tree::Punct { ch, span, .. } => out.push((ch.to_string(), leaf(span))),
            Tree::Literal { kind, symbol, suffix, span } => out.push((literal_text(*kind, symbol, suffix), leaf(span))),
            Tree::Group { delim, open, close, trees } => {
                let class = group(open, close);
                out.push((delim.open_text().to_string(), class.clone()));
                stack.push((trees, 0, Some((delim.close_text().to_string(), class))));
            }
        }
    }
    out
}

/// Calls `f` on `trees` and on the trees of every group in them.
pub fn levels<S>(trees: &[Tree<S>], f: &mut dyn FnMut(&[Tree<S>])) {
    let mut stack = vec![trees];
    while let Some(level) = stack.pop() {
        f(level);
        for t in level {
            if let Tree::Group { trees, .. } = t {
                stack.push(trees);
            }
        }
    }
}

fn is_punct(c: char) -> bool {
    "!#$%&*+,-./:;<=>?@^|~".contains(c)
}

fn is_ident_start(c: char) -> bool {
    c == '_' || c.is_alphabetic()
}

fn is_ident_continue(c: char) -> bool {
    c == '_' || c.is_alphanumeric()
}

/// Lexes `src`, whose first byte is at `base` in the file.
pub fn lex(src: &str, base: u32) -> Result<Vec<Tree<Range>>, String> {
    Lexer { src, pos: 0, base, stack: vec![(Delim::None, 0, Vec::new())] }.run()
}

struct Lexer<'a> {
    src: &'a str,
    pos: usize,
    base: u32,
    /// Open groups: delimiter, where it opened, trees so far.
    stack: Vec<(Delim, usize, Vec<Tree<Range>>)>,
}

impl Lexer<'_> {
    fn peek(&self, ahead: usize) -> Option<char> {
        self.src[self.pos..].chars().nth(ahead)
    }

    fn rest(&self) -> &str {
        &self.src[self.pos..]
    }

    fn range(&self, lo: usize, hi: usize) -> Range {
        Range { lo: self.base + lo as u32, hi: self.base + hi as u32 }
    }

    fn push(&mut self, tree: Tree<Range>) {
        if let Some(top) = self.stack.last_mut() {
            top.2.push(tree);
        }
    }

    fn error<T>(&self, what: &str) -> Result<T, String> {
        Err(format!("{} at byte {}", what, self.pos))
    }

    fn run(mut self) -> Result<Vec<Tree<Range>>, String> {
        while let Some(c) = self.peek(0) {
            let start = self.pos;
            if c.is_whitespace() {
                self.pos += c.len_utf8();
            } else if self.rest().starts_with("//") {
                self.line_comment();
            } else if self.rest().starts_with("/*") {
                self.block_comment()?;
            } else if let Some(d) = Delim::of(c, true) {
                self.pos += 1;
                self.stack.push((d, start, Vec::new()));
            } else if let Some(d) = Delim::of(c, false) {
                self.pos += 1;
                match self.stack.pop() {
                    Some((open, at, trees)) if open == d && !self.stack.is_empty() => {
                        let (open, close) = (self.range(at, at + 1), self.range(start, start + 1));
                        self.push(Tree::Group { delim: d, open, close, trees });
                    }
                    _ => return self.error("unbalanced delimiter"),
                }
            } else if c == '\'' {
                self.quote()?;
            } else if c.is_ascii_digit() {
                self.number();
            } else if let Some(lit) = self.prefixed_literal()? {
                self.push(lit);
            } else if c == 'r' && self.peek(1) == Some('#') && self.peek(2).is_some_and(is_ident_start) {
                self.pos += 2;
                let text = self.ident_text();
                self.push(Tree::Ident { text, raw: true, span: self.range(start, self.pos) });
            } else if is_ident_start(c) {
                let text = self.ident_text();
                self.push(Tree::Ident { text, raw: false, span: self.range(start, self.pos) });
            } else if c == '"' {
                let lit = self.quoted(start, 0, LitKind::Str)?;
                self.push(lit);
            } else if is_punct(c) {
                self.pos += 1;
                let next = self.rest();
                let joint =
                    next.chars().next().is_some_and(is_punct) && !next.starts_with("//") && !next.starts_with("/*");
                self.push(Tree::Punct { ch: c, joint, span: self.range(start, self.pos) });
            } else {
                return self.error(&format!("unexpected character {:?}", c));
            }
        }
        match self.stack.pop() {
            Some((_, _, trees)) if self.stack.is_empty() => Ok(trees),
            _ => self.error("unclosed delimiter"),
        }
    }

    fn ident_text(&mut self) -> String {
        let start = self.pos;
        while self.peek(0).is_some_and(is_ident_continue) {
            self.pos += self.peek(0).map_or(1, char::len_utf8);
        }
        self.src[start..self.pos].to_string()
    }

    fn line_comment(&mut self) {
        let start = self.pos;
        let end = self.rest().find('\n').map_or(self.src.len(), |n| self.pos + n);
        let text = &self.src[start..end];
        self.pos = end;
        let inner = text.starts_with("//!");
        if inner || (text.starts_with("///") && !text.starts_with("////")) {
            self.doc(start, end, inner, text[3..].trim_end_matches('\r'));
        }
    }

    fn block_comment(&mut self) -> Result<(), String> {
        let start = self.pos;
        let mut depth = 0usize;
        while self.pos < self.src.len() {
            if self.rest().starts_with("/*") {
                depth += 1;
                self.pos += 2;
            } else if self.rest().starts_with("*/") {
                depth -= 1;
                self.pos += 2;
                if depth == 0 {
                    let text = &self.src[start..self.pos];
                    let inner = text.starts_with("/*!");
                    if inner || (text.starts_with("/**") && !text.starts_with("/***") && text != "/**/") {
                        self.doc(start, self.pos, inner, &text[3..text.len() - 2]);
                    }
                    return Ok(());
                }
            } else {
                self.pos += self.peek(0).map_or(1, char::len_utf8);
            }
        }
        self.error("unterminated block comment")
    }

    /// A doc comment as `#[doc = "..."]` (`#!` for an inner one), every
    /// token at the comment's range, the text escaped as the compiler does.
    fn doc(&mut self, start: usize, end: usize, inner: bool, text: &str) {
        let span = self.range(start, end);
        let symbol = text.replace("\r\n", "\n").escape_debug().to_string();
        self.push(Tree::Punct { ch: '#', joint: false, span });
        if inner {
            self.push(Tree::Punct { ch: '!', joint: false, span });
        }
        let trees = vec![
            Tree::Ident { text: "doc".to_string(), raw: false, span },
            Tree::Punct { ch: '=', joint: false, span },
            Tree::Literal { kind: LitKind::Str, symbol, suffix: String::new(), span },
        ];
        self.push(Tree::Group { delim: Delim::Bracket, open: span, close: span, trees });
    }

    /// A suffix right after a literal.
    fn suffix(&mut self) -> String {
        if self.peek(0).is_some_and(is_ident_start) {
            self.ident_text()
        } else {
            String::new()
        }
    }

    /// `'`: a character literal, or a lifetime's quote and name.
    fn quote(&mut self) -> Result<(), String> {
        let start = self.pos;
        let c1 = self.peek(1);
        let is_char = match c1 {
            Some('\\') => true,
            Some(c) => self.peek(2) == Some('\'') || !(is_ident_start(c)),
            None => false,
        };
        if is_char {
            let lit = self.quoted(start, 0, LitKind::Char)?;
            self.push(lit);
            return Ok(());
        }
        self.pos += 1;
        self.push(Tree::Punct { ch: '\'', joint: true, span: self.range(start, start + 1) });
        let name = self.pos;
        let raw = self.rest().starts_with("r#");
        if raw {
            self.pos += 2;
        }
        let text = self.ident_text();
        self.push(Tree::Ident { text, raw, span: self.range(name, self.pos) });
        Ok(())
    }

    /// A quoted literal whose prefix and opening `#`s end `skip` bytes
    /// after `start`, the quote being at `self.pos + skip`.
    fn quoted(&mut self, start: usize, skip: usize, kind: LitKind) -> Result<Tree<Range>, String> {
        self.pos = start + skip;
        let quote = self.peek(0).unwrap_or('"');
        self.pos += 1;
        let body = self.pos;
        let hashes = match kind {
            LitKind::StrRaw(n) | LitKind::ByteStrRaw(n) | LitKind::CStrRaw(n) => Some(n as usize),
            _ => None,
        };
        let end = match hashes {
            Some(n) => {
                let close = format!("\"{}", "#".repeat(n));
                let found = self.rest().find(&close).map(|k| self.pos + k);
                found.map(|k| (k, k + close.len()))
            }
            None => {
                let mut k = self.pos;
                let bytes = self.src.as_bytes();
                while k < bytes.len() && bytes[k] != quote as u8 {
                    k += if bytes[k] == b'\\' { 2 } else { 1 };
                }
                (k < bytes.len()).then(|| (k, k + 1))
            }
        };
        let Some((close, after)) = end else {
            return self.error("unterminated literal");
        };
        let symbol = self.src[body..close].to_string();
        self.pos = after;
        let suffix = self.suffix();
        Ok(Tree::Literal { kind, symbol, suffix, span: self.range(start, self.pos) })
    }

    /// `b'x'`, `b"..."`, `c"..."`, and the raw strings `r"..."`,
    /// `br"..."`, `cr"..."` with their `#` forms; None when the text here
    /// is none of them.
    fn prefixed_literal(&mut self) -> Result<Option<Tree<Range>>, String> {
        let start = self.pos;
        for (prefix, kind) in [("b'", LitKind::Byte), ("b\"", LitKind::ByteStr), ("c\"", LitKind::CStr)] {
            if self.rest().starts_with(prefix) {
                return self.quoted(start, 1, kind).map(Some);
            }
        }
        let raw = [("br", LitKind::ByteStrRaw as fn(u8) -> LitKind), ("cr", LitKind::CStrRaw), ("r", LitKind::StrRaw)];
        for (prefix, kind) in raw {
            let Some(after) = self.rest().strip_prefix(prefix) else { continue };
            let hashes = after.len() - after.trim_start_matches('#').len();
            if !after[hashes..].starts_with('"') {
                return Ok(None);
            }
            return self.quoted(start, prefix.len() + hashes, kind(hashes as u8)).map(Some);
        }
        Ok(None)
    }

    fn number(&mut self) {
        let start = self.pos;
        let radix = self.rest().starts_with("0x") || self.rest().starts_with("0o") || self.rest().starts_with("0b");
        let mut float = false;
        if radix {
            let hex = self.rest().starts_with("0x");
            self.pos += 2;
            while self.peek(0).is_some_and(|c| c == '_' || if hex { c.is_ascii_hexdigit() } else { c.is_ascii_digit() })
            {
                self.pos += 1;
            }
        } else {
            self.digits();
            // `1.5`, `1.`, but not `1..2` or `1.max(2)`.
            if self.peek(0) == Some('.')
                && !matches!(self.peek(1), Some('.'))
                && !self.peek(1).is_some_and(is_ident_start)
            {
                float = true;
                self.pos += 1;
                self.digits();
            }
            let exponent = matches!(self.peek(0), Some('e' | 'E'))
                && (self.peek(1).is_some_and(|c| c.is_ascii_digit())
                    || (matches!(self.peek(1), Some('+' | '-')) && self.peek(2).is_some_and(|c| c.is_ascii_digit())));
            if exponent {
                float = true;
                self.pos += 2;
                self.digits();
            }
        }
        let symbol = self.src[start..self.pos].to_string();
        let suffix = self.suffix();
        let kind = if float { LitKind::Float } else { LitKind::Integer };
        self.push(Tree::Literal { kind, symbol, suffix, span: self.range(start, self.pos) });
    }

    fn digits(&mut self) {
        while self.peek(0).is_some_and(|c| c == '_' || c.is_ascii_digit()) {
            self.pos += 1;
        }
    }
}
