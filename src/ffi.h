// The C ABI between the Rust bridge and the core. The bridge flattens both
// input streams into one record array (argument records first, then item
// records, spans numbered across both), calls corvane_expand once and
// releases the result with corvane_free_output.
#pragma once

#include <cstddef>

#include "platform/wire/wire.h"

extern "C" {

struct CorvaneInput {
  const corvane::wire::Record* records;
  std::size_t args_len;  // records of the argument stream
  std::size_t item_len;  // records of the item stream, after those
  const char* text;
  std::size_t text_len;
};

// Either tokens (records and text, kept alive by `owner`) or, when the core
// could not even build tokens, `error`: a message in static storage.
struct CorvaneOutput {
  const corvane::wire::Record* records;
  std::size_t len;
  const char* text;
  std::size_t text_len;
  const char* error;
  void* owner;
};

// Never throws: every failure ends as compile-error tokens or `error`.
void corvane_expand(const CorvaneInput* input, CorvaneOutput* output) noexcept;

// Releases what corvane_expand left in `owner`; null is allowed.
void corvane_free_output(void* owner) noexcept;

}  // extern "C"
