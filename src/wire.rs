//! The wire format shared with the C++ core (`platform/wire/wire.h`): token trees
//! as flat records in depth-first order plus one text buffer. This module
//! holds the record layout and the validating reader of the core's output;
//! it knows nothing of `proc_macro`, so it is tested on its own.

pub const IDENT: u8 = 0;
pub const PUNCT: u8 = 1;
pub const LITERAL: u8 = 2;
pub const GROUP: u8 = 3;
pub const UNCHANGED: u8 = 4;
pub const TEXT: u8 = 5;

pub const FLAG_RAW: u8 = 1;
pub const FLAG_JOINT: u8 = 1;
/// On an Unchanged record: no later record needs this input tree.
pub const FLAG_LAST_USE: u8 = 1;

pub const SPAN_CALL_SITE: u8 = 0;
pub const SPAN_MIXED_SITE: u8 = 1;
pub const SPAN_INPUT: u8 = 2;

/// One token record; the layout is the C++ `corvane::wire::Record`.
/// Ident: `flags` raw, `a..a+b` text. Punct: `flags` joint, `a` the char.
/// Literal: `a..a+b` text. Group: `flags` delimiter, `a` records in the
/// subtree. Unchanged: `flags` last use, `a` the input span index of the tree. Text: `a..a+b`
/// source text of tokens that all have the call-site span.
#[repr(C)]
#[derive(Clone, Copy, Debug, Default, PartialEq)]
pub struct Record {
    pub kind: u8,
    pub flags: u8,
    pub span_kind: u8,
    pub span_mixed: u8,
    pub a: u32,
    pub b: u32,
    pub lo: u32,
    pub hi: u32,
}

const _: () = assert!(std::mem::size_of::<Record>() == 20);

#[derive(Clone, Copy, Debug, PartialEq)]
pub enum Delim {
    Parenthesis,
    Brace,
    Bracket,
    None,
}

impl Delim {
    #[inline(always)]
    pub fn code(self) -> u8 {
        self as u8
    }

    #[inline(always)]
    fn from_code(code: u8) -> Option<Delim> {
        match code {
            0 => Some(Delim::Parenthesis),
            1 => Some(Delim::Brace),
            2 => Some(Delim::Bracket),
            3 => Some(Delim::None),
            _ => None,
        }
    }
}

/// An output span handle, checked against the span table's size.
#[derive(Clone, Copy, Debug, PartialEq)]
pub enum SpanRef {
    CallSite,
    MixedSite,
    /// Input spans `lo..=hi`, re-resolved at the mixed site when `mixed`.
    Input {
        lo: u32,
        hi: u32,
        mixed: bool,
    },
}

/// Why the core's output cannot be read.
#[derive(Debug, PartialEq)]
pub struct Malformed(pub String);

fn malformed<T>(what: &str, index: usize) -> Result<T, Malformed> {
    Err(Malformed(format!("{} at record {}", what, index)))
}

