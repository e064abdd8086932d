/*
 * Checks raw bytes against properties of the lexer, the parsers and the macro's C entry. Each
 * check returns an empty string when the property holds and otherwise a message naming the first
 * thing that failed. Input over a size limit, or input that does not lex, also gives an empty
 * string. The lexer and file checks work by round trip: print the result, read it again and
 * compare. The entry check encodes the input as wire records, calls the C ABI twice, reads the
 * output under the bridge's rules, then expands once more in process to compare the two ways of
 * encoding call-site tokens.
 */
#include "fuzz/properties.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/stack/large_stack.h"
#include "platform/token/lexer.h"
#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "platform/syntax/visit.h"
#include "platform/tree/grammar.h"
#include "platform/wire/wire.h"
#include "src/ffi.h"
#include "src/lib.h"
#include "tests/cpp/invisible_groups.h"
#include "tests/reliability/entry_util.h"
#include "tools/corvane-expand/traversal_check.h"

namespace corvane::fuzz {
namespace {

constexpr Edition kEditions[] = {Edition::E2015, Edition::E2018, Edition::E2021, Edition::E2024};

// The view borrows the bytes, so they must outlive whatever uses it.
std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Counts the spans a lexed stream claims: one per leaf, three per group.
std::size_t span_count(const TokenStream& ts) {
  // An explicit stack replaces recursion, so deep nesting costs heap and not call stack. For `f(a,
  // b)` the count is 1 for `f`, 3 for the group and 3 for `a`, `,` and `b`, which makes 7.
  std::size_t n = 0;
  std::vector<const TokenStream*> stack{&ts};
  while (!stack.empty()) {
    const TokenStream* s = stack.back();
    stack.pop_back();
    for (const TokenTree& t : *s) {
      if (const Group* g = t.group()) {
        n += 3;
        stack.push_back(&g->stream);
      } else {
        n += 1;
      }
    }
  }
  return n;
}

// Whether every token's span is an input span inside the map.
bool spans_in_map(const TokenStream& ts, const SourceMap& map) {
  std::vector<const TokenStream*> stack{&ts};
  // A freshly lexed token names exactly one map entry, so both ends of its span are equal. Both
  // ends are inclusive indexes, hence the strict comparison with the number of entries.
  auto ok = [&](Span s) { return s.kind == SpanKind::Input && s.lo == s.hi && s.lo < map.entries.size(); };
  while (!stack.empty()) {
    const TokenStream* s = stack.back();
    stack.pop_back();
    for (const TokenTree& t : *s) {
      if (const Group* g = t.group()) {
        if (!ok(g->span.whole) || !ok(g->span.open) || !ok(g->span.close)) return false;
        stack.push_back(&g->stream);
      } else if (!ok(t.span())) {
        return false;
      }
    }
  }
  return true;
}

// The first lexing records a source map and the second does not, so comparing them also shows that
// recording the map leaves the tokens alone. Text that does not lex is a valid outcome as long as
// both runs agree and the error has a message.
std::string lexer_one(std::string_view text, Edition edition) {
  SourceMap map;
  LexResult first = lex(text, edition, &map);
  LexResult again = lex(text, edition);
  if (first.ok() != again.ok()) return "lexing the same text twice disagrees on whether it lexes";
  if (!first.ok()) {
    if (first.error->message.empty()) return "lex error without a message";
    return "";
  }
  if (!same_tokens(first.tokens, again.tokens, true)) return "lexing the same text twice gives different tokens";
  if (map.entries.size() != span_count(first.tokens)) return "the source map does not have one entry per span";
  if (!spans_in_map(first.tokens, map)) return "a token's span is not an input span of the map";
  // A newline first, so that printed text starting with `#!` is not read as
  // a shebang line, which only the first line of a file can be.
  std::string printed = "\n" + to_string(first.tokens);
  LexResult relexed = lex(printed, edition);
  if (!relexed.ok()) return "the printed tokens do not lex: " + relexed.error->message + "\nprinted: " + printed;
  if (!same_tokens(first.tokens, relexed.tokens, true)) return "the printed tokens lex differently\nprinted: " + printed;
  return "";
}

// ---- parse ----

// Walks the whole tree with every default hook.
class Walk : public syntax::VisitMut {};

std::string parse_failure(const char* what, const TokenStream& a, const TokenStream& b) {
  return std::string(what) + "\nfirst:  " + to_string(a) + "\nsecond: " + to_string(b);
}

// ---- entry ----

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the sequence length: 110 means two bytes, 1110 three and
    // 11110 four. A continuation byte in lead position, or any other pattern, gives 0 and is
    // rejected.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // Must come before the loop below, which reads the n - 1 bytes after the lead without checking
    // bounds again.
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 0x2) return false;
      // Each continuation byte adds six bits. For C3 A9 the lead leaves 3, and (3 << 6) | 0x29
      // gives 0xE9.
      cp = (cp << 6) | (d & 0x3F);
    }
    // Smallest code point that needs n bytes, indexed by n; entry 0 is not used. It rejects
    // overlong forms: C0 80 decodes to 0, which is below 0x80. The test below also rejects
    // surrogates and values past 0x10FFFF.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// The end of the text counts as a boundary. The index must not be greater than the size, because
