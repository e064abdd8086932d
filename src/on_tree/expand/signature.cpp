// The signature rewrite over the tree: an `async fn` signature becomes that
// of a plain function returning a pinned, boxed, type-erased future that
// outlives the generated lifetime `'corvane`. Every change is an edit of the
// signature's entries; the new pieces are built as tokens around the
// written input they keep.
#include <optional>
#include <utility>
#include "platform/base/vec.h"

#include "platform/quote/quote.h"
#include "src/on_tree/bound.h"
#include "src/on_tree/expand.h"
#include "src/on_tree/lifetime.h"

namespace corvane::on_tree {
namespace {

using tree::Entry;

const Entry* entry(NodeRef n, std::uint32_t i) { return n.tree().entry(i); }
std::uint32_t index_of(NodeRef n, const Entry* e) { return n.tree().index_of(e); }
Span span_at(NodeRef n, std::uint32_t i) { return entry(n, i)->span(); }

void push_punct(TokenStream& out, char ch, Span span) { out.emplace_back(Punct{ch, Spacing::Alone, span}); }
void push_corvane(TokenStream& out, Span span) { push_lifetime(out, Text::borrow("corvane"), span); }

// The signature's parts that the rewrite looks at.
struct Parts {
  NodeRef name;
  NodeRef generics;  // or none
  std::uint32_t paren;  // the begin entry of the parameters' group
  NodeRef output;       // the ReturnType, or none
  NodeRef where;        // the WhereClause, or none
};

Parts parts_of(NodeRef sig) {
  Parts parts{sig.child(NodeKind::Name), sig.child(NodeKind::Generics), 0, sig.child(NodeKind::ReturnType),
              sig.child(NodeKind::WhereClause)};
  if (parts.name) parts.paren = parts.generics ? parts.generics.end() : parts.name.end();
  return parts;
}

std::uint32_t paren_end(NodeRef sig, const Parts& parts) {
  return parts.paren + static_cast<std::uint32_t>(entry(sig, parts.paren)->link) + 1;
}

Vec<NodeRef> children_of(NodeRef n, NodeKind kind) {
  Vec<NodeRef> out;
  for (NodeRef c : n.children()) {
    if (c.is(kind)) out.push_back(c);
  }
  return out;
}

// ---- `async`, the return type ------------------------------------------------

// `async` goes; `fn` takes its span.
void remove_async(Writer& writer, NodeRef sig) {
  const Entry* async_kw = sig.token(Kw::Async);
  const Entry* fn_kw = sig.token(Kw::Fn);
  if (!async_kw || !fn_kw) return;
  Ident fn_ident = fn_kw->token.ident;
  fn_ident.span = async_kw->span();
  std::uint32_t a = index_of(sig, async_kw);
  std::uint32_t f = index_of(sig, fn_kw);
  writer.remove(a, a + 1);
  writer.replace(f, f + 1, TokenStream{TokenTree(fn_ident)});
}

// The arrow and the type as written, or `-> ()` at the call site.
struct CapturedReturn {
  TokenStream arrow;
  TokenStream ty;
};

CapturedReturn capture_return(const Writer& writer, NodeRef output) {
  CapturedReturn ret;
  if (output) {
    ret.arrow.emplace_back(Punct{'-', Spacing::Joint, span_at(output, output.first())});
    ret.arrow.emplace_back(Punct{'>', Spacing::Alone, span_at(output, output.first() + 1)});
    ret.ty = writer.written(output.last_child());
  } else {
    push_op(ret.arrow, "->", Span::call_site());
    push_group(ret.ty, Delimiter::Parenthesis, {}, Span::call_site());
  }
  return ret;
}

// The new return type is only ever written, so it is tokens. Its two
// closing `>` are written apart, as the type printer writes them.
void replace_return_type(Writer& writer, NodeRef sig, const Parts& parts, CapturedReturn ret, bool is_local) {
  static const Template send_future(
      "::core::pin::Pin<Box<dyn ::core::future::Future<Output = $ret> + ::core::marker::Send + 'corvane> >");
  static const Template local_future("::core::pin::Pin<Box<dyn ::core::future::Future<Output = $ret> + 'corvane> >");
  const Template& future = is_local ? local_future : send_future;
  TokenStream tokens = std::move(ret.arrow);
  append(tokens, future.expand(Span::call_site(), {QuoteArg::moved("ret", std::move(ret.ty))}));
  if (parts.output) {
    writer.replace(parts.output, std::move(tokens));
  } else {
    writer.insert(paren_end(sig, parts), std::move(tokens));
  }
}

// ---- Generic parameters and where predicates ----------------------------------

// The new where predicates, separated by call-site commas.
void push_predicate(TokenStream& predicates, TokenStream&& predicate) {
  if (!predicates.empty()) push_punct(predicates, ',', Span::call_site());
  append(predicates, std::move(predicate));
}

// `'a: 'corvane`, the colon and the new lifetime at `span`.
TokenStream outlives_corvane(TokenStream lifetime, Span span) {
  push_punct(lifetime, ':', span);
  push_corvane(lifetime, span);
  return lifetime;
}

// `T: 'corvane + BOUNDS` / `'a: 'corvane + BOUNDS` for a type or lifetime
// parameter, whose bounds (and colon) move into the predicate. The
// generated tokens take the span of the colon, or else of the name. No
// bounds leave the `+` as a trailing separator.
TokenStream take_param_bounds(Writer& writer, NodeRef param) {
  const bool is_type = param.is(NodeKind::TypeParam);
  NodeRef name = param.child(is_type ? NodeKind::Name : NodeKind::Lifetime);
  const Entry* colon = param.punct(':');
  Span p = colon ? colon->span() : is_type ? span_at(name, name.first()) : lifetime_span(name);
  TokenStream predicate = writer.written(name);
  push_punct(predicate, ':', p);
  push_corvane(predicate, p);
  push_punct(predicate, '+', p);
  if (colon) {
    std::uint32_t c = index_of(param, colon);
    const Entry* eq = param.punct('=');  // a type parameter's default stays
    std::uint32_t end = eq ? index_of(param, eq) : param.end();
    writer.write(c + 1, end, predicate);
    writer.remove(c, end);
  }
  return predicate;
}

// One generic parameter as the list is written: its tokens, whether it is
// a lifetime, and the comma after it, if any.
struct ListedParam {
  TokenStream tokens;
  bool lifetime;
  std::optional<Span> comma;
};

// The signature's own parameters, bounds moved into `predicates`.
Vec<ListedParam> own_params(Writer& writer, NodeRef generics, TokenStream& predicates) {
  Vec<ListedParam> params;
  if (!generics) return params;
  for (NodeRef param : generics.children()) {
    bool lifetime = param.is(NodeKind::LifetimeParam);
    if (lifetime || param.is(NodeKind::TypeParam)) push_predicate(predicates, take_param_bounds(writer, param));
    std::optional<Span> comma;
    if (param.end() < generics.end()) {
      const Entry* next = entry(generics, param.end());
      if (next->kind == Entry::kLeaf && next->cls >= Entry::kPunct && next->ch == ',') comma = next->span();
    }
    params.push_back(ListedParam{writer.written(param), lifetime, comma});
  }
  return params;
}

// Appends a parameter as a list push does: a call-site comma goes after the
// last one unless it has a comma already.
void push_param(Vec<ListedParam>& params, TokenStream tokens) {
  if (!params.empty() && !params.back().comma) params.back().comma = Span::call_site();
  params.push_back(ListedParam{std::move(tokens), true, std::nullopt});
}

// The list as the printer writes it: lifetimes first, then the others in
// list order. Every parameter keeps its comma, a call-site comma goes where
// two would touch, and the last one written keeps its comma only when the
// list ends in one.
void write_lifetimes_first(const Vec<ListedParam>& params, TokenStream& out) {
  std::size_t last = params.size() - 1;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (!params[i].lifetime) last = i;
  }
  const bool trailing = params.back().comma.has_value();
  bool comma_owed = false;
  auto emit = [&](std::size_t i) {
    if (comma_owed) push_punct(out, ',', Span::call_site());
    append(out, params[i].tokens);
    bool keep = params[i].comma && (i != last || trailing);
    if (keep) push_punct(out, ',', *params[i].comma);
    comma_owed = !keep;
  };
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].lifetime) emit(i);
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (!params[i].lifetime) emit(i);
  }
}

