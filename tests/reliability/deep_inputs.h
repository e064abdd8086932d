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
       [](std::size_t d) { return in_body(repeat("(", d) + "1" + repeat(")", d)); }},
      {"blocks", true, [](std::size_t d) { return in_body(repeat("{", d) + "1" + repeat("}", d)); }},
      {"arrays", true, [](std::size_t d) { return in_body(repeat("[", d) + "1" + repeat("]", d)); }},
      {"closures in parentheses", true,
       [](std::size_t d) { return in_body(repeat("(|| ", d) + "1" + repeat(")", d)); }},
      {"calls", true, [](std::size_t d) { return in_body(repeat("f(", d) + "1" + repeat(")", d)); }},
      {"tuple types", true, [](std::size_t d) { return in_param(repeat("(", d) + "u8" + repeat(",)", d)); }},
      {"slice types", true, [](std::size_t d) { return in_param(repeat("[", d) + "u8" + repeat("]", d)); }},
      {"tuple patterns", true,
       [](std::size_t d) { return in_body("let " + repeat("(", d) + "x" + repeat(",)", d) + " = 1; x"); }},
      {"macro tokens", true,
       [](std::size_t d) { return in_body("m! { " + repeat("[", d) + repeat("]", d) + " } 1"); }},
      {"closures", false, [](std::size_t d) { return in_body(repeat("|| ", d) + "1"); }},
      {"unary operators", false, [](std::size_t d) { return in_body(repeat("- ", d) + "1"); }},
      {"references", false, [](std::size_t d) { return in_body(repeat("& ", d) + "1"); }},
      {"generic arguments", false,
       [](std::size_t d) { return in_param(repeat("Vec<", d) + "u8" + repeat(">", d)); }},
      {"reference types", false, [](std::size_t d) { return in_param(repeat("& ", d) + "u8"); }},
      {"function pointer types", false, [](std::size_t d) { return in_param(repeat("fn() -> ", d) + "u8"); }},
      {"reference patterns", false,
       [](std::size_t d) { return in_body("let " + repeat("& ", d) + "x = 1; 1"); }},
      {"binary operator chains", false, [](std::size_t d) { return in_body("1" + repeat(" + 1", d)); }},
      {"method call chains", false, [](std::size_t d) { return in_body("x" + repeat(".f()", d)); }},
      {"else-if chains", false,
       [](std::size_t d) { return in_body("if a { 1 } " + repeat("else if a { 1 } ", d) + "else { 1 }"); }},
  };
  return kInputs;
}

}  // namespace corvane::reliability
