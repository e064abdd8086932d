// corvane-expand: runs the macro outside the compiler. See kHelp for the
// command line.
//
// Exit status: 0 success, 1 the macro rejected an item (its output is
// printed all the same) or a file of --roundtrip or --tree failed or an
// expansion of --compare-expansion differed, 2 the
// tool failed (usage, unreadable file, text that does not lex, rustfmt
// missing or failing). Every error is also written to standard error as
// rustc writes it: `error: MESSAGE`, then ` --> FILE:L:C`.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arena.h"
#include "platform/stack/large_stack.h"
#include "platform/syntax/error.h"
#include "platform/token/lexer.h"
#include "platform/token/token_sink.h"
#include "platform/wire/wire.h"
#include "src/lib.h"
#include "tools/corvane-expand/expansion.h"
#include "tools/corvane-expand/expansion_compare.h"
#include "tools/corvane-expand/format.h"
#include "tools/corvane-expand/roundtrip.h"
#include "tools/corvane-expand/span_text.h"
#include "tools/corvane-expand/tree_check.h"

namespace {

using namespace corvane;

constexpr int kOk = 0;
constexpr int kRejected = 1;
constexpr int kToolFailure = 2;

constexpr const char kUsage[] =
    "usage: corvane-expand [--edition E] [--spans | --format] FILE|-\n"
    "       corvane-expand --item [--args TEXT] [--edition E] [--spans | --format] FILE|-\n"
    "       corvane-expand --roundtrip [--edition E] [--stats] FILE...\n"
    "       corvane-expand --tree [--compare] [--dump] [--edition E] [--stats] FILE...\n"
    "       corvane-expand --compare-expansion [--edition E] [--stats] FILE...\n"
    "       corvane-expand --help\n";

constexpr const char kHelp[] =
    "corvane-expand: shows what #[corvane] makes of Rust source, without the compiler.\n"
    "\n"
    "Modes:\n"
    "  FILE            print FILE with every item that carries #[corvane], #[corvane(...)]\n"
    "                  or an attribute path ending in ::corvane replaced by the macro's\n"
    "                  output, in modules and blocks at any depth (`-` reads standard input)\n"
    "  --item FILE     FILE holds one item without the attribute; print exactly what the\n"
    "                  macro returns for it\n"
    "  --roundtrip FILE...\n"
    "                  parse each file, print it back and compare the tokens; one line per\n"
    "                  file that differs, then `N passed, N failed`\n"
    "  --tree FILE...  parse each file with the node-array grammar and check the tree's\n"
    "                  shape; one line per file that fails, then `N passed, N failed`\n"
    "  --compare-expansion FILE...\n"
    "                  expand every trait and trait implementation of each file, at any\n"
    "                  depth and without its outer attributes, with the expansion over the\n"
    "                  syntax library and with the one over the node-array tree, with no\n"
    "                  arguments and with `?Send`, as written and with every associated fn\n"
    "                  that may be made async made async; one line per expansion whose\n"
    "                  outputs differ (tokens, spacing or spans) as\n"
    "                  `FILE:LINE:COL: VARIANT: DIFFERENCE`, one per file not compared,\n"
    "                  then `N items, N expansions, N same, N different`\n"
    "\n"
    "Options:\n"
    "  --args TEXT     with --item: the attribute's arguments, e.g. '?Send' (default none)\n"
    "  --compare       with --tree: also parse with the syntax library; a file passes when\n"
    "                  both reject it with the same message and span, or both accept it\n"
    "                  and the tree, written back, gives the tokens and spans that the\n"
    "                  syntax library prints\n"
    "  --dump          with --tree: print the tree of each file that parses, as\n"
    "                  `FILE: (SourceFile ...)`\n"
    "  --edition E     2015, 2018, 2021 or 2024: the lexing rules and rustfmt's edition\n"
    "                  (default 2021)\n"
    "  --format        pass the output through rustfmt, found on the PATH\n"
    "  --spans         print one token per line as TOKEN<TAB>SPAN, SPAN being call_site,\n"
    "                  mixed_site, L:C or L:C..L:C (a group: its delimiters, its whole\n"
    "                  span), optionally followed by @mixed\n"
    "  --stats         with --roundtrip, --tree or --compare-expansion: the amount of\n"
    "                  input and the speed of parse+print, of the tree's parse, or the\n"
    "                  time each expansion took\n"
    "  -h, --help      print this help\n"
    "\n"
    "The output is token trees separated by spaces; comments other than doc comments do\n"
    "not survive. Exit status: 0 success, 1 the macro rejected an item (its compile_error!\n"
    "output is printed all the same), a file of --roundtrip or --tree failed, or an\n"
    "expansion of --compare-expansion differed or a file was not compared, 2 the tool\n"
    "itself failed. Errors are also written to standard error as `error: MESSAGE` followed\n"
    "by ` --> FILE:LINE:COLUMN`.\n";

struct Options {
  bool help = false;
  bool item = false;
  bool spans = false;
  bool format = false;
  bool roundtrip = false;
  bool stats = false;
  bool tree = false;
  bool compare = false;
  bool dump = false;
  bool compare_expansion = false;
  std::optional<std::string> args;
  std::string edition_text = "2021";
  Edition edition = Edition::E2021;
  std::vector<std::string> files;
};

// `error: MESSAGE`, then ` --> WHERE` when there is a place to name.
void report(const std::string& severity, const std::string& message, const std::string& where = "") {
  std::cerr << severity << ": " << message << "\n";
  if (!where.empty()) std::cerr << " --> " << where << "\n";
}

std::string place(const std::string& file, SourcePos pos) {
  return file + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.col);
}

