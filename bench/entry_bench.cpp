// In-process speed of the macro's C++ entry. Each item goes through the C
// ABI exactly as the bridge hands it over: records and text in, records and
// text out (`expand/...`). `floor/...` runs the same item through the wire
// decode and encode alone, the part of the path that does not depend on
// the macro. Reports microseconds per item and megabytes of item source
// text per second, then how the time grows each time an item doubles.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/arena.h"
#include "platform/token/lexer.h"
#include "platform/wire/wire.h"
#include "src/ffi.h"

// Every allocation of the process is counted, for `--allocs`; the
// benchmark runs on one thread.
std::size_t g_allocations = 0;
std::size_t g_allocated_bytes = 0;

void* operator new(std::size_t n) {
  ++g_allocations;
  g_allocated_bytes += n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace corvane;

// One annotated item, encoded once as the bridge would encode it.
struct Case {
  std::string name;    // benchmark name after the kind
  std::string series;  // growth series this item belongs to, or empty
  int size = 0;        // methods or statements, within the series
  std::size_t bytes = 0;
  wire::Buffer input;  // argument records, then item records
  std::size_t args_len = 0;
};

TokenStream lex_or_empty(std::string_view src) {
  LexResult r = lex(src);
  return r.ok() ? std::move(r.tokens) : TokenStream{};
}

Case make_case(std::string name, std::string series, int size, std::string_view args, const std::string& item) {
  ScopedArena arena;  // the lexed tokens, until they are encoded
  Case c{std::move(name), std::move(series), size, item.size(), {}, 0};
  std::uint32_t next = wire::encode_input(lex_or_empty(args), 0, c.input);
  c.args_len = c.input.records.size();
  wire::encode_input(lex_or_empty(item), next, c.input);
  return c;
}

CorvaneInput input_of(const Case& c) {
  return CorvaneInput{c.input.records.data(), c.args_len, c.input.records.size() - c.args_len, c.input.text.data(),
                      c.input.text.size()};
}

// --- items ---------------------------------------------------------------

const char* const kSmall = "trait Small { async fn get(&self) -> u8; }";

// The four method shapes of a trait: explicit lifetimes, `&mut self` with a
// by-value argument, generics with bounds and elided lifetimes, and a
// default body using `Self` with an `impl Trait` argument.
std::string trait_method(int k) {
  std::string n = std::to_string(k);
  switch (k % 4) {
    case 0: return "    async fn lookup" + n + "<'a>(&'a self, key: &'a str) -> Option<&'a str>;\n";
    case 1: return "    async fn apply" + n + "(&mut self, event: Event) -> Result<usize, String>;\n";
    case 2:
      return "    async fn render" + n +
             "<T: Display + Send + Sync>(&self, label: &str, value: T, size: (usize, usize)) -> String;\n";
    default:
      return "    async fn summary" + n +
             "(&self, prefix: impl AsRef<str> + Send) -> String {\n"
             "        let found = self.lookup0(\"summary\").await;\n"
             "        match found {\n"
             "            Some(value) if value.len() > 3 => format!(\"{}: {} ({})\", prefix.as_ref(), value, Self::NAME),\n"
             "            Some(value) => format!(\"{}: short {}\", prefix.as_ref(), value),\n"
             "            None => format!(\"{}: nothing in {}\", prefix.as_ref(), Self::NAME),\n"
             "        }\n"
             "    }\n";
  }
}

std::string trait_of(int methods) {
  std::string s = "pub trait Service {\n    const NAME: &'static str;\n";
  for (int k = 0; k < methods; ++k) s += trait_method(k);
  return s + "}\n";
}

const char* const kImpl = R"rs(impl Service for Store {
    const NAME: &'static str = "store";

    async fn lookup0<'a>(&'a self, key: &'a str) -> Option<&'a str> {
        let id = key.len() as u64 + self.hits;
        match self.items.get(&id) {
            Some(value) if !value.is_empty() => Some(value.as_str()),
            _ => None,
        }
    }

    async fn apply1(&mut self, event: Event) -> Result<usize, String> {
        self.hits += 1;
        match event {
            Event::Put(key, value) => {
                self.items.insert(key, value);
                Ok(self.items.len())
            }
            Event::Remove(key) => match self.items.remove(&key) {
                Some(_) => Ok(self.items.len()),
                None => Err(format!("{}: no key {}", self.name, key)),
            },
            Event::Clear => {
                let count = self.items.len();
                self.items.clear();
                Ok(count)
            }
        }
    }

    async fn render2<T: Display + Send + Sync>(&self, label: &str, value: T, (width, precision): (usize, usize)) -> String {
        let text = format!("{}={:>2$.3$}", label, value, width, precision);
        if text.len() > self.name.len() { text } else { format!("{} ({} hits)", text, self.hits) }
    }
}
)rs";

