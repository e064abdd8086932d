//! The protocol's flat token trees (protocol version 6): every subtree as
//! `[open, close, kind, first, end]` with its children's entries in
//! `token_tree[first..end]`, subtrees numbered breadth-first from the root;
//! a child entry is `index << 2 | tag` (0 subtree, 1 literal, 2 punct,
//! 3 ident); literals are `[span, text, kind, suffix]`, puncts
//! `[span, char, joint]`, idents `[span, text, raw]`, texts shared.

use std::collections::{HashMap, VecDeque};

use crate::json::{self, Json};
use crate::tokens::{Delim, LitKind, Tree};

const NO_SUFFIX: u32 = !0;

/// Encodes `trees` as the stream of an invisible root group spanned
/// `root`; `span` gives each span its number.
pub fn encode<S>(trees: &[Tree<S>], root: u32, span: &mut dyn FnMut(&S) -> u32) -> String {
    let mut w = Writer::default();
    w.subtree.push([root, root, Delim::None.code(), 0, 0]);
    let mut work = VecDeque::from([(0usize, trees)]);
    while let Some((index, children)) = work.pop_front() {
        let first = w.token_tree.len();
        w.subtree[index][3] = first as u32;
        w.subtree[index][4] = (first + children.len()) as u32;
        for child in children {
            let entry = match child {
                Tree::Group { delim, open, close, trees } => {
                    let sub = w.subtree.len();
                    w.subtree.push([span(open), span(close), delim.code(), 0, 0]);
                    work.push_back((sub, trees));
                    (sub as u32) << 2
                }
                Tree::Literal { kind, symbol, suffix, span: s } => {
                    let text = w.intern(symbol);
                    let suffix = if suffix.is_empty() { NO_SUFFIX } else { w.intern(suffix) };
                    w.literal.push([span(s), text, kind.code(), suffix]);
                    ((w.literal.len() - 1) as u32) << 2 | 1
                }
                Tree::Punct { ch, joint, span: s } => {
                    w.punct.push([span(s), *ch as u32, *joint as u32]);
                    ((w.punct.len() - 1) as u32) << 2 | 2
                }
                Tree::Ident { text, raw, span: s } => {
                    let text = w.intern(text);
                    w.ident.push([span(s), text, *raw as u32]);
                    ((w.ident.len() - 1) as u32) << 2 | 3
                }
            };
            w.token_tree.push(entry);
        }
    }
    format!(
        r#"{{"subtree":{},"literal":{},"punct":{},"ident":{},"token_tree":{},"text":{}}}"#,
        json::numbers(&w.subtree.concat()),
        json::numbers(&w.literal.concat()),
        json::numbers(&w.punct.concat()),
        json::numbers(&w.ident.concat()),
        json::numbers(&w.token_tree),
        json::strings(&w.text)
    )
}

#[derive(Default)]
struct Writer {
    subtree: Vec<[u32; 5]>,
    literal: Vec<[u32; 4]>,
    punct: Vec<[u32; 3]>,
    ident: Vec<[u32; 3]>,
    token_tree: Vec<u32>,
    text: Vec<String>,
    interned: HashMap<String, u32>,
}

impl Writer {
    fn intern(&mut self, text: &str) -> u32 {
        if let Some(&i) = self.interned.get(text) {
            return i;
        }
        self.text.push(text.to_string());
        let i = (self.text.len() - 1) as u32;
        self.interned.insert(text.to_string(), i);
        i
    }
}

/// `values` in rows of `N`.
fn rows<const N: usize>(tree: &Json, key: &str) -> Result<Vec<[u32; N]>, String> {
    let values = tree.get(key).and_then(json::as_u32s).ok_or_else(|| format!("flat tree without `{}`", key))?;
    if values.len() % N != 0 {
        return Err(format!("`{}` is not in rows of {}", key, N));
    }
    Ok(values.chunks(N).map(|c| c.try_into().unwrap_or([0; N])).collect())
}

/// Decodes a flat tree into the output stream, spans as their numbers. A
/// root that is a real group is the stream's only tree.
pub fn decode(tree: &Json) -> Result<Vec<Tree<u32>>, String> {
    let subtree = rows::<5>(tree, "subtree")?;
    let literal = rows::<4>(tree, "literal")?;
    let punct = rows::<3>(tree, "punct")?;
    let ident = rows::<3>(tree, "ident")?;
    let token_tree = tree.get("token_tree").and_then(json::as_u32s).ok_or("flat tree without `token_tree`")?;
    let text = tree.get("text").and_then(json::as_strings).ok_or("flat tree without `text`")?;
    let text_at = |i: u32| text.get(i as usize).cloned().ok_or_else(|| format!("no text {}", i));
    // Children have higher numbers than their parent: build from the last.
    let mut built: Vec<Option<Tree<u32>>> = vec![None; subtree.len()];
    for i in (0..subtree.len()).rev() {
        let [open, close, kind, first, end] = subtree[i];
        let entries = token_tree.get(first as usize..end as usize).ok_or("subtree outside `token_tree`")?;
        let mut trees = Vec::with_capacity(entries.len());
        for &entry in entries {
            let index = (entry >> 2) as usize;
            let missing = || format!("entry {:#x} names nothing", entry);
            trees.push(match entry & 3 {
                0 if index > i => built.get_mut(index).and_then(Option::take).ok_or_else(missing)?,
                0 => return Err(missing()),
                1 => {
                    let [span, t, kind, suffix] = *literal.get(index).ok_or_else(missing)?;
                    let kind = LitKind::from_code(kind).ok_or("bad literal kind")?;
                    let suffix = if suffix == NO_SUFFIX { String::new() } else { text_at(suffix)? };
                    Tree::Literal { kind, symbol: text_at(t)?, suffix, span }
                }
                2 => {
                    let [span, ch, joint] = *punct.get(index).ok_or_else(missing)?;
                    Tree::Punct { ch: char::from_u32(ch).ok_or("bad punct")?, joint: joint == 1, span }
                }
                _ => {
                    let [span, t, raw] = *ident.get(index).ok_or_else(missing)?;
                    Tree::Ident { text: text_at(t)?, raw: raw == 1, span }
                }
            });
        }
        let delim = Delim::from_code(kind).ok_or("bad delimiter kind")?;
        built[i] = Some(Tree::Group { delim, open, close, trees });
    }
    match built.into_iter().next().flatten() {
        Some(Tree::Group { delim: Delim::None, trees, .. }) => Ok(trees),
        Some(group) => Ok(vec![group]),
        None => Err("flat tree without a root".to_string()),
    }
}
