// The C++ side of the lexer comparison. Lexes every listed file with the
// edition the compiler accepted it under and checks the verdict and, for
// dumped files, the tokens against the compiler's dump (see oracle.rs).
//
// Usage: compare LIST VERDICTS OUT_DIR
//   LIST      lines `MODE<TAB>PATH`, entry N on line N (from 0)
//   VERDICTS  lines `N<TAB>EDITION` (accepted) or `N<TAB>reject<TAB>WHY`
//   OUT_DIR   holds EDITION/N.tok, the compiler's tokens
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/token/lexer.h"

namespace {

using namespace corvane;

// Reads the whole file in binary mode, so carriage returns and other bytes reach the lexer
// unchanged. When the file can't be opened it returns false and leaves `out` untouched.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// Keeps a literal that spans lines on one dump line. Backslashes are doubled so the result stays
// unambiguous: a real newline becomes `\n`, while a backslash followed by n in the source becomes
// `\\n`.
void escape(std::string_view text, std::string& out) {
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
}

// A group without delimiters still gets a visible marker, so its nesting shows in the dump.
const char* open_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return "(";
    case Delimiter::Brace: return "{";
    case Delimiter::Bracket: return "[";
    case Delimiter::None: break;
  }
  return "<none>";
}

const char* close_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return ")";
    case Delimiter::Brace: return "}";
    case Delimiter::Bracket: return "]";
    case Delimiter::None: break;
  }
  return "</none>";
}

// Writes one line per token and one each for the open and close of a group: `f(x)` gives IDENT f,
// OPEN (, IDENT x, CLOSE ). The walk keeps its own stack of frames, so nesting depth costs heap
// memory and not call stack.
std::string dump(const TokenStream& ts) {
  std::string out;
  struct Frame {
    const TokenStream* ts;
    std::size_t i;
    const char* close;
  };
  // The outermost stream has no delimiter; its null `close` suppresses the CLOSE line.
  std::vector<Frame> stack{{&ts, 0, nullptr}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i == f.ts->size()) {
      if (f.close != nullptr) out += std::string("CLOSE ") + f.close + "\n";
      stack.pop_back();
      continue;
    }
    // The index moves on before a group is pushed, so the parent resumes after that group. The
    // push may reallocate the stack, so `f` must not be used after it.
    const TokenTree& t = (*f.ts)[f.i++];
    if (const Ident* id = t.ident()) {
      out += "IDENT ";
      // The prefix comes from the flag, which keeps `r#type` and `type` apart in the dump.
      if (id->raw) out += "r#";
      out += id->text.view();
      out += '\n';
    } else if (const Punct* p = t.punct()) {
      out += "PUNCT ";
      out += p->ch;
      out += p->spacing == Spacing::Joint ? " J\n" : " A\n";
    } else if (const Literal* l = t.literal()) {
      out += "LIT ";
      escape(l->text, out);
      out += '\n';
    } else if (const Group* g = t.group()) {
      out += std::string("OPEN ") + open_text(g->delimiter) + "\n";
      stack.push_back({&g->stream, 0, close_text(g->delimiter)});
    }
  }
  return out;
}

// The first line where two dumps differ, for the report.
std::string first_difference(const std::string& ours, const std::string& theirs) {
  std::istringstream a(ours), b(theirs);
  std::string la, lb;
  for (int line = 1;; ++line) {
    // Both streams are read on every turn, even when one has ended, so that the lines stay paired.
    bool ha = static_cast<bool>(std::getline(a, la));
    bool hb = static_cast<bool>(std::getline(b, lb));
    if (!ha && !hb) return "identical";
    if (!ha || !hb || la != lb) {
      // The number counts dump lines from 1, so OPEN and CLOSE lines count as tokens too.
      return "token " + std::to_string(line) + ": ours `" + (ha ? la : "<end>") + "`, rustc `" +
             (hb ? lb : "<end>") + "`";
    }
  }
}

struct Entry {
  std::string mode;
  std::string path;
};

