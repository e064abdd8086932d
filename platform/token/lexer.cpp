/*
 * Turns Rust source text into a nested token stream and, when given a SourceMap, records where the
 * tokens start. lex picks the start offset and runs a Lexer, whose run validates the UTF-8, skips
 * a shebang and then calls step until the text ends. step chooses a method by the next byte; that
 * method appends its tokens to pending_ and moves pos_ past what it read. An opening delimiter
 * pushes a Frame, and the matching closing one folds the tokens gathered since into a Group. The
 * first failure stays in error_ and ends the run, after which lex drops the positions this run
 * added to the map.
 */
#include "platform/token/lexer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "platform/token/literal_check.h"
#include "platform/token/tokens.h"
#include "platform/token/unicode.h"

namespace corvane {

// The match is exact: "21" or "2021 " gives nullopt, not a nearest or default edition.
std::optional<Edition> parse_edition(std::string_view text) {
  if (text == "2015") return Edition::E2015;
  if (text == "2018") return Edition::E2018;
  if (text == "2021") return Edition::E2021;
  if (text == "2024") return Edition::E2024;
  return std::nullopt;
}

// A span that does not come from input, or whose index lies outside the map, gives a default
// SourcePos.
SourcePos SourceMap::first(Span s) const {
  if (s.kind != SpanKind::Input || s.lo >= entries.size()) return SourcePos{};
  return entries[s.lo];
}

SourcePos SourceMap::last(Span s) const {
  if (s.kind != SpanKind::Input || s.hi >= entries.size()) return SourcePos{};
  // A group's own span names the first of the three entries that open reserves, and the third
  // holds the closing delimiter. If those are entries 4, 5 and 6, groups holds 4, so a span ending
  // at 4 resolves to entry 6. The binary search needs groups in ascending order, which holds
  // because open appends indices taken from a growing entries.
  bool group = std::binary_search(groups.begin(), groups.end(), s.hi);
  return entries[group ? s.hi + 2 : s.hi];
}

void SourceMap::truncate(std::size_t size) {
  // The min keeps a size beyond the current one from padding the map with blank entries.
  entries.resize(std::min(entries.size(), size));
  // groups is sorted, so the groups that start at or after the cut form its tail and go in one
  // erase.
  groups.erase(std::lower_bound(groups.begin(), groups.end(), size), groups.end());
}

namespace {

// One bit per property, so that a byte can have several: a digit continues an identifier but
// cannot start one.
enum CharClass : std::uint8_t { kIdStart = 1, kIdContinue = 2, kPunctStart = 4, kSpace = 8, kDigit = 16 };

// Built at compile time and indexed by byte value. Bytes from 0x80 up keep no bits, so callers
// must decode the character and ask the Unicode functions instead.
constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kIdStart | kIdContinue;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kIdStart | kIdContinue;
  for (int c = '0'; c <= '9'; ++c) t[c] = kIdContinue | kDigit;
  t['_'] = kIdStart | kIdContinue;
  // An apostrophe starts a lifetime or a character literal, lexed apart.
  for (char c : kPunctChars) {
    if (c != '\'') t[static_cast<unsigned char>(c)] = kPunctStart;
  }
  for (char c : std::string_view(" \t\n\v\f\r")) t[static_cast<unsigned char>(c)] = kSpace;
  return t;
}
constexpr std::array<std::uint8_t, 256> kClass = make_classes();

bool has(unsigned char c, CharClass k) { return (kClass[c] & k) != 0; }

// Covers only the non-ASCII characters that count as whitespace; the ASCII ones carry kSpace in
// the table.
bool is_unicode_space(char32_t c) {
  return c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029;
}

// Identifiers that are valid but cannot be written raw.
bool can_be_raw(std::string_view name) {
  // The name is compared without its `r#`, and both raw_ident and lifetime_or_char ask here.
  return name != "_" && name != "self" && name != "Self" && name != "super" && name != "crate";
}

// Turns byte offsets into line:col. Offsets normally increase from call to
// call, so the walk is incremental; an earlier offset restarts it.
class PositionTracker {
 public:
  PositionTracker(std::string_view src, std::size_t origin) : src_(src), origin_(origin), offset_(origin) {}

  SourcePos at(std::size_t offset) {
    // The walk cannot go backwards. This happens for instance when an unclosed delimiter is
    // reported at its opening position after later tokens have been placed.
    if (offset < offset_) {
      offset_ = origin_;
      line_ = col_ = 1;
    }
    if (offset > src_.size()) offset = src_.size();
    const char* p = src_.data();
    const char* line_start = p + offset_;
    const char* end = p + offset;
    while (const void* nl = std::memchr(line_start, '\n', static_cast<std::size_t>(end - line_start))) {
      ++line_;
      col_ = 1;
      line_start = static_cast<const char*>(nl) + 1;
    }
    col_ += count_chars(line_start, end);
    offset_ = offset;
    return SourcePos{line_, col_};
  }

