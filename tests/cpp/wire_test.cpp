/*
 * Checks the token wire format in both directions and the C ABI that carries it. Token trees are
 * encoded to flat records as a bridge would send them, decoded into trees numbered by input span,
 * changed, and encoded again against an index of that input. Results are compared as strings from
 * describe, which draws the records, and turned back into trees by rebuild, which plays the
 * receiver. The encoder tests compare whole streams, streams fed in pieces and trees handed over
 * by reference, and expect the same records from each. The last tests run the same steps through
 * corvane_expand.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/token/lexer.h"
#include "platform/token/token_sink.h"
#include "platform/wire/wire.h"
#include "src/ffi.h"
#include "tests/reliability/entry_util.h"

namespace corvane::wire {
namespace {

// These four builders give every token a call-site or default span, so the encoder sees their
// trees as generated tokens. To get trees that count as input, a test passes them through Input,
// where decoding replaces the spans with input numbers.
TokenTree id(const char* text, bool raw = false) { return Ident(Text::borrow(text), Span::call_site(), raw); }
TokenTree lit(const char* text) { return Literal{Text::borrow(text), Span::call_site()}; }
TokenTree punct(char c, Spacing s = Spacing::Alone) { return Punct{c, s, Span::call_site()}; }
TokenTree group(Delimiter d, TokenStream inner) { return Group{d, std::move(inner), DelimSpan::uniform({})}; }

// The same streams as the bridge would hand over: encoded, then decoded.
struct Input {
  Buffer buffer;
  Decoded args, item;
  std::size_t args_len = 0;

  // Both streams share one record array and one text. The number returned for the arguments is
  // where the item's spans start, and args_len must be taken between the two calls because it
  // marks the split. With arguments `a` and item `b`, there are two records, args_len is 1, and
  // `b` gets span 1. The item decodes from a pointer into the middle of the array, which works
  // because a group record stores the count of records inside it and not an absolute end.
  Input(const TokenStream& a, const TokenStream& i) {
    std::uint32_t next = encode_input(a, 0, buffer);
    args_len = buffer.records.size();
    encode_input(i, next, buffer);
    DecodeError error;
    EXPECT_TRUE(decode(buffer.records.data(), args_len, buffer.text, 0, args, error)) << error.message;
    EXPECT_TRUE(decode(buffer.records.data() + args_len, buffer.records.size() - args_len, buffer.text,
                       args.next_span, item, error))
        << error.message;
  }
  InputIndex index() const {
    return InputIndex(buffer.records.data(), buffer.records.size(), buffer.text, item.next_span);
  }
  // The position of a tree in this list is the number an unchanged record carries, so rebuild can
  // look it up directly. Numbers run across arguments and item, which is why both streams are
  // passed.
  std::vector<const TokenTree*> trees() const { return reliability::input_trees(args.tokens, item.tokens, item.next_span); }
};

// Gives each kind of span its own spelling so that string comparison catches any change. A lone
// input span 5 is `@5`, spans 0 joined to 12 are `@0..12`, and a trailing `!` marks mixed-site
// resolution on top of a location, as in `@0!`. That differs from `@mixed`, which has no input
// location.
std::string span_text(const Record& r) {
  switch (static_cast<SpanKind>(r.span_kind)) {
    case SpanKind::CallSite: return r.span_mixed ? "@call!" : "@call";
    case SpanKind::MixedSite: return "@mixed";
    case SpanKind::Input: break;
  }
  std::string s = "@" + std::to_string(r.lo);
  if (r.hi != r.lo) s += ".." + std::to_string(r.hi);
  return r.span_mixed ? s + "!" : s;
}

// A compact picture of encoded records: `=k` for an unchanged input tree,
// tokens with their span, groups as `(...)`, `[...]`, `{...}` or `<...>`.
std::string describe(const Buffer& b) {
  // Groups nest by record count, so the closers still owed are kept on a stack with the index at
  // which each falls due. For `{fn ()}` the records are a group of 2, an identifier and a group of
  // 0. Both groups end at index 3, so the inner `)` must come off before the outer `}`.
  std::string out;
  std::vector<std::pair<std::size_t, char>> ends;  // record index past the group, closer
  // The loop runs one step past the last record so that groups ending with the stream still get
  // their closers.
  for (std::size_t i = 0; i <= b.records.size(); ++i) {
    // Several groups can end at the same index, hence a loop and not a single test.
    while (!ends.empty() && ends.back().first == i) {
      out += ends.back().second;
      ends.pop_back();
    }
    if (i == b.records.size()) break;
    const Record& r = b.records[i];
    // A space goes between neighbours but not after an opener. Looking at the last character is
    // enough, because a leaf ends in its span text or, if unchanged, in a number, so a `(` or `<`
    // punctuation token is never the last character itself.
    if (!out.empty() && out.back() != '(' && out.back() != '[' && out.back() != '{' && out.back() != '<') out += ' ';
    switch (static_cast<RecordKind>(r.kind)) {
      case RecordKind::Unchanged: out += "=" + std::to_string(r.a); break;
      case RecordKind::Text: out += "`" + b.text.substr(r.a, r.b) + "`" + span_text(r); break;
      case RecordKind::Ident:
        out += (r.flags ? "r#" : "") + b.text.substr(r.a, r.b) + span_text(r);
        break;
      case RecordKind::Literal: out += b.text.substr(r.a, r.b) + span_text(r); break;
      case RecordKind::Punct:
        out += static_cast<char>(r.a);
        // The `~` marks joint spacing, which the punctuation character alone would not show.
        out += (r.flags ? "~" : "") + span_text(r);
        break;
      case RecordKind::Group: {
        // The delimiter value in flags picks the character, so both strings must keep the order of
        // the Delimiter values: parenthesis, brace, bracket, none.
        static constexpr char kOpen[] = "({[<", kClose[] = ")}]>";
        out += span_text(r) + kOpen[r.flags];
        ends.push_back({i + 1 + r.a, kClose[r.flags]});
        break;
      }
    }
  }
  return out;
}

// What the bridge rebuilds from encoded output: unchanged records resolve to
// the input trees, text is lexed with call-site spans, everything else is
// read as it stands.
TokenStream rebuild(const Buffer& b, const std::vector<const TokenTree*>& inputs) {
  TokenStream top;
  // Each entry holds the stream being filled and the record index where it ends. The bottom entry
  // ends at the record count, which the loop never reaches, so the stack is never empty inside it.
  // The pointers stay valid because a stream receives nothing while one of its groups is still
  // open, so the element that holds the inner stream does not move.
  std::vector<std::pair<TokenStream*, std::size_t>> stack{{&top, b.records.size()}};
  for (std::size_t i = 0; i < b.records.size(); ++i) {
    while (stack.back().second == i) stack.pop_back();
    const Record& r = b.records[i];
    TokenStream& dest = *stack.back().first;
    Span span{r.lo, r.hi, static_cast<SpanKind>(r.span_kind), r.span_mixed != 0};
    switch (static_cast<RecordKind>(r.kind)) {
      case RecordKind::Unchanged: dest.push_back(*inputs[r.a]); break;
      case RecordKind::Text: {
        LexResult lexed = lex(b.text.substr(r.a, r.b));
        EXPECT_TRUE(lexed.ok()) << b.text.substr(r.a, r.b);
        for (TokenTree& t : lexed.tokens) dest.push_back(std::move(t));
        break;
      }
      // The string from substr dies at the end of the statement, so the token must copy its text
      // and not borrow it. The same holds for literals below.
      case RecordKind::Ident: dest.emplace_back(Ident(Text::copy(b.text.substr(r.a, r.b)), span, r.flags != 0)); break;
      case RecordKind::Literal: dest.emplace_back(Literal{Text::copy(b.text.substr(r.a, r.b)), span}); break;
      case RecordKind::Punct:
        dest.emplace_back(Punct{static_cast<char>(r.a), r.flags ? Spacing::Joint : Spacing::Alone, span});
        break;
      case RecordKind::Group:
        // A record has room for one span per group, so the opening and closing delimiters get the
        // same span as the whole. The group is added empty and its stream pushed as the next
        // destination, covering the r.a records that follow. An empty group is popped again before
        // the next record is read.
        dest.emplace_back(Group{static_cast<Delimiter>(r.flags), {}, DelimSpan::uniform(span)});
        stack.push_back({&dest.back().group()->stream, i + 1 + r.a});
        break;
    }
  }
  return top;
}

// `x` inside `depth` groups delimited by `d`.
TokenStream nest(std::size_t depth, Delimiter d) {
  // Depth 0 gives the bare `x`. Each turn moves the stream built so far into a new group, so
  // nest(2, Parenthesis) is `((x))`, with one tree at the top level.
  TokenStream ts{id("x")};
  for (std::size_t i = 0; i < depth; ++i) {
    TokenStream outer;
    outer.push_back(group(d, std::move(ts)));
    ts = std::move(outer);
  }
  return ts;
}

// The order matters to the decoding test, which reads positions 1 and 2: an identifier whose text
// contains `r#` but whose raw flag is off, and one that is raw with plain text. The decoder has to
// carry the flag and must not work it out from the text. The `é` makes byte length and character
// count differ.
TokenStream every_kind() {
  TokenStream ts;
  ts.push_back(id("fn"));
  ts.push_back(id("r#type", false));
  ts.push_back(id("match", true));
  ts.push_back(id("é"));
  push_op(ts, "->", Span::call_site());
  push_lifetime(ts, "a", Span::call_site());
  TokenStream lits;
  for (const char* l : {"\"a\\n\"", "r#\"x\"y\"#", "b\"b\"", "br\"x\"", "c\"c\"", "'c'", "b'x'", "1u8", "1.5e3f64",
                        "0x_ffi128", "\"s\"suffix"}) {
    lits.push_back(lit(l));
    lits.push_back(punct(','));
  }
  ts.push_back(group(Delimiter::Bracket, std::move(lits)));
  TokenStream inner;
  inner.push_back(group(Delimiter::None, {id("x")}));
  inner.push_back(group(Delimiter::Parenthesis, {}));
  ts.push_back(group(Delimiter::Brace, std::move(inner)));
  return ts;
}

// Input spans: one index per leaf, three per group (whole, open, close),
// depth-first, numbered across the argument and item streams.
std::vector<std::string> span_listing(const TokenStream& ts) {
  std::vector<std::string> out;
  std::vector<std::pair<const TokenStream*, std::size_t>> stack{{&ts, 0}};
  while (!stack.empty()) {
    // The references point into the stack, and the push below may move it. The position is
    // therefore advanced while reading the tree, and neither reference is used after the push.
    auto& [s, i] = stack.back();
    if (i == s->size()) {
      stack.pop_back();
      continue;
    }
    const TokenTree& t = (*s)[i++];
    if (const Group* g = t.group()) {
      out.push_back(std::to_string(g->span.whole.lo) + "/" + std::to_string(g->span.open.lo) + "/" +
                    std::to_string(g->span.close.lo));
      stack.push_back({&g->stream, 0});
    } else {
      out.push_back(std::to_string(t.span().lo));
    }
  }
  return out;
}

TEST(WireDecode, RoundTripsEveryTokenKind) {
  TokenStream args{punct('?', Spacing::Alone), id("Send")};
  Input in(args, every_kind());
  EXPECT_TRUE(same_tokens(in.args.tokens, args, true));
  EXPECT_TRUE(same_tokens(in.item.tokens, every_kind(), true));
  EXPECT_EQ(to_string(in.item.tokens), to_string(every_kind()));
  const Ident& raw = *in.item.tokens[2].ident();
  EXPECT_TRUE(raw.raw);
  EXPECT_EQ(raw.text, "match");
  EXPECT_FALSE(in.item.tokens[1].ident()->raw);  // text that merely looks raw
}

TEST(WireDecode, NumbersSpansDepthFirstAcrossBothStreams) {
  TokenStream args{id("a")};
  TokenStream item{id("b"), group(Delimiter::Parenthesis, {id("c"), group(Delimiter::None, {})}), id("d")};
  // The argument takes 0, so the item starts at 1. A group takes all three of its numbers before
  // its first child: the parenthesis has 2, 3 and 4 although its close comes after `c`, which has
  // 5. The empty invisible group still uses 6, 7 and 8, leaving 9 for `d` and 10 as the next free
  // number.
  Input in(args, item);
  EXPECT_EQ(span_listing(in.args.tokens), (std::vector<std::string>{"0"}));
  EXPECT_EQ(span_listing(in.item.tokens), (std::vector<std::string>{"1", "2/3/4", "5", "6/7/8", "9"}));
  EXPECT_EQ(in.item.next_span, 10u);
}

TEST(WireDecode, AcceptsMaximalNestingAndRejectsDeeper) {
  for (std::size_t depth : {kMaxTokenNesting, kMaxTokenNesting + 1}) {
    TokenStream ts = nest(depth, Delimiter::Parenthesis);
    Buffer b;
    encode_input(ts, 0, b);
    Decoded out;
    DecodeError error;
    bool ok = decode(b.records.data(), b.records.size(), b.text, 0, out, error);
    if (depth == kMaxTokenNesting) {
      EXPECT_TRUE(ok) << error.message;
      EXPECT_EQ(nesting_depth(out.tokens), kMaxTokenNesting);
    } else {
      ASSERT_FALSE(ok);
      EXPECT_EQ(error.message, "corvane: tokens are nested more than " + std::to_string(kMaxTokenNesting) + " groups deep");
      // Each enclosing group uses three span numbers before the next one opens. With a limit of 2,
      // the groups would start at 0, 3 and 6, and the third, at 3 * 2, is the one rejected.
      EXPECT_EQ(error.span, Span::input(3 * kMaxTokenNesting));  // the first group too deep
    }
  }
}

// The nesting read from records is that of the decoded trees, counted up
// to the scan limit; for a group that claims more records than its parent
// holds, never less than the decoder reaches before it rejects them.
TEST(WireNesting, RecordsTellTheDepthOfTheirTrees) {
  const TokenStream kStreams[] = {
      {},
      {id("a"), punct(','), lit("1")},
      every_kind(),
      {group(Delimiter::Parenthesis, {}), group(Delimiter::Bracket, {id("b"), group(Delimiter::None, {})}), id("c")},
      {group(Delimiter::Brace, {group(Delimiter::Brace, {id("d")})}), group(Delimiter::Brace, {})},
      nest(7, Delimiter::None),
      nest(kNestingScanLimit, Delimiter::Bracket),
  };
  for (const TokenStream& ts : kStreams) {
    Buffer b;
    encode_input(ts, 0, b);
    // Two overloads are compared: one scans the flat records without decoding them, the other
    // walks the trees. The last stream sits exactly at the scan limit, where both must still
    // agree.
    EXPECT_EQ(nesting_depth(b.records.data(), b.records.size()), nesting_depth(ts)) << to_string(ts);
  }
  Buffer deeper;
  encode_input(nest(kNestingScanLimit + 1, Delimiter::Parenthesis), 0, deeper);
  EXPECT_EQ(nesting_depth(deeper.records.data(), deeper.records.size()), kNestingScanLimit + 1);

  // `(a) (b)`, the first group claiming records past the end: it ends with
  // the stream, holding the second.
  Buffer overrun;
  encode_input({group(Delimiter::Parenthesis, {id("a")}), group(Delimiter::Parenthesis, {id("b")})}, 0, overrun);
  // The records are group, `a`, group, `b`, and intact they have depth 1. With a claimed length of
  // 100 the first group is cut off at the end of the stream, so the second group falls inside it
  // and the depth becomes 2.
  overrun.records[0].a = 100;
  EXPECT_EQ(nesting_depth(overrun.records.data(), overrun.records.size()), 2u);
  EXPECT_EQ(nesting_depth(overrun.records.data(), 0), 0u);
}

TEST(WireDecode, RejectsMalformedRecords) {
  TokenStream ts{id("a"), group(Delimiter::Brace, {punct(':'), lit("1")}), id("b")};
  Buffer valid;
  encode_input(ts, 0, valid);
  // Records: 0 ident a, 1 group, 2 punct, 3 literal, 4 ident b.
  struct Case {
    const char* name;
    std::function<void(Buffer&)> damage;
  };
  // The intact spans are a=0, group=1 to 3, colon=4, literal=5, b=6. Some values are picked to
  // slip past a careless check: a text offset or group length of 0xffffffff wraps to a small sum
  // in 32 bits, and 0x100 + ':' has a valid colon in its low byte. A group length of 4 is one more
  // than the three records left after it. Span 7 on the last record leaves a gap, and a high end
  // of 9 makes a range where input spans are single numbers.
  const Case cases[] = {
      {"unknown kind", [](Buffer& b) { b.records[0].kind = 9; }},
      {"unchanged record in input", [](Buffer& b) { b.records[0].kind = 4; }},
      {"ident flags", [](Buffer& b) { b.records[0].flags = 2; }},
      {"empty ident", [](Buffer& b) { b.records[0].b = 0; }},
      {"text past the end", [](Buffer& b) { b.records[4].a = static_cast<std::uint32_t>(b.text.size()); }},
      {"text offset overflow", [](Buffer& b) { b.records[4].a = 0xffffffffu; }},
      {"letter as punctuation", [](Buffer& b) { b.records[2].a = 'a'; }},
      {"nul as punctuation", [](Buffer& b) { b.records[2].a = 0; }},
      {"wide punctuation", [](Buffer& b) { b.records[2].a = 0x100 + ':'; }},
      {"literal flags", [](Buffer& b) { b.records[3].flags = 1; }},
      {"delimiter", [](Buffer& b) { b.records[1].flags = 4; }},
      {"group overruns the stream", [](Buffer& b) { b.records[1].a = 4; }},
      {"group length overflow", [](Buffer& b) { b.records[1].a = 0xffffffffu; }},
      {"span index skipped", [](Buffer& b) { b.records[4].lo = b.records[4].hi = 7; }},
      {"joined span", [](Buffer& b) { b.records[4].hi = 9; }},
      {"call-site span", [](Buffer& b) { b.records[0].span_kind = 0; }},
      {"mixed span", [](Buffer& b) { b.records[0].span_mixed = 1; }},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh copy, so a rejection can only come from that case's own
    // damage.
    Buffer b = valid;
    c.damage(b);
    Decoded out;
    DecodeError error;
    EXPECT_FALSE(decode(b.records.data(), b.records.size(), b.text, 0, out, error)) << c.name;
    // A search that may match only at position 0 tests for the prefix, leaving the rest of the
    // message free to name the problem.
    EXPECT_EQ(error.message.rfind("corvane: internal error: malformed token records: ", 0), 0u) << c.name;
    EXPECT_EQ(error.span, Span::call_site()) << c.name;
  }
  // A group may not reach past the group that holds it.
  TokenStream nested{group(Delimiter::Parenthesis, {group(Delimiter::Bracket, {id("x")})}), id("y")};
  Buffer b;
  encode_input(nested, 0, b);
  // The bracket now claims records 2 and 3. That is still inside the stream of four records, but
  // the parenthesis around it ends before record 3, so checking against the stream length alone
  // would accept it.
  b.records[1].a = 2;
  Decoded out;
  DecodeError error;
  EXPECT_FALSE(decode(b.records.data(), b.records.size(), b.text, 0, out, error));
}

TEST(WireEncode, UnchangedTreesBecomeOneRecord) {
  TokenStream item{id("trait"), id("A"), group(Delimiter::Brace, {id("fn"), group(Delimiter::Parenthesis, {})})};
  Input in({}, item);
  // The brace collapses together with everything in it, so three records stand for the whole item
  // and `fn` and `()` are not written at all.
  Buffer out = encode(in.item.tokens, in.index());
  EXPECT_EQ(describe(out), "=0 =1 =2");
}

TEST(WireEncode, ChangedTreesKeepUnchangedParts) {
  // Item spans: x=0, ( whole=1 open=2 close=3, y=4, :=5, :=6, 1=7, [ whole=8 ], z=12 ), w=12.
  TokenStream item{id("x"),
                   group(Delimiter::Parenthesis, {id("y"), punct(':', Spacing::Joint), punct(':'), lit("1"),
                                                  group(Delimiter::Bracket, {id("z")})}),
                   id("w")};
  Input in({}, item);
  auto inner = [](TokenStream& ts) -> TokenStream& { return ts[1].group()->stream; };
  struct Case {
    const char* name;
    std::function<void(TokenStream&)> change;
    const char* expected;
  };
  // A change opens only the groups around it, which are written at their own span while untouched
  // siblings stay `=k`. Renaming `z` opens groups 1 and 8 but leaves 4 to 7 as they were.
  // Appending `w` inside the parenthesis is the subtle case: its number 12 directly follows the
  // last child's 11, so consecutive numbers alone do not prove that a group is unchanged. A moved
  // open span also prevents collapsing, although the record shows just the whole span.
  const Case cases[] = {
      {"renamed leaf deep inside", [&](TokenStream& ts) { inner(ts)[4].group()->stream[0].ident()->text = "q"; },
       "=0 @1(=4 =5 =6 =7 @8[q@11]) =12"},
      {"raw flag", [&](TokenStream& ts) { ts[0].ident()->raw = true; }, "r#x@0 =1 =12"},
      {"spacing", [&](TokenStream& ts) { inner(ts)[1].punct()->spacing = Spacing::Alone; }, "=0 @1(=4 :@5 =6 =7 =8) =12"},
      {"literal text", [&](TokenStream& ts) { inner(ts)[3].literal()->text = "2"; }, "=0 @1(=4 =5 =6 2@7 =8) =12"},
      {"delimiter", [&](TokenStream& ts) { ts[1].group()->delimiter = Delimiter::None; },
       "=0 @1<=4 =5 =6 =7 =8> =12"},
      {"group span", [&](TokenStream& ts) { ts[1].set_span(Span::call_site()); }, "=0 @call(=4 =5 =6 =7 =8) =12"},
      {"appended child", [&](TokenStream& ts) { inner(ts).push_back(punct(';')); },
       "=0 @1(=4 =5 =6 =7 =8 ;@call) =12"},
      {"removed child", [&](TokenStream& ts) { inner(ts).pop_back(); }, "=0 @1(=4 =5 =6 =7) =12"},
      {"the input tree after the group appended to it", [&](TokenStream& ts) { inner(ts).push_back(ts[2]); },
       "=0 @1(=4 =5 =6 =7 =8 =12) =12"},
      {"swapped children", [&](TokenStream& ts) { std::swap(inner(ts)[0], inner(ts)[3]); },
       "=0 @1(=7 =5 =6 =4 =8) =12"},
      {"tree moved elsewhere", [&](TokenStream& ts) { std::swap(ts[0], ts[2]); }, "=12 =1 =0"},
      {"tree duplicated", [&](TokenStream& ts) { ts.push_back(ts[1]); }, "=0 =1 =12 =1"},
      {"mixed-site resolution", [&](TokenStream& ts) { ts[0].set_span(Span::input(0).resolved_at(Span::mixed_site())); },
       "x@0! =1 =12"},
      {"joined span", [&](TokenStream& ts) { ts[0].set_span(Span::input(0).join(Span::input(12))); },
       "x@0..12 =1 =12"},
      {"call and mixed site", [&](TokenStream& ts) {
         ts[0].set_span(Span::call_site());
         ts[2].set_span(Span::mixed_site());
       }, "x@call =1 w@mixed"},
      {"open span moved", [&](TokenStream& ts) { ts[1].group()->span.open = Span::input(3); },
       "=0 @1(=4 =5 =6 =7 =8) =12"},
  };
  for (const Case& c : cases) {
    TokenStream out = in.item.tokens;
    c.change(out);
    Buffer b = encode(out, in.index());
    EXPECT_EQ(describe(b), c.expected) << c.name;
    // The expected string fixes the records; this checks that the receiver gets the changed tokens
    // back from them.
    EXPECT_EQ(to_string(rebuild(b, in.trees())), to_string(out)) << c.name;
  }
}

// `ts` handed to `sink` in pieces: its trees before `cut` and after it,
// and, when `body` names one of its groups, that group opened and its
// children given in two pieces at `cut` instead.
void feed_in_pieces(const TokenStream& ts, std::size_t body, std::size_t cut, TokenSink& sink) {
  // Copies a part of a stream. A cut at 0 or at the end gives an empty part, so the sinks are also
  // fed empty streams.
  auto part = [](const TokenStream& from, std::size_t begin, std::size_t end) {
    return TokenStream(from.begin() + static_cast<std::ptrdiff_t>(begin), from.begin() + static_cast<std::ptrdiff_t>(end));
  };
  // An index past the end means no group is opened and the cut applies to the top level. Otherwise
  // the tree at body must be a group, and cut counts its children. For `impl X {fn f () {}}` with
  // body 2 and cut 1, the sink gets `impl X`, an opening brace, `fn`, then `f () {}`, the closing
  // brace and an empty rest.
  if (body >= ts.size()) {
    sink.append(part(ts, 0, cut));
    sink.append(part(ts, cut, ts.size()));
    return;
  }
  const Group& g = *ts[body].group();
  sink.append(part(ts, 0, body));
  sink.open_group(g.delimiter, g.span);
  sink.append(part(g.stream, 0, cut));
  sink.append(part(g.stream, cut, g.stream.size()));
  sink.close_group();
  sink.append(part(ts, body + 1, ts.size()));
}

// Whatever the pieces, the records (and the text) are those of the whole
// stream: a group in pieces still collapses when it is the input group,
// has too many or too few children otherwise, and runs of call-site tokens
// and joint marks go on across a cut.
TEST(WireEncode, AStreamInPiecesGivesTheRecordsOfTheWhole) {
  // Item spans: impl=0, X=1, { whole=2 }, fn=5, f=6, ( whole=7 ), { whole=10 }.
  TokenStream item{id("impl"), id("X"),
                   group(Delimiter::Brace, {id("fn"), id("f"), group(Delimiter::Parenthesis, {}),
                                            group(Delimiter::Brace, {})})};
  Input in({}, item);
  auto body = [](TokenStream& ts) -> TokenStream& { return ts[2].group()->stream; };
  struct Case {
    const char* name;
    std::function<void(TokenStream&)> change;
  };
  const Case cases[] = {
      {"unchanged", [](TokenStream&) {}},
      {"child appended", [&](TokenStream& ts) { body(ts).push_back(punct(';')); }},
      {"child removed", [&](TokenStream& ts) { body(ts).pop_back(); }},
      {"child renamed", [&](TokenStream& ts) { body(ts)[1].ident()->text = "g"; }},
      {"call-site run around the input trees",
       [&](TokenStream& ts) {
         TokenStream& b = body(ts);
         TokenStream before{punct('#'), group(Delimiter::Bracket, {id("must_use")}), id("a"), id("b")};
         TokenStream between{punct(':', Spacing::Joint), punct(':'), id("c"), id("d"), id("e")};
         b.insert(b.begin(), before.begin(), before.end());
         // Four trees were just put in front, so position 6 lies after `fn` and `f` and before the
         // parameter group. The generated tokens end up before, between and after the input trees.
         b.insert(b.begin() + 6, between.begin(), between.end());
         b.push_back(group(Delimiter::Brace, {id("x"), punct('+'), id("y")}));
       }},
      {"joint marks at every place",
       [&](TokenStream& ts) {
         TokenStream& b = body(ts);
         TokenStream marks{id("p"), punct('-', Spacing::Joint), punct('>'), punct('\'', Spacing::Joint), id("q"),
                           punct('/', Spacing::Joint), punct('/'), punct('=', Spacing::Joint)};
         b.insert(b.end(), marks.begin(), marks.end());
       }},
  };
  for (const Case& c : cases) {
    TokenStream out = in.item.tokens;
    c.change(out);
    // Encoding the whole stream in one call gives the reference that every way of cutting it has
    // to match.
    const std::string whole = describe(encode(out, in.index()));
    // Position 2 opens the brace and cuts among its children, while the stream's size makes the
    // feeder cut at the top level. The cut includes both ends.
    for (std::size_t group_at : {std::size_t{2}, out.size()}) {
      std::size_t children = group_at < out.size() ? out[group_at].group()->stream.size() : out.size();
      for (std::size_t cut = 0; cut <= children; ++cut) {
        StreamEncoder encoder(in.index());
        feed_in_pieces(out, group_at, cut, encoder);
        EXPECT_EQ(describe(encoder.finish()), whole) << c.name << ", group " << group_at << ", cut " << cut;
        TextSink text;
        // The text sink gets the same pieces, since spacing and joint marks have to survive a cut
        // there as well.
        feed_in_pieces(out, group_at, cut, text);
        EXPECT_EQ(text.take_text(), to_string(out)) << c.name << ", group " << group_at << ", cut " << cut;
      }
    }
  }
}

// Input trees handed by reference give the records of the same trees
// built, whichever of them come so: collapsed alone or within a group
// opened around them, next to runs of call-site tokens and joint marks.
// A tree of a buffer that the index does not know is encoded as built.
TEST(WireEncode, InputTreesByReferenceGiveTheRecordsOfTheTreesBuilt) {
  TokenStream item{id("x"),
                   group(Delimiter::Parenthesis, {id("y"), punct(','), id("z")}),
                   punct('-', Spacing::Joint),
                   group(Delimiter::None, {lit("1")}),
                   group(Delimiter::Brace, {id("w"), punct('=', Spacing::Joint)})};
  Input in({}, item);
  syntax::TokenBuffer buffer;
  DecodeError error;
  std::uint32_t end = 0;
  ASSERT_TRUE(decode(in.buffer.records.data() + in.args_len, in.buffer.records.size() - in.args_len, in.buffer.text,
                     in.args.next_span, buffer, end, error));
  std::vector<const syntax::TokenBuffer::Entry*> trees;
  // The flat buffer holds a begin and an end entry for each group, and link is the distance from
  // one to the other. For `(y , z)` the link is 4, so a step of 5 lands on the next top-level
  // tree. A leaf is a step of 1.
  for (const syntax::TokenBuffer::Entry* e = buffer.begin(); e != buffer.end();
       e += (e->kind == syntax::TokenBuffer::Entry::kBegin ? e->link : 0) + 1) {
    trees.push_back(e);
  }
  ASSERT_EQ(trees.size(), item.size());
  // This group comes from a buffer of its own, so the index has no entry for it and it cannot
  // become an unchanged record.
  syntax::TokenBuffer unknown(TokenStream{group(Delimiter::Bracket, {id("u")})});
  const TokenStream run{id("a"), id("b"), id("c"), id("d")};
  const TokenStream joint{punct(':', Spacing::Joint)};
  // Each tree after call-site tokens (a run, or a joint mark), by
  // reference or built, then the unknown tree; all of it within a group
  // opened around it or not.
  auto feed = [&](unsigned by_reference, bool within, TokenSink& sink) {
    if (within) sink.open_group(Delimiter::Brace, DelimSpan::uniform(Span::call_site()));
    for (std::size_t i = 0; i < trees.size(); ++i) {
      sink.append(TokenStream(i % 2 ? joint : run));
      // Each bit of the mask picks one tree: 5 hands over trees 0 and 2 by reference and builds
      // the others.
      if (by_reference >> i & 1) {
        sink.append_input_tree(*trees[i]);
      } else {
        sink.append(TokenStream{in.item.tokens[i]});
      }
    }
    sink.append_input_tree(*unknown.begin());
    sink.append(TokenStream(run));
    if (within) sink.close_group();
  };
  for (bool within : {false, true}) {
    // Mask 0 builds every input tree and gives the reference. The loop below covers the other 31
    // combinations of the five trees, once at the top level and once inside a group.
    StreamEncoder built(in.index());
    feed(0, within, built);
    const std::string expected = describe(built.finish());
    for (unsigned by_reference = 1; by_reference < 1u << trees.size(); ++by_reference) {
      StreamEncoder encoder(in.index());
      feed(by_reference, within, encoder);
      EXPECT_EQ(describe(encoder.finish()), expected) << "trees by reference " << by_reference << ", within " << within;
    }
  }
  // Groups opened around input trees handed by reference still collapse.
  StreamEncoder encoder(in.index());
  const Group& brace = *in.item.tokens[4].group();
  for (std::size_t i = 0; i < 4; ++i) encoder.append_input_tree(*trees[i]);
  encoder.open_group(brace.delimiter, brace.span);
  // Visits the entries strictly between the brace's begin and end. Steps of one are enough because
  // both children, `w` and `=`, are leaves.
  for (const syntax::TokenBuffer::Entry* e = trees[4] + 1; e != trees[4] + trees[4]->link; ++e) {
    encoder.append_input_tree(*e);
  }
  encoder.close_group();
  EXPECT_EQ(describe(encoder.finish()), describe(encode(in.item.tokens, in.index())));
}

// An encoder that starts again writes only what comes after.
TEST(WireEncode, AStreamEncoderThatStartsAgainForgetsWhatCameBefore) {
  Input in({}, {id("x")});
  StreamEncoder encoder(in.index());
  encoder.append({id("a"), id("b")});
  encoder.open_group(Delimiter::Brace, DelimSpan::uniform(Span::call_site()));
  encoder.append({id("c")});
  // The restart comes while the brace is still open, so it has to drop the unfinished group as
  // well as the tokens already written. If either remained, the input tree would not stand alone
  // as `=0`.
  encoder.restart();
  encoder.append(TokenStream(in.item.tokens));
  EXPECT_EQ(describe(encoder.finish()), "=0");
}

TEST(WireEncode, MarksTheLastUseOfEachInputTree) {
  // Item spans: x=0, ( whole=1 open=2 close=3, y=4 ), z=5.
  TokenStream item{id("x"), group(Delimiter::Parenthesis, {id("y")}), id("z")};
  Input in({}, item);
  const TokenStream& t = in.item.tokens;
  // `x` twice; `z` once, but an identifier at its span comes later, which
  // the bridge may rebuild from the input tree.
  TokenStream out{t[0], t[1], t[0], t[2], Ident("w", t[2].span())};
  Buffer b = encode(out, in.index());
  ASSERT_EQ(describe(b), "=0 =1 =0 =5 w@5");
  std::vector<int> last;
  for (const Record& r : b.records) {
    if (r.kind == static_cast<std::uint8_t>(RecordKind::Unchanged)) last.push_back(r.flags == kFlagLastUse);
  }
  // The first `x` is not marked because it is used again, and the second one is. The parenthesis
  // appears once and is marked. `z` also appears once as an unchanged record, but the later `w` at
  // span 5 still counts as a use of it.
  EXPECT_EQ(last, (std::vector<int>{0, 1, 1, 0}));
}

TEST(WireEncode, CollapsesDeepUnchangedNestingAndFreshTokensStayWhole) {
  TokenStream deep = nest(kMaxTokenNesting, Delimiter::Bracket);
  Input in({}, deep);
  EXPECT_EQ(describe(encode(in.item.tokens, in.index())), "=0");
  // Tokens that never came from the input are encoded as they are, even when
  // their text matches an input token.
  TokenStream fresh{id("x"), group(Delimiter::Bracket, {})};
  Buffer b = encode(fresh, in.index());
  EXPECT_EQ(describe(b), "x@call @call[]");
}

TEST(WireText, CallSiteRunsBecomeTextThatLexesBackToThem) {
  Input in({}, {id("u"), punct('=', Spacing::Joint), punct(';')});
  // These two carry input spans, so they show up as `=0` and `=1` and break any run of generated
  // tokens they stand in.
  TokenTree input_id = in.item.tokens[0], input_joint = in.item.tokens[1];
  auto joint = [](char c) { return punct(c, Spacing::Joint); };
  auto lifetime = [](const char* name) {
    TokenStream ts;
    push_lifetime(ts, Text::borrow(name), Span::call_site());
    return ts;
  };
  auto cat = [](std::initializer_list<TokenStream> parts) {
    TokenStream ts;
    for (const TokenStream& p : parts) ts.insert(ts.end(), p.begin(), p.end());
    return ts;
  };
  struct Case {
    const char* name;
    TokenStream tokens;
    const char* expected;
  };
  // In these cases four generated tokens in a row become text and three do not. A joint mark
  // directly before an input token, a group or the end of a group stays a token, because text
  // could not show that it was joint. Pairs that would lex as a comment opener are kept out too,
  // so `/` and `*` split and the text begins at the star. A group goes into the text only if
  // everything in it can. The space before `#!` keeps those characters from starting the text,
  // where they could be read as a shebang line.
  const Case cases[] = {
      {"paths and a lifetime", cat({{joint(':'), punct(':'), id("core"), joint(':'), punct(':'), id("Send"), punct('+')},
                                    lifetime("corvane")}),
       "`:: core :: Send + 'corvane`@call"},
      {"nested groups",
       {punct('#'), group(Delimiter::Bracket, {id("allow"), group(Delimiter::Parenthesis, {id("a"), punct(','), id("b")})})},
       "`# [ allow ( a , b ) ]`@call"},
      {"too short a run", {id("a"), punct(','), id("b")}, "a@call ,@call b@call"},
      {"runs around an input token", {id("a"), id("b"), id("c"), id("d"), input_id, lit("1"), lit("\"s\""), id("e"), id("f")},
       "`a b c d`@call =0 `1 \"s\" e f`@call"},
      {"joint before an input token", {id("a"), id("b"), id("c"), joint('='), input_joint, id("d")},
       "a@call b@call c@call =~@call =1 d@call"},
      {"joint at the end of a group", {id("a"), id("b"), id("c"), id("d"), group(Delimiter::Parenthesis, {joint('=')})},
       "`a b c d`@call @call(=~@call)"},
      {"input token inside a group after a run",
       {id("a"), id("b"), id("c"), id("d"), group(Delimiter::Parenthesis, {id("e"), input_id}), id("f")},
       "`a b c d`@call @call(e@call =0) f@call"},
      {"a group within a run", {id("a"), group(Delimiter::Bracket, {id("b"), punct(',')}), id("c"), input_id},
       "`a [ b , ] c`@call =0"},
      {"joint before a group", {id("a"), id("b"), id("c"), id("d"), joint('.'), group(Delimiter::Parenthesis, {})},
       "`a b c d`@call .~@call @call()"},
      {"joint ending a group after a run",
       {group(Delimiter::Parenthesis, {id("a"), id("b"), id("c"), id("d"), joint('.'), joint('.')}), id("e")},
       "@call(`a b c d`@call .~@call .~@call) e@call"},
      {"comment openers", {id("a"), joint('/'), punct('/'), joint('/'), punct('*'), id("b"), joint('*'), punct('/')},
       "a@call /~@call /@call /~@call `* b */`@call"},
      {"what text cannot carry",
       {id("type", true), lit("-1"), id("é"), joint('='), id("x"), punct('\''), group(Delimiter::None, {id("y")}),
        joint('-'), joint('-'), punct('-')},
       "r#type@call -1@call é@call =~@call x@call '@call @call<y@call> -~@call -~@call -@call"},
      {"invisible group holding a run", {group(Delimiter::None, {id("a"), id("b"), id("c"), id("d")})},
       "@call<`a b c d`@call>"},
      {"a reserved token", {joint('#'), punct('#'), id("a"), id("b"), id("c")}, "#~@call `# a b c`@call"},
      {"a leading shebang", {joint('#'), punct('!'), id("x"), id("y")}, "` #! x y`@call"},
  };
  for (const Case& c : cases) {
    std::string records = describe(encode(c.tokens, in.index(), CallSiteRuns::AsTokens));
    Buffer b = encode(c.tokens, in.index());
    EXPECT_EQ(describe(b), c.expected) << c.name;
    // Rebuilding lexes the text, and encoding the result token by token must give the records of
    // the original tokens. This compares spacing, raw flags and spans, which plain text would not
    // show.
    EXPECT_EQ(describe(encode(rebuild(b, in.trees()), in.index(), CallSiteRuns::AsTokens)), records) << c.name;
  }
}