/// Makes token streams out of validated records, appending to a stream
/// under construction (`Seq`) one tree or text at a time; texts borrow the
/// output's text buffer `'t`.
pub trait Builder<'t> {
    type Seq;
    /// How many input spans there are; span indices must be below it.
    fn span_count(&self) -> usize;
    /// A new empty stream.
    fn seq(&mut self) -> Self::Seq;
    /// Appends the input tree whose own span index is `index`, which no
    /// later record needs when `last`; false if no input tree has it.
    fn unchanged(&mut self, seq: &mut Self::Seq, index: u32, last: bool) -> bool;
    /// Appends an identifier (raw: `r#` before `text`); may reject text
    /// that is not one.
    fn ident(&mut self, seq: &mut Self::Seq, text: &'t str, raw: bool, span: SpanRef) -> Result<(), Malformed>;
    /// Appends a punctuation character, joint to the next one or alone.
    fn punct(&mut self, seq: &mut Self::Seq, ch: char, joint: bool, span: SpanRef);
    /// Appends a literal; may reject text that is not one.
    fn literal(&mut self, seq: &mut Self::Seq, text: &'t str, span: SpanRef) -> Result<(), Malformed>;
    /// Appends the tokens of source text, all at the call site.
    fn text(&mut self, seq: &mut Self::Seq, text: &'t str) -> Result<(), Malformed>;
    /// Appends a group holding the stream `inner`.
    fn group(&mut self, seq: &mut Self::Seq, delim: Delim, inner: Self::Seq, span: SpanRef);
}

struct Frame<S> {
    seq: S,
    end: usize,
    delim: Delim,
    span: SpanRef,
}

/// Reads the core's output records into a stream, checking every field:
/// kinds, flags, text ranges and boundaries, span indices, subtree lengths.
/// Iterative, so any nesting is safe. A plain indexed loop: the crate runs
/// unoptimised in dev builds, where iterator adapters cost calls per record.
pub fn decode<'t, B: Builder<'t>>(records: &[Record], text: &'t str, b: &mut B) -> Result<B::Seq, Malformed> {
    let span_count = b.span_count();
    let mut current = Frame { seq: b.seq(), end: records.len(), delim: Delim::None, span: SpanRef::CallSite };
    let mut parents: Vec<Frame<B::Seq>> = Vec::new();
    let mut i = 0;
    while i < records.len() {
        while current.end == i {
            close_group(&mut current, &mut parents, b)?;
        }
        let r = &records[i];
        match r.kind {
            GROUP => {
                let delim = match Delim::from_code(r.flags) {
                    Some(d) => d,
                    None => return malformed("bad delimiter", i),
                };
                let len = r.a as usize;
                if len > current.end - i - 1 {
                    return malformed("group overruns its parent", i);
                }
                let span = span_ref(r, i, span_count)?;
                let frame = Frame { seq: b.seq(), end: i + 1 + len, delim, span };
                parents.push(std::mem::replace(&mut current, frame));
            }
            UNCHANGED => {
                if r.flags > FLAG_LAST_USE {
                    return malformed("bad flags", i);
                }
                if !b.unchanged(&mut current.seq, r.a, r.flags == FLAG_LAST_USE) {
                    return malformed("no input tree has this span", i);
                }
            }
            TEXT => {
                if r.flags != 0 {
                    return malformed("bad flags", i);
                }
                if r.span_kind != SPAN_CALL_SITE || r.span_mixed != 0 {
                    return span_ref(r, i, 0).and_then(|_| malformed("text away from the call site", i));
                }
                b.text(&mut current.seq, text_of(r, i, text)?)?;
            }
            IDENT => {
                if r.flags > FLAG_RAW {
                    return malformed("bad flags", i);
                }
                let ident = text_of(r, i, text)?;
                b.ident(&mut current.seq, ident, r.flags == FLAG_RAW, span_ref(r, i, span_count)?)?;
            }
            PUNCT => {
                if r.flags > FLAG_JOINT {
                    return malformed("bad flags", i);
                }
                let ch = match char::from_u32(r.a) {
                    Some(ch) if is_punct_char(ch) => ch,
                    _ => return malformed("bad punctuation character", i),
                };
                b.punct(&mut current.seq, ch, r.flags == FLAG_JOINT, span_ref(r, i, span_count)?);
            }
            LITERAL => {
                if r.flags != 0 {
                    return malformed("bad flags", i);
                }
                let literal = text_of(r, i, text)?;
                b.literal(&mut current.seq, literal, span_ref(r, i, span_count)?)?;
            }
            _ => return malformed("unknown record kind", i),
        }
        i += 1;
    }
    while !parents.is_empty() {
        close_group(&mut current, &mut parents, b)?;
    }
    Ok(current.seq)
}

fn close_group<'t, B: Builder<'t>>(
    current: &mut Frame<B::Seq>,
    parents: &mut Vec<Frame<B::Seq>>,
    b: &mut B,
) -> Result<(), Malformed> {
    let parent = match parents.pop() {
        Some(p) => p,
        None => return Err(Malformed("group end outside any group".to_string())),
    };
    let done = std::mem::replace(current, parent);
    b.group(&mut current.seq, done.delim, done.seq, done.span);
    Ok(())
}

#[inline(always)]
fn text_of<'a>(r: &Record, i: usize, text: &'a str) -> Result<&'a str, Malformed> {
    // Both fit a `usize` on every host a compiler runs on; their sum may not.
    let start = r.a as usize;
    if let Some(end) = start.checked_add(r.b as usize) {
        if start < end {
            if let Some(s) = text.get(start..end) {
                return Ok(s);
            }
        }
    }
    malformed("text outside the buffer", i)
}