 private:
  // The characters in [p, end): every byte that does not continue one.
  static std::uint32_t count_chars(const char* p, const char* end) {
    std::uint32_t chars = 0;
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      // A set high bit means that the word holds non-ASCII bytes, so eight bytes are no longer
      // eight characters. The byte loop below then counts the rest of the range.
      if ((word & 0x8080808080808080ull) != 0) break;
      chars += 8;
      p += 8;
    }
    // UTF-8 continuation bytes have the form 10xxxxxx, so a two-byte character adds one to the
    // count.
    for (; p < end; ++p) chars += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
    return chars;
  }

  std::string_view src_;
  std::size_t origin_;
  std::size_t offset_;
  std::uint32_t line_ = 1;
  std::uint32_t col_ = 1;
};

// A copy of `text` with each CR that precedes an LF removed.
std::string without_crlf(std::string_view text) {
  if (std::memchr(text.data(), '\r', text.size()) == nullptr) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR that is not followed by LF stays in the copy.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Outer documents the item that follows, Inner the item that encloses the comment; None marks a
// plain comment, which yields no tokens.
enum class DocStyle : std::uint8_t { None, Outer, Inner };

class Lexer {
 public:
  Lexer(std::string_view src, Edition edition, SourceMap* map, std::size_t origin)
      : src_(src), pos_(origin), edition_(edition), map_(map), tracker_(src, origin) {
    // The bottom frame stands for the file itself and is never popped. A stack size of 1 therefore
    // means that no group is open, and the number of open groups is the size minus one.
    stack_.push_back(Frame{});
  }

  LexResult run();

 private:
  // An open group. Its tokens so far are pending_[first, end): one shared
  // buffer holds the tokens of every open group, so a group's stream is
  // allocated once, at its exact size, when it closes. The buffer is on the
  // heap, so that the storage it leaves as it grows is given back rather
  // than left in the arena (on a large file, as much as its largest size).
  struct Frame {
    // delimiter is what close must match, open_at is the byte offset used to report an unclosed
    // group, and index is the first of the group's three map entries, meaningful only when there
    // is a map.
    Delimiter delimiter = Delimiter::None;
    std::size_t open_at = 0;
    std::uint32_t index = 0;
    std::size_t first = 0;
  };

  // Relies on the Edition enumerators being ordered from oldest to newest.
  bool at_least_2021() const { return edition_ >= Edition::E2021; }
  // Reading past the end gives 0, so lookahead needs no bounds check. A NUL in the source reads
  // the same, so a loop that must tell the two apart compares the offset with the size.
  unsigned char byte(std::size_t at) const { return at < src_.size() ? static_cast<unsigned char>(src_[at]) : 0; }
  char32_t char_at(std::size_t at, std::size_t& len) const;
  bool starts_ident(std::size_t at) const;
  std::size_t ident_end(std::size_t at) const;
  bool punct_follows(std::size_t at) const;

  // Returns false in every case, so a method can report and stop with `return fail(...)`.
  bool fail(std::size_t at, std::string message);
  Span new_span(std::size_t at);
  std::vector<TokenTree>& out() { return pending_; }
  TokenStream take_pending(std::size_t first);

  bool step();
  void skip_shebang();
  bool punct();
  bool open(Delimiter d);
  bool close(Delimiter d);
  bool ident();
  std::string identifier(std::size_t lo, std::size_t hi) const;
  bool raw_ident();
  bool r_prefix();
  bool b_prefix();
  bool c_prefix();
  bool lifetime_or_char();
  void push_lifetime_tokens(std::size_t start, std::string name, bool raw);
  bool char_literal(std::size_t start, std::size_t body_at, LiteralMode mode);
  bool string_literal(std::size_t start, std::size_t body_at, LiteralMode mode);
  bool raw_string(std::size_t start, std::size_t hashes_at, LiteralMode mode);
  bool number();
  bool finish_literal(std::size_t start, std::size_t body_lo, std::size_t body_hi, std::size_t close_end,
                      LiteralMode mode);
  bool line_comment();
  bool block_comment();
  bool doc_comment(std::size_t start, bool inner, std::size_t lo, std::size_t hi);
  std::size_t scan_block_comment(std::size_t start) const;
  DocStyle line_doc_style(std::size_t at) const;
  DocStyle block_doc_style(std::size_t at) const;
  std::size_t suffix_end(std::size_t at) const;
  // Reports through `any` whether a real digit was seen, since underscores alone do not make a
  // number.
  std::size_t skip_digits(std::size_t at, bool hex, bool& any) const;

  std::string_view src_;
  std::size_t pos_;
  Edition edition_;
  SourceMap* map_;
  PositionTracker tracker_;
  std::vector<Frame> stack_;
  std::vector<TokenTree> pending_;
  std::optional<LexError> error_;
};

// At the end of the text len is 0, which is how callers tell it from a NUL character. `at` must be
// on a character boundary of text that run has already validated.
char32_t Lexer::char_at(std::size_t at, std::size_t& len) const {
  if (at >= src_.size()) {
    len = 0;
    return 0;
  }
  return decode_utf8(src_, at, len);
}

bool Lexer::starts_ident(std::size_t at) const {
  unsigned char b = byte(at);
  if (b < 0x80) return has(b, kIdStart);
  std::size_t len;
  return is_xid_start(char_at(at, len));
}

// Returns `at` itself when nothing there continues an identifier. The first character is not
// checked against the stricter start rule; callers do that.
std::size_t Lexer::ident_end(std::size_t at) const {
  while (at < src_.size()) {
    unsigned char b = byte(at);
    if (b < 0x80) {
      if (!has(b, kIdContinue)) break;
      ++at;
      continue;
    }
    std::size_t len;
    if (!is_xid_continue(char_at(at, len))) break;
    at += len;
  }
  return at;
}

// Whether a punctuation token begins at `at`, which makes the character
// before it joint.
bool Lexer::punct_follows(std::size_t at) const {
  unsigned char b = byte(at);
  // A slash that opens a comment is not punctuation: in `+//x` the plus is alone, while in `+/x`
  // it is joint.
  if (b == '/') return byte(at + 1) != '/' && byte(at + 1) != '*';
  return has(b, kPunctStart);
}

bool Lexer::fail(std::size_t at, std::string message) {
  // Only the first error is kept, so a later call cannot replace the message or position already
  // recorded.
  if (!error_) error_ = LexError{std::move(message), tracker_.at(at)};
  return false;
}

Span Lexer::new_span(std::size_t at) {
  // Without a map no positions are computed, which also spares the tracker its walk.
  if (map_ == nullptr) return Span::call_site();
  SourcePos p = tracker_.at(at);
  map_->entries.push_back(p);
  return Span::input(static_cast<std::uint32_t>(map_->entries.size() - 1));
}

LexResult Lexer::run() {
  // This must come first, as the scanning methods decode characters without checking them again.
  // The valid prefix length is also the offset of the first bad byte.
  std::size_t valid = valid_utf8_prefix(src_);
  if (valid != src_.size()) {
    fail(valid, "stream did not contain valid UTF-8");
    return LexResult{{}, error_};
  }
  skip_shebang();
  while (pos_ < src_.size()) {
    if (!step()) return LexResult{{}, error_};
  }
  // Checked only once the text is used up. The innermost open group is the one reported.
  if (stack_.size() > 1) {
    std::string msg = "unclosed delimiter `";
    msg += src_[stack_.back().open_at];
    msg += '`';
    fail(stack_.back().open_at, std::move(msg));
    return LexResult{{}, error_};
  }
  return LexResult{take_pending(0), std::nullopt};
}

// A first line starting with `#!` is a shebang unless the next token after
// whitespace and plain comments is `[` (an inner attribute).
void Lexer::skip_shebang() {
  if (src_.compare(pos_, 2, "#!") != 0) return;
  // The search for `[` may cross lines: `#!` followed by a line break and then `[` is still an
  // attribute. A doc comment ends the search, because it is a token and not a plain comment.
  std::size_t at = pos_ + 2;
  while (at < src_.size()) {
    unsigned char b = byte(at);
    std::size_t len = 1;
    if (has(b, kSpace) || (b >= 0x80 && is_unicode_space(char_at(at, len)))) {
      at += len;
    } else if (b == '/' && byte(at + 1) == '/' && line_doc_style(at) == DocStyle::None) {
      const void* nl = std::memchr(src_.data() + at, '\n', src_.size() - at);
      at = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - src_.data()) : src_.size();
    } else if (b == '/' && byte(at + 1) == '*' && block_doc_style(at) == DocStyle::None) {
      // An unclosed comment gives npos, which min turns into the end of the text, so no `[` is
      // found and the line counts as a shebang.
      at = std::min(scan_block_comment(at), src_.size());
    } else {
      break;
    }
  }
  if (at < src_.size() && src_[at] == '[') return;
  const void* nl = std::memchr(src_.data() + pos_, '\n', src_.size() - pos_);
  // Stops on the line break, not after it; step then skips it as whitespace. Line numbers stay
  // right because the tracker still counts from origin.
  pos_ = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - src_.data()) : src_.size();
}

