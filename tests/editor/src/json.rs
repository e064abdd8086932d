//! JSON for the server's protocol: its answers are read with the reader of
//! the compile-fail tests, and requests written here.

use std::fmt::Write;

#[path = "../../rust/tests/compile_fail/json.rs"]
mod read;

pub use read::Json;

pub fn parse(text: &str) -> Result<Json, String> {
    read::parse(text).ok_or_else(|| format!("not JSON: {}", text))
}

/// The only key of a one-key object and its value: how serde writes an
/// enum variant with data.
pub fn variant(value: &Json) -> Option<(&str, &Json)> {
    match value {
        Json::Object(fields) if fields.len() == 1 => fields.first().map(|(k, v)| (k.as_str(), v)),
        _ => None,
    }
}

/// `variant`, owned.
pub fn into_variant(value: Json) -> Result<(String, Json), Json> {
    match value {
        Json::Object(mut fields) if fields.len() == 1 => fields.pop().ok_or(Json::Null),
        other => Err(other),
    }
}

pub fn as_u32(value: &Json) -> Option<u32> {
    match value {
        Json::Number(n) => n.parse().ok(),
        _ => None,
    }
}

/// An array of unsigned 32-bit numbers.
pub fn as_u32s(value: &Json) -> Option<Vec<u32>> {
    value.as_array().iter().map(as_u32).collect()
}

pub fn as_strings(value: &Json) -> Option<Vec<String>> {
    value.as_array().iter().map(|s| s.as_str().map(str::to_string)).collect()
}

/// `text` as a JSON string.
pub fn string(text: &str) -> String {
    let mut out = String::with_capacity(text.len() + 2);
    out.push('"');
    for c in text.chars() {
        match c {
            '"' => out.push_str("\\\""),
            '\\' => out.push_str("\\\\"),
            '\n' => out.push_str("\\n"),
            '\r' => out.push_str("\\r"),
            '\t' => out.push_str("\\t"),
            c if (c as u32) < 0x20 => {
                let _ = write!(out, "\\u{:04x}", c as u32);
            }
            c => out.push(c),
        }
    }
    out.push('"');
    out
}

/// `[a,b,...]`.
pub fn numbers(values: &[u32]) -> String {
    let parts: Vec<String> = values.iter().map(u32::to_string).collect();
    format!("[{}]", parts.join(","))
}

pub fn strings(values: &[String]) -> String {
    let parts: Vec<String> = values.iter().map(|s| string(s)).collect();
    format!("[{}]", parts.join(","))
}
