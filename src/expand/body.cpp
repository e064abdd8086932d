// The body rewrite: the user's statements move into
// `Box::pin(async move { ... })`, which first takes ownership of the
// parameters and fixes the future's output type.
#include <algorithm>
#include <utility>

#include "platform/quote/quote.h"
#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "src/expand.h"
#include "src/receiver.h"

namespace corvane {

using syntax::Attribute;
using syntax::Block;
using syntax::Box;
using syntax::Expr;
using syntax::ExprVerbatim;
using syntax::Pat;
using syntax::PatIdent;
using syntax::PatType;
using syntax::PatWild;
using syntax::Receiver;
using syntax::Signature;
using syntax::Stmt;
using syntax::StmtExpr;
using syntax::Type;
using syntax::TypePath;
using syntax::TypeReference;
using syntax::VisitMut;
using syntax::tokens_of;
using syntax::ungrouped;
using syntax::visit_type_path_default;

namespace {

// Looks for `Self::NAME` where NAME is an associated type that the
// implementation defines as an impl-trait type, at any depth of a type.
class AssociatedTypeImplTraits : public VisitMut {
 public:
  explicit AssociatedTypeImplTraits(const std::vector<std::string>& names) : names(names) {}

  const std::vector<std::string>& names;
  bool found = false;