// Runs the C ABI on `item` (no arguments) and rebuilds what it returns.
struct AbiRun {
  CorvaneOutput out{};
  TokenStream tokens;
  explicit AbiRun(const Buffer& in, std::size_t args_len = 0) {
    // The input only points into the caller's buffer. The item's length is whatever remains after
    // the arguments, so the default args_len of 0 makes all records the item.
    CorvaneInput input{in.records.data(), args_len, in.records.size() - args_len, in.text.data(), in.text.size()};
    corvane_expand(&input, &out);
  }
  // The library owns the returned records and text through owner, so they are released here and
  // not by the test.
  ~AbiRun() { corvane_free_output(out.owner); }
  Buffer buffer() const {
    Buffer b;
    // Copies the output, so the returned buffer stays usable after the run has released its
    // memory.
    b.records.assign(out.records, out.records + out.len);
    b.text.assign(out.text, out.text_len);
    return b;
  }
};

TEST(Abi, ItemWithoutAsyncFunctionsComesBackAsInputTokens) {
  TokenStream item{id("trait"), id("A"),
                   group(Delimiter::Brace, {id("fn"), id("f"), group(Delimiter::Parenthesis, {}), punct(';')})};
  Input in({}, item);
  AbiRun run(in.buffer);
  ASSERT_EQ(run.out.error, nullptr);
  EXPECT_EQ(to_string(rebuild(run.buffer(), in.trees())), to_string(item));
}