// Reads one token, comment or whitespace character. A true result means that pos_ has moved on,
// though not that a token was added.
bool Lexer::step() {
  std::size_t start = pos_;
  unsigned char c = byte(pos_);
  if (has(c, kSpace)) {
    ++pos_;
    return true;
  }
  switch (c) {
    case '/':
      if (byte(pos_ + 1) == '/') return line_comment();
      if (byte(pos_ + 1) == '*') return block_comment();
      return punct();
    case '(': return open(Delimiter::Parenthesis);
    case '[': return open(Delimiter::Bracket);
    case '{': return open(Delimiter::Brace);
    case ')': return close(Delimiter::Parenthesis);
    case ']': return close(Delimiter::Bracket);
    case '}': return close(Delimiter::Brace);
    case '"': return string_literal(start, start + 1, LiteralMode::Str);
    case '\'': return lifetime_or_char();
    case '#':
      // From the 2024 edition on, `##` and `#"` are errors even where the hashes would otherwise
      // be separate punctuation.
      if (edition_ >= Edition::E2024 && (byte(pos_ + 1) == '#' || byte(pos_ + 1) == '"')) {
        return fail(start, byte(pos_ + 1) == '"' ? "unprefixed guarded string literals are reserved"
                                                 : "reserved multi-hash token is forbidden");
      }
      return punct();
    // These three letters may begin a literal, so they are tried before the general identifier
    // case, to which their methods fall back.
    case 'r': return r_prefix();
    case 'b': return b_prefix();
    case 'c': return c_prefix();
    default: break;
  }
  if (has(c, kDigit)) return number();
  if (has(c, kIdStart)) return ident();
  if (has(c, kPunctStart)) return punct();
  if (c >= 0x80) {
    std::size_t len;
    char32_t ch = char_at(pos_, len);
    if (is_unicode_space(ch)) {
      pos_ += len;
      return true;
    }
    if (is_xid_start(ch)) return ident();
  }
  std::size_t len;
  // Decoding the whole character keeps a multi-byte one intact in the message.
  char_at(start, len);
  std::string msg = "unknown start of token: ";
  append_escape_debug(msg, src_.substr(start, len));
  return fail(start, std::move(msg));
}

