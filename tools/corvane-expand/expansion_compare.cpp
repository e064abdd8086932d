#include "tools/corvane-expand/expansion_compare.h"
#include "tools/corvane-expand/bridge_output.h"
#include "tools/corvane-expand/files.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "platform/base/arena.h"
#include "platform/token/token.h"
#include "platform/tree/grammar.h"
#include "platform/tree/view.h"
#include "src/lib.h"

namespace corvane {

namespace {

using tree::NodeKind;
using tree::NodeRef;

struct Totals {
  std::size_t items = 0;
  std::size_t expansions = 0;
  std::size_t same = 0;
  std::size_t different = 0;
  std::size_t unread = 0;  // files not compared: unreadable, not lexed or not parsed
  std::size_t tokens = 0;
  std::size_t bytes = 0;
  double old_seconds = 0;
  double new_seconds = 0;
};

std::string at(const SourceMap& map, Span span) {
  SourcePos p = span.kind == SpanKind::Input ? map.first(span) : SourcePos{};
  return std::to_string(p.line) + ":" + std::to_string(p.col);
}

// The first entry of the item proper: past its leading outer attributes,
// which stand for the attribute that invokes the macro and those around it.
std::uint32_t item_start(NodeRef item) {
  std::uint32_t start = item.first();
  for (NodeRef child : item.children()) {
    if (!child.is(NodeKind::Attr)) break;
    start = child.end();
  }
  return start;
}

// Where `async` goes in an associated function that is not async: before
// `unsafe`, else before `fn`, with the span of `fn`. A `const` or `extern`
// function is left as it is, as is one without a signature.
struct Insertion {
  Span before;  // the span of the token it goes before
  Span span;    // the span of the function's `fn`
};

std::vector<Insertion> async_insertions(NodeRef item) {
  std::vector<Insertion> out;
  for (NodeRef child : item.children()) {
    if (!child.is(NodeKind::TraitItemFn) && !child.is(NodeKind::ImplItemFn)) continue;
    NodeRef sig = child.child(NodeKind::Signature);
    if (!sig || sig.token(Kw::Async) || sig.token(Kw::Const) || sig.child(NodeKind::Abi)) continue;
    const tree::Entry* fn = sig.token(Kw::Fn);
    if (!fn) continue;
    const tree::Entry* unsafe_kw = sig.token(Kw::Unsafe);
    out.push_back({(unsafe_kw ? unsafe_kw : fn)->span(), fn->span()});
  }
  return out;
}

// `item` with `async` inserted in its body, the last token tree, before
// each token that an insertion names.
TokenStream with_async(const TokenStream& item, const std::vector<Insertion>& insertions) {
  TokenStream out(item);
  Group* body = out.empty() ? nullptr : out.back().group();
  if (!body) return out;
  TokenStream inner;
  for (const TokenTree& t : body->stream) {
    for (const Insertion& in : insertions) {
      if (!t.group() && t.span() == in.before) inner.push_back(Ident(Text("async"), in.span));
    }
    inner.push_back(t);
  }
  body->stream = std::move(inner);
  return out;
}

struct Variant {
  const char* name;
  const TokenStream* args;
};

class FileCompare {
 public:
  FileCompare(const std::string& path, const SourceMap& map, const TokenStream& send, Totals& totals)
      : path_(path), map_(map), send_(send), totals_(totals) {}

  void item(NodeRef node) {
    ScopedArena arena;  // both expansions of every variant of the item
    ++totals_.items;
    const tree::Entry* first = node.tree().entry(item_start(node));
    const tree::Entry* last = node.tree().entry(node.end());
    if (first == last) return;
    std::string where = path_ + ":" + at(map_, first->span());
    TokenStream written = syntax::TokenBuffer::tokens_in(first, last);
    expand(where, "written", written);
    std::vector<Insertion> insertions = async_insertions(node);
    if (!insertions.empty()) expand(where, "async", with_async(written, insertions));
  }

 private:
  void expand(const std::string& where, const std::string& variant, const TokenStream& item) {
    compare(where, variant, empty_, item);
    compare(where, variant + " ?Send", send_, item);
  }

