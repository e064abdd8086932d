// Moved-from objects. The tree's containers (Vec, Box, the choice handles)
// move as bytes: a move copies their words and leaves the source as it
// was, so that a node, a result or a variant moves without code of its
// own. A moved-from object must therefore not be used again; it may only
// be assigned a new value or go away.
//
// Built with CORVANE_CHECKED_MOVES (the sanitizer build), a move instead
// poisons its source and any use of a poisoned object stops the process
// with a message, so that the test suites find every use of a moved-from
// object. That build is for tests only: the crate never defines it.
#pragma once

namespace corvane {

#ifdef CORVANE_CHECKED_MOVES
inline constexpr bool kCheckedMoves = true;
#else
inline constexpr bool kCheckedMoves = false;
#endif

namespace moved_detail {
// Reports the use of a moved-from `what` and aborts (checked builds only).
[[noreturn]] void used_after_move(const char* what) noexcept;
}  // namespace moved_detail

}  // namespace corvane
