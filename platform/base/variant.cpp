/*
 * Raises the exception for a `get` whose index test fails.
 */
#include "platform/base/variant.h"

namespace corvane::variant_detail {

void throw_bad_access() { throw BadVariantAccess(); }

}  // namespace corvane::variant_detail