  void compare(const std::string& where, const std::string& variant, const TokenStream& args,
               const TokenStream& item) {
    ++totals_.expansions;
    auto t0 = std::chrono::steady_clock::now();
    TokenStream old_out = reference::macro_entry(args, item);
    auto t1 = std::chrono::steady_clock::now();
    TokenStream new_out = macro_entry(args, item);
    auto t2 = std::chrono::steady_clock::now();
    totals_.old_seconds += std::chrono::duration<double>(t1 - t0).count();
    totals_.new_seconds += std::chrono::duration<double>(t2 - t1).count();
    std::string d = token_difference(old_out, new_out);
    if (d.empty()) d = bridge_difference(args, item);
    if (d.empty()) {
      ++totals_.same;
      return;
    }
    ++totals_.different;
    std::cout << where << ": " << variant << ": " << d << "\n";
  }

  // Where the records the bridge gets of both entries part: "" when they
  // are the same.
  static std::string bridge_difference(const TokenStream& args, const TokenStream& item) {
    wire::Buffer old_records, new_records;
    std::string error;
    if (!bridge_output(static_cast<EntryFn>(&reference::macro_entry), args, item, old_records, error) ||
        !bridge_output(static_cast<EntryFn>(&macro_entry), args, item, new_records, error)) {
      return "undecodable input: " + error;
    }
    std::string d = record_difference(old_records, new_records);
    return d.empty() ? d : "bridge records: " + d;
  }

  const std::string& path_;
  const SourceMap& map_;
  const TokenStream empty_;
  const TokenStream& send_;
  Totals& totals_;
};

void not_compared(const std::string& path, const std::string& where, const std::string& why, Totals& totals) {
  std::cout << path << ":" << where << ": not compared: " << why << "\n";
  ++totals.unread;
}

void compare_file(const std::string& path, Edition edition, Totals& totals) {
  ScopedArena arena;  // the file's tokens and tree, released with it
  std::string text;
  if (!read_file(path, text)) return not_compared(path, "0:0", "cannot read the file", totals);
  SourceMap map;
  LexResult lexed = lex(text, edition, &map);
  if (!lexed.ok()) {
    return not_compared(path, std::to_string(lexed.error->pos.line) + ":" + std::to_string(lexed.error->pos.col),
                        "does not lex: " + lexed.error->message, totals);
  }
  // The arguments' spans follow the file's in the same map.
  LexResult send = lex("?Send", edition, &map);
  syntax::TokenBuffer tokens(lexed.tokens);
  for (const tree::Entry* e = tokens.begin(); e != tokens.end(); ++e) {
    if (e->kind != tree::Entry::kEnd) ++totals.tokens;
  }
  totals.bytes += text.size();
  tree::Tree out(tokens);
  std::optional<syntax::Error> error = tree::parse_all(tokens, out, tree::source_file);
  if (error) return not_compared(path, at(map, error->span()), "does not parse: " + error->message(), totals);
  FileCompare file(path, map, send.tokens, totals);
  for (std::uint32_t i = 0; i < out.nodes().size(); ++i) {
    NodeRef n(out, i);
    // Inherent impls are left out: the macro only rejects them.
    if (n.is(NodeKind::ItemTrait) || (n.is(NodeKind::ItemImpl) && n.token(Kw::For))) file.item(n);
  }
}

}  // namespace

int run_expansion_compare(const std::vector<std::string>& files, Edition edition, bool stats) {
  Totals totals;
  for (const std::string& path : files) compare_file(path, edition, totals);
  std::cout << totals.items << " items, " << totals.expansions << " expansions, " << totals.same << " same, "
            << totals.different << " different\n";
  if (stats) {
    char line[200];
    std::snprintf(line, sizeof line, "%zu files, %zu tokens, %zu bytes; old %.3f s, new %.3f s\n", files.size(),
                  totals.tokens, totals.bytes, totals.old_seconds, totals.new_seconds);
    std::cout << line;
  }
  std::cout.flush();
  return totals.different || totals.unread ? 1 : 0;
}

}  // namespace corvane
