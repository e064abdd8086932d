// Running deeply recursive work on a large stack of its own, on the calling
// thread, the way compilers grow their stack for deep input: the macro runs
// on the compiler's thread, whose stack is only a few MiB, and must start no
// thread of its own.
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
// otherwise. The depth limits are chosen so that the deepest accepted input
// needs a small part of it (see kMaxParseDepth).
constexpr std::size_t kLargeStackSize = sizeof(void*) >= 8 ? std::size_t{256} << 20 : std::size_t{64} << 20;

// The region of the large stack the calling code runs on, or null when it
// runs on a stack of unknown extent (the thread's own).
const StackRegion* current_stack_region() noexcept;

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

namespace large_stack_detail {
void run(void (*task)(void*), void* arg);
}  // namespace large_stack_detail

// Calls `f()` on a fresh large stack of the calling thread and returns once
// it has returned; the stack is released again. An exception that `f` throws
// is caught on the large stack and rethrown here. Where stacks cannot be
// switched (no ucontext, or no memory for the stack) and when the caller
// already runs on a large stack, `f` runs directly on the current stack;
// current_stack_region() tells which happened.
template <class F>
void run_on_large_stack(F&& f) {
  using Fn = std::remove_reference_t<F>;
  large_stack_detail::run([](void* p) { (*static_cast<Fn*>(p))(); }, const_cast<void*>(static_cast<const void*>(&f)));
}

}  // namespace corvane