// The parameter list, delimited where it was not: `<` at the name's span,
// `>` at the parameters' group's.
void write_generics(Writer& writer, NodeRef sig, const Parts& parts, const Vec<ListedParam>& params) {
  TokenStream out;
  Span lt = parts.generics ? span_at(sig, parts.generics.first()) : span_at(sig, parts.name.first());
  Span gt = parts.generics ? span_at(sig, parts.generics.end() - 1) : span_at(sig, parts.paren);
  push_punct(out, '<', lt);
  write_lifetimes_first(params, out);
  push_punct(out, '>', gt);
  if (parts.generics) {
    writer.replace(parts.generics, std::move(out));
  } else {
    writer.insert(parts.name.end(), std::move(out));
  }
}

// `'a: 'corvane` for every enclosing lifetime parameter the inputs name,
// at the parameter's lifetime.
void bound_enclosing_lifetimes(const Context& context, const CollectedLifetimes& lifetimes, TokenStream& predicates) {
  for (NodeRef param : context.lifetimes(lifetimes.explicit_lifetimes)) {
    // Its tokens as they are in the enclosing item, which the writer of a
    // function read again need not cover.
    NodeRef lifetime = param.child(NodeKind::Lifetime);
    TokenStream tokens;
    tokens.emplace_back(Punct{'\'', Spacing::Joint, span_at(lifetime, lifetime.first())});
    tokens.emplace_back(entry(lifetime, lifetime.end() - 1)->token.ident);
    push_predicate(predicates, outlives_corvane(std::move(tokens), lifetime_span(lifetime)));
  }
}