  void visit_type_path(TypePath& node) override {
    const auto& segments = node.path.segments;
    if (!node.qself && segments.size() == 2 && segments[0].ident.is(Kw::SelfType) &&
        std::find(names.begin(), names.end(), segments[1].ident.text.view()) != names.end()) {
      found = true;
    }
    visit_type_path_default(*this, node);
  }
};

// Such a type cannot be named inside the async block, so the frame that
// writes out the return type is not used for it.
bool contains_associated_type_impl_trait(const Context& context, Type& ty) {
  const Context::Impl* impl = corvane::get_if<Context::Impl>(&context.v);
  if (!impl) return false;
  AssociatedTypeImplTraits visitor(*impl->associated_type_impl_traits);
  visitor.visit_type(ty);
  return visitor.found;
}

void push_punct(TokenStream& out, char c) { out.emplace_back(Punct{c, Spacing::Alone, Span::call_site()}); }

// `let MUT __self = self;`, both names at the receiver's `self`.
void bind_receiver(const Receiver& receiver, TokenStream& out) {
  syntax::print_keyword(out, Kw::Let, Span::call_site());
  if (receiver.mut_token) syntax::print_keyword(out, Kw::Mut, *receiver.mut_token);
  push_ident(out, "__self", receiver.self_token);
  push_punct(out, '=');
  syntax::print_keyword(out, Kw::SelfValue, receiver.self_token);
  push_punct(out, ';');
}

// The parameter's `cfg` attributes, which the binding must share so that it
// disappears together with the parameter.
void print_cfgs(const PatType& param, TokenStream& out) {
  for (const Attribute& attr : param.attrs) {
    if (attr.path().is_ident("cfg")) to_tokens(attr, out);
  }
}

// `let MUT IDENT = IDENT;`: a by-value binding whatever `ref` was written.
void bind_ident(const PatIdent& pat, TokenStream& out) {
  syntax::print_keyword(out, Kw::Let, Span::call_site());
  if (pat.mut_token) syntax::print_keyword(out, Kw::Mut, *pat.mut_token);
  out.emplace_back(pat.ident);
  push_punct(out, '=');
  out.emplace_back(pat.ident);
  push_punct(out, ';');
}

// `let ARG = ARG;`
void bind_positional(const Ident& arg, TokenStream& out) {
  syntax::print_keyword(out, Kw::Let, Span::call_site());
  out.emplace_back(arg);
  push_punct(out, '=');
  out.emplace_back(arg);
  push_punct(out, ';');
}

// `let PAT = { let ARG = ARG; ARG };`
void bind_destructured(const Pat& pat, const Ident& arg, TokenStream& out) {
  syntax::print_keyword(out, Kw::Let, Span::call_site());
  to_tokens(pat, out);
  push_punct(out, '=');
  TokenStream inner;
  bind_positional(arg, inner);
  inner.emplace_back(arg);
  push_group(out, Delimiter::Brace, std::move(inner), Span::call_site());
  push_punct(out, ';');
}

void bind_typed(std::size_t index, const PatType& param, TokenStream& out) {
  if (ungrouped(*param.ty).is<TypeReference>()) return;
  print_cfgs(param, out);
  const Pat& pat = ungrouped(*param.pat);
  if (const PatIdent* ident = pat.get<PatIdent>()) {
    bind_ident(*ident, out);
    return;
  }
  Ident arg = positional_arg(index, pat);
  if (pat.is<PatWild>()) {
    bind_positional(arg, out);
  } else {
    // Nothing binds tighter than a whole `let` pattern, so it needs no group.
    bind_destructured(pat, arg, out);
  }
}

struct Bindings {
  TokenStream decls;  // every parameter's binding statements, in order
  bool has_receiver = false;
};

// The trees of the usual binding, `let mut x = x;`.
constexpr std::size_t kTreesPerBinding = 6;

// Every binding is written into one stream, with room for the usual ones
// made at once.
Bindings bind_params(const Signature& sig) {
  Bindings bindings;
  bindings.decls.reserve(sig.inputs.size() * kTreesPerBinding);
  for (std::size_t i = 0; i < sig.inputs.size(); ++i) {
    if (const Receiver* receiver = sig.inputs[i].get<Receiver>()) {
      bindings.has_receiver = true;
      bind_receiver(*receiver, bindings.decls);
    } else {
      bind_typed(i, *sig.inputs[i].get<PatType>(), bindings.decls);
    }
  }
  return bindings;
}

TokenStream print_stmts(const Block& block) {
  TokenStream out;
  for (const Stmt& stmt : block.stmts) to_tokens(stmt, out);
  return out;
}

// The frames take the statements' tokens (moved, not copied): they are
// the bulk of the body.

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

TokenStream untyped_frame(const Signature& sig, TokenStream&& decls, TokenStream&& stmts, Span body) {
  static const Template frame("$decls $block");
  if (sig.inputs.empty()) return std::move(stmts);
  TokenStream block = user_block(std::move(stmts), body);
  return frame.expand(Span::call_site(), {QuoteArg::moved("decls", std::move(decls)), QuoteArg::moved("block", std::move(block))});
}

// The never-taken `return` ahead of the user's statements gives the async
// block the declared output type.
TokenStream typed_frame(const Signature& sig, TokenStream&& decls, TokenStream&& stmts, Span body) {
  static const Template frame(
      "if let ::core::option::Option::Some(__ret) = ::core::option::Option::None::<$ret> {"
      " #[allow(unreachable_code)] return __ret; }"
      " $decls let __ret: $ret = $block; #[allow(unreachable_code)] __ret");
  TokenStream ret = tokens_of(*sig.output->ty);
  TokenStream block = user_block(std::move(stmts), body);
  return frame.expand(Span::call_site(), {QuoteArg::moved("ret", std::move(ret)), QuoteArg::moved("decls", std::move(decls)),
                                          QuoteArg::moved("block", std::move(block))});
}

TokenStream frame(const Context& context, Signature& sig, TokenStream&& decls, TokenStream&& stmts, Span body) {
  if (!sig.output) return unit_frame(std::move(decls), std::move(stmts), body);
  if (contains_associated_type_impl_trait(context, *sig.output->ty)) {
    return untyped_frame(sig, std::move(decls), std::move(stmts), body);
  }
  return typed_frame(sig, std::move(decls), std::move(stmts), body);
}

TokenStream wrap(TokenStream&& body, Span span) {
  static const Template wrapper("Box::pin(async move { $body })");
  return wrapper.expand(span, {QuoteArg::moved("body", std::move(body))});
}

}  // namespace

void transform_block(Context context, Signature& sig, Block& block) {
  Span body_span = block.brace_token.join();
  Bindings bindings = bind_params(sig);
  if (bindings.has_receiver) ReplaceSelf().visit_block(block);
  TokenStream stmts = print_stmts(block);
  TokenStream body = frame(context, sig, std::move(bindings.decls), std::move(stmts), body_span);
  // The new body is only ever printed, so it stays tokens: one expression
  // statement that prints them as they are, instead of parsing them back.
  block.stmts.clear();
  block.stmts.emplace_back(StmtExpr{Box<Expr>(Expr(ExprVerbatim{wrap(std::move(body), body_span)})), std::nullopt});
}

}  // namespace corvane