// any other index is read.
bool utf8_boundary(std::string_view s, std::size_t i) {
  return i == s.size() || (static_cast<unsigned char>(s[i]) >> 6) != 0x2;
}

bool is_punct_char(std::uint32_t c) {
  constexpr std::string_view kPunct = "=<>!~+-*/%^&|@.,;:#$?'";
  // The range test comes before the narrowing cast. Without it 0x13D would be cut to 0x3D and pass
  // as `=`.
  return c != 0 && c < 128 && kPunct.find(static_cast<char>(c)) != std::string_view::npos;
}

// Looks at the characters only, so keywords and a lone `_` pass.
bool is_ascii_ident(std::string_view s) {
  auto start = [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto cont = [&](char c) { return start(c) || (c >= '0' && c <= '9'); };
  if (s.empty() || !start(s[0])) return false;
  for (char c : s.substr(1)) {
    if (!cont(c)) return false;
  }
  return true;
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Reads the core's output records the way the bridge does and reports the
// first thing it would reject (which it turns into an internal-error
// compile error, a bug of the core).
class OutputCheck {
 public:
  // Both arguments are kept by reference and must outlive the check. A slot is indexed by span
  // number and is null where no input tree has that span.
  OutputCheck(const CorvaneOutput& out, const std::vector<const TokenTree*>& slots) : out_(out), slots_(slots) {}

  std::string run() {
    if (out_.error != nullptr) return "";  // reported as a compile error; only out-of-memory gets here
    if (out_.len != 0 && out_.records == nullptr) return "null output records";
    if (out_.text_len != 0 && out_.text == nullptr) return "null output text";
    text_ = std::string_view(out_.text, out_.text_len);
    // Checking the whole text once lets the later checks of a record's slice look only at its two
    // ends.
    if (!valid_utf8(text_)) return "output text is not UTF-8";
    // End indexes of the groups still open, innermost last. The bottom entry is the end of the
    // whole output and is never popped. A group at record 3 with a count of 2 pushes 6, and is
    // closed when the loop reaches record 6.
    std::vector<std::size_t> ends{out_.len};
    for (std::size_t i = 0; i < out_.len; ++i) {
      while (ends.size() > 1 && ends.back() == i) ends.pop_back();
      const wire::Record& r = out_.records[i];
      std::string problem = record(r, i, ends);
      if (!problem.empty()) return problem + " at output record " + std::to_string(i);
    }
    return "";
  }

 private:
  std::string record(const wire::Record& r, std::size_t i, std::vector<std::size_t>& ends) {
    switch (static_cast<wire::RecordKind>(r.kind)) {
      case wire::RecordKind::Group:
        if (r.flags > static_cast<std::uint8_t>(Delimiter::None)) return "bad delimiter";
        // The count covers all records nested in the group, at any depth. The subtraction cannot
        // wrap: ends equal to i were popped before this call and group ends never pass their
        // parent's, so the innermost end is greater than i.
        if (std::uint64_t{r.a} > ends.back() - i - 1) return "group overruns its parent";
        if (!span(r)) return "bad span";
        ends.push_back(i + 1 + r.a);
        return "";
      case wire::RecordKind::Unchanged:
        // Here `a` is a span number that stands for a whole input tree, so the record has no text
        // or span to check.
        if (r.a >= slots_.size() || slots_[r.a] == nullptr) return "no input tree has this span";
        return "";
      case wire::RecordKind::Ident: {
        if (r.flags > wire::kFlagRaw) return "bad identifier flags";
        std::string_view t;
        if (!text(r, t)) return "text outside the buffer";
        if (!span(r)) return "bad span";
        return ident(t, r.flags == wire::kFlagRaw, r) ? "" : "`" + std::string(t) + "` is not an identifier";
      }
      case wire::RecordKind::Punct:
        // For punctuation `a` holds the character itself and not an offset into the text.
        if (r.flags > wire::kFlagJoint || !is_punct_char(r.a)) return "bad punctuation";
        return span(r) ? "" : "bad span";
      case wire::RecordKind::Literal: {
        if (r.flags != 0) return "bad literal flags";
        std::string_view t;
        if (!text(r, t)) return "text outside the buffer";
        if (!span(r)) return "bad span";
        return literal(t) ? "" : "`" + std::string(t) + "` is not a literal";
      }
      case wire::RecordKind::Text: {
        if (r.flags != 0) return "bad text flags";
        // One text record can stand for several tokens but has only one span, so it is accepted
        // only with a plain call-site span.
        if (r.span_kind != static_cast<std::uint8_t>(SpanKind::CallSite) || r.span_mixed != 0) {
          return "text away from the call site";
        }
        std::string_view t;
        if (!text(r, t)) return "text outside the buffer";
        // Only whether the text lexes matters here; check_encoding compares the tokens it gives.
        return lex(t, Edition::E2021).ok() ? "" : "`" + std::string(t) + "` does not lex";
      }
    }
    // The switch has no default, so a kind byte outside the enumeration ends up here.
    return "unknown record kind";
  }

  bool span(const wire::Record& r) const {
    if (r.span_mixed > 1) return false;
    switch (static_cast<SpanKind>(r.span_kind)) {
      case SpanKind::CallSite:
      case SpanKind::MixedSite: return true;
      // The upper end is inclusive. Since lo is at most hi, one bound check covers both. For the
      // two site kinds above, lo and hi are not looked at.
      case SpanKind::Input: return r.lo <= r.hi && r.hi < slots_.size();
    }
    return false;
  }

  bool text(const wire::Record& r, std::string_view& out) const {
    // The sum is taken in 64 bits so that a large offset plus a length cannot wrap round to a
    // small number. This test must come before the boundary test, which reads the text at both
    // offsets.
    if (r.b == 0 || std::uint64_t{r.a} + r.b > text_.size()) return false;
    if (!utf8_boundary(text_, r.a) || !utf8_boundary(text_, r.a + r.b)) return false;
    out = text_.substr(r.a, r.b);
    return true;
  }

  // What the bridge accepts as an identifier: ASCII identifier text, the
  // input identifier the span names (`$crate`), or text the compiler's
  // lexer reads as exactly that identifier.
  bool ident(std::string_view t, bool raw, const wire::Record& r) const {
    // Rust does not allow these words as raw identifiers, so they are refused before any of the
    // ways to accept the text below.
    if (raw && (t == "_" || t == "self" || t == "Self" || t == "super" || t == "crate")) return false;
    if (is_ascii_ident(t)) return true;
    if (static_cast<SpanKind>(r.span_kind) == SpanKind::Input && r.lo < slots_.size() && slots_[r.lo] != nullptr) {
      const Ident* in = slots_[r.lo]->ident();
      if (in != nullptr && in->text == t && in->raw == raw) return true;
    }
    // ASCII text that failed the identifier test above cannot become one by lexing, so only text
    // with other characters goes to the lexer.
    if (is_ascii(t)) return false;
    std::string source = (raw ? "r#" : "") + std::string(t);
    LexResult lexed = lex(source, Edition::E2021);
    // Requiring a single token with the same text and rawness refuses text that merely contains an
    // identifier, such as two words with a space between them.
    return lexed.ok() && lexed.tokens.size() == 1 && lexed.tokens[0].ident() != nullptr &&
           lexed.tokens[0].ident()->text == t && lexed.tokens[0].ident()->raw == raw;
  }

  // What the compiler parses as one literal token: one literal, or a minus
  // sign directly followed by a number.
  static bool literal(std::string_view t) {
    // The lexer is given the number without its sign: for `-5` it must read `5` as one literal. A
    // minus sign followed by anything but a digit is not stripped, so it fails the test below.
    bool negative = t.size() > 1 && t[0] == '-' && t[1] >= '0' && t[1] <= '9';
    LexResult lexed = lex(negative ? t.substr(1) : t, Edition::E2021);
    // Comparing the text also refuses a literal with something around it, such as a leading space,
    // that the lexer would skip.
    return lexed.ok() && lexed.tokens.size() == 1 && lexed.tokens[0].literal() != nullptr &&
           lexed.tokens[0].literal()->text == (negative ? t.substr(1) : t);
  }

  const CorvaneOutput& out_;
  const std::vector<const TokenTree*>& slots_;
  std::string_view text_;
};

// One call of the C ABI; the output stays owned by `owner`.
struct Call {
  CorvaneOutput out{};
  Call(const wire::Buffer& in, std::size_t args_len) {
    // The argument records come first in the buffer and the item's follow, so the item's count is
    // what remains.
    CorvaneInput input{in.records.data(), args_len, in.records.size() - args_len, in.text.data(), in.text.size()};
    corvane_expand(&input, &out);
  }
  ~Call() { corvane_free_output(out.owner); }
  // The destructor frees the output, so a copy would free it twice.
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  bool same_as(const Call& o) const {
    if ((out.error == nullptr) != (o.out.error == nullptr)) return false;
    if (out.error != nullptr) return std::strcmp(out.error, o.out.error) == 0;
    // Lengths are compared first, and an empty part is not passed to memcmp because its pointer
    // may be null.
    return out.len == o.out.len && out.text_len == o.out.text_len &&
           (out.len == 0 || std::memcmp(out.records, o.out.records, out.len * sizeof(wire::Record)) == 0) &&
           (out.text_len == 0 || std::memcmp(out.text, o.out.text, out.text_len) == 0);
  }
};

}  // namespace

bool same_record(const wire::Record& a, const std::string& a_text, const wire::Record& b, const std::string& b_text) {
  if (a.kind != b.kind || a.flags != b.flags || a.span_kind != b.span_kind || a.span_mixed != b.span_mixed ||
      a.lo != b.lo || a.hi != b.hi) {
    return false;
  }
  switch (static_cast<wire::RecordKind>(a.kind)) {
    case wire::RecordKind::Ident:
    // Text is compared by content, because the two buffers may hold the same token at different
    // offsets.
    case wire::RecordKind::Literal: return a_text.compare(a.a, a.b, b_text, b.a, b.b) == 0;
    // For the other kinds `a` is a plain value, such as a group's record count or a punctuation
    // character, and must match exactly.
    default: return a.a == b.a;
  }
}

// Every invisible group of the output that needs its grouping reaches the
// compiler either inside an unchanged input tree or in parentheses: the
// output tree and its records walked side by side.
std::string check_regrouping(const TokenStream& out, const wire::Buffer& b) {
  // Each entry is a stream and the position of its next tree. Records lie in the order of this
  // walk, a group before its contents, so one running index into them is enough.
  std::vector<std::pair<const TokenStream*, std::size_t>> stack{{&out, 0}};
  std::size_t r = 0;
  while (!stack.empty()) {
    auto& [stream, i] = stack.back();
    if (i == stream->size()) {
      stack.pop_back();
      continue;
    }
    // The position moves on before the push at the end of the loop, which may reallocate the stack
    // and leave `stream` and `i` dangling. `t` and `g` point into the tree and stay valid.
    const TokenTree& t = (*stream)[i++];
    if (r == b.records.size()) return "fewer records than output trees";
    const wire::Record& rec = b.records[r++];
    const Group* g = t.group();
    bool regroup = g && g->delimiter == Delimiter::None && g->needs_grouping;
    if (rec.kind == static_cast<std::uint8_t>(wire::RecordKind::Unchanged)) {
      if (regroup) return "an invisible group that needs its grouping goes back as a tree of its own";
      // An unchanged record covers the whole subtree, so the walk does not go into the group.
      continue;
    }
    if (!g) continue;
    if (rec.kind != static_cast<std::uint8_t>(wire::RecordKind::Group)) return "a group's record is not a group";
    if (regroup && rec.flags != static_cast<std::uint8_t>(Delimiter::Parenthesis)) {
      return "an invisible group that needs its grouping is rebuilt without parentheses";
    }
    stack.push_back({&g->stream, 0});
  }
  return r == b.records.size() ? "" : "more records than output trees";
}

// The expansion's records with runs of call-site tokens joined into text, the
// text lexed back, must be the records as encoded without joining.
std::string check_encoding(const wire::Buffer& in, const wire::Decoded& args, const wire::Decoded& item) {
  wire::Buffer plain, joined;
  std::string regrouping;
  // The output tree is made, encoded, walked and destroyed inside this call; only the two buffers
  // and the message leave it.
  run_on_large_stack([&] {
    TokenStream out = macro_entry(args.tokens, item.tokens);
    // The item's span numbers continue after the arguments', so its next free number bounds the
    // spans of both.
    wire::InputIndex inputs(in.records.data(), in.records.size(), in.text, item.next_span);
    plain = wire::encode(out, inputs, wire::CallSiteRuns::AsTokens);
    joined = wire::encode(out, inputs);
    // The walk needs one record for each tree it visits, so it takes the plain encoding; in the
    // joined one a text record may stand for several trees.
    regrouping = check_regrouping(out, plain);
  });
  if (!regrouping.empty()) return regrouping;
  std::vector<wire::Record> relexed = reliability::split_text_records(joined.records, joined.text);
  // Sizes must match before the loop, which indexes both lists with the same i.
  if (relexed.size() != plain.records.size()) return "joined text lexes back to a different number of tokens";
  for (std::size_t i = 0; i < relexed.size(); ++i) {
    if (!same_record(relexed[i], joined.text, plain.records[i], plain.text)) {
      return "joined text lexes back to a different token at record " + std::to_string(i);
    }
  }
  return "";
}

std::string check_lexer(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxLexerInput) return "";
  for (Edition e : kEditions) {
    std::string problem = lexer_one(as_text(data, size), e);
    if (!problem.empty()) return "edition " + std::to_string(static_cast<int>(e)) + ": " + problem;
  }
  return "";
}