bool Lexer::punct() {
  Span s = new_span(pos_);
  // pos_ moves before the spacing is worked out, so punct_follows looks at the next byte. In `+=`
  // the plus is joint, and the equals sign is alone if a space follows.
  char ch = src_[pos_++];
  out().emplace_back(Punct{ch, punct_follows(pos_) ? Spacing::Joint : Spacing::Alone, s});
  return true;
}

bool Lexer::open(Delimiter d) {
  // The bottom frame is part of the size, so exactly kMaxTokenNesting groups may be open at once
  // and the next one fails.
  if (stack_.size() > kMaxTokenNesting) return fail(pos_, "delimiters nested too deeply");
  Frame f;
  f.delimiter = d;
  f.open_at = pos_;
  if (map_ != nullptr) {
    SourcePos p = tracker_.at(pos_);
    f.index = static_cast<std::uint32_t>(map_->entries.size());
    // The entries are, in order, the whole group, the opening delimiter and the closing one. All
    // three start at the opening position; close fills in the third. Reserving them together keeps
    // them adjacent, which SourceMap::last depends on.
    map_->entries.insert(map_->entries.end(), 3, p);
    map_->groups.push_back(f.index);
  }
  ++pos_;
  // Tokens already in the buffer belong to the enclosing groups; this group's tokens start here.
  f.first = pending_.size();
  stack_.push_back(f);
  return true;
}

bool Lexer::close(Delimiter d) {
  std::string which = std::string("`") + close_char(d) + "`";
  if (stack_.size() == 1) return fail(pos_, "unexpected closing delimiter: " + which);
  if (stack_.back().delimiter != d) return fail(pos_, "mismatched closing delimiter: " + which);
  // The frame is copied before the pop because its index and first are still needed below.
  Frame f = stack_.back();
  stack_.pop_back();
  DelimSpan span = DelimSpan::uniform(Span::call_site());
  if (map_ != nullptr) {
    SourcePos p = tracker_.at(pos_);
    map_->entries[f.index + 2] = p;
    span = DelimSpan{Span::input(f.index + 1), Span::input(f.index + 2), Span::input(f.index)};
  }
  ++pos_;
  // The group's tokens must leave the buffer before the group itself is added. For `a(b c)` the
  // buffer is a, b, c with first = 1; taking b and c leaves a, and the group lands behind it as a
  // token of the parent.
  TokenStream tokens = take_pending(f.first);
  out().emplace_back(Group{d, std::move(tokens), span});
  return true;
}

// Moves pending_[first, end) into a stream of its own.
TokenStream Lexer::take_pending(std::size_t first) {
  TokenStream tokens;
  tokens.reserve(pending_.size() - first);
  auto from = pending_.begin() + static_cast<std::ptrdiff_t>(first);
  tokens.insert(tokens.end(), std::make_move_iterator(from), std::make_move_iterator(pending_.end()));
  // The moved-from tokens are removed, so the buffer ends where the group began.
  pending_.erase(from, pending_.end());
  return tokens;
}