// `'life0`, ... as parameters, each outliving `'corvane`, then `'corvane`.
void add_new_lifetimes(const CollectedLifetimes& lifetimes, Vec<ListedParam>& params,
                       TokenStream& predicates) {
  for (std::size_t i = 0; i < lifetimes.elided.size(); ++i) {
    TokenStream lifetime;
    push_elided_lifetime(i, lifetimes.elided[i], lifetime);
    push_predicate(predicates, outlives_corvane(lifetime, lifetimes.elided[i]));
    push_param(params, std::move(lifetime));
  }
  TokenStream corvane;
  push_corvane(corvane, Span::call_site());
  push_param(params, std::move(corvane));
}

// ---- `Self` --------------------------------------------------------------------

NodeRef receiver_of(NodeRef sig) {
  NodeRef first = sig.child(NodeKind::FnArg);
  NodeRef input = first ? first.last_child() : NodeRef();
  return input.is(NodeKind::Receiver) ? input : NodeRef();
}

// `Arc<Self>` under any path: the last segment `Arc` with the single
// argument `Self`.
bool is_arc_self(NodeRef ty) {
  NodeRef path = ty.is(NodeKind::TypePath) ? ty.child(NodeKind::Path) : NodeRef();
  if (!path) return false;
  Vec<NodeRef> segments = path_segments(path);
  if (segments.empty()) return false;
  NodeRef last = segments.back();
  const Entry* ident = last.child(NodeKind::NameRef).first_entry();
  if (!ident || ident->cls == Entry::kRawIdent || ident->token.ident.text != "Arc") return false;
  NodeRef args = last.child(NodeKind::AngleBracketedGenericArguments);
  Vec<NodeRef> list = args ? args.children() : Vec<NodeRef>();
  if (list.size() != 1 || !list[0].is(NodeKind::TypePath)) return false;
  NodeRef inner = list[0].child(NodeKind::Path);
  const Entry* self_type = inner ? path_ident(inner) : nullptr;
  return self_type && self_type->cls != Entry::kRawIdent && self_type->token.ident.text == "Self";
}

// The auto traits a default body needs of `Self`, chosen by the receiver.
Vec<InferredBound> candidate_bounds(NodeRef sig, bool is_local) {
  using B = InferredBound;
  if (is_local) return {};
  NodeRef receiver = receiver_of(sig);
  if (!receiver) return {B::Send};
  if (receiver.punct('&')) return {receiver.token(Kw::Mut) ? B::Send : B::Sync};
  NodeRef ty = receiver.last_child();
  if (!ty) return {B::Send};
  if (ty.is(NodeKind::TypeReference)) return {ty.token(Kw::Mut) ? B::Send : B::Sync};
  if (is_arc_self(ty)) return {B::Sync, B::Send};
  return {B::Send};
}

// `Self: BOUNDS + 'corvane`, every token at the call site; in a trait's
// default method, the bounds its supertraits do not already give.
TokenStream self_predicate(const Context& context, NodeRef sig, bool has_default, bool is_local) {
  static const Template predicate("Self: $bounds 'corvane");
  TokenStream bounds;
  const Context::Trait* trait = corvane::get_if<Context::Trait>(&context.v);
  if (trait && has_default) {
    for (InferredBound bound : candidate_bounds(sig, is_local)) {
      if (has_bound(trait->supertraits, bound)) continue;
      to_tokens(bound, bounds);
      push_punct(bounds, '+', Span::call_site());
    }
  }
  return predicate.expand(Span::call_site(), {QuoteArg::moved("bounds", std::move(bounds))});
}