// One statement of a long body, in rotation.
std::string statement(int k) {
  std::string n = std::to_string(k);
  switch (k % 4) {
    case 0: return "        let v" + n + " = self.items.get(&" + n + ").map(|s| s.len()).unwrap_or(0);\n";
    case 1: return "        total += v" + std::to_string(k - 1) + " * 2 + key.len();\n";
    case 2:
      return "        match total % 3 { 0 => total += 1, 1 => { total -= 1; } _ => self.hits += 1 }\n";
    default: return "        let s" + n + " = format!(\"{}: {} at {}\", self.name, total, " + n + ");\n";
  }
}

std::string impl_with_body(int statements) {
  std::string s = "impl Worker for Store {\n    async fn run(&mut self, key: &str) -> usize {\n"
                  "        let mut total = 0usize;\n";
  for (int k = 0; k < statements; ++k) s += statement(k);
  return s + "        total\n    }\n}\n";
}

std::vector<Case> make_cases() {
  std::vector<Case> cases;
  cases.push_back(make_case("small", "", 0, "", kSmall));
  cases.push_back(make_case("small_local", "", 0, "?Send", kSmall));
  cases.push_back(make_case("trait_4", "", 0, "", trait_of(4)));
  cases.push_back(make_case("impl_3", "", 0, "", kImpl));
  for (int n : {25, 50, 100, 200}) cases.push_back(make_case("trait/" + std::to_string(n), "trait", n, "", trait_of(n)));
  for (int n : {1250, 2500, 5000, 10000}) {
    cases.push_back(make_case("body/" + std::to_string(n), "body", n, "", impl_with_body(n)));
  }
  return cases;
}

// --- benchmarks ----------------------------------------------------------

// What the entry made of the item: an error, the item unchanged, or a
// rewrite with the share of output records that hand back an input tree
// unchanged (the bridge's cheapest path). Checked once per case, outside
// the timed loop.
std::string outcome(const Case& c) {
  CorvaneInput in = input_of(c);
  CorvaneOutput out{};
  corvane_expand(&in, &out);
  std::string result;
  if (out.error != nullptr) {
    result = "error";
  } else {
    std::string_view text(out.text, out.text_len);
    std::size_t unchanged = 0;
    bool error = false;
    for (std::size_t i = 0; i < out.len; ++i) {
      const wire::Record& r = out.records[i];
      auto kind = static_cast<wire::RecordKind>(r.kind);
      if (kind == wire::RecordKind::Unchanged) ++unchanged;
      if (kind == wire::RecordKind::Ident && text.substr(r.a, r.b) == "compile_error") error = true;
    }
    if (error) {
      result = "error";
    } else if (unchanged == out.len) {
      result = "unchanged";
    } else {
      result = "rewritten, " + std::to_string(out.len) + " records, " +
               std::to_string(out.len == 0 ? 0 : unchanged * 100 / out.len) + "% unchanged";
    }
  }
  corvane_free_output(out.owner);
  return result;
}

void bm_expand(benchmark::State& state, const Case* c) {
  std::string result = outcome(*c);
  if (result == "error") {
    state.SkipWithError("the entry rejected the item");
    return;
  }
  CorvaneInput in = input_of(*c);
  for (auto _ : state) {
    CorvaneOutput out{};
    corvane_expand(&in, &out);
    benchmark::DoNotOptimize(out.len);
    corvane_free_output(out.owner);
  }
  state.SetLabel(result);
}

// Decodes both streams into the parser's buffers and encodes the item's
// trees unchanged, as the entry would for an item it leaves alone: in an
// arena of its own, the tokens viewing the input's text.
void floor_once(const Case& c) {
  Arena arena;
  ArenaScope scope(arena);
  std::string_view text(c.input.text);
  const wire::Record* records = c.input.records.data();
  std::size_t item_len = c.input.records.size() - c.args_len;
  syntax::TokenBuffer args, item;
  std::uint32_t args_end = 0, span_count = 0;
  wire::DecodeError error;
  bool ok = wire::decode(records, c.args_len, text, 0, args, args_end, error, wire::TextUse::View) &&
            wire::decode(records + c.args_len, item_len, text, args_end, item, span_count, error,
                         wire::TextUse::View);
  wire::Buffer out = wire::encode(item.stream(), wire::InputIndex(records, c.input.records.size(), text, span_count),
                                  wire::CallSiteRuns::AsTokens);
  benchmark::DoNotOptimize(ok);
  benchmark::DoNotOptimize(out.records.data());
}

