// The extent of the calling thread's own stack, as the system reports it, so
// that work can run there instead of on a large stack of its own when it
// fits (platform/stack/large_stack.h).
#pragma once

#include "platform/stack/large_stack.h"

namespace corvane {

// The stack that code called from here may use on the calling thread's own
// stack: from the calling frame down to kThreadStackReserve above its lowest
// address. False where the bounds are unknown (not glibc; the main thread
// with an unlimited stack), where the calling frame lies outside them (a
// signal stack, or a stack that the caller switched to), or where nothing is
// left above the reserve.
bool thread_stack_room(StackRegion& room) noexcept;

// The bottom of the thread's stack that is never handed out: room for the
// one parse level that may still start when a budget is nearly spent, for
// the library and allocator calls made at the deepest point, for a signal
// handler, and for the few levels of groups that an expansion adds around
// the input's tokens.
constexpr std::size_t kThreadStackReserve = std::size_t{256} << 10;

}  // namespace corvane
