// Every test runs with an arena of its own, current on the main thread for
// the test's whole run and released after it, as an expansion has one:
// nodes that a test builds live until it ends, and none outlives it.
// Threads that a test starts open their own (ScopedArena).
#include <gtest/gtest.h>

#include <memory>

#include "platform/base/arena.h"

namespace corvane::testing {
namespace {

class ArenaPerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { arena_ = std::make_unique<ScopedArena>(); }
  void OnTestEnd(const ::testing::TestInfo&) override { arena_.reset(); }

  std::unique_ptr<ScopedArena> arena_;
};

// Registered before main runs the tests.
const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ArenaPerTest);
  return true;
}();

}  // namespace
}  // namespace corvane::testing