// Parses, prints, parses the printed tokens and prints again. The two printings are compared with
// each other and not with the source. Source that the parser rejects passes if the error has a
// message.
std::string check_parse_file(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxParseInput) return "";
  LexResult lexed = lex(as_text(data, size), Edition::E2021);
  if (!lexed.ok()) return "";
  testing::make_invisible_groups(lexed.tokens);
  auto parsed = syntax::parse_all(lexed.tokens, syntax::parse_file);
  if (!parsed.ok()) return parsed.error().message().empty() ? "parse error without a message" : "";
  TokenStream printed = syntax::tokens_of(*parsed);
  auto reparsed = syntax::parse_all(printed, syntax::parse_file);
  if (!reparsed.ok()) return "the printed file does not parse: " + reparsed.error().message();
  TokenStream reprinted = syntax::tokens_of(*reparsed);
  if (!same_tokens(printed, reprinted, true)) return parse_failure("reprinting differs", printed, reprinted);
  // The copy is compared before the walk, so that a fault in copying is not taken for one in the
  // traversal. The walk can modify what it visits, so it gets the copy and `parsed` stays as it
  // was for the last check.
  syntax::File copy = *parsed;
  if (!same_tokens(printed, syntax::tokens_of(copy), true)) return "a deep copy prints differently";
  Walk walk;
  walk.visit_file(copy);
  if (!same_tokens(printed, syntax::tokens_of(copy), true)) return "the default traversal changed the tree";
  if (const Ident* id = unreached_ident(*parsed, printed)) return "no default traversal reaches `" + id->text + "`";
  return "";
}

