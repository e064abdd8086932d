// Running deeply recursive work on a large stack of its own, on the calling
// thread, the way compilers grow their stack for deep input: the macro runs
// on the compiler's thread, whose stack is only a few MiB, and must start no
// thread of its own. Setting up that stack (a fresh mapping, and faults on
// each page it touches) costs more than expanding a small item, so work that
// can be repeated runs first on the thread's own stack, within budgets taken
// from what is left of it, and moves to a large stack only when it finds
// that too small (run_on_enough_stack).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace corvane {

// The addresses [low, high) that code may use as stack.
struct StackRegion {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
};

// The size of the stack run_on_large_stack reserves. Only the pages that are
// touched are ever committed (the mapping reserves no swap), so the size
// costs address space only: 256 MiB where addresses are 64 bits wide, 64 MiB
// otherwise; what each call pays is the mapping itself and a fault on every
// page it touches. The depth limits are chosen so that the deepest accepted
// input needs a small part of it (see kMaxParseDepth, and
// tests/reliability/README.md, "Stack rules", for the figures).
constexpr std::size_t kLargeStackSize = sizeof(void*) >= 8 ? std::size_t{256} << 20 : std::size_t{64} << 20;

// The region of the stack the calling code runs on: a large stack, or the
// thread's own during a first attempt (in_first_attempt); null when it runs
// on a stack of unknown extent.
const StackRegion* current_stack_region() noexcept;

// Whether the calling code runs in the first attempt of run_on_enough_stack,
// on the thread's own stack: its limits there are not final.
bool in_first_attempt() noexcept;

// Reports that the calling code stopped at a limit that follows from the
// stack in use. In a first attempt, run_on_enough_stack then runs the work
// again on a large stack; anywhere else the stop is final and this does
// nothing.
void report_stack_exhausted() noexcept;

// The share of its room that a first attempt leaves to the recursions that
// no budget of the work checks (`unchecked` of run_on_enough_stack): one
// eighth, the rest being for the parse budgets (platform/syntax/parse.h).
constexpr std::size_t kUncheckedShare = 8;

// Declares, for as long as it lives, that the calling thread runs on
// `region`: parse budgets follow it, and run_on_large_stack runs its tasks
// directly. For code that sets up a large stack of its own (a thread with a
// stack of known extent).
class StackRegionScope {
 public:
  explicit StackRegionScope(const StackRegion& region) noexcept;
  ~StackRegionScope();
  StackRegionScope(const StackRegionScope&) = delete;
  StackRegionScope& operator=(const StackRegionScope&) = delete;

 private:
  StackRegion region_;
  const StackRegion* outer_;
};

// Whether run_on_large_stack can switch stacks in this build at all.
bool large_stack_supported() noexcept;

// How many large stacks the calling thread has set up so far: for tests of
// which work needs one.
std::size_t large_stacks_set_up() noexcept;

namespace large_stack_detail {
void run(void (*task)(void*), void* arg);
bool run_on_thread_stack(void (*task)(void*), void* arg, std::size_t unchecked);

template <class F>
void call(void* f) {
  (*static_cast<std::remove_reference_t<F>*>(f))();
}
template <class F>
void* address_of(F& f) {
  return const_cast<void*>(static_cast<const void*>(&f));
}
}  // namespace large_stack_detail

// Calls `f()` on a fresh large stack of the calling thread and returns once
// it has returned; the stack is released again. An exception that `f` throws
// is caught on the large stack and rethrown here. Where stacks cannot be
// switched (no ucontext, or no memory for the stack) and when the caller
// already runs on a large stack, `f` runs directly on the current stack;
// current_stack_region() tells which happened.
template <class F>
void run_on_large_stack(F&& f) {
  large_stack_detail::run(large_stack_detail::call<F>, large_stack_detail::address_of(f));
}

// Calls `f()` first directly on the calling thread's own stack, declared as
// the region the code runs on (so that parse budgets follow what is left of
// it), and, if `f` reported there that it ran out of room
// (report_stack_exhausted), once more through run_on_large_stack. `f` must
// start afresh each time, replacing whatever its first run produced.
// `unchecked` is the stack that `f` may need outside the budgets it checks;
// the first attempt is skipped, and `f` goes straight to the large stack,
// when that exceeds 1/kUncheckedShare of the room, when the thread's stack
// bounds are unknown (platform/stack/thread_stack.h), when the caller already runs
// on a declared region, and where stacks cannot be switched. An exception
// from `f` reaches the caller and ends the call.
template <class F>
void run_on_enough_stack(std::size_t unchecked, F&& f) {
  void* arg = large_stack_detail::address_of(f);
  if (!large_stack_detail::run_on_thread_stack(large_stack_detail::call<F>, arg, unchecked)) {
    large_stack_detail::run(large_stack_detail::call<F>, arg);
  }
}

}  // namespace corvane
