// Measures the stack each operation of the core needs per nesting level.
//
//   corvane-stack-probe [DEPTH_LOW DEPTH_HIGH]
//   corvane-stack-probe --check BUILD [DEPTH_LOW DEPTH_HIGH]
//   corvane-stack-probe --list                the names of the deep inputs
//   corvane-stack-probe --print NAME DEPTH    one deep input
//
// Every operation runs on a thread of its own whose stack is filled with a
// pattern beforehand; the deepest byte that no longer holds the pattern gives
// the stack the operation used. The thread's stack is declared as the stack
// region the code runs on, so that the entry runs there instead of on a
// large stack of its own and parse budgets follow that stack. For each deep
// construct (deep_inputs.h) the probe measures at two depths both inside the
// limits (default 100 and 600) and prints the bytes per level, then finds the
// deepest level the macro accepts and the stack the whole expansion uses
// there. With `--check` it measures the bytes per level only, compares them
// with the constants that the first attempt on the thread's own stack relies
// on (kStackPerTokenLevel, kStackPerTreeLevel, kStackPerElseIfClause) and
// exits with 1 when one is exceeded; BUILD names the build in its messages.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arena.h"
#include "platform/stack/large_stack.h"
#include "platform/token/lexer.h"
#include "platform/tree/grammar.h"
#include "platform/tree/write.h"
#include "platform/wire/wire.h"
#include "src/ffi.h"
#include "src/lib.h"
#include "src/on_tree/expand.h"
#include "tests/reliability/deep_inputs.h"

