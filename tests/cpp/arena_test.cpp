// The arena: aligned bump allocation in growing chunks, blocks that grow
// where they lie, the current arena of a thread, and memory that stays
// linear in what is asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/arena.h"
#include "platform/base/vec.h"
#include "platform/syntax/common.h"

namespace corvane {
namespace {

bool aligned(const void* p, std::size_t a) { return reinterpret_cast<std::uintptr_t>(p) % a == 0; }

TEST(Arena, AllocationsAreAlignedAndDisjoint) {
  Arena arena;
  std::vector<std::pair<char*, std::size_t>> blocks;
  for (std::size_t n : {1, 3, 16, 17, 100, 5000, 40000, 7, 1 << 20, 2}) {
    for (std::size_t align : {std::size_t{1}, std::size_t{8}, Arena::kAlign}) {
      char* p = static_cast<char*>(arena.allocate(n, align));
      EXPECT_TRUE(aligned(p, align)) << n << " " << align;
      std::memset(p, 0xab, n);
      blocks.emplace_back(p, n);
    }
  }
  std::sort(blocks.begin(), blocks.end());
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    EXPECT_GE(blocks[i].first, blocks[i - 1].first + blocks[i - 1].second);
  }
}

TEST(Arena, LastBlockGrowsWhereItLiesAndNoOtherDoes) {
  Arena arena;
  void* a = arena.allocate(64);
  EXPECT_TRUE(arena.extend(a, 64, 128));
  void* b = arena.allocate(32);
  EXPECT_EQ(static_cast<char*>(b), static_cast<char*>(a) + 128);
  EXPECT_FALSE(arena.extend(a, 128, 256));       // no longer the last block
  EXPECT_FALSE(arena.extend(b, 32, 1u << 30));   // more than the chunk holds
  EXPECT_TRUE(arena.extend(b, 32, 48));
}

// Whatever the mix of sizes, the chunks taken hold little more than twice
// what was asked for; a request larger than a chunk gets one of its own.
TEST(Arena, ReservedMemoryStaysLinearInTheRequests) {
  for (std::size_t n : {std::size_t{24}, std::size_t{1000}, std::size_t{70000}, std::size_t{3} << 20}) {
    Arena arena;
    std::size_t asked = 0;
    for (int i = 0; i < 2000; ++i) {
      std::size_t size = (i % 7 == 0) ? n : 24;
      arena.allocate(size);
      asked += size;
    }
    EXPECT_LE(arena.bytes_reserved(), 2 * asked + (std::size_t{8} << 20)) << n;
    EXPECT_GE(arena.bytes_reserved(), asked);
  }
}

TEST(Arena, ScopesNestAndRestoreTheOuterArena) {
  Arena& outer = current_arena();  // the test's own (arena_per_test.cpp)
  {
    Arena inner;
    ArenaScope scope(inner);
    EXPECT_EQ(&current_arena(), &inner);
    Vec<int> v{1, 2, 3};
    EXPECT_EQ(inner.bytes_reserved() > 0, true);
  }
  EXPECT_EQ(&current_arena(), &outer);
}

// A node built where no arena is current is a programming error that
// surfaces as an exception, which the C ABI entry turns into an error.
TEST(Arena, AllocatingOutsideEveryArenaThrows) {
  std::thread t([] {
    EXPECT_THROW(Vec<int>{1}, std::logic_error);
    EXPECT_THROW(syntax::Box<int>(1), std::logic_error);
    ScopedArena arena;
    EXPECT_NO_THROW(Vec<int>{1});
  });
  t.join();
}

// A vector that is the arena's last allocation grows without moving, so
// appending to the stream being built costs no copies.
TEST(Arena, VectorGrowingAtTheArenasEndKeepsItsStorage) {
  Arena arena;
  ArenaScope scope(arena);
  Vec<int> v;
  v.push_back(0);
  const int* first = v.data();
  for (int i = 1; i < 1000; ++i) v.push_back(i);
  EXPECT_EQ(v.data(), first);
  Vec<int> other{1};
  for (int i = 0; i < 1000; ++i) v.push_back(i);
  EXPECT_NE(v.data(), first);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(v[static_cast<std::size_t>(i)], i);
}

// What was allocated before a mark survives a rewind to it, and what comes
// after the rewind reuses the chunks taken since: rounds of the same work
// take no more memory than the first, whether the rounds fit the current
// chunk, spill into new ones, or ask for chunks of their own.
TEST(Arena, RewindKeepsWhatCameBeforeAndReusesWhatCameAfter) {
  for (std::size_t n : {std::size_t{24}, std::size_t{5000}, std::size_t{3} << 20}) {
    Arena arena;
    char* before = static_cast<char*>(arena.allocate(100));
    std::memset(before, 0x5a, 100);
    Arena::Mark mark = arena.mark();
    void* first = nullptr;
    std::size_t reserved = 0;
    for (int round = 0; round < 4; ++round) {
      void* p = arena.allocate(64);
      for (int i = 0; i < 200; ++i) std::memset(arena.allocate(n), round, n);
      if (round == 0) {
        first = p;
        reserved = arena.bytes_reserved();
      }
      EXPECT_EQ(p, first) << n;
      EXPECT_EQ(arena.bytes_reserved(), reserved) << n << " round " << round;
      arena.rewind(mark);
    }
    EXPECT_EQ(std::count(before, before + 100, 0x5a), 100) << n;
  }
}

// Rewinding an arena that had no chunk at its mark keeps them all for reuse.
TEST(Arena, RewindToTheStartReusesEveryChunk) {
  Arena arena;
  Arena::Mark start = arena.mark();
  for (int i = 0; i < 100; ++i) arena.allocate(10000);
  std::size_t reserved = arena.bytes_reserved();
  arena.rewind(start);
  for (int i = 0; i < 100; ++i) arena.allocate(10000);
  EXPECT_EQ(arena.bytes_reserved(), reserved);
}

#if defined(CORVANE_ARENA_POISON)
// Under AddressSanitizer a block released by a rewind may not be touched
// until it is allocated again, in the current chunk and in later ones alike.
TEST(Arena, RewoundMemoryIsPoisonedUntilAllocatedAgain) {
  Arena arena;
  arena.allocate(16);
  Arena::Mark mark = arena.mark();
  char* here = static_cast<char*>(arena.allocate(64));
  char* later = static_cast<char*>(arena.allocate(std::size_t{1} << 20));
  arena.rewind(mark);
  EXPECT_TRUE(__asan_address_is_poisoned(here));
  EXPECT_TRUE(__asan_address_is_poisoned(later));
  EXPECT_EQ(arena.allocate(64), here);
  EXPECT_FALSE(__asan_region_is_poisoned(here, 64));
}
#endif

}  // namespace
}  // namespace corvane
