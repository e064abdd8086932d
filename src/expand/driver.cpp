#include "src/expand.h"

namespace corvane {

// Until the driver exists, the item passes through unchanged.
void expand(Item&, bool) {}

}  // namespace corvane
