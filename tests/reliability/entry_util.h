// Calling the C ABI entry as the bridge does: arguments and item text lexed,
// encoded as input records, one corvane_expand call, the output kept as raw
// bytes so that calls can be compared exactly.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/token/lexer.h"
#include "platform/wire/wire.h"
#include "src/ffi.h"

namespace corvane::reliability {

struct EncodedInput {
  wire::Buffer buffer;
  std::size_t args_len = 0;
};

inline EncodedInput encode_call(const std::string& args, const std::string& item) {
  EncodedInput in;
  std::uint32_t next = wire::encode_input(lex(args).tokens, 0, in.buffer);
  in.args_len = in.buffer.records.size();
  wire::encode_input(lex(item).tokens, next, in.buffer);
  return in;
}

// `b` as the entry's input, its first `args_len` records the arguments.
inline CorvaneInput input_of(const wire::Buffer& b, std::size_t args_len) {
  return CorvaneInput{b.records.data(), args_len, b.records.size() - args_len, b.text.data(), b.text.size()};
}

inline CorvaneInput input_of(const EncodedInput& in) { return input_of(in.buffer, in.args_len); }

// The input tree whose own span index is k, as the bridge's span table has
// it (null for a group's open and close spans).
inline std::vector<const TokenTree*> input_trees(const TokenStream& args, const TokenStream& item,
                                                 std::uint32_t count) {
  std::vector<const TokenTree*> slots(count, nullptr);
  std::vector<const TokenStream*> stack{&item, &args};
  while (!stack.empty()) {
    const TokenStream* s = stack.back();
    stack.pop_back();
    for (const TokenTree& t : *s) {
      Span sp = t.span();
      if (sp.kind == SpanKind::Input && sp.lo < slots.size()) slots[sp.lo] = &t;
      if (const Group* g = t.group()) stack.push_back(&g->stream);
    }
  }
  return slots;
}

// What one output of the entry holds: its static error message, or tokens.
struct Outcome {
  std::string error;
  TokenStream tokens;
};

// `records` with each Text record replaced by the records of the tokens its
// text lexes to, at the call site (their text appended to `text`), group
// sizes adjusted.
inline std::vector<wire::Record> split_text_records(const std::vector<wire::Record>& records, std::string& text) {
  std::vector<wire::Record> out;
  std::vector<std::pair<std::size_t, std::size_t>> open;  // group end in `records`, its index in `out`
  for (std::size_t i = 0; i <= records.size(); ++i) {
    for (; !open.empty() && open.back().first == i; open.pop_back()) {
      out[open.back().second].a = static_cast<std::uint32_t>(out.size() - open.back().second - 1);
    }
    if (i == records.size()) break;
    const wire::Record& r = records[i];
    if (r.kind == static_cast<std::uint8_t>(wire::RecordKind::Text)) {
      wire::Buffer lexed;
      lexed.text = text;
      wire::encode_input(lex(text.substr(r.a, r.b)).tokens, 0, lexed);
      text = std::move(lexed.text);
      for (wire::Record& t : lexed.records) {
        t.span_kind = static_cast<std::uint8_t>(SpanKind::CallSite);
        t.lo = t.hi = 0;
      }
      out.insert(out.end(), lexed.records.begin(), lexed.records.end());
      continue;
    }
    out.push_back(r);
    if (r.kind == static_cast<std::uint8_t>(wire::RecordKind::Group)) open.push_back({i + 1 + r.a, out.size() - 1});
  }
  return out;
}

// Reads an output of the entry without its input: spans are renumbered as
// input spans, an unchanged input tree reads as the identifier `UNCHANGED`
// (enough to tell outputs apart and to read a rejection), and text as the
// tokens it lexes to.
inline Outcome decode_output(const CorvaneOutput& out) {
  Outcome o;
  if (out.error != nullptr) {
    o.error = out.error;
    return o;
  }
  std::string text(out.text, out.text_len);
  std::vector<wire::Record> records = split_text_records({out.records, out.records + out.len}, text);
  std::uint32_t next = 0;
  for (wire::Record& r : records) {
    if (r.kind == static_cast<std::uint8_t>(wire::RecordKind::Unchanged)) {
      r.kind = static_cast<std::uint8_t>(wire::RecordKind::Ident);
      r.flags = 0;
      r.a = static_cast<std::uint32_t>(text.size());
      r.b = 9;
      text += "UNCHANGED";
    }
    r.span_kind = static_cast<std::uint8_t>(SpanKind::Input);
    r.span_mixed = 0;
    r.lo = r.hi = next;
    next += r.kind == static_cast<std::uint8_t>(wire::RecordKind::Group) ? 3 : 1;
  }
  wire::Decoded d;
  wire::DecodeError e;
  if (wire::decode(records.data(), records.size(), text, 0, d, e)) {
    o.tokens = std::move(d.tokens);
  } else {
    o.error = "undecodable output: " + e.message;
  }
  return o;
}

// The entry's output as bytes: the static error message, or the records
// followed by the text.
inline std::string expand_bytes(const EncodedInput& in) {
  CorvaneInput input = input_of(in);
  CorvaneOutput out{};
  corvane_expand(&input, &out);
  std::string bytes;
  if (out.error != nullptr) {
    bytes = std::string("error: ") + out.error;
  } else {
    bytes.assign(reinterpret_cast<const char*>(out.records), out.len * sizeof(wire::Record));
    bytes.append(out.text, out.text_len);
  }
  corvane_free_output(out.owner);
  return bytes;
}

}  // namespace corvane::reliability
