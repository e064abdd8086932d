/*
 * Defines each VisitMut hook to call its kind's default, expanded from nodes.def.
 */
#include "platform/syntax/visit.h"

namespace corvane::syntax {

#define CV_NODE(Name, snake, area) \
  void VisitMut::visit_##snake(Name& node) { visit_##snake##_default(*this, node); }
#include "platform/syntax/nodes.def"
#undef CV_NODE

}  // namespace corvane::syntax
