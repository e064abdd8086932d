// Writes the C++ character tables the lexer uses: XID_Start and XID_Continue
// and the data of canonical composition (NFC, which the compiler applies to
// identifiers) from the Unicode character database, and the characters that
// the compiler's `char::escape_debug` prints as `\u{...}`, taken from the
// running toolchain's own standard library so that doc-comment text matches.
//
// Usage: gen DerivedCoreProperties.txt DerivedNormalizationProps.txt UnicodeData.txt
use std::fmt::Write as _;

fn ranges_where(pred: impl Fn(u32) -> bool) -> Vec<(u32, u32)> {
    let mut out: Vec<(u32, u32)> = Vec::new();
    for cp in 0x80..=0x10FFFFu32 {
        if !pred(cp) {
            continue;
        }
        match out.last_mut() {
            Some(last) if last.1 + 1 == cp => last.1 = cp,
            _ => out.push((cp, cp)),
        }
    }
    out
}

fn property_set(ucd: &str, name: &str) -> Vec<bool> {
    let mut set = vec![false; 0x110000];
    for line in ucd.lines() {
        let line = line.split('#').next().unwrap_or("");
        let mut fields = line.split(';').map(str::trim);
        let (Some(cps), Some(prop)) = (fields.next(), fields.next()) else { continue };
        if prop != name {
            continue;
        }
        let mut bounds = cps.split("..").map(|h| u32::from_str_radix(h, 16).expect("code point"));
        let lo = bounds.next().expect("range start");
        let hi = bounds.next().unwrap_or(lo);
        for cp in lo..=hi {
            set[cp as usize] = true;
        }
    }
    set
}

fn escapes_as_unicode(cp: u32) -> bool {
    match char::from_u32(cp) {
        Some(c) => c.escape_debug().to_string().starts_with("\\u{"),
        None => false,
    }
}

fn emit(out: &mut String, name: &str, ranges: &[(u32, u32)]) {
    writeln!(out, "constexpr CharRange {name}[] = {{").unwrap();
    for chunk in ranges.chunks(4) {
        let row: Vec<String> = chunk.iter().map(|(lo, hi)| format!("{{0x{lo:X}, 0x{hi:X}}}")).collect();
        writeln!(out, "    {},", row.join(", ")).unwrap();
    }
    writeln!(out, "}};").unwrap();
}

/// Code point, canonical combining class and canonical decomposition of
/// every UnicodeData.txt line with either.
fn character_data(data: &str) -> Vec<(u32, u32, Vec<u32>)> {
    let mut out = Vec::new();
    for line in data.lines() {
        let fields: Vec<&str> = line.split(';').collect();
        if fields.len() < 6 {
            continue;
        }
        let cp = u32::from_str_radix(fields[0], 16).expect("code point");
        let ccc: u32 = fields[3].parse().expect("combining class");
        let decomposition: Vec<u32> = if fields[5].starts_with('<') {
            Vec::new()
        } else {
            fields[5].split_whitespace().map(|h| u32::from_str_radix(h, 16).expect("code point")).collect()
        };
        if ccc != 0 || !decomposition.is_empty() {
            out.push((cp, ccc, decomposition));
        }
    }
    out
}

/// NFC_QC=N and NFC_QC=M: the characters that may change under NFC.
fn nfc_unstable(props: &str) -> Vec<bool> {
    let mut set = vec![false; 0x110000];
    for line in props.lines() {
        let line = line.split('#').next().unwrap_or("");
        let fields: Vec<&str> = line.split(';').map(str::trim).collect();
        if fields.len() < 3 || fields[1] != "NFC_QC" {
            continue;
        }
        let mut bounds = fields[0].split("..").map(|h| u32::from_str_radix(h, 16).expect("code point"));
        let lo = bounds.next().expect("range start");
        let hi = bounds.next().unwrap_or(lo);
        for cp in lo..=hi {
            set[cp as usize] = true;
        }
    }
    set
}

fn emit_triples(out: &mut String, ty: &str, name: &str, rows: &[(u32, u32, u32)]) {
    writeln!(out, "constexpr {ty} {name}[] = {{").unwrap();
    for chunk in rows.chunks(4) {
        let row: Vec<String> = chunk.iter().map(|(a, b, c)| format!("{{0x{a:X}, 0x{b:X}, {c}}}")).collect();
        writeln!(out, "    {},", row.join(", ")).unwrap();
    }
    writeln!(out, "}};").unwrap();
}

fn emit_normalization(out: &mut String, data: &str, props: &str) {
    let chars = character_data(data);
    let excluded = property_set(props, "Full_Composition_Exclusion");
    let unstable = nfc_unstable(props);

    let mut classes: Vec<(u32, u32, u32)> = Vec::new();
    for (cp, ccc, _) in chars.iter().filter(|c| c.1 != 0) {
        match classes.last_mut() {
            Some(last) if last.1 + 1 == *cp && last.2 == *ccc => last.1 = *cp,
            _ => classes.push((*cp, *cp, *ccc)),
        }
    }
    let mut decompositions = Vec::new();
    let mut compositions = Vec::new();
    for (cp, _, d) in chars.iter().filter(|c| !c.2.is_empty()) {
        let second = d.get(1).copied().unwrap_or(0);
        decompositions.push((*cp, d[0], second));
        if d.len() == 2 && !excluded[*cp as usize] {
            compositions.push((d[0], second, *cp));
        }
    }
    compositions.sort();
    writeln!(out, "// Canonical combining classes other than 0: {{first, last, class}}.").unwrap();
    emit_triples(out, "ClassRange", "kCombiningClass", &classes);
    writeln!(out, "// Characters whose NFC quick check is No or Maybe.").unwrap();
    emit(out, "kNfcUnstable", &ranges_where(|cp| unstable[cp as usize]));
    writeln!(out, "// One level of canonical decomposition: {{character, first, second or 0}}.").unwrap();
    emit_triples(out, "CharTriple", "kDecomposition", &decompositions);
    writeln!(out, "// Primary composites: {{first, second, composite}}, sorted.").unwrap();
    emit_triples(out, "CharTriple", "kComposition", &compositions);
}

fn main() {
    let args: Vec<String> = std::env::args().collect();
    assert!(args.len() == 4, "usage: gen DerivedCoreProperties.txt DerivedNormalizationProps.txt UnicodeData.txt");
    let read = |p: &str| std::fs::read_to_string(p).expect("readable Unicode data file");
    let ucd = read(&args[1]);
    let props = read(&args[2]);
    let data = read(&args[3]);
    let start = property_set(&ucd, "XID_Start");
    let cont = property_set(&ucd, "XID_Continue");
    let mut out = String::new();
    out.push_str("// Generated by tools/gen-unicode-tables; do not edit.\n");
    out.push_str("// Non-ASCII ranges, sorted, inclusive.\n");
    emit(&mut out, "kXidStart", &ranges_where(|cp| start[cp as usize]));
    emit(&mut out, "kXidContinue", &ranges_where(|cp| cont[cp as usize]));
    emit(&mut out, "kEscapedAsUnicode", &ranges_where(escapes_as_unicode));
    emit_normalization(&mut out, &data, &props);
    print!("{out}");
}
