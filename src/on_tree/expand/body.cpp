// The body rewrite over the tree: the user's statements move into
// `Box::pin(async move { ... })`, which first takes ownership of the
// parameters and fixes the future's output type.
#include <algorithm>
#include <utility>

#include "platform/quote/quote.h"
#include "src/on_tree/receiver.h"

namespace corvane::on_tree {
namespace {

using tree::Entry;

bool is_ident_entry(const Entry* e) {
  return e && e->kind == Entry::kLeaf &&
         (e->cls == Entry::kIdent || e->cls == Entry::kRawIdent || e->cls == Entry::kKeyword);
}

bool is_ident_text(const Entry* e, std::string_view text) { return is_ident_entry(e) && e->token.ident.text == text; }

// The identifier of a path segment, or null.
const Entry* segment_ident(NodeRef segment) {
  NodeRef name = segment.child(NodeKind::NameRef);
  const Entry* e = name ? name.first_entry() : nullptr;
  return is_ident_entry(e) ? e : nullptr;
}

// `Self::NAME` with NAME an associated type that the implementation defines
// as an impl-trait type.
bool is_associated_type_impl_trait(NodeRef type_path, const Vec<std::string_view>& names) {
  NodeRef path = type_path.child(NodeKind::Path);
  if (!path || path.child(NodeKind::QSelf)) return false;
  Vec<NodeRef> segments;
  for (NodeRef c : path.children()) {
    if (c.is(NodeKind::PathSegment)) segments.push_back(c);
  }
  if (segments.size() != 2) return false;
  const Entry* first = segment_ident(segments[0]);
  const Entry* second = segment_ident(segments[1]);
  if (!first || first->cls == Entry::kRawIdent || first->kw != Kw::SelfType || !second) return false;
  return std::find(names.begin(), names.end(), second->token.ident.text.view()) != names.end();
}

// Such a type, at any depth of the return type, cannot be named inside the
// async block, so the frame that writes out the return type is not used.
bool contains_associated_type_impl_trait(const Context& context, NodeRef ty) {
  const Context::Impl* impl = corvane::get_if<Context::Impl>(&context.v);
  if (!impl || !impl->associated_type_impl_traits) return false;
  const Tree& t = ty.tree();
  for (std::uint32_t i = ty.subtree_begin(); i <= ty.index(); ++i) {
    NodeRef n(t, i);
    if (n.is(NodeKind::TypePath) && is_associated_type_impl_trait(n, *impl->associated_type_impl_traits)) return true;
  }
  return false;
}

void push_punct(TokenStream& out, char c) { out.emplace_back(Punct{c, Spacing::Alone, Span::call_site()}); }

void push_keyword(TokenStream& out, Kw kw, Span span) { push_ident(out, Text::borrow(spelling(kw)), span); }

// `let MUT __self = self;`, both names at the receiver's `self`.
void bind_receiver(NodeRef receiver, TokenStream& out) {
  const Entry* self = receiver.token(Kw::SelfValue);
  Span self_span = self ? self->span() : Span::call_site();
  push_keyword(out, Kw::Let, Span::call_site());
  if (const Entry* mut = receiver.token(Kw::Mut)) push_keyword(out, Kw::Mut, mut->span());
  push_ident(out, "__self", self_span);
  push_punct(out, '=');
  push_keyword(out, Kw::SelfValue, self_span);
  push_punct(out, ';');
}

bool is_cfg(NodeRef attr) {
  static const NodeKind metas[] = {NodeKind::MetaPath, NodeKind::MetaList, NodeKind::MetaNameValue};
  NodeRef meta = attr.child_of(metas, 3);
  NodeRef path = meta ? meta.child(NodeKind::Path) : NodeRef();
  if (!path || path.punct(':') || path.child(NodeKind::QSelf)) return false;
  Vec<NodeRef> segments = path.children();
  return segments.size() == 1 && segments[0].is(NodeKind::PathSegment) && segments[0].children().size() == 1 &&
         is_ident_text(segment_ident(segments[0]), "cfg") && segment_ident(segments[0])->cls != Entry::kRawIdent;
}

// The parameter's `cfg` attributes, which the binding must share so that it
// disappears together with the parameter.
void write_cfgs(const Writer& writer, NodeRef arg, TokenStream& out) {
  for (NodeRef attr : arg.children()) {
    if (attr.is(NodeKind::Attr) && is_cfg(attr)) writer.write(attr, out);
  }
}

// `let MUT IDENT = IDENT;`: a by-value binding whatever `ref` was written.
void bind_ident(NodeRef pat, TokenStream& out) {
  const Ident& ident = pat.child(NodeKind::Name).first_entry()->token.ident;  // checked by the caller
  push_keyword(out, Kw::Let, Span::call_site());
  if (const Entry* mut = pat.token(Kw::Mut)) push_keyword(out, Kw::Mut, mut->span());
  out.emplace_back(ident);
  push_punct(out, '=');
  out.emplace_back(ident);
  push_punct(out, ';');
}

// `let ARG = ARG;`
void bind_positional(const Ident& arg, TokenStream& out) {
  push_keyword(out, Kw::Let, Span::call_site());
  out.emplace_back(arg);
  push_punct(out, '=');
  out.emplace_back(arg);
  push_punct(out, ';');
}

// `let PAT = { let ARG = ARG; ARG };`
void bind_destructured(const Writer& writer, NodeRef pat, const Ident& arg, TokenStream& out) {
  push_keyword(out, Kw::Let, Span::call_site());
  writer.write(pat, out);
  push_punct(out, '=');
  TokenStream inner;
  bind_positional(arg, inner);
  inner.emplace_back(arg);
  push_group(out, Delimiter::Brace, std::move(inner), Span::call_site());
  push_punct(out, ';');
}

void bind_typed(const Writer& writer, std::size_t index, NodeRef arg, TokenStream& out) {
  NodeRef param = arg.child(NodeKind::PatType);
  Vec<NodeRef> parts = param ? param.children() : Vec<NodeRef>();
  if (parts.size() < 2) return;
  if (ungrouped(parts.back()).is(NodeKind::TypeReference)) return;
  write_cfgs(writer, arg, out);
  NodeRef pat = ungrouped(parts.front());
  NodeRef name = pat.is(NodeKind::PatIdent) ? pat.child(NodeKind::Name) : NodeRef();
  if (name && is_ident_entry(name.first_entry())) {
    bind_ident(pat, out);
    return;
  }
  Ident arg_name = positional_arg(index, pat);
  if (pat.is(NodeKind::PatWild)) {
    bind_positional(arg_name, out);
  } else {
    // Nothing binds tighter than a whole `let` pattern, so it needs no group.
    bind_destructured(writer, pat, arg_name, out);
  }
}

struct Bindings {
  TokenStream decls;  // every parameter's binding statements, in order
  bool has_receiver = false;
};

Bindings bind_params(const Writer& writer, NodeRef sig) {
  Bindings bindings;
  std::size_t index = 0;
  for (NodeRef arg : sig.children()) {
    if (!arg.is(NodeKind::FnArg)) continue;
    if (NodeRef receiver = arg.child(NodeKind::Receiver)) {
      bindings.has_receiver = true;
      bind_receiver(receiver, bindings.decls);
    } else {
      bind_typed(writer, index, arg, bindings.decls);
    }
    ++index;
  }
  return bindings;
}

bool has_inputs(NodeRef sig) { return static_cast<bool>(sig.child(NodeKind::FnArg)); }

// Without a return type the block evaluates to `()` whatever the last
// statement is.
TokenStream unit_frame(TokenStream&& decls, TokenStream&& stmts, Span body) {
  static const Template frame("$decls let () = { $stmts };");
  return frame.expand(body, {QuoteArg::moved("decls", std::move(decls)), QuoteArg::moved("stmts", std::move(stmts))});
}

// The user's statements as one block. Its braces carry the body's span:
// how long the temporaries of the last expression live depends on the
// block's edition (from 2024 they are dropped before the block's locals),
// and that must be the edition the user wrote the body in, not the macro's.
TokenStream user_block(TokenStream&& stmts, Span body) {
  static const Template block("{ $stmts }");
  return block.expand(body, {QuoteArg::moved("stmts", std::move(stmts))});
}

TokenStream untyped_frame(NodeRef sig, TokenStream&& decls, TokenStream&& stmts, Span body) {
  static const Template frame("$decls $block");
  if (!has_inputs(sig)) return std::move(stmts);
  TokenStream block = user_block(std::move(stmts), body);
  return frame.expand(Span::call_site(), {QuoteArg::moved("decls", std::move(decls)), QuoteArg::moved("block", std::move(block))});
}

// The never-taken `return` ahead of the user's statements gives the async
// block the declared output type.
TokenStream typed_frame(TokenStream&& ret, TokenStream&& decls, TokenStream&& stmts, Span body) {
  static const Template frame(
      "if let ::core::option::Option::Some(__ret) = ::core::option::Option::None::<$ret> {"
      " #[allow(unreachable_code)] return __ret; }"
      " $decls let __ret: $ret = $block; #[allow(unreachable_code)] __ret");
  TokenStream block = user_block(std::move(stmts), body);
  return frame.expand(Span::call_site(), {QuoteArg::moved("ret", std::move(ret)), QuoteArg::moved("decls", std::move(decls)),
                                          QuoteArg::moved("block", std::move(block))});
}

TokenStream frame(const Context& context, const Writer& writer, NodeRef sig, TokenStream&& decls, TokenStream&& stmts,
                  Span body) {
  NodeRef output = sig.child(NodeKind::ReturnType);
  NodeRef ty = output ? output.last_child() : NodeRef();
  if (!ty) return unit_frame(std::move(decls), std::move(stmts), body);
  if (contains_associated_type_impl_trait(context, ty)) {
    return untyped_frame(sig, std::move(decls), std::move(stmts), body);
  }
  return typed_frame(writer.written(ty), std::move(decls), std::move(stmts), body);
}

TokenStream wrap(TokenStream&& body, Span span) {
  static const Template wrapper("Box::pin(async move { $body })");
  return wrapper.expand(span, {QuoteArg::moved("body", std::move(body))});
}

// The begin entry of the block's braces: an invisible group around them is
// read through, as the writer does.
std::uint32_t brace_entry(NodeRef block) {
  const Tree& t = block.tree();
  std::uint32_t e = block.first();
  while (e < block.end() && t.entry(e)->kind == Entry::kBegin && t.entry(e)->token.group.delimiter == Delimiter::None) ++e;
  return e;
}

// Where the statements start: after the block's inner attributes.
std::uint32_t stmts_begin(NodeRef block, std::uint32_t open) {
  std::uint32_t begin = open + 1;
  for (NodeRef c : block.children()) {
    if (c.is(NodeKind::InnerAttr)) begin = c.end();
  }
  return begin;
}

}  // namespace

// The whole brace group is replaced, so that no edit made inside it (a
// renamed `self` as the first token of the statements) is taken for the
// rewrite's own.
void transform_block(const Context& context, Writer& writer, NodeRef sig, NodeRef block) {
  const Tree& t = block.tree();
  const std::uint32_t open = brace_entry(block);
  const Entry* begin = t.entry(open);
  if (open >= block.end() || begin->kind != Entry::kBegin || begin->token.group.delimiter != Delimiter::Brace) return;
  const std::uint32_t close = open + static_cast<std::uint32_t>(begin->link);
  const Span body_span = begin->token.group.whole;

  Bindings bindings = bind_params(writer, sig);
  if (bindings.has_receiver) replace_self(writer, block);
  const std::uint32_t first_stmt = stmts_begin(block, open);
  // The statements are written where the frame holds them, when the item
  // is written: the trees of theirs that stay as they were need not be
  // built.
  TokenStream stmts;
  stmts.push_back(Writer::hole(first_stmt, close));
  TokenStream body = frame(context, writer, sig, std::move(bindings.decls), std::move(stmts), body_span);

  Group group{Delimiter::Brace, {}, DelimSpan{begin->token.group.span, t.entry(close)->token.group.span, body_span}};
  writer.write(open + 1, first_stmt, group.stream);
  append(group.stream, wrap(std::move(body), body_span));
  TokenStream replacement;  // moved in: a braced list would copy the whole body
  replacement.emplace_back(std::move(group));
  writer.replace_around(open, close + 1, std::move(replacement));
}

}  // namespace corvane::on_tree
