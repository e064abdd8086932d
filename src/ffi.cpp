#include "src/ffi.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "platform/base/arena.h"
#include "platform/stack/large_stack.h"
#include "platform/syntax/error.h"
#include "src/lib.h"

namespace corvane {
namespace {

// Encodes `::core::compile_error! { "message" }` at `span`.
wire::Buffer encode_error(std::string message, Span span) {
  return wire::encode(syntax::Error(std::move(message), span).to_compile_error(),
                      wire::InputIndex(nullptr, 0, {}, 0), wire::CallSiteRuns::AsTokens);
}

wire::Buffer expand_input(const CorvaneInput& in) {
  std::string_view text(in.text, in.text_len);
  // The parser reads the records through these buffers, which go once the
  // item is parsed. The bridge keeps its text for the whole call: tokens
  // view it.
  syntax::TokenBuffer args, item;
  wire::DecodeError error;
  std::uint32_t args_end = 0, span_count = 0;
  if (!wire::decode(in.records, in.args_len, text, 0, args, args_end, error, wire::TextUse::View) ||
      !wire::decode(in.records + in.args_len, in.item_len, text, args_end, item, span_count, error,
                    wire::TextUse::View)) {
    return encode_error(std::move(error.message), error.span);
  }
  // Each item's records are written before the next item is expanded.
  wire::StreamEncoder encoder(wire::InputIndex(in.records, in.args_len + in.item_len, text, span_count));
  macro_entry(std::move(args), std::move(item), encoder);
  return encoder.finish();
}

// Hands the records over to the bridge, which frees them with
// corvane_free_output.
void publish(wire::Buffer&& records, CorvaneOutput& out) {
  wire::Buffer* buffer = new wire::Buffer(std::move(records));
  out.records = buffer->records.data();
  out.len = buffer->records.size();
  out.text = buffer->text.data();
  out.text_len = buffer->text.size();
  out.owner = buffer;
}

// Reports an exception's own message as tokens where memory allows.
void publish_exception(const std::exception& e, CorvaneOutput& out) noexcept {
  try {
    std::string message = std::string("corvane: internal error: ") + e.what();
    publish(encode_error(std::move(message), Span::call_site()), out);
  } catch (...) {
    out.error = "corvane: internal error: exception while reporting an exception";
  }
}

// Expands `in` into `out`, every exception turned into an error.
void expand_guarded(const CorvaneInput& in, CorvaneOutput& out) noexcept {
  try {
    publish(expand_input(in), out);
  } catch (const std::bad_alloc&) {
    out.error = "corvane: internal error: out of memory";
  } catch (const std::exception& e) {
    publish_exception(e, out);
  } catch (...) {
    out.error = "corvane: internal error: unknown exception";
  }
}

// Expands `in` into `out`, replacing what an earlier run left there: the
// expansion may run twice (run_on_enough_stack), and only the last run's
// output is handed back. Each run builds its trees in an arena of its own,
// released as a whole when it ends; the output is outside it.
void expand_afresh(const CorvaneInput& in, CorvaneOutput& out) noexcept {
  delete static_cast<wire::Buffer*>(out.owner);
  out = CorvaneOutput{};
  Arena arena;
  ArenaScope scope(arena);
  expand_guarded(in, out);
}

// The stack that the recursions over the input's token trees take at most,
// which no budget of the expansion checks (see kStackPerTokenLevel).
std::size_t token_stack(const CorvaneInput& in) noexcept {
  std::size_t depth = std::max(wire::nesting_depth(in.records, in.args_len),
                               wire::nesting_depth(in.records + in.args_len, in.item_len));
  return depth * kStackPerTokenLevel;
}

}  // namespace
}  // namespace corvane

extern "C" void corvane_expand(const CorvaneInput* input, CorvaneOutput* output) noexcept {
  if (output == nullptr) return;
  *output = CorvaneOutput{};
  if (input == nullptr || (input->records == nullptr && input->args_len + input->item_len != 0) ||
      (input->text == nullptr && input->text_len != 0)) {
    output->error = "corvane: internal error: null input buffer";
    return;
  }
  // The whole expansion runs within the limits of the stack it runs on
  // (its trees go with their arena, without a walk): first the
  // thread's own, then, should the input turn out too deep for that, a
  // large stack.
  corvane::run_on_enough_stack(corvane::token_stack(*input),
                               [&]() noexcept { corvane::expand_afresh(*input, *output); });
}

extern "C" void corvane_free_output(void* owner) noexcept { delete static_cast<corvane::wire::Buffer*>(owner); }