// An identifier; from the 2021 edition on, one directly followed by `#`,
// `"` or `'` is a reserved prefix.
bool Lexer::ident() {
  std::size_t start = pos_;
  std::size_t len;
  char_at(start, len);
  // The first character is stepped over, not tested, since step has already established that it
  // starts an identifier.
  std::size_t end = ident_end(start + len);
  unsigned char next = byte(end);
  // `foo"x"` fails here from 2021 on, while in 2018 it gives an identifier and then a string. The
  // prefixes r, b and c arrive here only when their own methods found no literal.
  if (at_least_2021() && (next == '#' || next == '"' || next == '\'')) {
    return fail(start, "prefix `" + std::string(src_.substr(start, end - start)) + "` is unknown");
  }
  out().emplace_back(Ident(Text::copy(identifier(start, end)), new_span(start)));
  pos_ = end;
  return true;
}

// The identifier src[lo, hi), in normalization form C as the compiler
// stores identifiers.
std::string Lexer::identifier(std::size_t lo, std::size_t hi) const {
  std::string_view text = src_.substr(lo, hi - lo);
  for (char c : text) {
    // ASCII text is already normalized, so only names with other characters pay for the
    // conversion.
    if (static_cast<unsigned char>(c) >= 0x80) return to_nfc(text);
  }
  return std::string(text);
}

bool Lexer::raw_ident() {
  std::size_t start = pos_;
  // The two bytes skipped are `r#`. The name is stored without them and the raw flag carries the
  // difference.
  std::size_t end = ident_end(start + 2);
  std::string name = identifier(start + 2, end);
  if (!can_be_raw(name)) return fail(start, "`" + name + "` cannot be a raw identifier");
  out().emplace_back(Ident(Text::copy(name), new_span(start), true));
  pos_ = end;
  return true;
}

bool Lexer::r_prefix() {
  unsigned char next = byte(pos_ + 1);
  // `r#abc` and `r#"abc"#` begin alike, so the character after the hash decides. Anything else
  // after `r#` goes to raw_string, which reports the bad delimiter.
  if (next == '#' && starts_ident(pos_ + 2)) return raw_ident();
  if (next == '#' || next == '"') return raw_string(pos_, pos_ + 1, LiteralMode::RawStr);
  return ident();
}

bool Lexer::b_prefix() {
  unsigned char next = byte(pos_ + 1);
  if (next == '\'') return char_literal(pos_, pos_ + 2, LiteralMode::Byte);
  if (next == '"') return string_literal(pos_, pos_ + 2, LiteralMode::ByteStr);
  if (next == 'r' && (byte(pos_ + 2) == '"' || byte(pos_ + 2) == '#')) {
    return raw_string(pos_, pos_ + 2, LiteralMode::RawByteStr);
  }
  return ident();
}

// C strings exist from the 2021 edition on; before it `c"x"` is an
// identifier followed by a string.
bool Lexer::c_prefix() {
  unsigned char next = byte(pos_ + 1);
  if (at_least_2021() && next == '"') return string_literal(pos_, pos_ + 2, LiteralMode::CStr);
  if (at_least_2021() && next == 'r' && (byte(pos_ + 2) == '"' || byte(pos_ + 2) == '#')) {
    return raw_string(pos_, pos_ + 2, LiteralMode::RawCStr);
  }
  return ident();
}

// A lifetime becomes two tokens, a joint apostrophe and an identifier without it. Each has its own
// map entry, but both point at the apostrophe.
void Lexer::push_lifetime_tokens(std::size_t start, std::string name, bool raw) {
  Span quote = new_span(start);
  out().emplace_back(Punct{'\'', Spacing::Joint, quote});
  out().emplace_back(Ident(Text::copy(name), new_span(start), raw));
}

