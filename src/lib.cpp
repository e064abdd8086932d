#include "src/lib.h"

namespace corvane {

// Until the item parser and the driver exist, the item passes through.
TokenStream macro_entry(const TokenStream& /*args*/, const TokenStream& item) { return item; }

}  // namespace corvane
