// Expansion golden files: every `tests/golden/NAME.rs` holds one annotated
// item (without the attribute), optionally preceded by a line
// `// args: TEXT` with the attribute's arguments; `NAME.expanded` holds what
// the macro returns, laid out one statement per line. A `fail_` prefix marks
// exactly the cases whose output is a compile error.
//
// CORVANE_UPDATE_GOLDEN=1 rewrites the expected files from the current output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/lib.h"
#include "tests/cpp/test_util.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

fs::path golden_dir() { return fs::path(CORVANE_SOURCE_DIR) / "tests" / "golden"; }

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(golden_dir())) {
    if (entry.path().extension() == ".rs") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool update_requested() {
  const char* v = std::getenv("CORVANE_UPDATE_GOLDEN");
  return v && std::string(v) == "1";
}

struct GoldenInput {
  std::string args;
  std::string item;
};

GoldenInput split_input(const std::string& text) {
  static const std::string kArgs = "// args:";
  GoldenInput in{"", text};
  if (text.compare(0, kArgs.size(), kArgs) == 0) {
    std::size_t eol = text.find('\n');
    in.args = text.substr(kArgs.size(), eol == std::string::npos ? std::string::npos : eol - kArgs.size());
  }
  return in;
}

// Token trees as `to_string` writes them (one space between trees, none after
// joint punctuation), with brace groups broken over lines: one statement,
// item or attribute per line. Short brace groups without statements stay on
// one line.
class Layout {
 public:
  std::string render(const TokenStream& ts) {
    line(ts, 0);
    return out_ + "\n";
  }

 private:
  static bool is_punct(const TokenTree* t, char c) { return t && t->punct() && t->punct()->ch == c; }
  static bool is_ident(const TokenTree* t, const char* s) { return t && t->ident() && t->ident()->is(s); }

  // Whether the token after a `}` continues its line: punctuation other
  // than the `#` of a following attribute, or `else` / `as`.
  static bool continues(const TokenTree* next) {
    return (next->punct() && next->punct()->ch != '#') || is_ident(next, "else") || is_ident(next, "as");
  }

  void emit(const std::string& text, bool joint_after) {
    if (space_) out_ += ' ';
    out_ += text;
    space_ = !joint_after;
    line_start_ = false;
  }

  void newline(int depth) {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * 4, ' ');
    space_ = false;
    line_start_ = true;
  }

  static bool inline_brace(const Group& g) {
    std::string flat = to_string(g.stream);
    return flat.size() <= 40 && flat.find(';') == std::string::npos && flat.find('{') == std::string::npos;
  }

  void group(const Group& g, int depth) {
    static const char* const open[] = {"(", "{", "[", ""};
    static const char* const close[] = {")", "}", "]", ""};
    auto d = static_cast<std::size_t>(g.delimiter);
    if (g.delimiter != Delimiter::Brace || g.stream.empty() || inline_brace(g)) {
      if (*open[d]) emit(open[d], false);
      line(g.stream, depth);
      if (*close[d]) emit(close[d], false);
      return;
    }
    emit("{", false);
    newline(depth + 1);
    block(g.stream, depth + 1);
    newline(depth);
    emit("}", false);
  }

  void tree(const TokenTree& t, int depth) {
    if (const Ident* id = t.ident()) emit(id->raw ? "r#" + id->text : id->text.str(), false);
    if (const Punct* p = t.punct()) emit(std::string(1, p->ch), p->spacing == Spacing::Joint);
    if (const Literal* l = t.literal()) emit(l->text.str(), false);
    if (const Group* g = t.group()) group(*g, depth);
  }

  void line(const TokenStream& ts, int depth) {
    for (const TokenTree& t : ts) tree(t, depth);
  }

  // The content of a multi-line brace group: breaks after `;`, after an
  // attribute that starts a line and after a `}` that ends a statement.
  void block(const TokenStream& ts, int depth) {
    bool attribute_line = false;  // the current line starts with `#`
    for (std::size_t i = 0; i < ts.size(); ++i) {
      const TokenTree& t = ts[i];
      if (line_start_) attribute_line = is_punct(&t, '#');
      tree(t, depth);
      if (i + 1 == ts.size()) break;
      const Group* g = t.group();
      bool attribute_end = attribute_line && g && g->delimiter == Delimiter::Bracket;
      bool statement_end = is_punct(&t, ';') || (g && g->delimiter == Delimiter::Brace && !continues(&ts[i + 1]));
      if (attribute_end || statement_end) newline(depth);
    }
  }

  std::string out_;
  bool space_ = false;
  bool line_start_ = true;
};

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, Expansion) {
  const std::string& name = GetParam();
  GoldenInput input = split_input(read_file(golden_dir() / (name + ".rs")));
  TokenStream output = macro_entry(testing::lex(input.args), testing::lex(input.item));
  std::string actual = Layout().render(output);

  bool is_error = to_string(output).rfind(":: core :: compile_error !", 0) == 0;
  bool expects_error = name.rfind("fail_", 0) == 0;
  EXPECT_EQ(is_error, expects_error) << (expects_error ? "expected a compile error" : "unexpected compile error")
                                     << ":\n" << actual;

  fs::path expected_path = golden_dir() / (name + ".expanded");
  if (update_requested()) {
    std::ofstream(expected_path, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(fs::exists(expected_path)) << expected_path << " is missing; run with CORVANE_UPDATE_GOLDEN=1";
  EXPECT_EQ(actual, read_file(expected_path)) << "rerun with CORVANE_UPDATE_GOLDEN=1 to accept the new output";
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace corvane
