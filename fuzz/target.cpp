// A libFuzzer target: CORVANE_FUZZ_PROPERTY names the property function of
// fuzz/properties.h that this executable checks. A property that fails
// prints what failed and aborts, so the fuzzer keeps the input. Each input
// is checked in an arena of its own, as each expansion is.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/properties.h"
#include "platform/base/arena.h"

extern "C" __attribute__((visibility("default"))) int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                                                             std::size_t size) {
  corvane::ScopedArena arena;  // the input's tokens and trees, released with it
  std::string problem = corvane::fuzz::CORVANE_FUZZ_PROPERTY(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "property failed: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