namespace corvane::reliability {
namespace {

constexpr std::uint64_t kPattern = 0x5a17c0de5a17c0deull;

// The probe's stack: as large as the macro's own large stack, for the
// deepest accepted inputs, or, for `--check`, which measures at depths well
// inside the limits, a quarter of that, which makes each measurement cheaper
// (the stack is scanned for the pattern from its low end). Set before the
// first measurement.
std::size_t stack_size = kLargeStackSize;

// A job builds its trees in the arena of the thread that waits for it.
struct Job {
  std::function<void()> fn;
  StackRegion region;
  Arena* arena;
};

void* run_job(void* p) {
  auto* job = static_cast<Job*>(p);
  StackRegionScope scope(job->region);
  ArenaScope arena(*job->arena);
  job->fn();
  return nullptr;
}

// The probe's stack, with an inaccessible page below it: an operation that
// overflows it stops the probe instead of writing into other memory.
void* the_stack() {
  static void* mem = [] {
    std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* m =
        mmap(nullptr, stack_size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED || mprotect(m, page, PROT_NONE) != 0) {
      std::perror("mmap");
      std::exit(2);
    }
    return static_cast<char*>(m) + page;
  }();
  return mem;
}

constexpr std::size_t kChunkWords = 512;
// The probe's stack holds the pattern in words [0, painted_words): only what a
// run touched above that is painted again before the next, which keeps a
// measurement far cheaper than the stack is large.
std::size_t painted_words = 0;

// The lowest word of the stack that does not hold the pattern, compared a
// chunk at a time with the library's memcmp.
std::size_t lowest_touched(const std::uint64_t* words) {
  static const auto* chunk = [] {
    static std::uint64_t c[kChunkWords];
    std::fill(c, c + kChunkWords, kPattern);
    return c;
  }();
  std::size_t words_in_stack = stack_size / sizeof(std::uint64_t);
  std::size_t i = 0;
  while (i + kChunkWords <= words_in_stack && std::memcmp(words + i, chunk, sizeof(std::uint64_t) * kChunkWords) == 0)
    i += kChunkWords;
  while (i < words_in_stack && words[i] == kPattern) ++i;
  return i;
}

// Runs `fn` on a thread whose stack is the probe's own; with `measure`,
// returns the bytes of that stack `fn` used, else 0.
std::size_t run_on(const std::function<void()>& fn, bool measure) {
  void* stack = the_stack();
  auto* words = static_cast<std::uint64_t*>(stack);
  if (measure) {
    std::fill(words + painted_words, words + stack_size / sizeof(std::uint64_t), kPattern);
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, stack_size);
  auto low = reinterpret_cast<std::uintptr_t>(stack);
  Job job{fn, {low, low + stack_size}, &current_arena()};
  pthread_t t;
  if (pthread_create(&t, &attr, run_job, &job) != 0) {
    std::perror("pthread_create");
    std::exit(2);
  }
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  painted_words = measure ? lowest_touched(words) : 0;
  return measure ? stack_size - painted_words * sizeof(std::uint64_t) : 0;
}

// The bytes of stack `fn` uses, from the thread's start.
std::size_t stack_used(const std::function<void()>& fn) { return run_on(fn, true); }
// Runs `fn` on the probe's large stack without measuring.
void on_large_stack(const std::function<void()>& fn) { run_on(fn, false); }


bool is_rejection(const TokenStream& out) {
  return out.size() > 5 && out[2].ident() != nullptr && out[2].ident()->is("core") && out[5].ident() != nullptr &&
         out[5].ident()->is("compile_error");
}

// The operations measured, in the order printed. `parse` reads the text as
// a source file into a tree, `write` gives that tree back as tokens,
// `expand` is the macro's passes and the writing of a parsed item, `macro`
// and `entry` the whole expansion (parse included) from tokens and through
// the bridge. Trees and streams go with their arena, without a walk, so
// releasing them takes no stack.
enum Op : std::size_t { kLex, kTokensCopy, kTokensText, kParse, kWrite, kExpand, kMacro, kEntry, kOpCount };
constexpr const char* kOps[kOpCount] = {"lex", "tokens copy", "tokens text", "parse",
                                        "write", "expand", "macro", "entry"};

struct Measured {
  std::optional<std::size_t> bytes[kOpCount];
  bool accepted = false;  // the macro expanded the item
};

wire::Buffer encode_item(const TokenStream& item) {
  wire::Buffer in;
  wire::encode_input(item, 0, in);
  return in;
}

// The measurements for `text`, in an arena of its own.
Measured measure_here(const std::string& text) {
  ScopedArena arena;  // every tree and stream of this text
  Measured m;
  LexResult lexed = lex(text);
  if (!lexed.ok()) return m;
  const TokenStream& tokens = lexed.tokens;
  m.bytes[kLex] = stack_used([&] { (void)lex(text); });
  std::optional<TokenStream> token_copy;
  m.bytes[kTokensCopy] = stack_used([&] { token_copy = tokens; });
  m.bytes[kTokensText] = stack_used([&] { (void)to_string(tokens); });
  syntax::TokenBuffer buffer(tokens);
  tree::Tree file(buffer);
  bool parsed = false;
  std::size_t parse = stack_used([&] { parsed = !tree::parse_all(buffer, file, tree::source_file); });
  if (parsed) {
    m.bytes[kParse] = parse;
    m.bytes[kWrite] = stack_used([&] { (void)tree::Writer(file).written(tree::NodeRef::root(file)); });
  }
  std::size_t macro = stack_used([&] { m.accepted = !is_rejection(macro_entry({}, tokens)); });
  if (m.accepted) {
    m.bytes[kMacro] = macro;
    tree::Tree item(buffer);
    on_tree::ParsedItem parsed_item = on_tree::parse_item(buffer, item);
    TokenStream out;
    if (!parsed_item.error) {
      m.bytes[kExpand] = stack_used([&] {
        StreamSink sink(out);
        on_tree::expand_into(parsed_item.item, false, sink);
      });
    }
  }
  wire::Buffer in = encode_item(tokens);
  std::size_t entry = stack_used([&] {
    CorvaneInput input{in.records.data(), 0, in.records.size(), in.text.data(), in.text.size()};
    CorvaneOutput out{};
    corvane_expand(&input, &out);
    corvane_free_output(out.owner);
  });
  if (m.accepted) m.bytes[kEntry] = entry;
  return m;
}

// measure_here on a large stack: deep trees take more than the main thread's
// stack to copy and print in unoptimised builds.
Measured measure(const std::string& text) {
  Measured m;
  run_on_large_stack([&] { m = measure_here(text); });
  return m;
}

// The deepest level of `input` the macro expands, by bisection below
// `limit` (the macro accepts every depth below the deepest it accepts).
std::size_t deepest_accepted(const DeepInput& input, std::size_t limit) {
  auto accepted = [&](std::size_t d) {
    ScopedArena arena;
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

// The bytes per level of each operation between depths `low` and `high`;
// empty where the input was rejected at either.
struct PerLevel {
  std::optional<double> bytes[kOpCount];
};

PerLevel per_level(const DeepInput& input, std::size_t low, std::size_t high) {
  Measured a = measure(input.make(low));
  Measured b = measure(input.make(high));
  PerLevel per;
  for (std::size_t k = 0; k < kOpCount; ++k) {
    if (a.bytes[k] && b.bytes[k]) {
      per.bytes[k] =
          (static_cast<double>(*b.bytes[k]) - static_cast<double>(*a.bytes[k])) / static_cast<double>(high - low);
    }
  }
  return per;
}

int run(std::size_t low, std::size_t high) {
  std::printf("stack bytes per nesting level, depths %zu and %zu\n%-26s", low, high, "construct");
  for (const char* op : kOps) std::printf(" %11s", op);
  std::printf(" %9s %11s\n", "deepest", "stack there");
  std::size_t worst = 0;
  for (const DeepInput& input : deep_inputs()) {
    PerLevel per = per_level(input, low, high);
    std::printf("%-26s", input.name);
    for (const auto& bytes : per.bytes) {
      if (bytes) {
        std::printf(" %11.0f", *bytes);
      } else {
        std::printf(" %11s", "rejected");
      }
    }
    std::size_t deepest = deepest_accepted(input, 100000);
    Measured at = measure(input.make(deepest));
    std::size_t stack = at.bytes[kEntry].value_or(0);
    for (std::size_t k = 0; k < kOpCount; ++k) stack = std::max(stack, at.bytes[k].value_or(0));
    worst = std::max(worst, stack);
    std::printf(" %9zu %11zu\n", deepest, stack);
  }
  std::printf("most stack used by any operation at the deepest accepted level: %zu bytes (%.2f MiB)\n", worst,
              static_cast<double>(worst) / (1 << 20));
  return 0;
}

// A per-level figure that a first attempt on the thread's own stack relies
// on: the operations it covers, on the inputs it covers.
struct Bound {
  const char* constant;
  std::size_t bytes;
  std::vector<Op> ops;
  enum Inputs { kAll, kNesting, kElseIf } inputs;
};

// An `else if` chain nests one tree level per clause but is budgeted per
// clause (else_if_chain_limit); every other input is budgeted per level of
// depth, and a level of each is at least one level of the trees (blocks are
// three), so its figure per level bounds that per tree level.
bool covers(const Bound& bound, const DeepInput& input) {
  bool else_if = std::string(input.name) == "else-if chains";
  return bound.inputs == Bound::kAll || (bound.inputs == Bound::kElseIf) == else_if;
}

// Measures every deep input between depths `low` and `high` and compares
// each per-level figure with the constant that relies on it; prints one line
// per figure over its constant and then, per constant, the worst figure.
// Returns 1 when a figure exceeds its constant or was not measured.
int check(const char* build, std::size_t low, std::size_t high) {
  const std::vector<Op> token_ops = {kLex, kTokensCopy, kTokensText};
  const std::vector<Op> tree_ops = {kWrite, kExpand};
  const Bound bounds[] = {
      {"kStackPerTokenLevel", kStackPerTokenLevel, token_ops, Bound::kAll},
      {"kStackPerTreeLevel", syntax::kStackPerTreeLevel, tree_ops, Bound::kNesting},
      {"kStackPerElseIfClause", syntax::kStackPerElseIfClause, tree_ops, Bound::kElseIf},
  };
  constexpr std::size_t kBounds = sizeof(bounds) / sizeof(bounds[0]);
  struct Worst {
    double bytes = 0;
    const char* op = "-";
    const char* input = "-";
    bool failed = false;
  };
  Worst worst[kBounds];
  for (const DeepInput& input : deep_inputs()) {
    PerLevel per = per_level(input, low, high);
    for (std::size_t b = 0; b < kBounds; ++b) {
      const Bound& bound = bounds[b];
      if (!covers(bound, input)) continue;
      for (Op op : bound.ops) {
        if (!per.bytes[op]) {
          std::printf("%s: %s rejected %s at depth %zu or %zu\n", build, kOps[op], input.name, low, high);
          worst[b].failed = true;
          continue;
        }
        double bytes = *per.bytes[op];
        if (bytes > worst[b].bytes) worst[b] = {bytes, kOps[op], input.name, worst[b].failed};
        if (bytes > static_cast<double>(bound.bytes)) {
          std::printf("%s: %s takes %.0f bytes of stack per level of %s, more than %s (%zu)\n", build, kOps[op], bytes,
                      input.name, bound.constant, bound.bytes);
          worst[b].failed = true;
        }
      }
    }
  }
  // One line per constant, `ok` or `FAIL` first, for the test command to
  // count.
  int status = 0;
  for (std::size_t b = 0; b < kBounds; ++b) {
    std::printf("%-4s %s: %-22s %5zu bytes, measured at most %5.0f (%s, %s)\n", worst[b].failed ? "FAIL" : "ok", build,
                bounds[b].constant, bounds[b].bytes, worst[b].bytes, worst[b].op, worst[b].input);
    if (worst[b].failed) status = 1;
  }
  return status;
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
  // `--check BUILD [LOW HIGH]`: the per-level figures against the
  // constants that rely on them, BUILD naming the build in messages.
  bool checking = argc >= 3 && std::string(argv[1]) == "--check";
  int first = checking ? 3 : 1;
  std::size_t low = 100, high = 600;
  if (argc - first == 2) {
    low = std::strtoul(argv[first], nullptr, 10);
    high = std::strtoul(argv[first + 1], nullptr, 10);
  }
  if ((argc - first != 0 && argc - first != 2) || high <= low) {
    std::fprintf(stderr, "usage: corvane-stack-probe [--check BUILD] [DEPTH_LOW DEPTH_HIGH]\n");
    return 2;
  }
  if (checking) {
    corvane::reliability::stack_size = corvane::kLargeStackSize / 4;
    return corvane::reliability::check(argv[2], low, high);
  }
  return corvane::reliability::run(low, high);
}