#[inline(always)]
fn span_ref(r: &Record, i: usize, span_count: usize) -> Result<SpanRef, Malformed> {
    let mixed = match r.span_mixed {
        0 => false,
        1 => true,
        _ => return malformed("bad span flag", i),
    };
    match r.span_kind {
        SPAN_CALL_SITE if mixed => Ok(SpanRef::MixedSite),
        SPAN_CALL_SITE => Ok(SpanRef::CallSite),
        SPAN_MIXED_SITE => Ok(SpanRef::MixedSite),
        // `lo <= hi` puts `lo` in the table too.
        SPAN_INPUT if r.lo <= r.hi && (r.hi as usize) < span_count => Ok(SpanRef::Input { lo: r.lo, hi: r.hi, mixed }),
        SPAN_INPUT => malformed("span index out of range", i),
        _ => malformed("bad span kind", i),
    }
}

// PUNCT_CHARS: the punctuation characters of the core's token table.
include!(concat!(env!("OUT_DIR"), "/punct_chars.rs"));

/// The characters `proc_macro::Punct::new` accepts.
#[inline(always)]
pub fn is_punct_char(ch: char) -> bool {
    (ch as u32) < 256 && BYTE_CLASSES[ch as usize] & PUNCT_CHAR != 0
}

/// True for text that is an identifier made only of ASCII characters.
pub fn is_ascii_ident(text: &str) -> bool {
    // A table and a plain loop: the crate runs unoptimised in dev builds,
    // where iterator adapters cost several calls per byte.
    let bytes = text.as_bytes();
    if bytes.is_empty() || BYTE_CLASSES[bytes[0] as usize] & IDENT_START == 0 {
        return false;
    }
    let mut i = 1;
    while i < bytes.len() {
        if BYTE_CLASSES[bytes[i] as usize] & IDENT_CONTINUE == 0 {
            return false;
        }
        i += 1;
    }
    true
}

const IDENT_CONTINUE: u8 = 1;
const IDENT_START: u8 = 2;
const PUNCT_CHAR: u8 = 4;

/// For each byte, whether it may start (`_`, letters) or continue (those
/// and digits) an ASCII identifier, and whether it is a punctuation
/// character.
static BYTE_CLASSES: [u8; 256] = byte_classes();

const fn byte_classes() -> [u8; 256] {
    let mut table = [0u8; 256];
    let mut i = 0;
    while i < 256 {
        let b = i as u8;
        if b == b'_' || b.is_ascii_alphabetic() {
            table[i] = IDENT_START | IDENT_CONTINUE;
        } else if b.is_ascii_digit() {
            table[i] = IDENT_CONTINUE;
        }
        i += 1;
    }
    let punct = PUNCT_CHARS.as_bytes();
    let mut i = 0;
    while i < punct.len() {
        table[punct[i] as usize] = PUNCT_CHAR;
        i += 1;
    }
    table
}

/// Identifiers that exist only in non-raw form (`r#self` is not an identifier).
pub fn cannot_be_raw(text: &str) -> bool {
    matches!(text, "_" | "self" | "Self" | "super" | "crate")
}

#[cfg(test)]
mod tests {
    use super::*;

    /// Renders trees as text so that tests can compare whole outputs.
    struct Text {
        spans: usize,
        trees: Vec<Option<String>>,
    }

    fn span_text(span: SpanRef) -> String {
        match span {
            SpanRef::CallSite => "call".to_string(),
            SpanRef::MixedSite => "mixed".to_string(),
            SpanRef::Input { lo, hi, mixed } => {
                format!(
                    "{}{}{}",
                    lo,
                    if lo == hi { String::new() } else { format!("..{}", hi) },
                    if mixed { "!" } else { "" }
                )
            }
        }
    }