std::string check_tree(const std::uint8_t* data, std::size_t size) {
  // Read once per process. Only the presence of the variable counts, so an empty value turns the
  // comparison on too.
  static const bool compare = std::getenv("CORVANE_FUZZ_TREE_COMPARE") != nullptr;
  if (size > kMaxParseInput) return "";
  LexResult lexed = lex(as_text(data, size), Edition::E2021);
  if (!lexed.ok()) return "";
  testing::make_invisible_groups(lexed.tokens);
  syntax::TokenBuffer tokens(lexed.tokens);
  tree::Tree out(tokens);
  std::optional<syntax::Error> error = tree::parse_all(tokens, out, tree::source_file);
  if (error && error->message().empty()) return "tree parse error without a message";
  // The tree's structure is checked only after a successful parse, against the index of the end of
  // the tokens.
  if (!error) {
    std::string bad = out.check(out.index_of(tokens.end()));
    if (!bad.empty()) return "bad tree: " + bad;
  }
  if (!compare) return "";
  // Both parsers read the same token buffer, and only whether they accept it is compared, not what
  // they build.
  auto old = syntax::parse_all(tokens, syntax::parse_file);
  if (old.ok() && error) return "the tree rejects what the syntax library accepts: " + error->message();
  if (!old.ok() && !error) return "the tree accepts what the syntax library rejects: " + old.error().message();
  return "";
}

