// The large stack: a task runs on a region of its own that is reported while
// it runs and forgotten afterwards, nested tasks stay on it, exceptions come
// back to the caller, and recursion far deeper than the calling thread's
// stack allows completes.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <functional>
#include <stdexcept>

#include "platform/large_stack.h"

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
