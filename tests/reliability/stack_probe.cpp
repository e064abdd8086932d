// Measures the stack each operation of the core needs per nesting level.
//
//   corvane-stack-probe [DEPTH_LOW DEPTH_HIGH]
//   corvane-stack-probe --list                the names of the deep inputs
//   corvane-stack-probe --print NAME DEPTH    one deep input
//
// Every operation runs on a thread of its own whose stack is filled with a
// pattern beforehand; the deepest byte that no longer holds the pattern gives
// the stack the operation used. The thread's stack is declared as the stack
// region the code runs on, so that the entry runs there instead of on a
// large stack of its own and parse budgets follow that stack. For each deep construct (deep_inputs.h) the
// probe measures at two depths both inside the limits (default 100 and 600)
// and prints the bytes per level, then finds the deepest level the macro
// accepts and the stack the whole expansion uses there.
#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "platform/large_stack.h"
#include "platform/lexer.h"
#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "platform/syntax/visit.h"
#include "platform/wire.h"
#include "src/ffi.h"
#include "src/lib.h"
#include "tests/reliability/deep_inputs.h"

namespace corvane::reliability {
namespace {

constexpr std::size_t kStackSize = kLargeStackSize;
constexpr std::uint64_t kPattern = 0x5a17c0de5a17c0deull;

struct Job {
  std::function<void()> fn;
  StackRegion region;
};

void* run_job(void* p) {
  auto* job = static_cast<Job*>(p);
  StackRegionScope scope(job->region);
  job->fn();
  return nullptr;
}

// Runs `fn` on a thread whose stack is `stack`; with `paint`, returns the
// bytes of stack `fn` used, else 0.
std::size_t run_on(void* stack, const std::function<void()>& fn, bool paint) {
  auto* words = static_cast<std::uint64_t*>(stack);
  std::size_t n = kStackSize / sizeof(std::uint64_t);
  if (paint) std::fill(words, words + n, kPattern);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, kStackSize);
  auto low = reinterpret_cast<std::uintptr_t>(stack);
  Job job{fn, {low, low + kStackSize}};
  pthread_t t;
  if (pthread_create(&t, &attr, run_job, &job) != 0) {
    std::perror("pthread_create");
    std::exit(2);
  }
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  if (!paint) return 0;
  std::size_t lowest = 0;
  while (lowest < n && words[lowest] == kPattern) ++lowest;
  return kStackSize - lowest * sizeof(std::uint64_t);
}

void* the_stack() {
  static void* mem = [] {
    void* m = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) {
      std::perror("mmap");
      std::exit(2);
    }
    return m;
  }();
  return mem;
}

// The bytes of stack `fn` uses, from the thread's start.
std::size_t stack_used(const std::function<void()>& fn) { return run_on(the_stack(), fn, true); }
// Runs `fn` on the probe's large stack without measuring.
void on_large_stack(const std::function<void()>& fn) { run_on(the_stack(), fn, false); }

class Walk : public syntax::VisitMut {};

bool is_rejection(const TokenStream& out) {
  return out.size() > 5 && out[2].ident() != nullptr && out[2].ident()->is("core") && out[5].ident() != nullptr &&
         out[5].ident()->is("compile_error");
}

// The operations measured, in the order printed.
constexpr const char* kOps[] = {"lex",   "tokens copy", "tokens drop", "tokens text", "parse", "print",
                                "visit", "tree copy",   "tree drop",   "macro",       "entry"};
constexpr std::size_t kOpCount = sizeof(kOps) / sizeof(kOps[0]);

struct Measured {
  std::optional<std::size_t> bytes[kOpCount];
  bool accepted = false;  // the macro expanded the item
};

wire::Buffer encode_item(const TokenStream& item) {
  wire::Buffer in;
  wire::encode_input(item, 0, in);
  return in;
}