int usage(const std::string& problem) {
  report("error", problem);
  std::cerr << "\n" << kUsage << "\nFor more information, try `corvane-expand --help`.\n";
  return kToolFailure;
}

// Returns an error message, or an empty string when the options are usable.
std::string parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--item") {
      o.item = true;
    } else if (a == "--spans") {
      o.spans = true;
    } else if (a == "--format") {
      o.format = true;
    } else if (a == "--roundtrip") {
      o.roundtrip = true;
    } else if (a == "--stats") {
      o.stats = true;
    } else if (a == "--tree") {
      o.tree = true;
    } else if (a == "--compare") {
      o.compare = true;
    } else if (a == "--dump") {
      o.dump = true;
    } else if (a == "--compare-expansion") {
      o.compare_expansion = true;
    } else if (a == "--args" || a == "--edition") {
      if (i + 1 == argc) return a + " needs a value";
      std::string value = argv[++i];
      if (a == "--args") {
        o.args = value;
      } else if (std::optional<Edition> e = parse_edition(value)) {
        o.edition = *e;
        o.edition_text = value;
      } else {
        return "unknown edition `" + value + "` (expected 2015, 2018, 2021 or 2024)";
      }
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return "unknown option `" + a + "`";
    } else {
      o.files.push_back(a);
    }
  }
  if (o.help) return "";
  if (o.stats && !o.roundtrip && !o.tree && !o.compare_expansion) {
    return "--stats needs --roundtrip, --tree or --compare-expansion";
  }
  if ((o.compare || o.dump) && !o.tree) return "--compare and --dump need --tree";
  if (int(o.tree) + int(o.roundtrip) + int(o.compare_expansion) > 1) {
    return "--tree, --roundtrip and --compare-expansion exclude each other";
  }
  if (o.spans && o.format) return "--spans and --format exclude each other";
  if (o.roundtrip) {
    if (o.item || o.spans || o.format || o.args) return "--roundtrip takes no --item, --args, --spans or --format";
    return o.files.empty() ? "--roundtrip needs files" : "";
  }
  if (o.tree) {
    if (o.item || o.spans || o.format || o.args) return "--tree takes no --item, --args, --spans or --format";
    return o.files.empty() ? "--tree needs files" : "";
  }
  if (o.compare_expansion) {
    if (o.item || o.spans || o.format || o.args) {
      return "--compare-expansion takes no --item, --args, --spans or --format";
    }
    return o.files.empty() ? "--compare-expansion needs files" : "";
  }
  if (o.files.size() != 1) return "expected exactly one FILE";
  if (o.args && !o.item) return "--args needs --item";
  return "";
}