// `'` starts a lifetime when an identifier character (or, for a better
// error, a digit) follows that is not itself followed by `'`.
bool Lexer::lifetime_or_char() {
  std::size_t start = pos_;
  std::size_t len1, len2;
  char32_t c1 = char_at(start + 1, len1);
  char32_t c2 = char_at(start + 1 + len1, len2);
  bool digit = c1 >= '0' && c1 <= '9';
  // `'a'` has a quote as its second character and is a character literal; `'a` is a lifetime.
  // `'1'` is a literal too, while `'1x` goes on to the digit error below.
  if (len1 == 0 || c2 == '\'' || !(digit || starts_ident(start + 1))) {
    return char_literal(start, start + 1, LiteralMode::Char);
  }
  if (c1 == 'r' && c2 == '#' && starts_ident(start + 3)) {
    // Before 2021 raw lifetimes do not exist, so `'r#x` is the lifetime `'r` followed by separate
    // tokens for `#x`; pos_ stops at the hash.
    if (!at_least_2021()) {
      push_lifetime_tokens(start, "r", false);
      pos_ = start + 2;
      return true;
    }
    std::size_t end = ident_end(start + 3);
    std::string name(src_.substr(start + 3, end - start - 3));
    if (byte(end) == '\'') return fail(start, "character literal may only contain one codepoint");
    if (!can_be_raw(name)) return fail(start, "`" + name + "` cannot be a raw lifetime");
    push_lifetime_tokens(start, std::move(name), true);
    pos_ = end;
    return true;
  }
  std::size_t end = ident_end(start + 1 + len1);
  // Tested before the digit case, so `'12'` is reported as an overlong character literal and not
  // as a bad lifetime.
  if (byte(end) == '\'') return fail(start, "character literal may only contain one codepoint");
  if (digit) return fail(start, "lifetimes cannot start with a number");
  if (byte(end) == '#' && at_least_2021()) {
    return fail(start, "prefix `" + std::string(src_.substr(start, end - start)) + "` is unknown");
  }
  push_lifetime_tokens(start, std::string(src_.substr(start + 1, end - start - 1)), false);
  pos_ = end;
  return true;
}

// A character or byte literal whose body starts at `body_at`. The closing
// quote search stops at `/` and at a line break not followed by `'`, as the
// compiler's does, so that an unterminated literal is reported where it
// starts.
bool Lexer::char_literal(std::size_t start, std::size_t body_at, LiteralMode mode) {
  const char* unterminated =
      mode == LiteralMode::Byte ? "unterminated byte constant" : "unterminated character literal";
  std::size_t len1;
  char32_t c1 = char_at(body_at, len1);
  // One character and then a quote closes at once, which lets `'/'` through although the scan
  // below stops at a slash. A backslash is excluded because in `'\''` the quote after it belongs
  // to the body.
  if (len1 != 0 && c1 != '\\' && byte(body_at + len1) == '\'') {
    return finish_literal(start, body_at, body_at + len1, body_at + len1 + 1, mode);
  }
  std::size_t at = body_at;
  for (;;) {
    unsigned char b = byte(at);
    if (at >= src_.size() || b == '/' || (b == '\n' && byte(at + 1) != '\'')) return fail(start, unterminated);
    if (b == '\'') return finish_literal(start, body_at, at, at + 1, mode);
    std::size_t len;
    char_at(at, len);
    at += len;
    // The character after a backslash is stepped over whole, so an escaped quote or backslash
    // cannot end the literal.
    if (b == '\\' && at < src_.size()) {
      char_at(at, len);
      at += len;
    }
  }
}

// A string whose body starts at `body_at`; a backslash escapes a following
// backslash or quote.
bool Lexer::string_literal(std::size_t start, std::size_t body_at, LiteralMode mode) {
  std::size_t at = src_.find_first_of("\"\\", body_at);
  while (at != std::string_view::npos && src_[at] == '\\') {
    // For `"a\"b"` the backslash at 2 is followed by a quote, so the search resumes at 4 and finds
    // the closing quote at 5. After any other escape, one step is enough.
    at = src_.find_first_of("\"\\", at + ((byte(at + 1) == '\\' || byte(at + 1) == '"') ? 2 : 1));
  }
  if (at != std::string_view::npos) return finish_literal(start, body_at, at, at + 1, mode);
  const char* what = mode == LiteralMode::ByteStr ? "unterminated double quote byte string"
                     : mode == LiteralMode::CStr  ? "unterminated C string"
                                                  : "unterminated double quote string";
  return fail(start, what);
}

