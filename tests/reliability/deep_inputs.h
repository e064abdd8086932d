// Deeply nested Rust source, one generator per construct, shared by the depth
// tests and the stack probe. Each makes a whole annotated item (without the
// attribute) with `depth` levels of its construct.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::reliability {

inline std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

struct DeepInput {
  const char* name;
  // Whether every level is a delimited group, which the lexer and the
  // bridge's decoder count against the token nesting limit.
  bool groups;
  std::string (*make)(std::size_t depth);
  // The deepest level that rustc 1.95 gets through on its own
  // (tests/reliability/rustc-depth.sh --deepest), which the macro must
  // expand.
  std::size_t rustc_deepest;
};

inline std::string in_body(const std::string& body) {
  return "trait T { async fn f(&self) -> u8 { " + body + " } }";
}

inline std::string in_param(const std::string& type) {
  return "trait T { async fn f(&self, x: " + type + ") {} }";
}

// The constructs whose nesting the parser follows by recursion: groups in
// expressions, types and patterns, and the prefix and suffix forms that nest
// without groups.
inline const std::vector<DeepInput>& deep_inputs() {
  static const std::vector<DeepInput> kInputs = {
      {"parenthesized expressions", true,
       [](std::size_t d) { return in_body(repeat("(", d) + "1" + repeat(")", d)); }, 1188},
      {"blocks", true, [](std::size_t d) { return in_body(repeat("{", d) + "1" + repeat("}", d)); }, 782},
      {"arrays", true, [](std::size_t d) { return in_body(repeat("[", d) + "1" + repeat("]", d)); }, 1038},
      {"closures in parentheses", true,
       [](std::size_t d) { return in_body(repeat("(|| ", d) + "1" + repeat(")", d)); }, 594},
      {"calls", true, [](std::size_t d) { return in_body(repeat("f(", d) + "1" + repeat(")", d)); }, 5220},
      {"tuple types", true, [](std::size_t d) { return in_param(repeat("(", d) + "u8" + repeat(",)", d)); }, 10584},
      {"slice types", true, [](std::size_t d) { return in_param(repeat("[", d) + "u8" + repeat("]", d)); }, 10584},
      {"tuple patterns", true,
       [](std::size_t d) { return in_body("let " + repeat("(", d) + "x" + repeat(",)", d) + " = 1; x"); }, 2418},
      {"macro tokens", true,
       [](std::size_t d) { return in_body("m! { " + repeat("[", d) + repeat("]", d) + " } 1"); }, 10583},
      {"closures", false, [](std::size_t d) { return in_body(repeat("|| ", d) + "1"); }, 1188},
      {"unary operators", false, [](std::size_t d) { return in_body(repeat("- ", d) + "1"); }, 5460},
      {"references", false, [](std::size_t d) { return in_body(repeat("& ", d) + "1"); }, 3375},
      {"generic arguments", false,
       [](std::size_t d) { return in_param(repeat("Vec<", d) + "u8" + repeat(">", d)); }, 6080},
      {"reference types", false, [](std::size_t d) { return in_param(repeat("& ", d) + "u8"); }, 3472},
      {"function pointer types", false, [](std::size_t d) { return in_param(repeat("fn() -> ", d) + "u8"); }, 2179},
      {"reference patterns", false,
       [](std::size_t d) { return in_body("let " + repeat("& ", d) + "x = 1; 1"); }, 5588},
      {"binary operator chains", false, [](std::size_t d) { return in_body("1" + repeat(" + 1", d)); }, 5335},
      {"method call chains", false, [](std::size_t d) { return in_body("x" + repeat(".f()", d)); }, 5311},
      {"else-if chains", false,
       [](std::size_t d) { return in_body("if a { 1 } " + repeat("else if a { 1 } ", d) + "else { 1 }"); }, 53976},
  };
  return kInputs;
}

}  // namespace corvane::reliability
