// Parses the annotated item into the tree.
#include "src/on_tree/expand.h"

namespace corvane::on_tree {

ParsedItem parse_item(const syntax::TokenBuffer&, Tree&) { return ParsedItem{}; }

}  // namespace corvane::on_tree