// `r#..#"..."#..#` with the hashes starting at `hashes_at`.
bool Lexer::raw_string(std::size_t start, std::size_t hashes_at, LiteralMode mode) {
  std::size_t at = hashes_at;
  while (byte(at) == '#') ++at;
  std::size_t hashes = at - hashes_at;
  if (byte(at) != '"') {
    return fail(start, "found invalid character; only `#` is allowed in raw string delimitation");
  }
  if (hashes > 255) return fail(start, "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
  std::size_t body_at = at + 1;
  for (std::size_t q = src_.find('"', body_at); q != std::string_view::npos; q = src_.find('"', q + 1)) {
    std::size_t h = 0;
    while (h < hashes && byte(q + 1 + h) == '#') ++h;
    // The first quote with enough hashes closes the string. In `r#"a"b"#` the quote at 4 is
    // followed by b and skipped; the one at 6 has its hash, so the body is [3, 6) and the
    // delimiter ends at 8.
    if (h == hashes) return finish_literal(start, body_at, q, q + 1 + hashes, mode);
  }
  return fail(start, "unterminated raw string");
}

// Closes a quoted literal whose body is src[body_lo, body_hi) and whose
// closing delimiter ends at `close_end`: checks the body, takes the suffix and
// emits the literal.
bool Lexer::finish_literal(std::size_t start, std::size_t body_lo, std::size_t body_hi, std::size_t close_end,
                           LiteralMode mode) {
  if (auto problem = check_literal_body(src_.substr(body_lo, body_hi - body_lo), mode)) {
    // The checker counts from the start of the body, so body_lo is added to get a source offset.
    return fail(body_lo + problem->offset, std::move(problem->message));
  }
  std::size_t end = suffix_end(close_end);
  if (end == std::string_view::npos) return fail(close_end, "underscore literal suffix is not allowed");
  // The stored text includes prefix, quotes and suffix. The body was checked as it stands in the
  // source; CR LF pairs become LF only here.
  out().emplace_back(Literal{Text::copy(without_crlf(src_.substr(start, end - start))), new_span(start)});
  pos_ = end;
  return true;
}

// The end of a literal's suffix (an identifier) starting at `at`, or npos
// for the suffix `_`, which the compiler rejects.
std::size_t Lexer::suffix_end(std::size_t at) const {
  if (!starts_ident(at)) return at;
  std::size_t len;
  char_at(at, len);
  std::size_t end = ident_end(at + len);
  // Only a lone underscore is rejected; `_x` is an ordinary suffix.
  return end == at + 1 && src_[at] == '_' ? std::string_view::npos : end;
}

std::size_t Lexer::skip_digits(std::size_t at, bool hex, bool& any) const {
  any = false;
  for (;; ++at) {
    unsigned char b = byte(at);
    // Underscores are passed over without setting `any`, so `0x_` ends with no digits and number
    // rejects it.
    if (b == '_') continue;
    bool digit = (b >= '0' && b <= '9') || (hex && ((b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F')));
    if (!digit) return at;
    any = true;
  }
}

// Integer and float literals with their suffixes, following the compiler's
// rules: `1.` is a float, `1..2` and `1.foo` start with the integer `1`, and
// an exponent needs a digit.
bool Lexer::number() {
  std::size_t start = pos_;
  std::size_t at = start + 1;
  int base = 10;
  bool any = true;
  if (src_[start] == '0') {
    unsigned char b = byte(at);
    if (b == 'b' || b == 'o' || b == 'x') {
      base = b == 'b' ? 2 : b == 'o' ? 8 : 16;
      // Binary and octal literals also take all decimal digits here, so that `0b12` is read as one
      // literal and its bad digit can be reported below.
      at = skip_digits(at + 1, base == 16, any);
    } else if ((b >= '0' && b <= '9') || b == '_') {
      at = skip_digits(at, false, any);
      // The leading digit already counts, whatever skip_digits found after it.
      any = true;
    }
  } else {
    at = skip_digits(at, false, any);
    any = true;
  }
  if (!any) return fail(start, "no valid digits found for number");
  std::size_t digits_end = at;
  bool is_float = false;
  bool empty_exponent = false;
  auto exponent = [&] {
    is_float = true;
    // The comparison adds one when a sign is present: in `1e-3` the digits start at offset 3.
    // Underscores may come first, but without a digit empty_exponent is set.
    at = skip_digits(at + 1 + (byte(at + 1) == '+' || byte(at + 1) == '-'), false, any);
    empty_exponent = !any;
  };
  unsigned char b = byte(at);
  // Hexadecimal digits include e, so `0x1e` has been read whole by now and is not taken for an
  // exponent.
  if (b == '.' && byte(at + 1) != '.' && !starts_ident(at + 1)) {
    is_float = true;
    ++at;
    if (byte(at) >= '0' && byte(at) <= '9') {
      at = skip_digits(at, false, any);
      if (byte(at) == 'e' || byte(at) == 'E') exponent();
    }
  } else if (b == 'e' || b == 'E') {
    exponent();
  }
  if (empty_exponent) return fail(start, "expected at least one digit in exponent");
  if (is_float && base != 10) {
    return fail(start, base == 16 ? "hexadecimal float literal is not supported"
                       : base == 8 ? "octal float literal is not supported"
                                   : "binary float literal is not supported");
  }
  if (base == 2 || base == 8) {
    // digits_end leaves the suffix out of the check. For `0b12` the loop starts after the prefix,
    // accepts 1 and fails at offset 3, since 2 is not below the base.
    for (std::size_t i = start + 2; i < digits_end; ++i) {
      unsigned char d = byte(i);
      if (d != '_' && d - '0' >= base) return fail(i, "invalid digit for a base " + std::to_string(base) + " literal");
    }
  }
  std::size_t end = suffix_end(at);
  if (end == std::string_view::npos) return fail(at, "underscore literal suffix is not allowed");
  at = end;
  out().emplace_back(Literal{Text::copy(src_.substr(start, at - start)), new_span(start)});
  pos_ = at;
  return true;
}

bool Lexer::line_comment() {
  std::size_t start = pos_;
  const void* nl = std::memchr(src_.data() + start, '\n', src_.size() - start);
  std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - src_.data()) : src_.size();
  // The line break is left for step to skip as whitespace.
  pos_ = end;
  DocStyle style = line_doc_style(start);
  if (style == DocStyle::None) return true;
  std::size_t hi = end;
  // The CR of a CR LF ending is not part of the text. Without a line break a final CR stays, and
  // doc_comment rejects it as bare.
  if (nl != nullptr && hi > start + 3 && src_[hi - 1] == '\r') --hi;
  return doc_comment(start, style == DocStyle::Inner, start + 3, hi);
}

// `//!` is inner, `///` outer, `////` and longer plain.
DocStyle Lexer::line_doc_style(std::size_t at) const {
  unsigned char third = byte(at + 2);
  if (third == '!') return DocStyle::Inner;
  if (third == '/' && byte(at + 3) != '/') return DocStyle::Outer;
  return DocStyle::None;
}

// `/*!` is inner, `/**` outer, but `/**/` and `/***` are plain.
DocStyle Lexer::block_doc_style(std::size_t at) const {
  unsigned char third = byte(at + 2);
  if (third == '!') return DocStyle::Inner;
  if (third == '*' && byte(at + 3) != '*' && byte(at + 3) != '/') return DocStyle::Outer;
  return DocStyle::None;
}

// The end of the (nested) block comment starting at `start`, or npos when
// it is not closed.
std::size_t Lexer::scan_block_comment(std::size_t start) const {
  std::size_t depth = 1;
  std::size_t at = start + 2;
  const char* p = src_.data();
  std::size_t n = src_.size();
  while (at + 1 < n) {
    if (p[at] == '/' && p[at + 1] == '*') {
      ++depth;
      at += 2;
    } else if (p[at] == '*' && p[at + 1] == '/') {
      at += 2;
      if (--depth == 0) return at;
    } else {
      ++at;
    }
  }
  return std::string_view::npos;
}

bool Lexer::block_comment() {
  std::size_t start = pos_;
  DocStyle style = block_doc_style(start);
  std::size_t end = scan_block_comment(start);
  if (end == std::string_view::npos) {
    return fail(start, style == DocStyle::None ? "unterminated block comment" : "unterminated block doc-comment");
  }
  pos_ = end;
  if (style == DocStyle::None) return true;
  return doc_comment(start, style == DocStyle::Inner, start + 3, end - 2);
}

// `#[doc = "..."]` (with `!` after `#` for an inner comment), every token
// at the comment's position, the text escaped as the compiler does.
bool Lexer::doc_comment(std::size_t start, bool inner, std::size_t lo, std::size_t hi) {
  std::string_view text = src_.substr(lo, hi - lo);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
      return fail(lo + i, "bare CR not allowed in doc-comment");
    }
  }
  // The attribute's brackets are one more level of nesting, although no Frame is pushed for them.
  if (stack_.size() > kMaxTokenNesting) return fail(start, "delimiters nested too deeply");
  std::string literal = "\"";
  append_escape_debug(literal, without_crlf(text));
  literal += '"';
  out().emplace_back(Punct{'#', Spacing::Alone, new_span(start)});
  if (inner) out().emplace_back(Punct{'!', Spacing::Alone, new_span(start)});
  // Same entry order as in open: whole, opening, closing. The group is not listed in groups, and
  // need not be, as its entries share one position.
  Span whole = new_span(start);
  Span open = new_span(start);
  Span close = new_span(start);
  TokenStream attr;
  attr.reserve(3);
  attr.emplace_back(Ident("doc", new_span(start)));
  attr.emplace_back(Punct{'=', Spacing::Alone, new_span(start)});
  // Whitespace is kept, so `/// hi` becomes `#[doc = " hi"]`.
  attr.emplace_back(Literal{Text::copy(literal), new_span(start)});
  out().emplace_back(Group{Delimiter::Bracket, std::move(attr), DelimSpan{open, close, whole}});
  return true;
}

}  // namespace

LexResult lex(std::string_view source, Edition edition, SourceMap* map) {
  // Skips a UTF-8 byte order mark. The text is not cut, so byte offsets still count from its true
  // start.
  std::size_t origin = source.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::size_t mapped = map != nullptr ? map->entries.size() : 0;
  LexResult result = Lexer(source, edition, map, origin).run();
  // The map may already hold positions from earlier calls. Cutting back to the size noted before
  // the run keeps those and removes only what the failed run added.
  if (!result.ok() && map != nullptr) map->truncate(mapped);
  return result;
}

}  // namespace corvane
