// Deep input: 100 000 levels of every nesting construct end in a compile
// error, never in a stack overflow, whether the nesting comes as source text
// through the lexer or as token records straight from the bridge; and every
// depth rustc accepts is expanded completely, on a thread with no more stack
// than the compiler's, which the macro leaves for a large stack of its own
// when the input is too deep for it.
#include <gtest/gtest.h>
#include <unistd.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/stack/large_stack.h"
#include "platform/token/lexer.h"
#include "platform/syntax/error.h"
#include "platform/wire/wire.h"
#include "src/ffi.h"
#include "src/lib.h"
#include "tests/cpp/thread_util.h"
#include "tests/reliability/deep_inputs.h"
#include "tests/reliability/entry_util.h"

namespace corvane::reliability {
namespace {

constexpr std::size_t kDeep = 100000;

// rustc runs the macro on its 8 MiB main thread.
constexpr std::size_t kCompilerStack = std::size_t{8} << 20;

// Runs `fn` on a thread with a stack of `kCompilerStack` bytes.
void on_compiler_stack(const std::function<void()>& fn) { testing::on_thread(kCompilerStack, fn); }

// The macro's C++ entry as corvane_expand runs it for input too deep for
// the thread's own stack: on a large stack, on a thread with the compiler's
// stack.
TokenStream expand_on_compiler_thread(const TokenStream& item) {
  TokenStream out;
  on_compiler_stack([&] { run_on_large_stack([&] { out = macro_entry({}, item); }); });
  return out;
}

TokenStream lex_ok(const std::string& text) {
  LexResult r = lex(text);
  EXPECT_TRUE(r.ok()) << (r.error ? r.error->message : "");
  return std::move(r.tokens);
}

// The message of a `::core::compile_error! { "..." }` output, or "" when the
// output is something else.
std::string rejection(const TokenStream& out) {
  if (out.size() != 8 || out[2].ident() == nullptr || !out[2].ident()->is("core") || out[5].ident() == nullptr ||
      !out[5].ident()->is("compile_error") || out[7].group() == nullptr || out[7].group()->stream.size() != 1 ||
      out[7].group()->stream[0].literal() == nullptr) {
    return "";
  }
  return out[7].group()->stream[0].literal()->text.str();
}

bool mentions_depth(const std::string& message) {
  return message.find("nest") != std::string::npos || message.find("deep") != std::string::npos;
}

Outcome call_entry(const wire::Buffer& in, std::size_t args_len) {
  CorvaneInput input = input_of(in, args_len);
  CorvaneOutput out{};
  corvane_expand(&input, &out);
  Outcome r = decode_output(out);
  corvane_free_output(out.owner);
  return r;
}

// Input records for `text` in which the identifier `HOLE` is replaced by
// `depth` nested groups with delimiter `d` around the literal `1`: nesting
// that no lexer would produce, as a bridge could hand it over.
wire::Buffer with_nested_groups(const std::string& text, Delimiter d, std::size_t depth) {
  wire::Buffer in;
  wire::encode_input(lex_ok(text), 0, in);
  std::size_t hole = 0;
  while (hole < in.records.size() &&
         !(in.records[hole].kind == static_cast<std::uint8_t>(wire::RecordKind::Ident) &&
           in.text.compare(in.records[hole].a, in.records[hole].b, "HOLE") == 0)) {
    ++hole;
  }
  EXPECT_LT(hole, in.records.size()) << "no HOLE in " << text;
  auto n = static_cast<std::uint32_t>(depth);
  std::uint32_t first = in.records[hole].lo;
  for (std::size_t i = 0; i < hole; ++i) {
    wire::Record& r = in.records[i];
    if (r.kind == static_cast<std::uint8_t>(wire::RecordKind::Group) && i + r.a >= hole) r.a += n;
  }
  for (std::size_t i = hole + 1; i < in.records.size(); ++i) {
    in.records[i].lo += 3 * n;
    in.records[i].hi += 3 * n;
  }
  std::vector<wire::Record> nested;
  nested.reserve(depth + 1);
  for (std::uint32_t k = 0; k < n; ++k) {
    std::uint32_t span = first + 3 * k;
    nested.push_back({static_cast<std::uint8_t>(wire::RecordKind::Group), static_cast<std::uint8_t>(d),
                      static_cast<std::uint8_t>(SpanKind::Input), 0, n - k, 0, span, span});
  }
  auto offset = static_cast<std::uint32_t>(in.text.size());
  in.text += "1";
  std::uint32_t leaf = first + 3 * n;
  nested.push_back({static_cast<std::uint8_t>(wire::RecordKind::Literal), 0,
                    static_cast<std::uint8_t>(SpanKind::Input), 0, offset, 1, leaf, leaf});
  in.records.erase(in.records.begin() + static_cast<std::ptrdiff_t>(hole));
  in.records.insert(in.records.begin() + static_cast<std::ptrdiff_t>(hole), nested.begin(), nested.end());
  return in;
}

TEST(ReliabilityDepth, HundredThousandLevelsOfEveryConstructAreACompileError) {
  for (const DeepInput& input : deep_inputs()) {
    SCOPED_TRACE(input.name);
    std::string text = input.make(kDeep);
    LexResult lexed = lex(text);
    if (input.groups) {
      // The lexer itself stops at the token nesting limit.
      ASSERT_FALSE(lexed.ok());
      EXPECT_TRUE(mentions_depth(lexed.error->message)) << lexed.error->message;
      continue;
    }
    ASSERT_TRUE(lexed.ok());
    TokenStream out = expand_on_compiler_thread(lexed.tokens);
    EXPECT_TRUE(mentions_depth(rejection(out))) << to_string(out).substr(0, 200);
    // Directly on the compiler's stack, as where no large stack can be had.
    on_compiler_stack([&] { out = macro_entry({}, lexed.tokens); });
    EXPECT_TRUE(mentions_depth(rejection(out))) << to_string(out).substr(0, 200);

    wire::Buffer in;
    wire::encode_input(lexed.tokens, 0, in);
    Outcome r;
    on_compiler_stack([&] { r = call_entry(in, 0); });
    EXPECT_TRUE(mentions_depth(rejection(r.tokens))) << r.error;
  }
}

TEST(ReliabilityDepth, HundredThousandNestedGroupRecordsAreRejectedByTheDecoder) {
  const Delimiter kDelimiters[] = {Delimiter::Parenthesis, Delimiter::Brace, Delimiter::Bracket, Delimiter::None};
  const std::string kItem = "trait T { async fn f(&self) -> u8 { HOLE } }";
  for (Delimiter d : kDelimiters) {
    SCOPED_TRACE(static_cast<int>(d));
    // In the item.
    Outcome r;
    wire::Buffer item = with_nested_groups(kItem, d, kDeep);
    on_compiler_stack([&] { r = call_entry(item, 0); });
    EXPECT_TRUE(mentions_depth(rejection(r.tokens))) << r.error;
    // In the arguments, ahead of an ordinary item.
    wire::Buffer args = with_nested_groups("HOLE", d, kDeep);
    std::size_t args_len = args.records.size();
    std::uint32_t next = args.records.back().lo + 1;
    wire::Buffer rest;
    wire::encode_input(lex_ok("trait T {}"), next, rest);
    for (wire::Record rec : rest.records) {
      if (rec.kind != static_cast<std::uint8_t>(wire::RecordKind::Group) &&
          rec.kind != static_cast<std::uint8_t>(wire::RecordKind::Punct)) {
        rec.a += static_cast<std::uint32_t>(args.text.size());
      }
      args.records.push_back(rec);
    }
    args.text += rest.text;
    on_compiler_stack([&] { r = call_entry(args, args_len); });
    EXPECT_TRUE(mentions_depth(rejection(r.tokens))) << r.error;
  }
}

// Whether the macro's output for an item with one async function is its
// full expansion: the body boxed into a future.
bool fully_expanded(const TokenStream& out) { return to_string(out).find("Box :: pin") != std::string::npos; }

// The output for `input` at `depth`, or the lexer's error as a rejection.
TokenStream outcome(const DeepInput& input, std::size_t depth) {
  LexResult lexed = lex(input.make(depth));
  if (!lexed.ok()) return syntax::Error(lexed.error->message, Span::call_site()).to_compile_error();
  return expand_on_compiler_thread(lexed.tokens);
}

// The deepest level of every construct that rustc gets through is expanded
// completely, both by the C++ entry and by the C ABI entry.
TEST(ReliabilityDepth, EveryDepthRustcAcceptsIsExpandedCompletely) {
  if (!large_stack_supported()) GTEST_SKIP() << "no large stack on this platform";
  for (const DeepInput& input : deep_inputs()) {
    SCOPED_TRACE(input.name);
    TokenStream out = outcome(input, input.rustc_deepest);
    EXPECT_EQ(rejection(out), "");
    EXPECT_TRUE(fully_expanded(out)) << to_string(out).substr(0, 300);

    // Through the C ABI, which switches stacks itself: no rejection.
    wire::Buffer in;
    wire::encode_input(lex_ok(input.make(input.rustc_deepest)), 0, in);
    Outcome r;
    on_compiler_stack([&] { r = call_entry(in, 0); });
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(rejection(r.tokens), "");
  }
}

// At the deepest level the macro accepts, the expansion is complete; one
// level more is rejected with a message about depth. Found by bisection,
// which takes minutes in unoptimised and sanitized builds: there the test
// is skipped.
TEST(ReliabilityDepth, TheDeepestAcceptedLevelIsExpandedAndOneMoreIsADepthError) {
  if (!large_stack_supported()) GTEST_SKIP() << "no large stack on this platform";
#ifndef __OPTIMIZE__
  GTEST_SKIP() << "bisection needs an optimised build";
#endif
  for (const DeepInput& input : deep_inputs()) {
    SCOPED_TRACE(input.name);
    // Each probe in an arena of its own, released before the next.
    auto rejection_at = [&](std::size_t depth) {
      ScopedArena arena;
      return rejection(outcome(input, depth));
    };
    std::size_t lo = input.rustc_deepest, hi = kDeep;
    ASSERT_NE(rejection_at(hi), "");
    while (hi - lo > 1) {
      std::size_t mid = lo + (hi - lo) / 2;
      (rejection_at(mid).empty() ? lo : hi) = mid;
    }
    TokenStream deepest = outcome(input, lo);
    EXPECT_TRUE(fully_expanded(deepest)) << "at depth " << lo << ": " << to_string(deepest).substr(0, 300);
    std::string beyond = rejection(outcome(input, hi));
    EXPECT_TRUE(mentions_depth(beyond)) << "at depth " << hi << ": " << beyond;
  }
}

// The C ABI entry expands on the calling thread's own stack and sets up a
// large stack only for input too deep for it: nesting of groups beyond what
// that stack affords goes there at once, deep trees and long `else if`
// chains once their first attempt runs out, input past the fixed limits as
// well, for the same error. Either way the output is exactly that of the
// expansion on a large stack.
TEST(ReliabilityDepth, OnlyInputTooDeepForTheThreadsStackGetsALargeStack) {
  if (!large_stack_supported()) GTEST_SKIP() << "no large stack on this platform";
  struct Case {
    std::string name;
    std::string item;
    std::size_t large_stacks;
    bool expands;  // else a depth error
  };
  std::vector<Case> cases = {
      {"nested groups", in_body(repeat("(", 2000) + "1" + repeat(")", 2000)), 1, true},
      {"nested groups in a macro call", in_body("m! { " + repeat("[", 3000) + repeat("]", 3000) + " } 1"), 1, true},
      {"unary operators", in_body(repeat("- ", 2000) + "1"), 1, true},
      {"method call chains", in_body("x" + repeat(".f()", 3000)), 1, true},
      {"else-if chains", in_body("if a { 1 } " + repeat("else if a { 1 } ", 1000) + "else { 1 }"), 1, true},
      {"past the depth limit", in_body("x" + repeat(".f()", kDeep)), 1, false},
  };
  for (const DeepInput& input : deep_inputs()) cases.push_back({input.name, input.make(30), 0, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncodedInput in = encode_call("", c.item);
    std::string direct, on_large_stack;
    std::size_t large_stacks = 0;
    Outcome r;
    on_compiler_stack([&] {
      std::size_t before = large_stacks_set_up();
      direct = expand_bytes(in);
      large_stacks = large_stacks_set_up() - before;
      run_on_large_stack([&] { on_large_stack = expand_bytes(in); });
      r = call_entry(in.buffer, in.args_len);
    });
    EXPECT_EQ(large_stacks, c.large_stacks);
    EXPECT_TRUE(direct == on_large_stack);
    if (c.expands) {
      EXPECT_TRUE(fully_expanded(r.tokens)) << to_string(r.tokens).substr(0, 300);
    } else {
      EXPECT_TRUE(mentions_depth(rejection(r.tokens))) << to_string(r.tokens).substr(0, 300);
    }
  }
}

// rustc 1.95 accepts 1 188 nested parentheses in a function body (and
// crashes beyond); the macro must expand whatever rustc accepts.
TEST(ReliabilityDepth, ThousandNestedParenthesesExpand) {
  TokenStream tokens = lex_ok(in_body(repeat("(", 1000) + "1" + repeat(")", 1000)));
  TokenStream out = expand_on_compiler_thread(tokens);
  EXPECT_EQ(rejection(out), "");
  EXPECT_TRUE(fully_expanded(out));
}

#ifdef CORVANE_EXPAND_TOOL
// corvane-expand on a main thread with an 8 MiB stack: deep text is a tool
// failure (exit status 2, nesting the lexer refuses) or a rejection (exit
// status 1), never a crash.
TEST(ReliabilityDepth, CorvaneExpandRejectsDeepInputWithoutCrashing) {
  std::string dir = ::testing::TempDir();
  for (const DeepInput& input : deep_inputs()) {
    SCOPED_TRACE(input.name);
    // The process id keeps concurrent runs of the suite apart.
    std::string file = dir + "/corvane_deep_input_" + std::to_string(getpid()) + ".rs";
    std::ofstream(file) << input.make(kDeep);
    std::string command = "ulimit -s " + std::to_string(kCompilerStack >> 10) + " && '" CORVANE_EXPAND_TOOL "' --item '" + file + "' >'" + file + ".out' 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "corvane-expand died of a signal";
    std::ifstream in(file + ".out");
    std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(WEXITSTATUS(status), input.groups ? 2 : 1) << output.substr(0, 300);
    EXPECT_TRUE(mentions_depth(output)) << output.substr(0, 300);
  }
}
#endif

}  // namespace
}  // namespace corvane::reliability