std::string check_entry(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxEntryInput) return "";
  std::string_view input = as_text(data, size);
  std::string_view args_text, item_text = input;
  // The first separator splits arguments from item, and later ones stay in the item text. Without
  // a separator the arguments are empty and the whole input is the item.
  std::size_t sep = input.find(static_cast<char>(kEntrySeparator));
  if (sep != std::string_view::npos) {
    args_text = input.substr(0, sep);
    item_text = input.substr(sep + 1);
  }
  LexResult args = lex(args_text, Edition::E2021);
  LexResult item = lex(item_text, Edition::E2021);
  if (!args.ok() || !item.ok()) return "";
  testing::make_invisible_groups(item.tokens);

  wire::Buffer in;
  // Encoding returns the next free span number. The item starts from it, so arguments and item
  // share one numbering and `count` is the total for both.
  std::uint32_t next = wire::encode_input(args.tokens, 0, in);
  std::size_t args_len = in.records.size();
  std::uint32_t count = wire::encode_input(item.tokens, next, in);

  // The input as the core reads it, for the span table.
  wire::Decoded dargs, ditem;
  wire::DecodeError error;
  if (!wire::decode(in.records.data(), args_len, in.text, 0, dargs, error) ||
      !wire::decode(in.records.data() + args_len, in.records.size() - args_len, in.text, next, ditem, error)) {
    return "the encoded input does not decode: " + error.message;
  }
  std::vector<const TokenTree*> slots = reliability::input_trees(dargs.tokens, ditem.tokens, count);

  Call first(in, args_len);
  std::string problem = OutputCheck(first.out, slots).run();
  if (!problem.empty()) return "the bridge would reject the output: " + problem;
  // The first call's output is still held here, so the two can be compared byte by byte. A
  // difference would mean that the result depends on more than the input, such as state kept from
  // the first call.
  Call second(in, args_len);
  if (!first.same_as(second)) return "a second call gives a different output";
  return check_encoding(in, dargs, ditem);
}

}  // namespace corvane::fuzz
