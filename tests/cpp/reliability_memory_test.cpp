// Memory and growth: 10 000 expansions keep the heap flat, and a large item
// expands in time and memory linear in its size. Sanitizers change both
// allocation and speed, so those builds skip the measurements (the sanitized
// suite's LeakSanitizer checks leaks there instead).
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/reliability/entry_util.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define CORVANE_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_TEST_SANITIZED 1
#endif

namespace corvane::reliability {
namespace {

#ifdef CORVANE_TEST_SANITIZED
#define SKIP_IF_SANITIZED() GTEST_SKIP() << "allocation and timing are not representative under sanitizers"
#else
#define SKIP_IF_SANITIZED() (void)0
#endif

// Heap bytes in use, as the allocator counts them.
std::size_t heap_in_use() { return mallinfo2().uordblks; }

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(ReliabilityMemory, TenThousandExpansionsKeepTheHeapFlat) {
  SKIP_IF_SANITIZED();
  // An expansion, an unchanged item and a rejection.
  const EncodedInput inputs[] = {
      encode_call("", "impl<'a, T> Tr<T> for S<'a> where T: Send { async fn f(&self, t: &'a T) -> u8 { g(t).await } }"),
      encode_call("?Send", "trait Tr { fn f(&self); async fn g(&mut self) -> Vec<u8> { vec![1] } }"),
      encode_call("", "struct S;"),
  };
  auto run = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) (void)expand_bytes(inputs[i % 3]);
  };
  run(300);  // warm-up: lazily built templates and the allocator's arenas
  std::size_t heap = heap_in_use(), rss = resident_bytes();
  run(10000);
  std::size_t heap_after = heap_in_use(), rss_after = resident_bytes();
  std::printf("heap in use %zu -> %zu bytes, resident %zu -> %zu bytes over 10000 expansions\n", heap, heap_after,
              rss, rss_after);
  // The allocator's per-thread caches count as in use and vary by a few
  // KiB; a leak of even the smallest block per expansion would be 320 KB.
  EXPECT_LE(heap_after, heap + 65536) << "heap grew by " << heap_after - heap << " bytes";
  EXPECT_LE(rss_after, rss + (std::size_t{8} << 20));
}

double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A line `NAME: N kB` of /proc/self/status, in KiB (0 when it is missing).
long status_kib(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, name.size(), name) == 0) return std::strtol(line.c_str() + name.size(), nullptr, 10);
  }
  return 0;
}

// Starts a measurement of peak resident memory and returns the resident
// size it counts from, in KiB. The heap's free memory is handed back and the
// high-water mark reset to the current size first, so that memory used and
// freed before (encoding the inputs) does not hide part of the next peak.
// Where the mark cannot be reset, it counts from the earlier peak.
long start_peak_kib() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kib("VmRSS:");
}

long peak_resident_kib() {
  long hwm = status_kib("VmHWM:");
  if (hwm != 0) return hwm;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// An impl of `bytes` bytes or a little more: async functions with ordinary
// bodies, a different name each.
std::string large_impl(std::size_t bytes) {
  std::string s = "impl Service for Handler {";
  for (std::size_t i = 0; s.size() < bytes; ++i) {
    std::string n = std::to_string(i);
    s += " async fn call" + n + "(&self, req: Request<'_, Vec<u8>>, n: usize) -> Result<Response, Error> { " +
         "let mut out = Vec::with_capacity(n); for (k, b) in req.body().iter().enumerate() { if k % 2 == 0 { " +
         "out.push(b.wrapping_add(" + n + ")); } else { out.push(*b); } } self.inner.send(out).await?; " +
         "Ok(Response::new(match n { 0 => \"none\", 1..=9 => \"few\", _ => \"many\" })) }";
  }
  return s + " }";
}

// The large item is CORVANE_HUGE_BYTES long (default 2 MB, so that the suite
// stays quick; 10000000 for the 10 MB figure), the small one a quarter of it.
TEST(ReliabilityMemory, LargeItemExpandsInLinearTimeAndMemory) {
  SKIP_IF_SANITIZED();
#ifndef __OPTIMIZE__
  GTEST_SKIP() << "timing needs an optimised build";
#endif
  const char* env = std::getenv("CORVANE_HUGE_BYTES");
  const std::size_t kLarge = env != nullptr ? std::strtoul(env, nullptr, 10) : 2000000, kSmall = kLarge / 4;
  const std::string small_item = large_impl(kSmall), large_item = large_impl(kLarge);
  EncodedInput small = encode_call("", small_item);
  EncodedInput large = encode_call("", large_item);
  // Peak memory first: where the high-water mark cannot be reset it only
  // grows, so measure the small one first.
  long base = start_peak_kib();
  std::string out_small = expand_bytes(small);
  long peak_small = peak_resident_kib() - base;
  base = start_peak_kib();
  std::string out_large = expand_bytes(large);
  long peak_large = peak_resident_kib() - base;
  ASSERT_GT(out_large.size(), kLarge) << "the large item was not expanded";
  // Time: the faster of two runs each, on this thread's CPU clock.
  auto best = [](const EncodedInput& in) {
    double t = 1e9;
    for (int i = 0; i < 2; ++i) {
      double start = thread_seconds();
      (void)expand_bytes(in);
      t = std::min(t, thread_seconds() - start);
    }
    return t;
  };
  double t_small = best(small), t_large = best(large);
  std::printf("%zu bytes: %.3f s, peak +%ld KiB; %zu bytes: %.3f s, peak +%ld KiB; time ratio %.2f (linear 4)\n",
              small_item.size(), t_small, peak_small, large_item.size(), t_large, peak_large,
              t_large / t_small);
  // Four times the input: linear growth gives about 4, quadratic 16.
  EXPECT_LT(t_large, 8 * t_small);
  EXPECT_LT(peak_large, 8 * std::max(peak_small, 1024L) + 65536);
}

}  // namespace
}  // namespace corvane::reliability
