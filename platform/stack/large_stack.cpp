#include "platform/stack/large_stack.h"

#include <exception>

#include "platform/stack/thread_stack.h"

#if defined(__unix__)
#include <unistd.h>
#endif

// Stacks are switched with ucontext where the C library has it (glibc and
// the BSDs; not musl, not Windows).
#if defined(__GLIBC__) || defined(__FreeBSD__) || defined(__NetBSD__)
#define CORVANE_UCONTEXT 1
#include <sys/mman.h>
#include <ucontext.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define CORVANE_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define CORVANE_TSAN 1
#endif
#if defined(CORVANE_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(CORVANE_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace corvane {
namespace {

// The region of the stack the current thread runs on (a large stack, or its
// own in a first attempt). Set only while a task runs there, and restored
// before the task's stack is left, so that no state outlives a call.
thread_local const StackRegion* t_region = nullptr;

// The first attempt of run_on_enough_stack on this thread: its region, and
// whether the work reported running out of it. Set only while it runs.
struct Attempt {
  const StackRegion* region = nullptr;
  bool exhausted = false;
};
thread_local Attempt* t_attempt = nullptr;

// The large stacks this thread has mapped (large_stacks_set_up).
thread_local std::size_t t_large_stacks = 0;

// Runs code on `room`, the thread's own stack, as a first attempt, for as
// long as it lives.
class AttemptScope {
 public:
  explicit AttemptScope(const StackRegion& room) noexcept : scope_(room), outer_(t_attempt) {
    attempt_.region = current_stack_region();
    t_attempt = &attempt_;
  }
  ~AttemptScope() { t_attempt = outer_; }
  AttemptScope(const AttemptScope&) = delete;
  AttemptScope& operator=(const AttemptScope&) = delete;
  bool exhausted() const { return attempt_.exhausted; }

 private:
  StackRegionScope scope_;
  Attempt attempt_;
  Attempt* outer_;
};

}  // namespace

const StackRegion* current_stack_region() noexcept { return t_region; }

std::size_t large_stacks_set_up() noexcept { return t_large_stacks; }

bool in_first_attempt() noexcept { return t_attempt != nullptr && t_attempt->region == t_region; }

void report_stack_exhausted() noexcept {
  if (in_first_attempt()) t_attempt->exhausted = true;
}

StackRegionScope::StackRegionScope(const StackRegion& region) noexcept : region_(region), outer_(t_region) {
  t_region = &region_;
}

StackRegionScope::~StackRegionScope() { t_region = outer_; }

#if defined(CORVANE_UCONTEXT)

namespace {

// Inaccessible memory below the stack, so that running off its end faults
// instead of writing into whatever lies below. Larger than one page, as a
// frame larger than a page could step over a single guard page.
constexpr std::size_t kGuardSize = std::size_t{256} << 10;

// One task on one large stack: what to run, the two contexts, the exception
// it ended with, and the sanitizers' notion of the stack being switched.
struct Fiber {
  void (*task)(void*) = nullptr;
  void* arg = nullptr;
  StackRegion region;
  ucontext_t caller{};
  ucontext_t callee{};
  std::exception_ptr error;
#if defined(CORVANE_ASAN)
  const void* caller_bottom = nullptr;
  std::size_t caller_size = 0;
#endif
#if defined(CORVANE_TSAN)
  void* tsan_caller = nullptr;
  void* tsan_fiber = nullptr;
#endif
};

// The mapping of a large stack, released when it goes out of scope.
class StackMapping {
 public:
  explicit StackMapping(std::size_t size) : size_(size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;
    if (mprotect(p, kGuardSize, PROT_NONE) != 0) {
      munmap(p, size);
      return;
    }
    base_ = static_cast<char*>(p);
  }
  ~StackMapping() {
    if (base_ == nullptr) return;
#if defined(CORVANE_ASAN)
    // The frames that never returned (fiber_main's) are still poisoned, and
    // AddressSanitizer clears the shadow of a stack it switches to only for
    // small stacks: memory mapped here later would inherit the poison.
    ASAN_UNPOISON_MEMORY_REGION(usable(), usable_size());
#endif
    munmap(base_, size_);
  }
  StackMapping(const StackMapping&) = delete;
  StackMapping& operator=(const StackMapping&) = delete;