// Each check adds exactly one to `passed` or `failed`. `accepted` is raised before its check runs
// and `compared` before the dumps are compared, so both include entries that then fail.
struct Tally {
  int passed = 0;
  int failed = 0;
  int accepted = 0;
  int accepted_2015 = 0;
  int rejected_by_both = 0;
  int compared = 0;
};

void fail(Tally& t, const std::string& what) {
  ++t.failed;
  std::cout << "FAIL " << what << "\n";
}

void check_accepted(Tally& t, const Entry& e, std::size_t n, Edition ed, const std::string& ed_name,
                    const std::string& out_dir) {
  std::string src;
  if (!read_file(e.path, src)) return fail(t, e.path + ": unreadable");
  LexResult r = lex(src, ed);
  if (!r.ok()) {
    return fail(t, e.path + ":" + std::to_string(r.error->pos.line) + ":" + std::to_string(r.error->pos.col) +
                       ": rejects a file rustc accepts (" + ed_name + "): " + r.error->message);
  }
  // Entries in another mode pass on the verdict alone.
  if (e.mode == "dump") {
    std::string theirs;
    // With `ed_name` 2021 and `n` 7 this reads OUT_DIR/2021/7.tok.
    if (!read_file(out_dir + "/" + ed_name + "/" + std::to_string(n) + ".tok", theirs)) {
      return fail(t, e.path + ": no compiler dump");
    }
    ++t.compared;
    std::string ours = dump(r.tokens);
    if (ours != theirs) return fail(t, e.path + ": tokens differ at " + first_difference(ours, theirs));
  }
  ++t.passed;
}

// Passes only if the lexer itself reports an error under the 2021 edition. Both messages are
// printed, since agreement on rejecting does not mean agreement on the reason.
void check_rejected(Tally& t, const Entry& e, const std::string& why) {
  std::string src;
  if (!read_file(e.path, src)) return fail(t, e.path + ": unreadable");
  LexResult r = lex(src, Edition::E2021);
  if (r.ok()) return fail(t, e.path + ": accepts a file rustc rejects (" + why + ")");
  ++t.rejected_by_both;
  ++t.passed;
  std::cout << "REJECTED " << e.path << ":" << r.error->pos.line << ":" << r.error->pos.col << ": "
            << r.error->message << " | rustc: " << why << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: compare LIST VERDICTS OUT_DIR\n";
    return 2;
  }
  std::vector<Entry> entries;
  std::ifstream list(argv[1]);
  for (std::string line; std::getline(list, line);) {
    std::size_t tab = line.find('\t');
    // A line without a tab becomes an entry with an empty path instead of being dropped, so later
    // entries keep their line number as index.
    entries.push_back({line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
  }
  Tally t;
  std::ifstream verdicts(argv[2]);
  for (std::string line; std::getline(verdicts, line);) {
    std::istringstream fields(line);
    std::string index, verdict, why;
    std::getline(fields, index, '\t');
    std::getline(fields, verdict, '\t');
    // Reads to the end of the line, so the reason may itself contain tabs. It stays empty for
    // accepted files.
    std::getline(fields, why);
    std::size_t n = std::stoul(index);
    if (n >= entries.size()) continue;
    if (verdict == "reject") {
      check_rejected(t, entries[n], why);
      continue;
    }
    std::optional<Edition> ed = parse_edition(verdict);
    if (!ed) continue;
    ++t.accepted;
    if (*ed != Edition::E2021) ++t.accepted_2015;
    // The edition is passed as text as well, because it names the dump directory.
    check_accepted(t, entries[n], n, *ed, verdict, argv[3]);
  }
  std::cout << "files rustc accepts: " << t.accepted << " (" << t.accepted_2015
            << " only under 2015 rules); files both reject: " << t.rejected_by_both
            << "; files compared token by token: " << t.compared << "\n";
  std::cout << t.passed << " passed, " << t.failed << " failed\n";
  // Status 1 means at least one check failed; 2 is kept for wrong usage.
  return t.failed == 0 ? 0 : 1;
}