    impl Builder<'_> for Text {
        type Seq = Vec<String>;
        fn span_count(&self) -> usize {
            self.spans
        }
        fn seq(&mut self) -> Vec<String> {
            Vec::new()
        }
        fn unchanged(&mut self, seq: &mut Vec<String>, index: u32, last: bool) -> bool {
            match self.trees.get(index as usize).cloned().flatten() {
                Some(tree) => {
                    seq.push(if last { format!("{}!last", tree) } else { tree });
                    true
                }
                None => false,
            }
        }
        fn ident(&mut self, seq: &mut Vec<String>, text: &str, raw: bool, span: SpanRef) -> Result<(), Malformed> {
            if text == "bad" {
                return Err(Malformed("bad ident".to_string()));
            }
            seq.push(format!("{}{}@{}", if raw { "r#" } else { "" }, text, span_text(span)));
            Ok(())
        }
        fn punct(&mut self, seq: &mut Vec<String>, ch: char, joint: bool, span: SpanRef) {
            seq.push(format!("{}{}@{}", ch, if joint { "~" } else { "" }, span_text(span)));
        }
        fn literal(&mut self, seq: &mut Vec<String>, text: &str, span: SpanRef) -> Result<(), Malformed> {
            seq.push(format!("{}@{}", text, span_text(span)));
            Ok(())
        }
        fn text(&mut self, seq: &mut Vec<String>, text: &str) -> Result<(), Malformed> {
            if text == "bad" {
                return Err(Malformed("bad text".to_string()));
            }
            seq.push(format!("`{}`", text));
            Ok(())
        }
        fn group(&mut self, seq: &mut Vec<String>, delim: Delim, inner: Vec<String>, span: SpanRef) {
            let (open, close) = match delim {
                Delim::Parenthesis => ("(", ")"),
                Delim::Brace => ("{", "}"),
                Delim::Bracket => ("[", "]"),
                Delim::None => ("<", ">"),
            };
            seq.push(format!("{}{}{}@{}", open, inner.join(" "), close, span_text(span)));
        }
    }

    fn rec(kind: u8, flags: u8, a: u32, b: u32) -> Record {
        Record { kind, flags, span_kind: SPAN_CALL_SITE, span_mixed: 0, a, b, lo: 0, hi: 0 }
    }

    fn at(mut r: Record, kind: u8, lo: u32, hi: u32, mixed: u8) -> Record {
        r.span_kind = kind;
        r.lo = lo;
        r.hi = hi;
        r.span_mixed = mixed;
        r
    }

    fn builder() -> Text {
        // Input spans 0..6; trees at 0 (`x`) and 1 (a group taking 1, 2, 3).
        Text { spans: 6, trees: vec![Some("x@in".to_string()), Some("(..)@in".to_string()), None, None, None, None] }
    }

    const TEXT_BUFFER: &str = "fooé\"s\"type:: a";

    /// Every record kind, nested and invisible groups, every span form.
    fn sample() -> Vec<Record> {
        vec![
            rec(IDENT, 0, 0, 3),
            at(rec(PUNCT, FLAG_JOINT, ':' as u32, 0), SPAN_MIXED_SITE, 0, 0, 0),
            at(rec(GROUP, Delim::Brace.code(), 4, 0), SPAN_INPUT, 4, 4, 0),
            at(rec(LITERAL, 0, 5, 3), SPAN_INPUT, 0, 5, 0),
            at(rec(GROUP, Delim::None.code(), 2, 0), SPAN_INPUT, 1, 1, 1),
            rec(UNCHANGED, 0, 0, 0),
            at(rec(IDENT, FLAG_RAW, 8, 4), SPAN_CALL_SITE, 0, 0, 1),
            rec(UNCHANGED, FLAG_LAST_USE, 1, 0),
            rec(GROUP, Delim::Bracket.code(), 1, 0),
            rec(TEXT, 0, 12, 4),
        ]
    }

    #[test]
    fn reads_every_record_kind() {
        let trees = decode(&sample(), TEXT_BUFFER, &mut builder()).unwrap();
        assert_eq!(
            trees,
            vec!["foo@call", ":~@mixed", "{\"s\"@0..5 <x@in r#type@mixed>@1!}@4", "(..)@in!last", "[`:: a`]@call"]
        );
        assert_eq!(decode(&[], "", &mut builder()).unwrap(), Vec::<String>::new());
    }

    #[test]
    fn rejects_malformed_records() {
        type Damage = fn(&mut Vec<Record>);
        let cases: &[(&str, Damage)] = &[
            ("unknown record kind", |r| r[0].kind = 9),
            ("bad flags", |r| r[0].flags = 2),
            ("bad flags", |r| r[3].flags = 1),
            ("bad punctuation character", |r| r[1].a = 'a' as u32),
            ("bad punctuation character", |r| r[1].a = 0xd800),
            ("text outside the buffer", |r| r[0].b = 0),
            ("text outside the buffer", |r| r[0].b = 100),
            ("text outside the buffer", |r| r[0].a = u32::MAX),
            ("text outside the buffer", |r| r[0].b = 4), // inside `é`
            ("bad delimiter", |r| r[2].flags = 4),
            ("group overruns its parent", |r| r[2].a = 8),
            ("group overruns its parent", |r| r[4].a = 3),
            ("group overruns its parent", |r| r[8].a = 2),
            ("bad flags", |r| r[9].flags = 1),
            ("text away from the call site", |r| r[9].span_kind = SPAN_MIXED_SITE),
            ("text away from the call site", |r| r[9].span_mixed = 1),
            ("span index out of range", |r| r[9].span_kind = SPAN_INPUT),
            ("text outside the buffer", |r| r[9].b = 5),
            ("text outside the buffer", |r| r[9].b = 0),
            ("group overruns its parent", |r| r[2].a = u32::MAX),
            ("no input tree has this span", |r| r[5].a = 2),
            ("bad flags", |r| r[7].flags = 2),
            ("no input tree has this span", |r| r[5].a = 99),
            ("span index out of range", |r| r[3].hi = 6),
            ("span index out of range", |r| r[3].lo = 6),
            ("span index out of range", |r| {
                r[3].lo = 5;
                r[3].hi = 4;
            }),
            ("bad span kind", |r| r[0].span_kind = 3),
            ("bad span flag", |r| r[0].span_mixed = 2),
        ];
        for (expected, damage) in cases {
            let mut records = sample();
            damage(&mut records);
            match decode(&records, TEXT_BUFFER, &mut builder()) {
                Err(Malformed(message)) => assert!(message.starts_with(expected), "{}: {}", expected, message),
                Ok(trees) => panic!("{}: accepted {:?}", expected, trees),
            }
        }
    }

    #[test]
    fn passes_on_builder_rejections() {
        let records = [rec(IDENT, 0, 0, 3)];
        assert_eq!(decode(&records, "bad", &mut builder()), Err(Malformed("bad ident".to_string())));
        let records = [rec(TEXT, 0, 0, 3)];
        assert_eq!(decode(&records, "bad", &mut builder()), Err(Malformed("bad text".to_string())));
    }

    #[test]
    fn classifies_identifier_text() {
        for ok in &["a", "_", "_x1", "Self", "r", "abc_DEF_09"] {
            assert!(is_ascii_ident(ok), "{}", ok);
        }
        for bad in &["", "1a", "a-b", "r#a", "a b", "é", "'a"] {
            assert!(!is_ascii_ident(bad), "{}", bad);
        }
        assert!(cannot_be_raw("self") && cannot_be_raw("_") && !cannot_be_raw("type"));
        for ok in "=<>!~+-*/%^&|@.,;:#$?'".chars() {
            assert!(is_punct_char(ok), "{}", ok);
        }
        for bad in &['(', '"', '_', 'a', '0', ' ', '\\', '`', '\u{0}', 'é', '\u{2217}', '\u{10fffd}'] {
            assert!(!is_punct_char(*bad), "{:?}", bad);
        }
    }
}
