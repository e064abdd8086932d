// Mutable traversal. Every node kind has a virtual hook whose default calls
// the free `visit_<kind>_default`, which visits every child in source order
// (identifiers and lifetimes included, tokens not). An analysis overrides the
// hooks it needs and calls the default to keep descending.
#pragma once

#include "platform/syntax/ast.h"

namespace corvane::syntax {

class VisitMut {
 public:
  virtual ~VisitMut() = default;
#define CV_NODE(Name, snake, area) virtual void visit_##snake(Name& node);
#include "platform/syntax/nodes.def"
#undef CV_NODE
};

#define CV_NODE(Name, snake, area) void visit_##snake##_default(VisitMut& v, Name& node);
#include "platform/syntax/nodes.def"
#undef CV_NODE

// Visits every element of a list with the hook for its kind.
template <class T, class F>
void visit_each(Vec<T>& list, F&& hook) {
  for (T& x : list) hook(x);
}

}  // namespace corvane::syntax
