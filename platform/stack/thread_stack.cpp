#include "platform/stack/thread_stack.h"

#if defined(__GLIBC__) && defined(__linux__)
#define CORVANE_THREAD_STACK_BOUNDS 1
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#endif

namespace corvane {

#if defined(CORVANE_THREAD_STACK_BOUNDS)

namespace {

// The most of the main thread's stack limit that is trusted. At start the
// kernel keeps the stack limit, and at least 128 MiB, below the main stack
// free of other mappings; a limit raised since then may reach into them.
constexpr std::uintptr_t kMainStackTrusted = std::uintptr_t{64} << 20;

bool is_main_thread() { return syscall(SYS_gettid) == getpid(); }

// The main thread's stack grows down from the end of its mapping to at most
// RLIMIT_STACK below it. glibc reads that end from /proc/self/maps, which
// takes longer than the large stack it would save; the kernel puts the
// program's file name (AT_EXECFN) at the very end, followed by one null
// pointer. An unlimited stack has no bound known in advance.
bool main_thread_bounds(StackRegion& bounds) {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  std::uintptr_t name = getauxval(AT_EXECFN);
  std::uintptr_t page = getauxval(AT_PAGESZ);
  if (name == 0 || page == 0) return false;
  std::uintptr_t end = name + std::strlen(reinterpret_cast<const char*>(name)) + 1 + sizeof(void*);
  std::uintptr_t size = limit.rlim_cur < kMainStackTrusted ? limit.rlim_cur : kMainStackTrusted;
  bounds.high = (end + page - 1) / page * page;
  if (bounds.high <= size) return false;
  bounds.low = bounds.high - size;
  return true;
}

// Every other thread: its stack as the thread library set it up (without
// its guard pages), or as its creator supplied it.
bool pthread_bounds(StackRegion& bounds) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* addr = nullptr;
  std::size_t size = 0;
  bool known = pthread_attr_getstack(&attr, &addr, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!known) return false;
  bounds.low = reinterpret_cast<std::uintptr_t>(addr);
  bounds.high = bounds.low + size;
  return true;
}

}  // namespace

bool thread_stack_room(StackRegion& room) noexcept {
  StackRegion bounds;
  if (!(is_main_thread() ? main_thread_bounds(bounds) : pthread_bounds(bounds))) return false;
  auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here >= bounds.high || here <= bounds.low || here - bounds.low <= kThreadStackReserve) return false;
  room.low = bounds.low + kThreadStackReserve;
  room.high = here;
  return true;
}

#else

bool thread_stack_room(StackRegion&) noexcept { return false; }

#endif

}  // namespace corvane
