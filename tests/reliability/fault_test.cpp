// Internal failures inside the core never cross the C ABI as an exception or
// an abort. This binary replaces the global allocator so that the k-th
// allocation of an expansion fails, for every k: once with std::bad_alloc
// (memory exhausted), once with std::runtime_error (an internal invariant
// failure), and with every allocation from the k-th on failing. Each call
// must return either the normal output, a `::core::compile_error!` at the
// call site, or the out-of-memory message the bridge turns into one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/reliability/entry_util.h"

namespace {

enum class Fault { None, BadAllocOnce, InternalErrorOnce, BadAllocFromThenOn };

// The injection state. Only this test binary has it; the core has none.
Fault g_fault = Fault::None;
long g_countdown = 0;  // allocations left before the fault
long g_count = 0;      // allocations since counting started

void* allocate(std::size_t n) {
  ++g_count;
  if (g_fault != Fault::None && --g_countdown < 0) {
    switch (g_fault) {
      case Fault::BadAllocOnce:
        g_fault = Fault::None;
        throw std::bad_alloc();
      case Fault::InternalErrorOnce:
        g_fault = Fault::None;
        throw std::runtime_error("injected internal failure");
      case Fault::BadAllocFromThenOn: throw std::bad_alloc();
      case Fault::None: break;
    }
  }
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace corvane::reliability {
namespace {

// One call of the entry with `fault` at allocation k, and its output decoded
// without faults.
Outcome call_with_fault(const EncodedInput& in, Fault fault, long k) {
  CorvaneInput input = input_of(in);
  CorvaneOutput out{};
  g_countdown = k;
  g_fault = fault;
  corvane_expand(&input, &out);
  g_fault = Fault::None;
  Outcome o = decode_output(out);
  corvane_free_output(out.owner);
  return o;
}

// `::core::compile_error! { "..." }` with every token at the call site: the
// spans are checked on the raw records, so decode again from the call.
bool is_call_site_error(const EncodedInput& in, Fault fault, long k) {
  CorvaneInput input = input_of(in);
  CorvaneOutput out{};
  g_countdown = k;
  g_fault = fault;
  corvane_expand(&input, &out);
  g_fault = Fault::None;
  bool ok = out.error == nullptr;
  if (ok) {
    std::string text(out.text, out.text_len);
    std::vector<wire::Record> records = split_text_records({out.records, out.records + out.len}, text);
    ok = records.size() == 9 && text.find("corvane: internal error") != std::string::npos;
    for (const wire::Record& r : records) {
      ok = ok && r.span_kind == static_cast<std::uint8_t>(SpanKind::CallSite) && r.span_mixed == 0;
    }
  }
  corvane_free_output(out.owner);
  return ok;
}

bool is_rejection(const TokenStream& out) {
  return out.size() == 8 && out[2].ident() && out[2].ident()->is("core") && out[5].ident() &&
         out[5].ident()->is("compile_error");
}

struct Case {
  const char* name;
  const char* args;
  const char* item;
};

const Case kCases[] = {
    {"trait", "", "trait Tr { async fn f(&self, x: &str) -> Vec<u8> { x.into() } fn g(&self); }"},
    {"impl", "?Send", "impl<'a, T: Clone> Tr<T> for S<'a> where T: Sync { async fn f(&self, t: T) -> T { t } }"},
    {"rejection", "", "struct S;"},
};

// Names the case in test listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReliabilityFault : public ::testing::TestWithParam<Case> {};

TEST_P(ReliabilityFault, EveryFailingAllocationEndsAsOutputOrCompileError) {
  const Case& c = GetParam();
  EncodedInput in = encode_call(c.args, c.item);
  g_count = 0;
  Outcome normal = call_with_fault(in, Fault::None, 0);
  long allocations = g_count;
  ASSERT_EQ(normal.error, "");
  ASSERT_GT(allocations, 0);
  std::printf("%s: %ld allocations, each made to fail in turn\n", c.name, allocations);
  const Fault kFaults[] = {Fault::BadAllocOnce, Fault::InternalErrorOnce, Fault::BadAllocFromThenOn};
  for (Fault fault : kFaults) {
    for (long k = 0; k < allocations; ++k) {
      Outcome o = call_with_fault(in, fault, k);
      SCOPED_TRACE("fault " + std::to_string(static_cast<int>(fault)) + " at allocation " + std::to_string(k) +
                   " of " + std::to_string(allocations));
      if (!o.error.empty()) {
        // Only exhausted memory may end without tokens.
        EXPECT_NE(fault, Fault::InternalErrorOnce) << o.error;
        EXPECT_EQ(o.error, "corvane: internal error: out of memory");
        continue;
      }
      if (same_tokens(o.tokens, normal.tokens, true)) continue;
      EXPECT_TRUE(is_rejection(o.tokens)) << "neither the output nor a compile error: " << to_string(o.tokens);
      if (is_rejection(o.tokens) && !is_rejection(normal.tokens)) {
        EXPECT_TRUE(is_call_site_error(in, fault, k)) << to_string(o.tokens);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReliabilityFault, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::reliability
