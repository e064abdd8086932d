// A libFuzzer target: CORVANE_FUZZ_PROPERTY names the property function of
// fuzz/properties.h that this executable checks. A property that fails
// prints what failed and aborts, so the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/properties.h"

extern "C" __attribute__((visibility("default"))) int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                                                             std::size_t size) {
  std::string problem = corvane::fuzz::CORVANE_FUZZ_PROPERTY(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "property failed: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