  bool ok() const { return base_ != nullptr; }
  char* usable() const { return base_ + kGuardSize; }
  std::size_t usable_size() const { return size_ - kGuardSize; }

 private:
  char* base_ = nullptr;
  std::size_t size_;
};

// makecontext passes int arguments only, so the fiber's address comes as two
// 32-bit halves.
void fiber_main(unsigned high, unsigned low) {
  auto* f = reinterpret_cast<Fiber*>((static_cast<std::uintptr_t>(high) << 16 << 16) | low);
#if defined(CORVANE_ASAN)
  __sanitizer_finish_switch_fiber(nullptr, &f->caller_bottom, &f->caller_size);
#endif
  {
    StackRegionScope scope(f->region);
    try {
      f->task(f->arg);
    } catch (...) {
      f->error = std::current_exception();
    }
  }
  // This stack is left for good, by resuming the caller's context directly:
  // a return would run this function's exit in the caller's context, which
  // ThreadSanitizer would count against the caller's frames.
#if defined(CORVANE_ASAN)
  __sanitizer_start_switch_fiber(nullptr, f->caller_bottom, f->caller_size);
#endif
#if defined(CORVANE_TSAN)
  __tsan_switch_to_fiber(f->tsan_caller, 0);
#endif
  setcontext(&f->caller);
}

// Runs the fiber on `stack`; false when the contexts could not be set up.
bool switch_and_run(Fiber& f, const StackMapping& stack) {
  if (getcontext(&f.callee) != 0) return false;
  f.callee.uc_stack.ss_sp = stack.usable();
  f.callee.uc_stack.ss_size = stack.usable_size();
  f.callee.uc_link = &f.caller;  // used only should setcontext fail
  auto address = reinterpret_cast<std::uintptr_t>(&f);
  makecontext(&f.callee, reinterpret_cast<void (*)()>(fiber_main), 2, static_cast<unsigned>(address >> 16 >> 16),
              static_cast<unsigned>(address & 0xffffffffu));
#if defined(CORVANE_TSAN)
  f.tsan_caller = __tsan_get_current_fiber();
  f.tsan_fiber = __tsan_create_fiber(0);
  __tsan_switch_to_fiber(f.tsan_fiber, 0);
#endif
#if defined(CORVANE_ASAN)
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, stack.usable(), stack.usable_size());
#endif
  int status = swapcontext(&f.caller, &f.callee);
#if defined(CORVANE_ASAN)
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
#if defined(CORVANE_TSAN)
  if (status != 0) __tsan_switch_to_fiber(f.tsan_caller, 0);
  __tsan_destroy_fiber(f.tsan_fiber);
#endif
  return status == 0;
}

}  // namespace

bool large_stack_supported() noexcept { return true; }

namespace large_stack_detail {

void run(void (*task)(void*), void* arg) {
  if (t_region == nullptr) {
    StackMapping stack(kLargeStackSize);
    if (stack.ok()) {
      ++t_large_stacks;
      Fiber f;
      f.task = task;
      f.arg = arg;
      f.region.low = reinterpret_cast<std::uintptr_t>(stack.usable());
      f.region.high = f.region.low + stack.usable_size();
      if (switch_and_run(f, stack)) {
        if (f.error) std::rethrow_exception(f.error);
        return;
      }
    }
  }
  task(arg);
}

bool run_on_thread_stack(void (*task)(void*), void* arg, std::size_t unchecked) {
  StackRegion room;
  if (t_region != nullptr || !thread_stack_room(room) || unchecked > (room.high - room.low) / kUncheckedShare) {
    return false;
  }
  AttemptScope attempt(room);
  task(arg);
  return !attempt.exhausted();
}

}  // namespace large_stack_detail

#else  // no ucontext: every task runs directly, with the fixed budgets

bool large_stack_supported() noexcept { return false; }

namespace large_stack_detail {

void run(void (*task)(void*), void* arg) { task(arg); }

bool run_on_thread_stack(void (*)(void*), void*, std::size_t) { return false; }

}  // namespace large_stack_detail

#endif

}  // namespace corvane
