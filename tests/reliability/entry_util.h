// Calling the C ABI entry as the bridge does: arguments and item text lexed,
// encoded as input records, one corvane_expand call, the output kept as raw
// bytes so that calls can be compared exactly.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/lexer.h"
#include "platform/wire.h"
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

// The entry's output as bytes: the static error message, or the records
// followed by the text.
inline std::string expand_bytes(const EncodedInput& in) {
  const wire::Buffer& b = in.buffer;
  CorvaneInput input{b.records.data(), in.args_len, b.records.size() - in.args_len, b.text.data(), b.text.size()};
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