void bm_floor(benchmark::State& state, const Case* c) {
  for (auto _ : state) floor_once(*c);
}

// The console report, keeping each run's time per item for the growth
// table. With repetitions only the median counts.
class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      bool aggregate = r.run_type == Run::RT_Aggregate;
      if (aggregate && r.aggregate_name != "median") continue;
      if (!aggregate && r.repetitions > 1) continue;
      times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
  }
  double time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

double megabytes_per_second(std::size_t bytes, double microseconds) {
  return microseconds > 0 ? static_cast<double>(bytes) / microseconds : 0;
}

// One line per item: its source size, then time per item and throughput of
// the entry and of the floor.
void print_summary(const GrowthReporter& reporter, const std::vector<Case>& cases) {
  std::printf("\n%-12s %8s %12s %8s %12s %8s\n", "item", "bytes", "expand us", "MB/s", "floor us", "MB/s");
  for (const Case& c : cases) {
    double expand = reporter.time("expand/" + c.name), floor = reporter.time("floor/" + c.name);
    std::printf("%-12s %8zu %12.2f %8.1f %12.2f %8.1f\n", c.name.c_str(), c.bytes, expand,
                megabytes_per_second(c.bytes, expand), floor, megabytes_per_second(c.bytes, floor));
  }
}

void print_growth(const GrowthReporter& reporter, const std::vector<Case>& cases) {
  std::printf("\nGrowth: time ratio each time the item doubles (linear is 2.00)\n");
  for (const char* kind : {"expand", "floor"}) {
    const Case* prev = nullptr;
    for (const Case& c : cases) {
      if (c.series.empty()) continue;
      if (prev != nullptr && prev->series == c.series) {
        double a = reporter.time(std::string(kind) + "/" + prev->name);
        double b = reporter.time(std::string(kind) + "/" + c.name);
        if (a > 0 && b > 0) {
          std::printf("growth %s/%s %d -> %d: %.2f\n", kind, c.series.c_str(), prev->size, c.size, b / a);
        }
      }
      prev = &c;
    }
  }
}

}  // namespace

// Runs one benchmark's body `count` times outside Google Benchmark, for an
// instruction count: callgrind --toggle-collect='*repeat_case*' counts
// exactly these calls. Kept out of line for that.
__attribute__((noinline)) void repeat_case(const Case& c, bool floor, long count) {
  CorvaneInput in = input_of(c);
  for (long i = 0; i < count; ++i) {
    if (floor) {
      floor_once(c);
    } else {
      CorvaneOutput out{};
      corvane_expand(&in, &out);
      benchmark::DoNotOptimize(out.len);
      corvane_free_output(out.owner);
    }
  }
}

// `--repeat KIND/ITEM COUNT`: see repeat_case. Returns the exit status.
int repeat_main(const std::vector<Case>& cases, const std::string& name, long count) {
  for (const Case& c : cases) {
    for (bool floor : {false, true}) {
      if (name == (floor ? "floor/" : "expand/") + c.name) {
        repeat_case(c, floor, count);
        return 0;
      }
    }
  }
  std::fprintf(stderr, "no benchmark named %s\n", name.c_str());
  return 2;
}

// `--allocs KIND/ITEM`: the heap allocations of one call and the bytes they
// ask for, counted on a second call, after the first has made what the
// core keeps for the process (its lexed templates).
int allocs_main(const std::vector<Case>& cases, const std::string& name) {
  for (const Case& c : cases) {
    for (bool floor : {false, true}) {
      if (name != (floor ? "floor/" : "expand/") + c.name) continue;
      repeat_case(c, floor, 1);
      std::size_t allocations = g_allocations, bytes = g_allocated_bytes;
      repeat_case(c, floor, 1);
      std::printf("%zu %zu\n", g_allocations - allocations, g_allocated_bytes - bytes);
      return 0;
    }
  }
  std::fprintf(stderr, "no benchmark named %s\n", name.c_str());
  return 2;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--repeat") {
    return repeat_main(make_cases(), argv[2], std::atol(argv[3]));
  }
  if (argc == 3 && std::string_view(argv[1]) == "--allocs") return allocs_main(make_cases(), argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::vector<Case> cases = make_cases();
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(("expand/" + c.name).c_str(), bm_expand, &c)->Unit(benchmark::kMicrosecond);
  }
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(("floor/" + c.name).c_str(), bm_floor, &c)->Unit(benchmark::kMicrosecond);
  }
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(reporter, cases);
  print_growth(reporter, cases);
  benchmark::Shutdown();
  return 0;
}