bool read_input(const std::string& file, std::string& out) {
  if (file == "-") {
    out.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return !in.bad();
}

// Lexes `text` into `map`; on failure reports where and returns false.
bool lex_into(std::string_view text, const std::string& where, Edition edition, SourceMap& map, TokenStream& out) {
  LexResult r = lex(text, edition, &map);
  if (!r.ok()) {
    report("error", r.error->message, place(where, r.error->pos));
    return false;
  }
  out = std::move(r.tokens);
  return true;
}

// Names source places: the input file's tokens come first in the source
// map, then those of --args.
class Places {
 public:
  Places(const SourceMap& map, std::string file, std::size_t file_entries)
      : map_(map), file_(std::move(file)), file_entries_(file_entries) {}

  // Where `span` starts; `fallback` for a span that is no input token's,
  // as the compiler reports errors at the call site at the attribute.
  std::string of(Span span, Span fallback) const {
    if (span.kind != SpanKind::Input) span = fallback;
    if (span.kind != SpanKind::Input) return file_ + ":1:1";
    const std::string& where = span.lo < file_entries_ ? file_ : kArgs;
    return place(where, map_.first(span));
  }

 private:
  static inline const std::string kArgs = "--args";
  const SourceMap& map_;
  std::string file_;
  std::size_t file_entries_;
};

void report_rejections(const std::vector<Rejection>& rejections, const std::vector<Span>& sites, const Places& places) {
  for (std::size_t i = 0; i < rejections.size(); ++i) {
    report("error", rejections[i].message, places.of(rejections[i].span, sites[i]));
  }
}

// The item of --item and its arguments as records, as the bridge hands them
// over: the arguments' records, then the item's. Spans keep the lexer's
// numbering, the file's first.
struct LexedItem {
  wire::Buffer records;
  std::size_t args_len = 0;
  std::uint32_t file_spans = 0;  // the item's spans, below the arguments'
  Span site;                     // the call site: the first token of the arguments, else of the item
};

// Lexes the file and the arguments of --item into `out`, in an arena of
// their own that goes once they are encoded: the expansion reads the
// records, as in the compiler, and the lexed trees do not stay with it.
bool lex_item(const Options& o, std::string_view text, const std::string& shown, SourceMap& map, LexedItem& out) {
  ScopedArena lexed;
  TokenStream item, args;
  if (!lex_into(text, shown, o.edition, map, item)) return false;
  out.file_spans = static_cast<std::uint32_t>(map.entries.size());
  if (o.args && !lex_into(*o.args, "--args", o.edition, map, args)) return false;
  const TokenStream& site = args.empty() ? item : args;
  out.site = site.empty() ? Span::call_site() : site.front().span();
  wire::encode_input(args, out.file_spans, out.records);
  out.args_len = out.records.records.size();
  wire::encode_input(item, 0, out.records);
  return true;
}

// Writes the macro's output for `in`, whose text its tokens view, into
// `sink`; its records go once they are decoded.
void expand_lexed_item(LexedItem& in, TokenSink& sink) {
  const wire::Record* records = in.records.records.data();
  std::size_t item_len = in.records.records.size() - in.args_len;
  syntax::TokenBuffer args, item;
  std::uint32_t end = 0;
  wire::DecodeError error;
  if (!wire::decode(records, in.args_len, in.records.text, in.file_spans, args, end, error, wire::TextUse::View) ||
      !wire::decode(records + in.args_len, item_len, in.records.text, 0, item, end, error, wire::TextUse::View)) {
    return sink.append(syntax::Error(std::move(error.message), error.span).to_compile_error());
  }
  std::vector<wire::Record>().swap(in.records.records);
  macro_entry(std::move(args), std::move(item), sink);
}

// The output of --item as text, written piece by piece, so that the trees
// of one rewritten item go before the next item's are made. The trees of
// the outermost level are kept to find rejections in, a group written in
// pieces as an empty one.
class ItemText final : public TokenSink {
 public:
  void append(TokenStream&& trees) override {
    text_.write(trees);
    if (depth_ == 0) {
      for (const TokenTree& t : trees) outermost_.push_back(t);
    }
  }
  void open_group(Delimiter delimiter, const DelimSpan& span) override {
    text_.open_group(delimiter, span);
    if (depth_++ == 0) outermost_.emplace_back(Group{delimiter, {}, span});
  }
  void close_group() override {
    text_.close_group();
    --depth_;
  }
  void restart() override {
    text_.restart();
    outermost_ = TokenStream{};
    depth_ = 0;
  }

  const TokenStream& outermost() const { return outermost_; }
  std::string take_text() { return text_.take_text(); }

 private:
  TextSink text_;
  TokenStream outermost_;
  std::size_t depth_ = 0;
};

int run(const Options& o) {
  ScopedArena arena;  // every token and tree of the run
  const std::string& file = o.files.front();
  const std::string shown = file == "-" ? "<stdin>" : file;
  std::string text;
  errno = 0;
  if (!read_input(file, text)) {
    report("error", "cannot read " + shown + (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
    return kToolFailure;
  }
  std::optional<std::string> formatter;
  if (o.format && !(formatter = find_on_path("rustfmt"))) {
    report("error", "--format needs rustfmt, and there is none on the PATH (with rustup: rustup component add rustfmt)");
    return kToolFailure;
  }
  SourceMap map;
  TokenStream output;
  std::optional<std::string> written;  // the output as text, where it was written in pieces
  std::vector<Rejection> rejections;
  std::vector<Span> sites;
  LexedItem item;  // the output's tokens view its text
  if (o.item) {
    if (!lex_item(o, text, shown, map, item)) return kToolFailure;
    std::string().swap(text);  // the records hold the item's text
    Places places(map, shown, item.file_spans);
    if (o.spans) {
      StreamSink sink(output);
      expand_lexed_item(item, sink);
      rejections = rejections_in(output);
    } else {
      ItemText sink;
      expand_lexed_item(item, sink);
      rejections = rejections_in(sink.outermost());
      written = sink.take_text();
    }
    sites.assign(rejections.size(), item.site);
    report_rejections(rejections, sites, places);
  } else {
    TokenStream input;
    if (!lex_into(text, shown, o.edition, map, input)) return kToolFailure;
    Places places(map, shown, map.entries.size());
    Expansion e = expand_file(input);
    if (e.token_level) {
      report("warning",
             e.token_level->message + "; annotated items were looked for token by token, in inline modules only",
             places.of(e.token_level->span, Span::call_site()));
    }
    output = std::move(e.tokens);
    rejections = std::move(e.rejections);
    sites = std::move(e.rejection_sites);
    report_rejections(rejections, sites, places);
  }
  std::string printed;
  if (o.spans) {
    printed = spans_listing(output, map);
  } else {
    printed = (written ? std::move(*written) : to_string(output)) + "\n";
  }
  if (formatter) {
    Formatted f = rustfmt(*formatter, o.edition_text, printed);
    if (!f.ok) {
      report("error", f.error);
      return kToolFailure;
    }
    printed = std::move(f.text);
  }
  std::cout << printed;
  std::cout.flush();
  if (!std::cout) return kToolFailure;
  return rejections.empty() ? kOk : kRejected;
}

int run_guarded(const Options& o) {
  try {
    if (o.roundtrip) return run_roundtrip(o.files, o.edition, o.stats);
    if (o.tree) return run_tree(o.files, o.edition, TreeOptions{o.compare, o.dump, o.stats});
    if (o.compare_expansion) return run_expansion_compare(o.files, o.edition, o.stats);
    return run(o);
  } catch (const std::exception& e) {
    report("error", std::string("internal error: ") + e.what());
    return kToolFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string problem = parse_options(argc, argv, o);
  if (!problem.empty()) return usage(problem);
  if (o.help) {
    std::cout << kHelp << "\n" << kUsage;
    return std::cout.flush() ? kOk : kToolFailure;
  }
  // Deep input recurses deeply: the work runs on a large stack, as in the
  // compiler.
  int status = kToolFailure;
  run_on_large_stack([&] { status = run_guarded(o); });
  return status;
}