TEST(Abi, ExpansionsSendGeneratedRunsAsText) {
  LexResult item = lex("trait A { async fn f(&self, x: &str) -> u8 { self.g(x).await } }");
  ASSERT_TRUE(item.ok());
  Input in({}, item.tokens);
  AbiRun run(in.buffer);
  ASSERT_EQ(run.out.error, nullptr);
  Buffer out = run.buffer();
  std::string records = describe(out);
  // The closing backtick is left out of the search because the run of text may go on after the
  // attribute.
  EXPECT_NE(records.find("`# [ must_use ]"), std::string::npos) << records;
  TokenStream rebuilt = rebuild(out, in.trees());
  EXPECT_EQ(describe(encode(rebuilt, in.index(), CallSiteRuns::AsTokens)).find('`'), std::string::npos);
  // Encoding the rebuilt tokens again gives the same records, so the expansion splits its output
  // into text and tokens exactly as a plain call to encode does.
  EXPECT_EQ(describe(encode(rebuilt, in.index())), records);
}

TEST(Abi, RejectionsBecomeCompileErrors) {
  TokenStream deep = nest(kMaxTokenNesting + 1, Delimiter::Parenthesis);
  Buffer too_deep;
  encode_input(deep, 0, too_deep);
  {
    AbiRun run(too_deep);
    // A rejected item is not an ABI error: the message travels as ordinary output tokens, and the
    // error field stays null.
    ASSERT_EQ(run.out.error, nullptr);
    // At the span of the first group too deep.
    std::string at = "@" + std::to_string(3 * kMaxTokenNesting);
    // Spells `::core::compile_error! {"..."}` token by token, with every token at the span of the
    // offending group so that the message points there.
    EXPECT_EQ(describe(run.buffer()), ":~" + at + " :" + at + " core" + at + " :~" + at + " :" + at + " compile_error" +
                                          at + " !" + at + " " + at + "{\"corvane: tokens are nested more than " +
                                          std::to_string(kMaxTokenNesting) + " groups deep\"" + at + "}");
  }
  Buffer bad = too_deep;
  // The stream is still too deep, but its very first record is now invalid, so the
  // malformed-record message is the one expected.
  bad.records[0].kind = 9;
  {
    AbiRun run(bad);
    ASSERT_EQ(run.out.error, nullptr);
    EXPECT_NE(describe(run.buffer()).find("malformed token records"), std::string::npos);
  }
  CorvaneOutput out{};
  // A null pointer with a nonzero length cannot be read at all, so this failure comes back through
  // the error field. No output is allocated, owner stays null, and releasing a null owner has to
  // be accepted.
  CorvaneInput null_records{nullptr, 1, 0, nullptr, 0};
  corvane_expand(&null_records, &out);
  EXPECT_STREQ(out.error, "corvane: internal error: null input buffer");
  EXPECT_EQ(out.owner, nullptr);
  corvane_free_output(nullptr);
}

}  // namespace
}  // namespace corvane::wire
