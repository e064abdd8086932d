//! The reference side of the lexer comparison: a procedural macro that lexes
//! files with the compiler's own `str::parse::<TokenStream>()` and writes the
//! tokens in the text form that `compare.cpp` prints for the C++ lexer.
//!
//! `dump!(N)` handles entry N of the list named by `LEXER_ORACLE_LIST`
//! (lines `MODE<TAB>PATH`, MODE `dump` or `check`) and writes into the
//! directory named by `LEXER_ORACLE_OUT`: `N.tok` with the tokens for a
//! `dump` entry the compiler accepts, `N.rej` with a reason for one it
//! rejects. Errors the compiler reports as diagnostics instead name the line
//! of the invocation, which the driver keeps equal to N's position.
extern crate proc_macro;

use proc_macro::{Delimiter, Spacing, TokenStream, TokenTree};
use std::fmt::Write as _;
use std::sync::OnceLock;

fn entries() -> &'static Vec<(String, String)> {
    static LIST: OnceLock<Vec<(String, String)>> = OnceLock::new();
    LIST.get_or_init(|| {
        let path = std::env::var("LEXER_ORACLE_LIST").expect("LEXER_ORACLE_LIST");
        let text = std::fs::read_to_string(path).expect("readable list");
        text.lines()
            .map(|l| {
                let (mode, path) = l.split_once('\t').expect("MODE<TAB>PATH");
                (mode.to_string(), path.to_string())
            })
            .collect()
    })
}

fn escape(text: &str, out: &mut String) {
    for c in text.chars() {
        match c {
            '\\' => out.push_str("\\\\"),
            '\n' => out.push_str("\\n"),
            '\r' => out.push_str("\\r"),
            _ => out.push(c),
        }
    }
}

fn open_close(d: Delimiter) -> (&'static str, &'static str) {
    match d {
        Delimiter::Parenthesis => ("(", ")"),
        Delimiter::Brace => ("{", "}"),
        Delimiter::Bracket => ("[", "]"),
        Delimiter::None => ("<none>", "</none>"),
    }
}

fn dump_stream(ts: TokenStream, out: &mut String) {
    // Iterative, with a stack of token iterators, to bound native recursion.
    let mut stack = vec![(ts.into_iter(), None::<&str>)];
    while let Some((iter, _)) = stack.last_mut() {
        match iter.next() {
            None => {
                if let Some((_, Some(close))) = stack.pop() {
                    writeln!(out, "CLOSE {close}").unwrap();
                }
            }
            Some(TokenTree::Ident(i)) => writeln!(out, "IDENT {i}").unwrap(),
            Some(TokenTree::Punct(p)) => {
                let spacing = if p.spacing() == Spacing::Joint { 'J' } else { 'A' };
                writeln!(out, "PUNCT {} {spacing}", p.as_char()).unwrap();
            }
            Some(TokenTree::Literal(l)) => {
                out.push_str("LIT ");
                escape(&l.to_string(), out);
                out.push('\n');
            }
            Some(TokenTree::Group(g)) => {
                let (open, close) = open_close(g.delimiter());
                writeln!(out, "OPEN {open}").unwrap();
                stack.push((g.stream().into_iter(), Some(close)));
            }
        }
    }
}

#[proc_macro]
pub fn dump(input: TokenStream) -> TokenStream {
    let index: usize = input.to_string().trim().parse().expect("entry number");
    let (mode, path) = &entries()[index];
    let out_dir = std::env::var("LEXER_ORACLE_OUT").expect("LEXER_ORACLE_OUT");
    let reject = |why: &str| -> TokenStream {
        std::fs::write(format!("{out_dir}/{index}.rej"), format!("{why}\n")).expect("writable output");
        TokenStream::new()
    };
    let source = match std::fs::read(path).map(String::from_utf8) {
        Ok(Ok(s)) => s,
        Ok(Err(_)) => return reject("not UTF-8"),
        Err(e) => return reject(&format!("unreadable: {e}")),
    };
    match std::panic::catch_unwind(|| source.parse::<TokenStream>()) {
        Ok(Ok(ts)) if mode == "dump" => {
            let mut out = String::new();
            dump_stream(ts, &mut out);
            std::fs::write(format!("{out_dir}/{index}.tok"), out).expect("writable output");
        }
        Ok(Ok(_)) => {}
        Ok(Err(e)) => {
            reject(&format!("{e}"));
        }
        Err(_) => {
            reject("fatal lexer error");
        }
    }
    TokenStream::new()
}
