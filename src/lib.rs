//! `#[corvane]` on a trait or trait implementation turns every `async fn` in
//! it into a plain `fn` returning a pinned, boxed future, so that the trait
//! can be used as a trait object. `#[corvane(?Send)]` leaves out the `Send`
//! bound of those futures.
//!
//! The macro's logic is C++ (built by `build.rs`); this crate moves the token
//! streams across a C ABI and back. It never panics: a failure anywhere
//! becomes a `compile_error!` at the attribute.

mod wire;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::convert::TryFrom;
use std::ffi::CStr;
use std::os::raw::{c_char, c_void};
use std::panic::{catch_unwind, AssertUnwindSafe};

use wire::{Delim, Leaf, Malformed, Record, SpanRef};

#[proc_macro_attribute]
pub fn corvane(args: TokenStream, item: TokenStream) -> TokenStream {
    match catch_unwind(AssertUnwindSafe(|| expand(args, item))) {
        Ok(tokens) => tokens,
        Err(_) => compile_error("corvane: internal error: the bridge panicked"),
    }
}

#[repr(C)]
struct WireInput {
    records: *const Record,
    args_len: usize,
    item_len: usize,
    text: *const u8,
    text_len: usize,
}

#[repr(C)]
struct WireOutput {
    records: *const Record,
    len: usize,
    text: *const u8,
    text_len: usize,
    error: *const c_char,
    owner: *mut c_void,
}

extern "C" {
    fn corvane_expand(input: *const WireInput, output: *mut WireOutput);
    fn corvane_free_output(owner: *mut c_void);
}

/// Releases the core's output buffer when dropped.
struct OwnedOutput(WireOutput);

impl Drop for OwnedOutput {
    fn drop(&mut self) {
        // SAFETY: `owner` came from corvane_expand and is released once.
        unsafe { corvane_free_output(self.0.owner) }
    }
}

fn expand(args: TokenStream, item: TokenStream) -> TokenStream {
    let (input, args_len) = match Input::from_streams(args, item) {
        Ok(flat) => flat,
        Err(TooLarge) => return compile_error("corvane: internal error: the item is too large"),
    };
    let raw = WireInput {
        records: input.records.as_ptr(),
        args_len,
        item_len: input.records.len() - args_len,
        text: input.text.as_ptr(),
        text_len: input.text.len(),
    };
    let mut out = WireOutput {
        records: std::ptr::null(),
        len: 0,
        text: std::ptr::null(),
        text_len: 0,
        error: std::ptr::null(),
        owner: std::ptr::null_mut(),
    };
    // SAFETY: both pointers are valid for the call; the input buffers outlive it.
    unsafe { corvane_expand(&raw, &mut out) };
    let out = OwnedOutput(out);
    match rebuild(&out.0, &input.slots) {
        Ok(tokens) => tokens,
        Err(Malformed(message)) => compile_error(&format!("corvane: internal error: {}", message)),
    }
}

/// One input span, and the input tree whose own span it is.
struct Slot {
    span: Span,
    tree: Option<TokenTree>,
}

/// Both input streams as records, with the compiler's spans and trees.
#[derive(Default)]
struct Input {
    records: Vec<Record>,
    text: String,
    slots: Vec<Slot>,
}

/// The input is too large for 32-bit offsets.
struct TooLarge;

impl Input {
    /// The argument records followed by the item records, and how many of
    /// them are argument records.
    fn from_streams(args: TokenStream, item: TokenStream) -> Result<(Input, usize), TooLarge> {
        let mut input = Input::default();
        input.flatten(args)?;
        let args_len = input.records.len();
        input.flatten(item)?;
        Ok((input, args_len))
    }

    /// Appends the records of `stream`, depth-first, with an explicit stack.
    fn flatten(&mut self, stream: TokenStream) -> Result<(), TooLarge> {
        // Each level: the trees still to read, and its group's record.
        let mut stack = vec![(stream.into_iter(), None)];
        while let Some((trees, group)) = stack.last_mut() {
            match trees.next() {
                Some(tree) => {
                    if let Some(inner) = self.push(tree)? {
                        stack.push((inner, Some(self.records.len() - 1)));
                    }
                }
                None => {
                    if let Some(g) = *group {
                        let len = u32::try_from(self.records.len() - g - 1).map_err(|_| TooLarge)?;
                        self.records[g].a = len;
                    }
                    stack.pop();
                }
            }
        }
        Ok(())
    }

