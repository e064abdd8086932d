// The entry called from 16 threads at once, each on its own item, gives
// byte for byte what serial calls give. The `cpp_tsan` suite runs this under
// ThreadSanitizer, which also reports any data race on shared state.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/entry_util.h"

namespace corvane::reliability {
namespace {

constexpr std::size_t kThreads = 16;
constexpr std::size_t kRounds = 20;

struct Case {
  const char* args;
  const char* item;
};

// Items that take different paths: traits and impls, receivers, generics and
// lifetimes, `?Send`, defaults, an unchanged item and rejections.
const Case kCases[] = {
    {"", "trait A { async fn f(&self) -> u8; }"},
    {"", "trait B { async fn f(&self) -> u8 { 1 } fn g(&self) {} }"},
    {"?Send", "trait C { async fn f(&mut self, x: &str) -> String { x.to_owned() } }"},
    {"", "impl A for S { async fn f(&self) -> u8 { self.0 } }"},
    {"", "impl<'a, T: Clone + Send> D<T> for W<'a, T> where T: Sync { async fn f(&self, t: &'a T) -> T { t.clone() } }"},
    {"?Send", "impl C for S { async fn f(&mut self, x: &str) -> String { let y = x; y.into() } }"},
    {"", "pub trait E: Send + Sync { async fn f(self: Box<Self>); async fn g(&self, _: u8, (a, b): (u8, u8)) {} }"},
    {"", "trait F { fn plain(&self); const N: usize; type Out; }"},
    {"", "unsafe impl<T> G for Vec<T> { async fn f(&self) -> usize { self.len() } }"},
    {"", "trait H { async fn f<T: Into<u8> + Send>(&self, t: T) -> u8 { t.into() } }"},
    {"", "#[doc = \"docs\"] trait I { #[cfg(test)] async fn f(&self) {} }"},
    {"", "impl J for S { async fn f(self) -> Self { self } async fn g() -> u8 { 2 } }"},
    {"", "struct NotATraitOrImpl;"},
    {"bad args", "trait K { async fn f(&self); }"},
    {"", "trait L { async fn f(&self) -> impl Send; }"},
    {"", "impl M for S { async fn f(&self) { async move { 1 }.await; } }"},
};
static_assert(sizeof(kCases) / sizeof(kCases[0]) == kThreads, "one item per thread");

TEST(ReliabilityConcurrency, SixteenThreadsGiveTheSerialResults) {
  std::vector<EncodedInput> inputs;
  for (const Case& c : kCases) inputs.push_back(encode_call(c.args, c.item));
  // The threads run first, so that they also race to build whatever the
  // core builds once on first use. Every thread starts at its own item and
  // goes round all of them, so that each item is expanded on several threads
  // at the same moment.
  std::vector<std::vector<std::string>> results(kThreads);
  std::atomic<std::size_t> ready{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (std::size_t round = 0; round < kRounds; ++round) {
        for (std::size_t k = 0; k < kThreads; ++k) results[t].push_back(expand_bytes(inputs[(t + k) % kThreads]));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  std::vector<std::string> serial;
  for (const EncodedInput& in : inputs) serial.push_back(expand_bytes(in));
  for (std::size_t t = 0; t < kThreads; ++t) {
    ASSERT_EQ(results[t].size(), kRounds * kThreads);
    for (std::size_t i = 0; i < results[t].size(); ++i) {
      std::size_t item = (t + i % kThreads) % kThreads;
      EXPECT_TRUE(results[t][i] == serial[item]) << "thread " << t << ", item: " << kCases[item].item;
    }
  }
}

}  // namespace
}  // namespace corvane::reliability
