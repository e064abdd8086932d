// The records an entry gives the bridge, made as the C ABI entry makes
// them, and where two such outputs part: to compare two entries record by
// record (the expansion comparison, the tests).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/syntax/token_buffer.h"
#include "platform/token/token_sink.h"
#include "platform/wire/wire.h"

namespace corvane {

// An entry over the buffers the parser reads, writing into a sink.
using EntryFn = void (*)(syntax::TokenBuffer&&, syntax::TokenBuffer&&, TokenSink&);

// The output records of `entry` for `args` and `item`: both encoded as
// input records and decoded, the output encoded piece by piece as the sink
// is handed it. Returns false, with the decoder's message in `error`, when
// the input does not decode.
inline bool bridge_output(EntryFn entry, const TokenStream& args, const TokenStream& item, wire::Buffer& out,
                          std::string& error) {
  wire::Buffer in;
  std::uint32_t next = wire::encode_input(args, 0, in);
  std::size_t args_len = in.records.size();
  wire::encode_input(item, next, in);
  std::string_view text(in.text);
  syntax::TokenBuffer arg_buffer, item_buffer;
  wire::DecodeError decode_error;
  std::uint32_t args_end = 0, span_count = 0;
  if (!wire::decode(in.records.data(), args_len, text, 0, arg_buffer, args_end, decode_error,
                    wire::TextUse::View) ||
      !wire::decode(in.records.data() + args_len, in.records.size() - args_len, text, args_end, item_buffer,
                    span_count, decode_error, wire::TextUse::View)) {
    error = decode_error.message;
    return false;
  }
  wire::StreamEncoder encoder(wire::InputIndex(in.records.data(), in.records.size(), text, span_count));
  entry(std::move(arg_buffer), std::move(item_buffer), encoder);
  out = encoder.finish();
  return true;
}

// Where two record buffers part: "" when they are the same.
inline std::string record_difference(const wire::Buffer& a, const wire::Buffer& b) {
  auto shown = [](const wire::Record& r) {
    return "{kind " + std::to_string(r.kind) + " flags " + std::to_string(r.flags) + " span " +
           std::to_string(r.span_kind) + (r.span_mixed ? "m " : " ") + std::to_string(r.lo) + "-" +
           std::to_string(r.hi) + " a " + std::to_string(r.a) + " b " + std::to_string(r.b) + "}";
  };
  std::size_t n = std::min(a.records.size(), b.records.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (std::memcmp(&a.records[i], &b.records[i], sizeof(wire::Record)) != 0) {
      return "record " + std::to_string(i) + " " + shown(a.records[i]) + " against " + shown(b.records[i]);
    }
  }
  if (a.records.size() != b.records.size()) {
    return std::to_string(a.records.size()) + " records against " + std::to_string(b.records.size());
  }
  if (a.text != b.text) return "output text `" + a.text + "` against `" + b.text + "`";
  return "";
}

}  // namespace corvane
