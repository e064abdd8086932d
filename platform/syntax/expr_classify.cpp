// Classifications of expressions that decide where statements, match arms
// and let-else initializers end, and attribute placement.
#include "platform/syntax/expr_internal.h"
#include "platform/syntax/print.h"

namespace corvane::syntax::expr_impl {

namespace {

bool is_brace_macro(const Macro& m) { return m.delimiter == Delimiter::Brace; }

// Only the last token tree is looked at: `m! { a }` ends in a brace group and gives true, `m! { a
// }.f()` ends in a parenthesized group and gives false. An empty stream gives false.
bool tokens_trailing_brace(const TokenStream& ts) {
  if (ts.empty()) return false;
  const Group* g = ts.back().group();
  return g && g->delimiter == Delimiter::Brace;
}

// The type at the end of a path, when its last segment is `Fn(..) -> T`.
const Type* path_trailing_type(const Path& p) {
  if (p.segments.empty()) return nullptr;
  const auto* args = p.segments.back().arguments.get<ParenthesizedGenericArguments>();
  return args && args->output ? args->output->ty.get() : nullptr;
}

// Whether the last bound ends in `}`; otherwise, through `*next`, the type
// that ends it.
bool bounds_trailing_brace(const Punctuated<TypeParamBound>& bounds, const Type** next) {
  *next = nullptr;
  if (bounds.empty()) return false;
  const TypeParamBound& last = bounds.back();
  if (const auto* t = last.get<TraitBound>()) {
    // A parenthesized bound ends in `)`, so its path is not followed. For `Fn() -> T` without
    // parentheses the answer depends on `T`, which is handed back through `next`.
    if (!t->paren_token) *next = path_trailing_type(t->path);
    return false;
  }
  if (const auto* v = last.get<BoundVerbatim>()) return tokens_trailing_brace(v->tokens);
  return false;
}

// Walks down the rightmost part of the type without recursion. `*const &m! {}` goes from pointer
// to reference to macro and gives true there. A `fn()` without a return type sets `ty` to null,
// which ends the loop with false.
bool type_trailing_brace(const Type* ty) {
  while (ty) {
    if (const auto* f = ty->get<TypeBareFn>()) {
      ty = f->output ? f->output->ty.get() : nullptr;
    } else if (const auto* m = ty->get<TypeMacro>()) {
      return is_brace_macro(m->mac);
    } else if (const auto* p = ty->get<TypePath>()) {
      ty = path_trailing_type(p->path);
    } else if (const auto* ptr = ty->get<TypePtr>()) {
      ty = ptr->elem.get();
    } else if (const auto* r = ty->get<TypeReference>()) {
      ty = r->elem.get();
    } else if (const auto* i = ty->get<TypeImplTrait>()) {
      // `ty` is overwritten by this call: with the type that ends the last bound, or with null
      // when there is none. A false result therefore either goes on with the new `ty` or leaves
      // the loop.
      if (bounds_trailing_brace(i->bounds, &ty)) return true;
    } else if (const auto* o = ty->get<TypeTraitObject>()) {
      if (bounds_trailing_brace(o->bounds, &ty)) return true;
    } else if (const auto* v = ty->get<TypeVerbatim>()) {
      return tokens_trailing_brace(v->tokens);
    } else {
      return false;
    }
  }
  return false;
}

const Expr* skip_groups(const Expr* e) {
  while (const auto* g = e->get<ExprGroup>()) e = g->expr.get();
  return e;
}

}  // namespace

bool is_block_like(const Expr& expr) {
  // A substituted `$b:block` is still a block.
  const Expr& e = *skip_groups(&expr);
  // `async` blocks and struct literals end in `}` but are not in this list, so they do not end a
  // statement by themselves. expr_trailing_brace asks about the last token only and includes both.
  return e.is<ExprIf>() || e.is<ExprMatch>() || e.is<ExprBlock>() || e.is<ExprUnsafe>() || e.is<ExprWhile>() ||
         e.is<ExprLoop>() || e.is<ExprForLoop>() || e.is<ExprTryBlock>() || e.is<ExprConst>();
}

bool requires_semi_to_be_stmt(const Expr& e) {
  // The delimiter decides for a macro: `m! { .. }` stands as a statement by itself, `m!(..)` and
  // `m![..]` need the `;`. is_block_like does not list macros, so this test has to come first.
  if (const auto* m = e.get<ExprMacro>()) return !is_brace_macro(m->mac);
  return !is_block_like(e);
}

// Follows the rightmost operand until the answer is known. `x = -S { a: 1 }` goes from the
// assignment to its right side, to the unary operand, to the struct literal and gives true. `a +
// f()` ends at the call, which has no case below, and gives false.
bool expr_trailing_brace(const Expr& expr) {
  const Expr* e = &expr;
  for (;;) {
    if (e->is<ExprAsync>() || e->is<ExprBlock>() || e->is<ExprConst>() || e->is<ExprForLoop>() ||
        e->is<ExprIf>() || e->is<ExprLoop>() || e->is<ExprMatch>() || e->is<ExprStruct>() ||
        e->is<ExprTryBlock>() || e->is<ExprUnsafe>() || e->is<ExprWhile>()) {
      return true;
    }
    const Box<Expr>* next = nullptr;
    if (const auto* a = e->get<ExprAssign>()) next = &a->right;
    else if (const auto* b = e->get<ExprBinary>()) next = &b->right;
    else if (const auto* br = e->get<ExprBreak>()) next = &br->expr;
    else if (const auto* c = e->get<ExprCast>()) return type_trailing_brace(c->ty.get());
    else if (const auto* cl = e->get<ExprClosure>()) next = &cl->body;
    else if (const auto* l = e->get<ExprLet>()) next = &l->expr;
    else if (const auto* m = e->get<ExprMacro>()) return is_brace_macro(m->mac);
    else if (const auto* r = e->get<ExprRange>()) next = &r->end;
    else if (const auto* ra = e->get<ExprRawAddr>()) next = &ra->expr;
    else if (const auto* rf = e->get<ExprReference>()) next = &rf->expr;
    else if (const auto* ret = e->get<ExprReturn>()) next = &ret->expr;
    else if (const auto* u = e->get<ExprUnary>()) next = &u->expr;
    else if (const auto* v = e->get<ExprVerbatim>()) return tokens_trailing_brace(v->tokens);
    else if (const auto* y = e->get<ExprYield>()) next = &y->expr;
    // `next` is null for a kind without a trailing operand, and the box it points to is empty for
    // a bare `return`, `break` or `a..`. Both must be ruled out before the box is read.
    if (!next || !*next) return false;
    e = next->get();
  }
}

namespace {

// Shared by expressions and patterns. `Verbatim` names the alternative without an attribute list;
// there the attributes are turned into tokens and placed before the stored ones.
template <class Node, class Verbatim>
void prepend_attrs_impl(Node& node, Attrs outer) {
  if (outer.empty()) return;
  if (Attrs* attrs = variant_attrs(node.v)) {
    // `outer` is extended and then replaces the old list, which keeps source order: outer `[a]`
    // and existing `[b]` become `[a, b]`.
    outer.insert(outer.end(), std::make_move_iterator(attrs->begin()), std::make_move_iterator(attrs->end()));
    *attrs = std::move(outer);
  } else if (auto* v = node.template get<Verbatim>()) {
    TokenStream tokens;
    for (const Attribute& a : outer) to_tokens(a, tokens);
    append(tokens, std::move(v->tokens));
    v->tokens = std::move(tokens);
  }
}

}  // namespace

void prepend_attrs(Expr& e, Attrs outer) { prepend_attrs_impl<Expr, ExprVerbatim>(e, std::move(outer)); }

void prepend_pat_attrs(Pat& p, Attrs outer) { prepend_attrs_impl<Pat, PatVerbatim>(p, std::move(outer)); }

}  // namespace corvane::syntax::expr_impl

