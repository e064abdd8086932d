// The large stack: a task runs on a region of its own that is reported while
// it runs and forgotten afterwards, nested tasks stay on it, exceptions come
// back to the caller, and recursion far deeper than the calling thread's
// stack allows completes. Work that can be repeated runs first on the
// thread's own stack, and on a large stack only when it needs one.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/stack/large_stack.h"
#include "platform/stack/thread_stack.h"
#include "tests/cpp/thread_util.h"

namespace corvane {
namespace {

std::uintptr_t address_of(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(LargeStack, TaskRunsOnARegionReportedWhileItRuns) {
  if (!large_stack_supported()) GTEST_SKIP() << "no large stack on this platform";
  ASSERT_EQ(current_stack_region(), nullptr);
  StackRegion seen;
  std::uintptr_t local = 0;
  const StackRegion* nested = nullptr;
  run_on_large_stack([&] {
    const StackRegion* region = current_stack_region();
    ASSERT_NE(region, nullptr);
    seen = *region;
    local = address_of(&region);
    run_on_large_stack([&] { nested = current_stack_region(); });
    EXPECT_EQ(nested, region);  // a nested task runs directly, on the same stack
  });
  EXPECT_EQ(current_stack_region(), nullptr);
  EXPECT_LT(seen.low, local);
  EXPECT_LT(local, seen.high);
  EXPECT_GE(seen.high - seen.low, kLargeStackSize / 2);
  std::uintptr_t caller = address_of(&seen);
  EXPECT_FALSE(seen.low <= caller && caller < seen.high) << "the caller's frame is on the large stack";
}

TEST(LargeStack, DeclaredRegionLastsForItsScope) {
  char here = 0;
  StackRegion declared{address_of(&here) - 4096, address_of(&here) + 64};
  {
    StackRegionScope scope(declared);
    ASSERT_NE(current_stack_region(), nullptr);
    EXPECT_EQ(current_stack_region()->low, declared.low);
    bool direct = false;
    run_on_large_stack(
        [&] { direct = current_stack_region() != nullptr && current_stack_region()->low == declared.low; });
    EXPECT_TRUE(direct);
  }
  EXPECT_EQ(current_stack_region(), nullptr);
}

TEST(LargeStack, ExceptionsReachTheCallerAndTheNextTaskRuns) {
  EXPECT_THROW(run_on_large_stack([] { throw std::runtime_error("from the large stack"); }), std::runtime_error);
  EXPECT_EQ(current_stack_region(), nullptr);
  int ran = 0;
  run_on_large_stack([&] { ++ran; });
  EXPECT_EQ(ran, 1);
}

constexpr std::size_t kThreadStack = std::size_t{8} << 20;

// What one run of a task saw.
struct Seen {
  bool first_attempt = false;
  bool on_own_stack = false;  // its frame lies within the thread's own stack
};

// The thread's own stack as the thread library reports it.
StackRegion own_stack() {
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  void* addr = nullptr;
  std::size_t size = 0;
  pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  return {address_of(addr), address_of(addr) + size};
}

Seen observe() {
  StackRegion own = own_stack();
  char here = 0;
  return {in_first_attempt(), own.low < address_of(&here) && address_of(&here) < own.high};
}

TEST(LargeStack, WorkThatFitsRunsOnceOnTheThreadsOwnStack) {
  if (!large_stack_supported()) GTEST_SKIP() << "no large stack on this platform";
  testing::on_thread(kThreadStack, [] {
    std::size_t mapped = large_stacks_set_up();
    std::vector<Seen> runs;
    run_on_enough_stack(0, [&] { runs.push_back(observe()); });
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].first_attempt);
    EXPECT_TRUE(runs[0].on_own_stack);
    EXPECT_EQ(large_stacks_set_up(), mapped);
    EXPECT_EQ(current_stack_region(), nullptr);
    EXPECT_FALSE(in_first_attempt());
  });
}

TEST(LargeStack, WorkThatRunsOutOfTheThreadsStackRunsAgainOnALargeStack) {
  if (!large_stack_supported()) GTEST_SKIP() << "no large stack on this platform";
  testing::on_thread(kThreadStack, [] {
    std::size_t mapped = large_stacks_set_up();
    std::vector<Seen> runs;
    run_on_enough_stack(0, [&] {
      runs.push_back(observe());
      report_stack_exhausted();  // final on the large stack: no third run
    });
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[0].first_attempt && runs[0].on_own_stack);
    EXPECT_FALSE(runs[1].first_attempt || runs[1].on_own_stack);
    EXPECT_EQ(large_stacks_set_up(), mapped + 1);
    EXPECT_EQ(current_stack_region(), nullptr);

    // The next call starts afresh.
    runs.clear();
    run_on_enough_stack(0, [&] { runs.push_back(observe()); });
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].first_attempt);
  });
}

