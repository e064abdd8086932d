/*
 * Names the misused kind on stderr, then aborts, because callers such as Choice::live are
 * noexcept.
 */
#include "platform/base/moved.h"

#include <cstdio>
#include <cstdlib>

namespace corvane::moved_detail {

void used_after_move(const char* what) noexcept {
  std::fprintf(stderr, "corvane: a moved-from %s was used\n", what);
  std::abort();
}

}  // namespace corvane::moved_detail