// The measurements for `text`. The trees that the measured operations leave
// behind are destroyed here, whose stack is that of the caller.
Measured measure_here(const std::string& text) {
  Measured m;
  LexResult lexed = lex(text);
  if (!lexed.ok()) return m;
  const TokenStream& tokens = lexed.tokens;
  m.bytes[0] = stack_used([&] { (void)lex(text); });
  std::optional<TokenStream> token_copy;
  m.bytes[1] = stack_used([&] { token_copy = tokens; });
  m.bytes[2] = stack_used([&] { TokenStream dropped = std::move(*token_copy); });
  m.bytes[3] = stack_used([&] { (void)to_string(tokens); });
  std::optional<syntax::File> file;
  std::size_t parse = stack_used([&] {
    auto r = syntax::parse_all(tokens, syntax::parse_file);
    if (r.ok()) file = std::move(*r);
  });
  if (file) {
    m.bytes[4] = parse;
    m.bytes[5] = stack_used([&] { (void)syntax::tokens_of(*file); });
    m.bytes[6] = stack_used([&] {
      Walk w;
      w.visit_file(*file);
    });
    std::optional<syntax::File> copy;
    m.bytes[7] = stack_used([&] { copy = *file; });
    m.bytes[8] = stack_used([&] { syntax::File dropped = std::move(*copy); });
  }
  std::size_t macro = stack_used([&] { m.accepted = !is_rejection(macro_entry({}, tokens)); });
  if (m.accepted) m.bytes[9] = macro;
  wire::Buffer in = encode_item(tokens);
  std::size_t entry = stack_used([&] {
    CorvaneInput input{in.records.data(), 0, in.records.size(), in.text.data(), in.text.size()};
    CorvaneOutput out{};
    corvane_expand(&input, &out);
    corvane_free_output(out.owner);
  });
  if (m.accepted) m.bytes[10] = entry;
  return m;
}

// measure_here on a large stack: deep trees take more than the main thread's
// stack to destroy in unoptimised builds.
Measured measure(const std::string& text) {
  Measured m;
  run_on_large_stack([&] { m = measure_here(text); });
  return m;
}

// The deepest level of `input` the macro expands, by bisection below
// `limit` (the macro accepts every depth below the deepest it accepts).
std::size_t deepest_accepted(const DeepInput& input, std::size_t limit) {
  auto accepted = [&](std::size_t d) {
    bool ok = false;
    on_large_stack([&] {
      LexResult lexed = lex(input.make(d));
      ok = lexed.ok() && !is_rejection(macro_entry({}, lexed.tokens));
    });
    return ok;
  };
  std::size_t lo = 0, hi = limit;
  if (accepted(hi)) return hi;
  while (hi - lo > 1) {
    std::size_t mid = lo + (hi - lo) / 2;
    (accepted(mid) ? lo : hi) = mid;
  }
  return lo;
}

int run(std::size_t low, std::size_t high) {
  std::printf("stack bytes per nesting level, depths %zu and %zu\n%-26s", low, high, "construct");
  for (const char* op : kOps) std::printf(" %11s", op);
  std::printf(" %9s %11s\n", "deepest", "stack there");
  std::size_t worst = 0;
  for (const DeepInput& input : deep_inputs()) {
    Measured a = measure(input.make(low));
    Measured b = measure(input.make(high));
    std::printf("%-26s", input.name);
    for (std::size_t k = 0; k < kOpCount; ++k) {
      if (a.bytes[k] && b.bytes[k]) {
        double per = (static_cast<double>(*b.bytes[k]) - static_cast<double>(*a.bytes[k])) /
                     static_cast<double>(high - low);
        std::printf(" %11.0f", per);
      } else {
        std::printf(" %11s", "rejected");
      }
    }
    std::size_t deepest = deepest_accepted(input, 100000);
    Measured at = measure(input.make(deepest));
    std::size_t stack = at.bytes[10].value_or(0);
    for (std::size_t k = 0; k < kOpCount; ++k) stack = std::max(stack, at.bytes[k].value_or(0));
    worst = std::max(worst, stack);
    std::printf(" %9zu %11zu\n", deepest, stack);
  }
  std::printf("most stack used by any operation at the deepest accepted level: %zu bytes (%.2f MiB)\n", worst,
              static_cast<double>(worst) / (1 << 20));
  return 0;
}

}  // namespace
}  // namespace corvane::reliability

int main(int argc, char** argv) {
  // `--list`: the names of the deep inputs; `--print NAME DEPTH`: one of
  // them, for tests through rustc.
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const auto& input : corvane::reliability::deep_inputs()) std::printf("%s\n", input.name);
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--print") {
    for (const auto& input : corvane::reliability::deep_inputs()) {
      if (input.name == std::string(argv[2])) {
        std::printf("%s\n", input.make(std::strtoul(argv[3], nullptr, 10)).c_str());
        return 0;
      }
    }
    std::fprintf(stderr, "no deep input named `%s`\n", argv[2]);
    return 2;
  }
  std::size_t low = 100, high = 600;
  if (argc == 3) {
    low = std::strtoul(argv[1], nullptr, 10);
    high = std::strtoul(argv[2], nullptr, 10);
  }
  if (argc != 1 && argc != 3) {
    std::fprintf(stderr, "usage: corvane-stack-probe [DEPTH_LOW DEPTH_HIGH]\n");
    return 2;
  }
  return corvane::reliability::run(low, high);
}
