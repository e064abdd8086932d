// Writes fuzz seeds from one of the project's test inputs.
//
//   corvane-fuzz-seeds OUT_DIR file NAME FILE     a whole source file
//   corvane-fuzz-seeds OUT_DIR golden NAME FILE   an item, optionally after
//                                                 a `// args: TEXT` line
//
// The lexer and parser seeds are the file itself (OUT_DIR/lexer/NAME,
// OUT_DIR/parse_file/NAME). The entry seeds are arguments, the separator
// byte and the item: the golden item as written, or, for a whole file, each
// item that carries the macro's attribute as the compiler hands it over
// (OUT_DIR/entry/NAME-K).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/properties.h"
#include "platform/base/arena.h"
#include "platform/token/lexer.h"
#include "tools/corvane-expand/expansion.h"

namespace {

using namespace corvane;

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

std::string entry_seed(const std::string& args, const std::string& item) {
  return args + static_cast<char>(fuzz::kEntrySeparator) + item;
}

bool is_punct(const TokenTree& t, char c) { return t.punct() != nullptr && t.punct()->ch == c; }

// The arguments of `#[corvane]`, `#[corvane(...)]` or `#[path::corvane(...)]`
// when the attribute body `body` is one of those.
bool macro_args(const TokenStream& body, std::string& args) {
  std::size_t n = body.size();
  std::size_t last = n > 0 && body[n - 1].group() != nullptr ? n - 1 : n;
  if (last == 0 || body[last - 1].ident() == nullptr || !body[last - 1].ident()->is("corvane")) return false;
  args = last < n ? to_string(body[last].group()->stream) : "";
  return true;
}

// Every annotated item of `ts`, and of every brace group inside it.
void collect(const TokenStream& ts, std::vector<std::string>& seeds) {
  std::size_t i = 0;
  while (i < ts.size()) {
    if (const Group* g = ts[i].group()) collect(g->stream, seeds);
    std::size_t attrs = i;
    while (i + 1 < ts.size() && is_punct(ts[i], '#') && ts[i + 1].group() != nullptr &&
           ts[i + 1].group()->delimiter == Delimiter::Bracket) {
      i += 2;
    }
    if (i == attrs) {
      ++i;
      continue;
    }
    std::size_t end = find_item_end(ts, i);
    for (std::size_t a = attrs; a < i; a += 2) {
      std::string args;
      if (!macro_args(ts[a + 1].group()->stream, args)) continue;
      TokenStream item(ts.begin() + static_cast<std::ptrdiff_t>(attrs), ts.begin() + static_cast<std::ptrdiff_t>(a));
      item.insert(item.end(), ts.begin() + static_cast<std::ptrdiff_t>(a + 2),
                  ts.begin() + static_cast<std::ptrdiff_t>(end));
      seeds.push_back(entry_seed(args, to_string(item)));
      break;
    }
    for (std::size_t k = i; k < end; ++k) {
      if (const Group* g = ts[k].group()) collect(g->stream, seeds);
    }
    i = end;
  }
}

}  // namespace

int main(int argc, char** argv) {
  corvane::ScopedArena arena;  // the file's tokens, for the whole run
  if (argc != 5) {
    std::fprintf(stderr, "usage: corvane-fuzz-seeds OUT_DIR file|golden NAME FILE\n");
    return 2;
  }
  std::string out = argv[1], kind = argv[2], name = argv[3];
  std::ifstream in(argv[4], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  if (!in) {
    std::fprintf(stderr, "corvane-fuzz-seeds: cannot read %s\n", argv[4]);
    return 2;
  }
  bool ok = write_file(out + "/lexer/" + name, text) && write_file(out + "/parse_file/" + name, text);
  std::vector<std::string> entries;
  if (kind == "golden") {
    const std::string prefix = "// args:";
    std::string args, item = text;
    if (text.compare(0, prefix.size(), prefix) == 0) {
      std::size_t eol = text.find('\n');
      args = text.substr(prefix.size(), eol == std::string::npos ? std::string::npos : eol - prefix.size());
      item = eol == std::string::npos ? "" : text.substr(eol + 1);
    }
    entries.push_back(entry_seed(args, item));
  } else {
    LexResult lexed = lex(text);
    if (lexed.ok()) collect(lexed.tokens, entries);
  }
  for (std::size_t k = 0; k < entries.size(); ++k) {
    ok = ok && write_file(out + "/entry/" + name + "-" + std::to_string(k + 1), entries[k]);
  }
  if (!ok) {
    std::fprintf(stderr, "corvane-fuzz-seeds: cannot write seeds into %s\n", out.c_str());
    return 2;
  }
  return 0;
}