// Work needing more unchecked stack than the thread's share, or called where
// a region is already declared, runs once, and not as a first attempt.
TEST(LargeStack, WorkSkipsTheFirstAttemptWhereItCannotFit) {
  if (!large_stack_supported()) GTEST_SKIP() << "no large stack on this platform";
  testing::on_thread(kThreadStack, [] {
    std::size_t mapped = large_stacks_set_up();
    std::vector<Seen> runs;
    run_on_enough_stack(kThreadStack / kUncheckedShare, [&] { runs.push_back(observe()); });
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].first_attempt || runs[0].on_own_stack);
    EXPECT_EQ(large_stacks_set_up(), mapped + 1);

    run_on_large_stack([&] { run_on_enough_stack(0, [&] { runs.push_back(observe()); }); });
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FALSE(runs[1].first_attempt || runs[1].on_own_stack);
    EXPECT_EQ(large_stacks_set_up(), mapped + 2);
  });
  // A thread whose stack is all reserve.
  testing::on_thread(kThreadStackReserve, [] {
    int runs = 0;
    run_on_enough_stack(0, [&] { runs += in_first_attempt() ? 100 : 1; });
    EXPECT_EQ(runs, 1);
  });
}

TEST(LargeStack, AnExceptionFromTheFirstAttemptReachesTheCaller) {
  testing::on_thread(kThreadStack, [] {
    int runs = 0;
    EXPECT_THROW(run_on_enough_stack(0,
                                     [&] {
                                       ++runs;
                                       throw std::runtime_error("from the thread's own stack");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(current_stack_region(), nullptr);
    EXPECT_FALSE(in_first_attempt());
  });
}

// Memory mapped later where a large stack was is not taken for the stack's
// frames: under AddressSanitizer, a write there fails if the frames that
// never returned left their poison behind.
TEST(LargeStack, MemoryMappedWhereALargeStackWasStartsClean) {
  if (!large_stack_supported()) GTEST_SKIP() << "no large stack on this platform";
  StackRegion seen;
  run_on_large_stack([&] { seen = *current_stack_region(); });
  std::size_t size = 16 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* p = mmap(reinterpret_cast<void*>(seen.high - size), size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED) GTEST_SKIP() << "the stack's addresses are taken again";
  volatile char* bytes = static_cast<char*>(p);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 1;
  munmap(p, size);
}

// About 4 KiB of stack per level, which no optimiser can drop.
std::size_t recurse(std::size_t n) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(n);
  if (n == 0) return 0;
  return recurse(n - 1) + static_cast<unsigned char>(frame[0]);
}

// 64 MiB of recursion on a thread with a stack of 256 KiB.
TEST(LargeStack, RecursionDeeperThanTheThreadsStackCompletes) {
  if (!large_stack_supported()) GTEST_SKIP() << "no large stack on this platform";
  std::function<void()> fn = [] {
    std::size_t sum = 0;
    run_on_large_stack([&] { sum = recurse(16384); });
    EXPECT_GT(sum, 0u);
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{256} << 10);
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* p) -> void* {
                  (*static_cast<std::function<void()>*>(p))();
                  return nullptr;
                },
                &fn),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace
}  // namespace corvane