namespace corvane::syntax {

namespace {

// A null `t` gives false. The spacing has to match as well, which tells the `=` of `=>` (joint)
// from a lone one.
bool is_punct(const TokenTree* t, Punc kind, Spacing spacing) {
  char c = punct_char(kind);
  const Punct* p = t ? t->punct() : nullptr;
  return p && p->ch == c && p->spacing == spacing;
}

// Whether nothing before `ts[i]` can bind into it: the stream's start,
// `,`, `;`, `=>` or an assignment's lone `=`.
bool separated_before(const TokenStream& ts, std::size_t i) {
  if (i == 0) return true;
  const TokenTree* prev = &ts[i - 1];
  const TokenTree* before = i >= 2 ? &ts[i - 2] : nullptr;
  const Punct* p = prev->punct();
  if (!p) return false;
  if (p->ch == punct_char(Punc::Comma) || p->ch == punct_char(Punc::Semi)) return true;
  // `joined` means that `prev` continues a longer operator. In `=>` the `>` follows a joint `=`
  // and separates; in `a == $x` the last `=` follows a joint `=`, so it belongs to a comparison
  // that can bind.
  bool joined = before && before->punct() && before->punct()->spacing == Spacing::Joint;
  if (p->ch == punct_char(Punc::Gt)) return joined && is_punct(before, Punc::Eq, Spacing::Joint);
  return p->ch == punct_char(Punc::Eq) && !joined;
}

// Whether nothing after `ts[i]` can bind into it: the stream's end, `,`,
// `;` or `=>`.
bool separated_after(const TokenStream& ts, std::size_t i) {
  if (i + 1 == ts.size()) return true;
  const TokenTree* next = &ts[i + 1];
  if (is_punct(next, Punc::Comma, Spacing::Alone) || is_punct(next, Punc::Semi, Spacing::Alone)) return true;
  return is_punct(next, Punc::Eq, Spacing::Joint) && i + 2 < ts.size() &&
         is_punct(&ts[i + 2], Punc::Gt, Spacing::Alone);
}

// Content that is not one whole expression, such as `a, b`, gives false, and so does a block-like
// expression.
bool holds_grouped_expression(const Group& g) {
  Result<Expr> e = parse_all(g.stream, parse_expr);
  return e.ok() && !expr_impl::is_block_like(*e);
}

}  // namespace

// For `$x * 2` with `$x` standing for `1 + 2`, the group is followed by `*` and holds a binary
// expression, so it is marked. A group that fills its stream is passed over. Only this stream's
// own tokens are visited, not those nested in its groups, and a mark that is already set stays.
void mark_expression_groups(TokenStream& tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    Group* g = tokens[i].group();
    if (!g || g->delimiter != Delimiter::None || g->needs_grouping) continue;
    // The content is parsed only when a neighbour could bind into the group.
    if (separated_before(tokens, i) && separated_after(tokens, i)) continue;
    g->needs_grouping = holds_grouped_expression(*g);
  }
}

}  // namespace corvane::syntax