    /// Appends the record of one tree; for a group, returns its stream to read.
    fn push(&mut self, tree: TokenTree) -> Result<Option<proc_macro::token_stream::IntoIter>, TooLarge> {
        let index = u32::try_from(self.slots.len()).map_err(|_| TooLarge)?;
        let mut record = Record { span_kind: wire::SPAN_INPUT, lo: index, hi: index, ..Record::default() };
        let mut inner = None;
        match &tree {
            TokenTree::Ident(ident) => {
                let text = ident.to_string();
                let (raw, name) = match text.strip_prefix("r#") {
                    Some(name) => (true, name),
                    None => (false, text.as_str()),
                };
                record.kind = wire::IDENT;
                record.flags = if raw { wire::FLAG_RAW } else { 0 };
                self.push_text(&mut record, name)?;
            }
            TokenTree::Punct(punct) => {
                record.kind = wire::PUNCT;
                record.flags = if punct.spacing() == Spacing::Joint { wire::FLAG_JOINT } else { 0 };
                record.a = punct.as_char() as u32;
            }
            TokenTree::Literal(literal) => {
                record.kind = wire::LITERAL;
                self.push_text(&mut record, &literal.to_string())?;
            }
            TokenTree::Group(group) => {
                record.kind = wire::GROUP;
                record.flags = delim_of(group.delimiter()).code();
                inner = Some(group.stream().into_iter());
            }
        }
        self.records.push(record);
        // A group's spans: whole (with the tree), open, close.
        let open_close = match &tree {
            TokenTree::Group(group) => Some((group.span_open(), group.span_close())),
            _ => None,
        };
        self.slots.push(Slot { span: tree.span(), tree: Some(tree) });
        if let Some((open, close)) = open_close {
            self.slots.push(Slot { span: open, tree: None });
            self.slots.push(Slot { span: close, tree: None });
        }
        Ok(inner)
    }

    fn push_text(&mut self, record: &mut Record, text: &str) -> Result<(), TooLarge> {
        record.a = u32::try_from(self.text.len()).map_err(|_| TooLarge)?;
        record.b = u32::try_from(text.len()).map_err(|_| TooLarge)?;
        if self.text.len().checked_add(text.len()).map_or(true, |end| end > u32::MAX as usize) {
            return Err(TooLarge);
        }
        self.text.push_str(text);
        Ok(())
    }
}

/// Turns the core's output into the compiler's tokens.
fn rebuild(out: &WireOutput, slots: &[Slot]) -> Result<TokenStream, Malformed> {
    if !out.error.is_null() {
        // SAFETY: the core's error messages are NUL-terminated static strings.
        let message = unsafe { CStr::from_ptr(out.error) }.to_string_lossy().into_owned();
        return Ok(compile_error(&message));
    }
    // SAFETY: the core keeps `len` records and `text_len` bytes alive at these
    // pointers until corvane_free_output.
    let records = unsafe { slice_or_empty(out.records, out.len) }?;
    let text = unsafe { slice_or_empty(out.text, out.text_len) }?;
    let text = std::str::from_utf8(text).map_err(|_| Malformed("output text is not UTF-8".to_string()))?;
    let trees = wire::decode(records, text, &mut Rebuild { slots })?;
    Ok(trees.into_iter().collect())
}

unsafe fn slice_or_empty<'a, T>(ptr: *const T, len: usize) -> Result<&'a [T], Malformed> {
    if len == 0 {
        Ok(&[])
    } else if ptr.is_null() {
        Err(Malformed("null output buffer".to_string()))
    } else {
        Ok(std::slice::from_raw_parts(ptr, len))
    }
}

/// Builds the compiler's tokens, evaluating span handles on the input spans.
struct Rebuild<'a> {
    slots: &'a [Slot],
}

impl Rebuild<'_> {
    /// The input tree whose span starts the span `span`, if any.
    fn input_tree(&self, span: SpanRef) -> Option<&TokenTree> {
        match span {
            SpanRef::Input { lo, .. } => self.slots.get(lo as usize)?.tree.as_ref(),
            _ => None,
        }
    }

    fn span(&self, span: SpanRef) -> Span {
        match span {
            SpanRef::CallSite => Span::call_site(),
            SpanRef::MixedSite => Span::mixed_site(),
            // Joining spans needs an unstable API: a joined span is its first.
            SpanRef::Input { lo, mixed, .. } => {
                let s = self.slots.get(lo as usize).map_or_else(Span::call_site, |slot| slot.span);
                if mixed {
                    s.resolved_at(Span::mixed_site())
                } else {
                    s
                }
            }
        }
    }
}

