// The signature rewrite: an `async fn` signature becomes that of a plain
// function returning a pinned, boxed, type-erased future that outlives the
// generated lifetime `'corvane`.
#include <utility>

#include "platform/quote/quote.h"
#include "platform/syntax/print.h"
#include "src/bound.h"
#include "src/expand.h"
#include "src/lifetime.h"
#include "src/receiver.h"

namespace corvane {

using syntax::AngleBracketedGenericArguments;
using syntax::Box;
using syntax::FnArg;
using syntax::GenericParam;
using syntax::Lifetime;
using syntax::LifetimeParam;
using syntax::Op;
using syntax::Pat;
using syntax::PatGroup;
using syntax::PatIdent;
using syntax::PatType;
using syntax::Path;
using syntax::PathSegment;
using syntax::PredicateLifetime;
using syntax::PredicateType;
using syntax::Punctuated;
using syntax::Receiver;
using syntax::ReturnType;
using syntax::Signature;
using syntax::TokenSpan;
using syntax::Type;
using syntax::TypeParam;
using syntax::TypeParamBound;
using syntax::TypePath;
using syntax::TypeReference;
using syntax::TypeVerbatim;
using syntax::WhereClause;
using syntax::WherePredicate;
using syntax::op_spans;
using syntax::ungrouped;

namespace {

Lifetime corvane_lifetime(Span span) { return Lifetime{span, Ident("corvane", span)}; }

void append_predicate(Signature& sig, WherePredicate predicate) {
  where_clause_or_default(sig.generics.where_clause).predicates.push(std::move(predicate), Span::call_site());
}

// The where predicates are built as nodes: their text is fixed around pieces
// that are nodes already, so parsing it would give back the same tree.

// `'corvane + BOUNDS`: the generated lifetime first, its `+` at `span`, then
// the taken bounds with their own separators. No bounds leave the `+` as a
// trailing separator.
template <class T>
Punctuated<T> corvane_then(T corvane, Span span, Punctuated<T> bounds) {
  Punctuated<T> out;
  out.reserve(bounds.size() + 1);
  out.push_value(std::move(corvane));
  out.push_sep(span);
  for (auto& pair : bounds.pairs) out.pairs.push_back(std::move(pair));
  return out;
}

Type type_named(const Ident& ident) {
  Path path;
  path.segments.push_value(PathSegment{ident, {}});
  return Type(TypePath{{}, std::move(path)});
}

// `IDENT: 'corvane + BOUNDS` for a type parameter, whose bounds move into
// the predicate.
WherePredicate take_type_param_bounds(TypeParam& param) {
  Span p = param.colon_token ? *param.colon_token : param.ident.span;
  Punctuated<TypeParamBound> bounds = std::exchange(param.bounds, {});
  param.colon_token.reset();
  return PredicateType{std::nullopt, type_named(param.ident), p,
                       corvane_then(TypeParamBound(corvane_lifetime(p)), p, std::move(bounds))};
}

// `'a: 'corvane + BOUNDS` for a lifetime parameter, whose bounds move into
// the predicate.
WherePredicate take_lifetime_param_bounds(LifetimeParam& param) {
  Span p = param.colon_token ? *param.colon_token : param.lifetime.span();
  Punctuated<Lifetime> bounds = std::exchange(param.bounds, {});
  param.colon_token.reset();
  return PredicateLifetime{param.lifetime, p, corvane_then(corvane_lifetime(p), p, std::move(bounds))};
}

// `'a: 'corvane`, both generated tokens at `span`.
WherePredicate outlives_corvane(const Lifetime& lifetime, Span span) {
  Punctuated<Lifetime> bounds;
  bounds.push_value(corvane_lifetime(span));
  return PredicateLifetime{lifetime, span, std::move(bounds)};
}

void remove_async(Signature& sig) {
  sig.fn_token = *sig.async_token;
  sig.async_token.reset();
}

struct CapturedReturn {
  Op<2> arrow_token;
  TokenStream ty;
};

CapturedReturn capture_return(const Signature& sig) {
  CapturedReturn ret;
  if (sig.output) {
    ret.arrow_token = sig.output->arrow_token;
    to_tokens(*sig.output->ty, ret.ty);
  } else {
    ret.arrow_token = op_spans<2>(Span::call_site());
    push_group(ret.ty, Delimiter::Parenthesis, {}, Span::call_site());
  }
  return ret;
}

CollectLifetimes name_elided_lifetimes(Signature& sig) {
  CollectLifetimes collector;
  for (FnArg& arg : sig.inputs) {
    if (Receiver* receiver = arg.get<Receiver>()) {
      collector.visit_receiver(*receiver);
    } else {
      collector.visit_type(*arg.get<PatType>()->ty);
    }
  }
  return collector;
}

void move_own_bounds_to_where_clause(Signature& sig) {
  for (GenericParam& param : sig.generics.params) {
    if (TypeParam* type = param.get<TypeParam>()) {
      append_predicate(sig, take_type_param_bounds(*type));
    } else if (LifetimeParam* lifetime = param.get<LifetimeParam>()) {
      append_predicate(sig, take_lifetime_param_bounds(*lifetime));
    }
  }
}

void bound_enclosing_lifetimes(const Context& context, Signature& sig, const CollectLifetimes& collector) {
  for (const LifetimeParam* param : context.lifetimes(collector.explicit_lifetimes)) {
    append_predicate(sig, outlives_corvane(param->lifetime, param->lifetime.span()));
  }
}

void delimit_generics(Signature& sig) {
  if (!sig.generics.lt_token) sig.generics.lt_token = sig.ident.span;
  if (!sig.generics.gt_token) sig.generics.gt_token = sig.paren_token.join();
}

void push_lifetime_param(Signature& sig, Lifetime lifetime) {
  sig.generics.params.push(GenericParam(LifetimeParam{{}, std::move(lifetime), std::nullopt, {}}),
                           Span::call_site());
}

void add_elided_lifetimes(Signature& sig, Vec<Lifetime> elided) {
  for (Lifetime& lifetime : elided) {
    WherePredicate predicate = outlives_corvane(lifetime, lifetime.span());
    push_lifetime_param(sig, std::move(lifetime));
    append_predicate(sig, std::move(predicate));
  }
}

// `Arc<Self>` under any path: the last segment `Arc` with the single
// argument `Self`.
bool is_arc_self(const Type& ty) {
  const TypePath* path = ty.get<TypePath>();
  if (!path || path->path.segments.empty()) return false;
  const PathSegment& last = path->path.segments.back();
  if (!last.ident.is("Arc")) return false;
  const auto* args = last.arguments.get<AngleBracketedGenericArguments>();
  if (!args || args->args.size() != 1) return false;
  const auto* arg = args->args[0].get<Box<Type>>();
  if (!arg) return false;
  const TypePath* inner = (*arg)->get<TypePath>();
  return inner && !inner->qself && inner->path.is_ident(Kw::SelfType);
}

// The auto traits a default body needs of `Self`, chosen by the receiver.
const std::vector<InferredBound>& candidate_bounds(const Signature& sig, bool is_local) {
  static const std::vector<InferredBound> none;
  static const std::vector<InferredBound> send{InferredBound::Send};
  static const std::vector<InferredBound> sync{InferredBound::Sync};
  static const std::vector<InferredBound> sync_send{InferredBound::Sync, InferredBound::Send};
  if (is_local) return none;
  const Receiver* receiver = sig.receiver();
  if (!receiver) return send;
  if (receiver->reference) return receiver->mut_token ? send : sync;
  if (!receiver->typed) return send;
  const Type& ty = *receiver->typed->ty;
  if (const TypeReference* ref = ty.get<TypeReference>()) return ref->mut_token ? send : sync;
  if (is_arc_self(ty)) return sync_send;
  return send;
}

std::vector<InferredBound> surviving_bounds(const Context& context, const Signature& sig, bool has_default,
                                            bool is_local) {
  std::vector<InferredBound> out;
  const Context::Trait* trait = corvane::get_if<Context::Trait>(&context.v);
  if (!trait || !has_default) return out;
  for (InferredBound bound : candidate_bounds(sig, is_local)) {
    if (!has_bound(*trait->supertraits, bound)) out.push_back(bound);
  }
  return out;
}

// `Self: BOUNDS + 'corvane`, every token at the call site.
void add_self_predicate(const Context& context, Signature& sig, bool has_default, bool is_local) {
  const Span span = Span::call_site();
  Punctuated<TypeParamBound> bounds;
  for (InferredBound bound : surviving_bounds(context, sig, has_default, is_local)) {
    bounds.push_value(bound_node(bound));
    bounds.push_sep(span);
  }
  bounds.push_value(TypeParamBound(corvane_lifetime(span)));
  append_predicate(sig, PredicateType{std::nullopt, type_named(Ident(Text::borrow(spelling(Kw::SelfType)), span)), span, std::move(bounds)});
}

bool is_reference(const Type& ty) { return ungrouped(ty).is<TypeReference>(); }

void simplify_receiver(Receiver& receiver) {
  if (!receiver.reference) receiver.mut_token.reset();
}

// The parameter's pattern as the body rewrite binds it: a plain identifier,
// or the positional name keeping the pattern's `mut`.
void simplify_pattern(std::size_t index, PatType& param) {
  if (is_reference(*param.ty)) return;
  if (PatIdent* ident = ungrouped(*param.pat).get<PatIdent>()) {
    ident->ref_token.reset();
    ident->mut_token.reset();
    // Out of any group: a parenthesized name is a pattern, which a
    // function without a body may not have.
    if (param.pat->is<PatGroup>()) *param.pat = Pat(std::move(*ident));
    return;
  }
  Ident arg = positional_arg(index, *param.pat);
  Opt<TokenSpan> mut_kw = mut_pat(*param.pat);
  *param.pat = Pat(PatIdent{{}, std::nullopt, mut_kw, std::move(arg), {}});
}

void simplify_params(Signature& sig) {
  for (std::size_t i = 0; i < sig.inputs.size(); ++i) {
    if (Receiver* receiver = sig.inputs[i].get<Receiver>()) {
      simplify_receiver(*receiver);
      continue;
    }
    PatType& param = *sig.inputs[i].get<PatType>();
    simplify_pattern(i, param);
    AddLifetimeToImplTrait().visit_type(*param.ty);
  }
}

// The new return type is only ever printed, so it stays tokens. Its two
// closing `>` are written apart, as the type printer writes them.
void replace_return_type(Signature& sig, const CapturedReturn& ret, bool is_local) {
  static const Template send_future(
      "::core::pin::Pin<Box<dyn ::core::future::Future<Output = $ret> + ::core::marker::Send + 'corvane> >");
  static const Template local_future("::core::pin::Pin<Box<dyn ::core::future::Future<Output = $ret> + 'corvane> >");
  const Template& future = is_local ? local_future : send_future;
  Type ty = TypeVerbatim{future.expand(Span::call_site(), {{"ret", &ret.ty}})};
  sig.output = ReturnType{ret.arrow_token, std::move(ty)};
}

}  // namespace

WhereClause& where_clause_or_default(Opt<WhereClause>& slot) {
  if (!slot) slot = WhereClause{Span::call_site(), {}};
  return *slot;
}

void transform_sig(Context context, Signature& sig, bool has_self, bool has_default, bool is_local) {
  remove_async(sig);
  CapturedReturn ret = capture_return(sig);
  CollectLifetimes collector = name_elided_lifetimes(sig);
  move_own_bounds_to_where_clause(sig);
  bound_enclosing_lifetimes(context, sig, collector);
  delimit_generics(sig);
  add_elided_lifetimes(sig, std::move(collector.elided));
  push_lifetime_param(sig, corvane_lifetime(Span::call_site()));
  if (has_self) add_self_predicate(context, sig, has_default, is_local);
  simplify_params(sig);
  replace_return_type(sig, ret, is_local);
}

}  // namespace corvane
