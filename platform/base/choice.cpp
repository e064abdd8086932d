/*
 * Keeps the throw for addresses that overlap the tag byte out of line.
 */
#include "platform/base/choice.h"

namespace corvane::choice_detail {

void address_out_of_range() { throw std::bad_alloc(); }

}  // namespace corvane::choice_detail