// The new predicates after the where clause's own, the clause made (its
// keyword at the call site) where there was none. A clause left without
// predicates is not written, as the printer writes none.
void write_where_clause(Writer& writer, NodeRef sig, const Parts& parts, TokenStream predicates) {
  if (!parts.where) {
    if (predicates.empty()) return;
    TokenStream clause;
    push_ident(clause, Text::borrow("where"), Span::call_site());
    append(clause, std::move(predicates));
    writer.insert(sig.end(), std::move(clause));
    return;
  }
  Vec<NodeRef> own = parts.where.children();
  if (predicates.empty()) {
    // Removed outright: the writer would keep an empty clause that the
    // return type is inserted right in front of.
    if (own.empty()) writer.remove(parts.where.first(), parts.where.end());
    return;
  }
  TokenStream tail;
  if (!own.empty() && own.back().end() == parts.where.end()) push_punct(tail, ',', Span::call_site());
  append(tail, std::move(predicates));
  writer.insert(parts.where.end(), std::move(tail));
}

// ---- Parameters ----------------------------------------------------------------

// A typed parameter's pattern as the body rewrite binds it: a plain
// identifier out of any group, or the positional name keeping the
// pattern's `mut`. A reference-typed one keeps its pattern.
void simplify_pattern(Writer& writer, std::size_t index, NodeRef param) {
  Vec<NodeRef> pat_and_type = param.children();
  if (pat_and_type.size() != 2 || ungrouped(pat_and_type[1]).is(NodeKind::TypeReference)) return;
  NodeRef pat = pat_and_type[0];
  NodeRef ident = ungrouped(pat);
  if (ident.is(NodeKind::PatIdent)) {
    for (Kw kw : {Kw::Ref, Kw::Mut}) {
      if (const Entry* e = ident.token(kw)) writer.remove(index_of(ident, e), index_of(ident, e) + 1);
    }
    // A parenthesized name is a pattern, which a function without a body
    // may not have.
    if (pat.is(NodeKind::PatGroup)) writer.replace(pat, writer.written(ident));
    return;
  }
  TokenStream binding;
  if (const Entry* mut_kw = mut_pat(pat)) binding.emplace_back(mut_kw->token.ident);
  binding.emplace_back(positional_arg(index, pat));
  writer.replace(pat, std::move(binding));
}

void simplify_params(Writer& writer, NodeRef sig) {
  Vec<NodeRef> args = children_of(sig, NodeKind::FnArg);
  for (std::size_t i = 0; i < args.size(); ++i) {
    NodeRef input = args[i].last_child();
    if (input.is(NodeKind::Receiver)) {
      const Entry* mut_kw = input.token(Kw::Mut);
      if (mut_kw && !input.punct('&')) writer.remove(index_of(input, mut_kw), index_of(input, mut_kw) + 1);
      continue;
    }
    simplify_pattern(writer, i, input);
    if (NodeRef ty = input.last_child()) add_lifetime_to_impl_trait(writer, ty);
  }
}

}  // namespace

void transform_sig(const Context& context, Writer& writer, NodeRef sig, bool has_self, bool has_default,
                   bool is_local) {
  const Parts parts = parts_of(sig);
  if (!parts.name || entry(sig, parts.paren)->kind != Entry::kBegin) return;  // not a parsed signature
  remove_async(writer, sig);
  CapturedReturn ret = capture_return(writer, parts.output);
  CollectedLifetimes lifetimes = collect_lifetimes(writer, sig);
  TokenStream predicates;
  Vec<ListedParam> params = own_params(writer, parts.generics, predicates);
  bound_enclosing_lifetimes(context, lifetimes, predicates);
  add_new_lifetimes(lifetimes, params, predicates);
  write_generics(writer, sig, parts, params);
  if (has_self) push_predicate(predicates, self_predicate(context, sig, has_default, is_local));
  simplify_params(writer, sig);
  // The return type goes before a where clause made at the same place.
  replace_return_type(writer, sig, parts, std::move(ret), is_local);
  write_where_clause(writer, sig, parts, std::move(predicates));
}

}  // namespace corvane::on_tree