impl wire::Builder for Rebuild<'_> {
    type Tree = TokenTree;

    fn span_count(&self) -> usize {
        self.slots.len()
    }

    fn unchanged(&mut self, index: u32) -> Option<TokenTree> {
        self.slots.get(index as usize).and_then(|slot| slot.tree.clone())
    }

    fn leaf(&mut self, leaf: Leaf<'_>, span_ref: SpanRef) -> Result<TokenTree, Malformed> {
        let span = self.span(span_ref);
        Ok(match leaf {
            Leaf::Ident { text, raw } => TokenTree::Ident(make_ident(text, raw, span, self.input_tree(span_ref))?),
            Leaf::Punct { ch, joint } => {
                let mut punct = Punct::new(ch, if joint { Spacing::Joint } else { Spacing::Alone });
                punct.set_span(span);
                TokenTree::Punct(punct)
            }
            Leaf::Literal(text) => match text.parse::<Literal>() {
                Ok(mut literal) => {
                    literal.set_span(span);
                    TokenTree::Literal(literal)
                }
                Err(_) => return Err(Malformed(format!("`{}` is not a literal", text))),
            },
        })
    }

    fn group(&mut self, delim: Delim, trees: Vec<TokenTree>, span: SpanRef) -> TokenTree {
        let mut group = Group::new(delimiter_of(delim), trees.into_iter().collect());
        group.set_span(self.span(span));
        TokenTree::Group(group)
    }
}

/// An identifier, checked first so that `Ident::new` cannot panic.
fn make_ident(text: &str, raw: bool, span: Span, copied_from: Option<&TokenTree>) -> Result<Ident, Malformed> {
    let invalid = || Malformed(format!("`{}{}` is not an identifier", if raw { "r#" } else { "" }, text));
    if raw && wire::cannot_be_raw(text) {
        return Err(invalid());
    }
    if wire::is_ascii_ident(text) {
        return Ok(if raw { Ident::new_raw(text, span) } else { Ident::new(text, span) });
    }
    let source = if raw { format!("r#{}", text) } else { text.to_string() };
    // `$crate` cannot be made anew, and non-ASCII text needs checking: reuse
    // the input identifier whose span this one carries when it is the same.
    if let Some(TokenTree::Ident(ident)) = copied_from {
        if ident.to_string() == source {
            let mut ident = ident.clone();
            ident.set_span(span);
            return Ok(ident);
        }
    }
    if text.is_ascii() {
        return Err(invalid());
    }
    // Beyond ASCII, the compiler's own lexer decides what an identifier is.
    let mut trees = source.parse::<TokenStream>().map_err(|_| invalid())?.into_iter();
    match (trees.next(), trees.next()) {
        (Some(TokenTree::Ident(mut ident)), None) if ident.to_string() == source => {
            ident.set_span(span);
            Ok(ident)
        }
        _ => Err(invalid()),
    }
}

fn delim_of(d: Delimiter) -> Delim {
    match d {
        Delimiter::Parenthesis => Delim::Parenthesis,
        Delimiter::Brace => Delim::Brace,
        Delimiter::Bracket => Delim::Bracket,
        Delimiter::None => Delim::None,
    }
}

fn delimiter_of(d: Delim) -> Delimiter {
    match d {
        Delim::Parenthesis => Delimiter::Parenthesis,
        Delim::Brace => Delimiter::Brace,
        Delim::Bracket => Delimiter::Bracket,
        Delim::None => Delimiter::None,
    }
}

/// `::core::compile_error! { "message" }` at the call site.
fn compile_error(message: &str) -> TokenStream {
    let punct = |ch, spacing| TokenTree::Punct(Punct::new(ch, spacing));
    let ident = |name| TokenTree::Ident(Ident::new(name, Span::call_site()));
    let message = TokenTree::Literal(Literal::string(message));
    vec![
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        ident("core"),
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        ident("compile_error"),
        punct('!', Spacing::Alone),
        TokenTree::Group(Group::new(Delimiter::Brace, message.into())),
    ]
    .into_iter()
    .collect()
}
