// The syntax tree of Rust items, types, patterns, expressions and
// statements. One struct per grammar term; every keyword and punctuation
// token is stored with its span, so printing gives the input back token for
// token. Choices between forms are variants, or, for the recursive ones and
// those that lists hold, choice handles (platform/base/choice.h) whose
// alternative lives in the arena at its own size; recursion goes through
// Box (which holds a choice handle inline) or vectors (Vec). Nodes move as
// bytes. Optional tokens are Opt; a Box that may be empty says
// so in its comment. An optional token and the child it introduces are one
// Opt of a pair (`Opt<ElseBranch>`, `Opt<EqExpr>`), so that neither is
// there without the other.
//
// A field that stores a token's spans is named for the token with the
// suffix `_token`: `fn_token`, `semi_token`, `mut_token`, and for a group's
// delimiters `paren_token`, `brace_token`, `bracket_token`, `group_token`.
// Only a node that is one token of several kinds (BinOp, UnOp, RangeLimits,
// Safety) holds its spans as `spans` / `span`.
//
// Inner attributes (`#![...]`) of a body are kept, with their inner style,
// in the attribute list of the node that owns the body (function, block
// expression, module, trait, impl, extern block, match); printers write the
// outer attributes in front of the node and the inner ones at the head of
// its body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/base/choice.h"
#include "platform/base/opt.h"
#include "platform/syntax/common.h"
#include "platform/base/variant.h"
#include "platform/token/tokens.h"

namespace corvane::syntax {

struct Attribute;
struct Lifetime;

using Attrs = corvane::Vec<Attribute>;

// Declares the converting constructor of a variant-wrapping node, its deep
// copy, which node_copy.cpp defines (out of line, it stops every
// translation unit that copies some node from compiling the whole tree's
// copy code again; only tests and tools copy nodes), and its move, which
// moves the bytes. Nodes are trivially destructible: their arena releases
// them without a walk.
#define CV_VARIANT_NODE(Name)                                                           \
  Name() = default;                                                                     \
  template <class X, class = std::enable_if_t<!std::is_same_v<std::decay_t<X>, Name>>>  \
  Name(X&& x) : v(std::forward<X>(x)) {}                                                \
  Name(const Name&);                                                                    \
  Name(Name&&) noexcept = default;                                                      \
  Name& operator=(const Name&);                                                         \
  Name& operator=(Name&&) noexcept = default;                                           \
  template <class X>                                                                    \
  X* get() { return corvane::get_if<X>(&v); }                                           \
  template <class X>                                                                    \
  const X* get() const { return corvane::get_if<X>(&v); }                               \
  template <class X>                                                                    \
  bool is() const { return corvane::holds_alternative<X>(v); }

// ---- Choice nodes -------------------------------------------------------------

// The choices between forms that recur through the tree, or that lists
// hold many of, are handles (platform/base/choice.h): one word, the
// alternative in the arena at its own size. They come first, their
// alternatives declared only, so that every node can hold them, and a Box
// of one, by value.
struct Type; struct Pat; struct Expr; struct Item; struct Stmt; struct ImplItem; struct TraitItem; struct ForeignItem;
struct UseTree; struct GenericArgument; struct TypeParamBound; struct GenericParam; struct WherePredicate;
// The alternatives of Type.
struct TypeArray; struct TypeBareFn; struct TypeGroup; struct TypeImplTrait; struct TypeInfer; struct TypeMacro;
struct TypeNever; struct TypeParen; struct TypePath; struct TypePtr; struct TypeReference; struct TypeSlice;
struct TypeTraitObject; struct TypeTuple; struct TypeVerbatim;
// The alternatives of Pat.
struct ExprConst; struct PatGroup; struct PatIdent; struct ExprLit; struct ExprMacro; struct PatOr; struct PatParen;
struct ExprPath; struct ExprRange; struct PatReference; struct PatRest; struct PatSlice; struct PatStruct;
struct PatTuple; struct PatTupleStruct; struct PatType; struct PatVerbatim; struct PatWild;
// The alternatives of Expr.
struct ExprArray; struct ExprAssign; struct ExprAsync; struct ExprAwait; struct ExprBinary; struct ExprBlock;
struct ExprBreak; struct ExprCall; struct ExprCast; struct ExprClosure; struct ExprContinue; struct ExprField;
struct ExprForLoop; struct ExprGroup; struct ExprIf; struct ExprIndex; struct ExprInfer; struct ExprLet;
struct ExprLoop; struct ExprMatch; struct ExprMethodCall; struct ExprParen; struct ExprRawAddr; struct ExprReference;
struct ExprRepeat; struct ExprReturn; struct ExprStruct; struct ExprTry; struct ExprTryBlock; struct ExprTuple;
struct ExprUnary; struct ExprUnsafe; struct ExprVerbatim; struct ExprWhile; struct ExprYield;
// The alternatives of Item.
struct ItemConst; struct ItemEnum; struct ItemExternCrate; struct ItemFn; struct ItemForeignMod; struct ItemImpl;
struct ItemMacro; struct ItemMod; struct ItemStatic; struct ItemStruct; struct ItemTrait; struct ItemTraitAlias;
struct ItemType; struct ItemUnion; struct ItemUse; struct ItemVerbatim;
// The alternatives of Stmt.
struct Local; struct StmtExpr; struct StmtMacro;
// The alternatives of ImplItem.
struct ImplItemConst; struct ImplItemFn; struct ImplItemType; struct ImplItemMacro; struct ImplItemVerbatim;
// The alternatives of TraitItem.
struct TraitItemConst; struct TraitItemFn; struct TraitItemType; struct TraitItemMacro; struct TraitItemVerbatim;
// The alternatives of ForeignItem.
struct ForeignItemFn; struct ForeignItemStatic; struct ForeignItemType; struct ForeignItemMacro;
struct ForeignItemVerbatim;
// The alternatives of UseTree.
struct UsePath; struct UseName; struct UseRename; struct UseGlob; struct UseGroup;
// The alternatives of GenericArgument.
struct AssocType; struct AssocConst; struct Constraint;
// The alternatives of TypeParamBound.
struct TraitBound; struct PreciseCapture; struct BoundVerbatim;
// The alternatives of GenericParam.
struct LifetimeParam; struct TypeParam; struct ConstParam;
// The alternatives of WherePredicate.
struct PredicateLifetime; struct PredicateType;

#define CV_CHOICE_NODE_TRAIT(Name) \
  template <>                      \
  inline constexpr bool kChoiceNode<Name> = true;
CV_CHOICE_NODE_TRAIT(Type)
CV_CHOICE_NODE_TRAIT(Pat)
CV_CHOICE_NODE_TRAIT(Expr)
CV_CHOICE_NODE_TRAIT(Stmt)
CV_CHOICE_NODE_TRAIT(Item)
CV_CHOICE_NODE_TRAIT(ImplItem)
CV_CHOICE_NODE_TRAIT(TraitItem)
CV_CHOICE_NODE_TRAIT(ForeignItem)
CV_CHOICE_NODE_TRAIT(UseTree)
CV_CHOICE_NODE_TRAIT(GenericArgument)
CV_CHOICE_NODE_TRAIT(TypeParamBound)
CV_CHOICE_NODE_TRAIT(GenericParam)
CV_CHOICE_NODE_TRAIT(WherePredicate)
#undef CV_CHOICE_NODE_TRAIT

struct Type {
  corvane::Choice<TypeArray, TypeBareFn, TypeGroup, TypeImplTrait, TypeInfer, TypeMacro, TypeNever, TypeParen,
               TypePath, TypePtr, TypeReference, TypeSlice, TypeTraitObject, TypeTuple, TypeVerbatim>
      v;
  CV_VARIANT_NODE(Type)
};

// Literal, path, range, macro and const-block patterns reuse the
// expression nodes, so a path pattern is a path expression.
struct Pat {
  corvane::Choice<ExprConst, PatGroup, PatIdent, ExprLit, ExprMacro, PatOr, PatParen, ExprPath, ExprRange,
               PatReference, PatRest, PatSlice, PatStruct, PatTuple, PatTupleStruct, PatType, PatVerbatim, PatWild>
      v;
  CV_VARIANT_NODE(Pat)
};

struct Expr {
  corvane::Choice<ExprArray, ExprAssign, ExprAsync, ExprAwait, ExprBinary, ExprBlock, ExprBreak, ExprCall, ExprCast,
               ExprClosure, ExprConst, ExprContinue, ExprField, ExprForLoop, ExprGroup, ExprIf, ExprIndex,
               ExprInfer, ExprLet, ExprLit, ExprLoop, ExprMacro, ExprMatch, ExprMethodCall, ExprParen, ExprPath,
               ExprRange, ExprRawAddr, ExprReference, ExprRepeat, ExprReturn, ExprStruct, ExprTry, ExprTryBlock,
               ExprTuple, ExprUnary, ExprUnsafe, ExprVerbatim, ExprWhile, ExprYield>
      v;
  CV_VARIANT_NODE(Expr)
};

struct Item {
  corvane::Choice<ItemConst, ItemEnum, ItemExternCrate, ItemFn, ItemForeignMod, ItemImpl, ItemMacro, ItemMod,
               ItemStatic, ItemStruct, ItemTrait, ItemTraitAlias, ItemType, ItemUnion, ItemUse, ItemVerbatim>
      v;
  CV_VARIANT_NODE(Item)
};

struct Stmt {
  corvane::Choice<Local, Box<Item>, StmtExpr, StmtMacro> v;
  CV_VARIANT_NODE(Stmt)
};

struct ImplItem {
  corvane::Choice<ImplItemConst, ImplItemFn, ImplItemType, ImplItemMacro, ImplItemVerbatim> v;
  CV_VARIANT_NODE(ImplItem)
};

struct TraitItem {
  corvane::Choice<TraitItemConst, TraitItemFn, TraitItemType, TraitItemMacro, TraitItemVerbatim> v;
  CV_VARIANT_NODE(TraitItem)
};

struct ForeignItem {
  corvane::Choice<ForeignItemFn, ForeignItemStatic, ForeignItemType, ForeignItemMacro, ForeignItemVerbatim> v;
  CV_VARIANT_NODE(ForeignItem)
};

struct UseTree {
  corvane::Choice<UsePath, UseName, UseRename, UseGlob, UseGroup> v;
  CV_VARIANT_NODE(UseTree)
};

struct GenericArgument {
  // A type argument, a const argument (a literal, a block, or `-lit`), ...
  corvane::Choice<Lifetime, Box<Type>, Box<Expr>, AssocType, AssocConst, Constraint> v;
  CV_VARIANT_NODE(GenericArgument)
};

struct TypeParamBound {
  corvane::Choice<TraitBound, Lifetime, PreciseCapture, BoundVerbatim> v;
  CV_VARIANT_NODE(TypeParamBound)
};

struct GenericParam {
  corvane::Choice<LifetimeParam, TypeParam, ConstParam> v;
  CV_VARIANT_NODE(GenericParam)
};

struct WherePredicate {
  corvane::Choice<PredicateLifetime, PredicateType> v;
  CV_VARIANT_NODE(WherePredicate)
};


// ---- Lifetimes, attributes, macros, paths ---------------------------------

// `'a`: an apostrophe joint with the identifier.
struct Lifetime {
  TokenSpan apostrophe_token;
  Ident ident;
  // The apostrophe's span joined with the identifier's.
  Span span() const { return apostrophe_token.join(ident.span); }
};

// `-> Type`; a function type or signature without one returns `()`.
struct ReturnType {
  Op<2> arrow_token;
  Box<Type> ty;
};

struct AngleBracketedGenericArguments {
  Opt<Op<2>> colon2_token;  // the `::` of a turbofish
  TokenSpan lt_token;
  Punctuated<GenericArgument> args;
  TokenSpan gt_token;
};

// `Fn(A, B) -> C`
struct ParenthesizedGenericArguments {
  // The optional `::` of `Fn::(A)`, which type paths admit before any
  // generic arguments; kept so that printing gives the input back.
  Opt<Op<2>> colon2_token;
  DelimSpan paren_token;
  Punctuated<Type> inputs;
  Opt<ReturnType> output;
};

struct PathArguments {
  corvane::Choice<corvane::Monostate, AngleBracketedGenericArguments, ParenthesizedGenericArguments> v;
  CV_VARIANT_NODE(PathArguments)
  bool is_none() const { return v.index() == 0; }
};

struct PathSegment {
  Ident ident;
  PathArguments arguments;
};
}  // namespace corvane::syntax

namespace corvane {
// Nearly every path is one segment: a path's list starts with room for one.
template <>
inline constexpr std::size_t kFirstCapacity<syntax::Punctuated<syntax::PathSegment, syntax::Op<2>>::Pair> = 1;
}  // namespace corvane

namespace corvane::syntax {

struct Path {
  Opt<Op<2>> leading_colon_token;
  Punctuated<PathSegment, Op<2>> segments;

  // True when the path is exactly the one identifier `name`: no leading
  // `::`, one segment, no arguments.
  bool is_ident(std::string_view name) const;
  bool is_ident(Kw kw) const { return is_ident(spelling(kw)); }
  // The identifier of such a path, else null.
  const Ident* get_ident() const;
  // True when no segment has generic arguments, as a macro's path must not.
  bool is_mod_style() const;
};

// The `<T as Trait>` of a qualified path; `position` is the number of
// segments of the following path that belong to the trait (0 for `<T>::x`).
// Paths hold it in a box, empty for the plain paths that nearly all are, so
// that a path expression, type or pattern does not carry its bytes.
struct QSelf {
  TokenSpan lt_token;
  Box<Type> ty;
  std::size_t position = 0;
  Opt<TokenSpan> as_token;
  TokenSpan gt_token;
};

// `Item = T` in `Iterator<Item = T>`; `generics` holds the arguments of a
// generic associated type, `Item<'a> = T`.
struct AssocType {
  Ident ident;
  Opt<AngleBracketedGenericArguments> generics;
  TokenSpan eq_token;
  Box<Type> ty;
};

struct AssocConst {
  Ident ident;
  Opt<AngleBracketedGenericArguments> generics;
  TokenSpan eq_token;
  Box<Expr> value;
};

// `Item: Bound` in `Iterator<Item: Display>`.
struct Constraint {
  Ident ident;
  Opt<AngleBracketedGenericArguments> generics;
  TokenSpan colon_token;
  Punctuated<TypeParamBound> bounds;
};

enum class MacroDelimiter : std::uint8_t { Paren, Brace, Bracket };

// A macro invocation `path!(tokens)`; its body stays raw tokens.
struct Macro {
  Path path;
  TokenSpan bang_token;
  Delimiter delimiter = Delimiter::Parenthesis;
  DelimSpan delimiter_token;
  TokenStream tokens;
};

struct MetaList {
  Path path;
  Delimiter delimiter = Delimiter::Parenthesis;
  DelimSpan delimiter_token;
  TokenStream tokens;
};

struct MetaNameValue {
  Path path;
  TokenSpan eq_token;
  Box<Expr> value;
};

struct Meta {
  corvane::Variant<Path, MetaList, MetaNameValue> v;
  CV_VARIANT_NODE(Meta)
  const Path& path() const;
  Path& path();
};

enum class AttrStyle : std::uint8_t { Outer, Inner };

// The `unsafe(...)` around the meta of `#[unsafe(no_mangle)]`.
struct UnsafeWrapper {
  TokenSpan unsafe_token;
  DelimSpan paren_token;
};

// `#[meta]`, `#![meta]`, `#[unsafe(meta)]`.
struct Attribute {
  TokenSpan pound_token;
  Opt<TokenSpan> bang_token;  // present for an inner attribute
  DelimSpan bracket_token;
  Opt<UnsafeWrapper> unsafe_wrapper;
  Meta meta;

  AttrStyle style() const { return bang_token ? AttrStyle::Inner : AttrStyle::Outer; }
  const Path& path() const { return meta.path(); }
};

// ---- Generics and bounds -----------------------------------------------------

// `= expr` ending a declaration: a default, a discriminant, the value of a
// const or a static.
struct EqExpr {
  TokenSpan eq_token;
  Box<Expr> expr;
};

// `= Type`: the default of a type parameter or an associated type.
struct EqType {
  TokenSpan eq_token;
  Box<Type> ty;
};

// `for<'a, 'b>`
struct BoundLifetimes {
  TokenSpan for_token;
  TokenSpan lt_token;
  Punctuated<GenericParam> lifetimes;
  TokenSpan gt_token;
};

struct TraitBound {
  Opt<DelimSpan> paren_token;  // `(?Sized)` style parentheses
  Opt<TokenSpan> question_token;  // the `?` of `?Sized`
  Opt<BoundLifetimes> lifetimes;
  Path path;
};

struct CapturedParam {
  corvane::Variant<Lifetime, Ident> v;
  CV_VARIANT_NODE(CapturedParam)
};

// `use<'a, T>`
struct PreciseCapture {
  TokenSpan use_token;
  TokenSpan lt_token;
  Punctuated<CapturedParam> params;
  TokenSpan gt_token;
};

// A bound the grammar accepts but the tree keeps as raw tokens (`~const
// Trait`, `async Fn()`, ...).
struct BoundVerbatim {
  TokenStream tokens;
};

struct LifetimeParam {
  Attrs attrs;
  Lifetime lifetime;
  Opt<TokenSpan> colon_token;
  Punctuated<Lifetime> bounds;
};

struct TypeParam {
  Attrs attrs;
  Ident ident;
  Opt<TokenSpan> colon_token;
  Punctuated<TypeParamBound> bounds;
  Opt<EqType> default_type;
};

struct ConstParam {
  Attrs attrs;
  TokenSpan const_token;
  Ident ident;
  TokenSpan colon_token;
  Box<Type> ty;
  Opt<EqExpr> default_value;
};

struct PredicateLifetime {
  Lifetime lifetime;
  TokenSpan colon_token;
  Punctuated<Lifetime> bounds;
};

struct PredicateType {
  Opt<BoundLifetimes> lifetimes;
  Box<Type> bounded_ty;
  TokenSpan colon_token;
  Punctuated<TypeParamBound> bounds;
};

struct WhereClause {
  TokenSpan where_token;
  Punctuated<WherePredicate> predicates;
};

// The parameters in `<...>` and the where clause. Printed with lifetime
// parameters first; an empty list prints nothing, nor does a where clause
// without predicates.
struct Generics {
  Opt<TokenSpan> lt_token;
  Punctuated<GenericParam> params;
  Opt<TokenSpan> gt_token;
  Opt<WhereClause> where_clause;
};

// ---- Types -------------------------------------------------------------------

// `extern "C"`
struct Abi {
  TokenSpan extern_token;
  Opt<Literal> name;
};

struct BareFnArgName {
  Ident name;  // may be `_`
  TokenSpan colon_token;
};

struct BareFnArg {
  Attrs attrs;
  Opt<BareFnArgName> name;
  Box<Type> ty;
};

struct BareVariadic {
  Attrs attrs;
  Opt<BareFnArgName> name;
  Op<3> dots_token;
  Opt<TokenSpan> comma_token;
};

struct TypeArray {
  DelimSpan bracket_token;
  Box<Type> elem;
  TokenSpan semi_token;
  Box<Expr> len;
};

struct TypeBareFn {
  Opt<BoundLifetimes> lifetimes;
  Opt<TokenSpan> unsafe_token;
  Opt<Abi> abi;
  TokenSpan fn_token;
  DelimSpan paren_token;
  Punctuated<BareFnArg> inputs;
  Opt<BareVariadic> variadic;
  Opt<ReturnType> output;
};

// A type inside an invisible group, as a macro_rules substitution leaves it.
struct TypeGroup {
  DelimSpan group_token;
  Box<Type> elem;
  // It stands where a type takes no `+` (behind `&` or `*`, after `as`, after
  // the `->` of a function pointer or `Fn` type): bounds in it must stay
  // grouped there.
  bool no_plus = false;
};

struct TypeImplTrait {
  TokenSpan impl_token;
  Punctuated<TypeParamBound> bounds;
};

struct TypeInfer {
  TokenSpan underscore_token;
};

struct TypeMacro {
  Macro mac;
};

struct TypeNever {
  TokenSpan bang_token;
};

struct TypeParen {
  DelimSpan paren_token;
  Box<Type> elem;
};

struct TypePath {
  Box<QSelf> qself;
  Path path;
};

struct TypePtr {
  TokenSpan star_token;
  Opt<TokenSpan> const_token;
  Opt<TokenSpan> mut_token;
  Box<Type> elem;
};

struct TypeReference {
  TokenSpan and_token;
  Opt<Lifetime> lifetime;
  Opt<TokenSpan> mut_token;
  Box<Type> elem;
};

struct TypeSlice {
  DelimSpan bracket_token;
  Box<Type> elem;
};

struct TypeTraitObject {
  Opt<TokenSpan> dyn_token;
  Punctuated<TypeParamBound> bounds;
};

struct TypeTuple {
  DelimSpan paren_token;
  Punctuated<Type> elems;
};

struct TypeVerbatim {
  TokenStream tokens;
};

// ---- Expressions used by patterns, and their pieces ---------------------------

enum class LitKind : std::uint8_t { Str, ByteStr, CStr, Byte, Char, Int, Float, Bool, Verbatim };

// A literal token, or `true` / `false` (printed as an identifier).
struct Lit {
  LitKind kind = LitKind::Verbatim;
  Literal token;
};

struct Label {
  Lifetime name;
  TokenSpan colon_token;
};

struct Block {
  DelimSpan brace_token;
  Vec<Stmt> stmts;
};

struct ExprLit {
  Attrs attrs;
  Lit lit;
};

struct ExprPath {
  Attrs attrs;
  Box<QSelf> qself;
  Path path;
};

struct RangeLimits {
  enum Kind : std::uint8_t { HalfOpen, Closed, ClosedLegacy };  // `..`, `..=`, `...`
  Kind kind = HalfOpen;
  Op<3> spans;  // one per character; two used for `..`
};

// The operator that spells range limits of kind `k`.
constexpr Punc punc_of(RangeLimits::Kind k) {
  return k == RangeLimits::HalfOpen ? Punc::DotDot : k == RangeLimits::Closed ? Punc::DotDotEq : Punc::DotDotDot;
}

struct ExprRange {
  Attrs attrs;
  Box<Expr> start;  // optional
  RangeLimits limits;
  Box<Expr> end;  // optional
};

struct ExprMacro {
  Attrs attrs;
  Macro mac;
};

struct ExprConst {
  Attrs attrs;
  TokenSpan const_token;
  Block block;
};

// ---- Patterns ----------------------------------------------------------------

// `@ pat` after a binding's name.
struct SubPat {
  TokenSpan at_token;
  Box<Pat> pat;
};

struct PatIdent {
  Attrs attrs;
  Opt<TokenSpan> ref_token;
  Opt<TokenSpan> mut_token;
  Ident ident;
  Box<SubPat> subpat;  // empty without `@ pat`, as nearly always
};

struct PatOr {
  Attrs attrs;
  Opt<TokenSpan> leading_vert_token;
  Punctuated<Pat> cases;
};

// A pattern inside an invisible group, as a macro_rules substitution
// leaves it.
struct PatGroup {
  DelimSpan group_token;
  Box<Pat> pat;
};

struct PatParen {
  Attrs attrs;
  DelimSpan paren_token;
  Box<Pat> pat;
};

struct PatReference {
  Attrs attrs;
  TokenSpan and_token;
  Opt<TokenSpan> mut_token;
  Box<Pat> pat;
};

struct PatRest {
  Attrs attrs;
  Op<2> dot2_token;
};

struct PatSlice {
  Attrs attrs;
  DelimSpan bracket_token;
  Punctuated<Pat> elems;
};

struct Index {
  std::uint32_t index = 0;
  Span span;
};

// A field name or tuple index.
struct Member {
  corvane::Variant<Ident, Index> v;
  CV_VARIANT_NODE(Member)
};

struct FieldPat {
  Attrs attrs;
  Member member;
  Opt<TokenSpan> colon_token;  // absent in the shorthand `x` / `ref mut x`
  Box<Pat> pat;
};

struct PatStruct {
  Attrs attrs;
  Box<QSelf> qself;
  Path path;
  DelimSpan brace_token;
  Punctuated<FieldPat> fields;
  Opt<PatRest> rest;
};

struct PatTuple {
  Attrs attrs;
  DelimSpan paren_token;
  Punctuated<Pat> elems;
};

struct PatTupleStruct {
  Attrs attrs;
  Box<QSelf> qself;
  Path path;
  DelimSpan paren_token;
  Punctuated<Pat> elems;
};

// `pat: Type`, in function parameters and `let`.
struct PatType {
  Attrs attrs;
  Box<Pat> pat;
  TokenSpan colon_token;
  Box<Type> ty;
};

struct PatWild {
  Attrs attrs;
  TokenSpan underscore_token;
};

struct PatVerbatim {
  TokenStream tokens;
};

// The type or pattern inside the invisible groups around it, if any: what
// it is, for the rewrites that ask.
const Type& ungrouped(const Type& ty);
const Pat& ungrouped(const Pat& pat);
Pat& ungrouped(Pat& pat);

// ---- Expressions --------------------------------------------------------------

enum class BinOpKind : std::uint8_t {
#define CV_BINOP(Name, Punc, Prec) Name,
#include "platform/token/tokens.def"
};

inline constexpr Punc kBinOpPuncs[] = {
#define CV_BINOP(Name, P, Prec) Punc::P,
#include "platform/token/tokens.def"
};

// The punctuation kind that spells the operator: `+`, `&&`, `<<=`, ...
constexpr Punc punc_of(BinOpKind k) { return kBinOpPuncs[static_cast<std::size_t>(k)]; }

struct BinOp {
  BinOpKind kind = BinOpKind::Add;
  Op<3> spans;  // one per character of the spelling
};

enum class UnOpKind : std::uint8_t {
#define CV_UNOP(Name, Punc) Name,
#include "platform/token/tokens.def"
};

inline constexpr Punc kUnOpPuncs[] = {
#define CV_UNOP(Name, P) Punc::P,
#include "platform/token/tokens.def"
};

constexpr Punc punc_of(UnOpKind k) { return kUnOpPuncs[static_cast<std::size_t>(k)]; }

struct UnOp {
  UnOpKind kind = UnOpKind::Deref;
  TokenSpan span;
};

struct ExprArray {
  Attrs attrs;
  DelimSpan bracket_token;
  Punctuated<Expr> elems;
};

struct ExprAssign {
  Attrs attrs;
  Box<Expr> left;
  TokenSpan eq_token;
  Box<Expr> right;
};

struct ExprAsync {
  Attrs attrs;
  TokenSpan async_token;
  Opt<TokenSpan> move_token;  // `move`
  Block block;
};

struct ExprAwait {
  Attrs attrs;
  Box<Expr> base;
  TokenSpan dot_token;
  TokenSpan await_token;
};

// Also the compound assignments `+=`, `<<=`, ...
struct ExprBinary {
  Attrs attrs;
  Box<Expr> left;
  BinOp op;
  Box<Expr> right;
};

struct ExprBlock {
  Attrs attrs;
  Opt<Label> label;
  Block block;
};

struct ExprBreak {
  Attrs attrs;
  TokenSpan break_token;
  Opt<Lifetime> label;
  Box<Expr> expr;  // optional
};

struct ExprCall {
  Attrs attrs;
  Box<Expr> func;
  DelimSpan paren_token;
  Punctuated<Expr> args;
};

struct ExprCast {
  Attrs attrs;
  Box<Expr> expr;
  TokenSpan as_token;
  Box<Type> ty;
};

struct ExprClosure {
  Attrs attrs;
  Opt<BoundLifetimes> lifetimes;
  Opt<TokenSpan> const_token;
  Opt<TokenSpan> static_token;  // `static`
  Opt<TokenSpan> async_token;
  Opt<TokenSpan> move_token;  // `move`
  TokenSpan or1_token;
  Punctuated<Pat> inputs;
  TokenSpan or2_token;
  Opt<ReturnType> output;
  Box<Expr> body;
};

struct ExprContinue {
  Attrs attrs;
  TokenSpan continue_token;
  Opt<Lifetime> label;
};

struct ExprField {
  Attrs attrs;
  Box<Expr> base;
  TokenSpan dot_token;
  Member member;
  // The dot and index came from one float literal with the base's index
  // (`x.0.1` arrives as `x`, `.`, `0.1`); printing fuses them back.
  bool from_float = false;
};

struct ExprForLoop {
  Attrs attrs;
  Opt<Label> label;
  TokenSpan for_token;
  Box<Pat> pat;
  TokenSpan in_token;
  Box<Expr> expr;
  Block body;
};

// An expression inside an invisible group.
struct ExprGroup {
  Attrs attrs;
  DelimSpan group_token;
  Box<Expr> expr;
};

// `else` and what follows it: a block or another `if`.
struct ElseBranch {
  TokenSpan else_token;
  Box<Expr> expr;
};

struct ExprIf {
  Attrs attrs;
  TokenSpan if_token;
  Box<Expr> cond;
  Block then_branch;
  Opt<ElseBranch> else_branch;
};

struct ExprIndex {
  Attrs attrs;
  Box<Expr> expr;
  DelimSpan bracket_token;
  Box<Expr> index;
};

struct ExprInfer {
  Attrs attrs;
  TokenSpan underscore_token;
};

// `let pat = expr` in conditions, including let-chains.
struct ExprLet {
  Attrs attrs;
  TokenSpan let_token;
  Box<Pat> pat;
  TokenSpan eq_token;
  Box<Expr> expr;
};

struct ExprLoop {
  Attrs attrs;
  Opt<Label> label;
  TokenSpan loop_token;
  Block body;
};

// `if cond` after the pattern of a match arm.
struct Guard {
  TokenSpan if_token;
  Box<Expr> cond;
};

struct Arm {
  Attrs attrs;
  Box<Pat> pat;
  Opt<Guard> guard;
  Op<2> fat_arrow_token;
  Box<Expr> body;
  Opt<TokenSpan> comma_token;
};

struct ExprMatch {
  Attrs attrs;
  TokenSpan match_token;
  Box<Expr> expr;
  DelimSpan brace_token;
  Vec<Arm> arms;
};

struct ExprMethodCall {
  Attrs attrs;
  Box<Expr> receiver;
  TokenSpan dot_token;
  Ident method;
  Box<AngleBracketedGenericArguments> turbofish;  // empty without one, as nearly always
  DelimSpan paren_token;
  Punctuated<Expr> args;
};

struct ExprParen {
  Attrs attrs;
  DelimSpan paren_token;
  Box<Expr> expr;
};

enum class PointerMutability : std::uint8_t { Const, Mut };

// `&raw const place`, `&raw mut place`
struct ExprRawAddr {
  Attrs attrs;
  TokenSpan and_token;
  TokenSpan raw_token;
  PointerMutability mutability = PointerMutability::Const;
  TokenSpan mutability_token;
  Box<Expr> expr;
};

struct ExprReference {
  Attrs attrs;
  TokenSpan and_token;
  Opt<TokenSpan> mut_token;
  Box<Expr> expr;
};

struct ExprRepeat {
  Attrs attrs;
  DelimSpan bracket_token;
  Box<Expr> expr;
  TokenSpan semi_token;
  Box<Expr> len;
};

struct ExprReturn {
  Attrs attrs;
  TokenSpan return_token;
  Box<Expr> expr;  // optional
};

struct FieldValue {
  Attrs attrs;
  Member member;
  Opt<TokenSpan> colon_token;  // absent in the shorthand `S { x }`
  Box<Expr> expr;
};

// `..base` or a bare `..` (every other field takes its default) closing a
// struct expression.
struct StructRest {
  Op<2> dot2_token;
  Box<Expr> base;  // optional
};

struct ExprStruct {
  Attrs attrs;
  Box<QSelf> qself;
  Path path;
  DelimSpan brace_token;
  Punctuated<FieldValue> fields;
  Opt<StructRest> rest;
};

struct ExprTry {
  Attrs attrs;
  Box<Expr> expr;
  TokenSpan question_token;
};

struct ExprTryBlock {
  Attrs attrs;
  TokenSpan try_token;
  Block block;
};

struct ExprTuple {
  Attrs attrs;
  DelimSpan paren_token;
  Punctuated<Expr> elems;
};

struct ExprUnary {
  Attrs attrs;
  UnOp op;
  Box<Expr> expr;
};

struct ExprUnsafe {
  Attrs attrs;
  TokenSpan unsafe_token;
  Block block;
};

struct ExprVerbatim {
  TokenStream tokens;
};

struct ExprWhile {
  Attrs attrs;
  Opt<Label> label;
  TokenSpan while_token;
  Box<Expr> cond;
  Block body;
};

struct ExprYield {
  Attrs attrs;
  TokenSpan yield_token;
  Box<Expr> expr;  // optional
};

// ---- Statements -----------------------------------------------------------------

// `else { ... }` of let-else.
struct LetElse {
  TokenSpan else_token;
  Box<Expr> block;  // an ExprBlock
};

struct LocalInit {
  TokenSpan eq_token;
  Box<Expr> expr;
  Opt<LetElse> diverge;
};

struct Local {
  Attrs attrs;
  TokenSpan let_token;
  Box<Pat> pat;  // a PatType when a type is written
  Opt<LocalInit> init;
  TokenSpan semi_token;
};

struct StmtExpr {
  Box<Expr> expr;
  Opt<TokenSpan> semi_token;
};

// A macro invocation in statement position (`println!(...);`, `m! { }`).
struct StmtMacro {
  Attrs attrs;
  Macro mac;
  Opt<TokenSpan> semi_token;
};

// ---- Items ------------------------------------------------------------------------

struct VisPublic {
  TokenSpan pub_token;
};

// `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`
struct VisRestricted {
  TokenSpan pub_token;
  DelimSpan paren_token;
  Opt<TokenSpan> in_token;
  Path path;
};

struct Visibility {
  corvane::Choice<corvane::Monostate, VisPublic, VisRestricted> v;  // monostate: inherited
  CV_VARIANT_NODE(Visibility)
  bool is_inherited() const { return v.index() == 0; }
};

// The `&` or `&'a` of the shorthand reference forms of the self parameter.
struct ReceiverReference {
  TokenSpan and_token;
  Opt<Lifetime> lifetime;
};

// The `: Type` of the typed forms of the self parameter.
struct ReceiverType {
  TokenSpan colon_token;
  Box<Type> ty;
};

// The self parameter: `self`, `mut self`, `&self`, `&'a mut self`,
// `self: Type`, `mut self: Type`.
struct Receiver {
  Attrs attrs;
  Opt<ReceiverReference> reference;
  Opt<TokenSpan> mut_token;  // the `mut` directly before `self`
  TokenSpan self_token;
  Opt<ReceiverType> typed;  // never with `reference`
};

struct FnArg {
  corvane::Choice<Receiver, PatType> v;  // a handle: a parameter list holds a word per parameter
  CV_VARIANT_NODE(FnArg)
};

// The `name:` before the `...` of a C variadic.
struct VariadicPat {
  Box<Pat> pat;
  TokenSpan colon_token;
};

struct Variadic {
  Attrs attrs;
  Opt<VariadicPat> pat;
  Op<3> dots_token;
  Opt<TokenSpan> comma_token;
};

enum class SafetyKind : std::uint8_t { Safe, Unsafe };

// The `unsafe` or `safe` keyword of a function or an extern static (`safe`
// only inside `unsafe extern` blocks). Where only `unsafe` can stand (traits,
// impls, modules, extern blocks, function pointer types), the node holds an
// `unsafe_token`.
struct Safety {
  SafetyKind kind = SafetyKind::Unsafe;
  TokenSpan span;
};

// The where clause lives in generics and prints after the return type.
struct Signature {
  Opt<TokenSpan> const_token;
  Opt<TokenSpan> async_token;
  Opt<Safety> safety;
  Opt<Abi> abi;
  TokenSpan fn_token;
  Ident ident;
  Generics generics;
  DelimSpan paren_token;
  Punctuated<FnArg> inputs;
  Box<Variadic> variadic;  // empty but in a foreign function
  Opt<ReturnType> output;

  // The first parameter when it is the self parameter.
  const Receiver* receiver() const;
  Receiver* receiver();
};

// `name:` of a named field.
struct FieldName {
  Ident ident;  // may be `_`
  TokenSpan colon_token;
};

struct Field {
  Attrs attrs;
  Visibility vis;
  Opt<FieldName> name;  // absent in tuple fields
  Box<Type> ty;
  Opt<EqExpr> default_value;  // `struct S { x: u8 = 1 }`
};

struct FieldsNamed {
  DelimSpan brace_token;
  Punctuated<Field> named;
};

struct FieldsUnnamed {
  DelimSpan paren_token;
  Punctuated<Field> unnamed;
};

struct Fields {
  corvane::Choice<corvane::Monostate, FieldsNamed, FieldsUnnamed> v;  // monostate: unit
  CV_VARIANT_NODE(Fields)
};

struct EnumVariant {
  Attrs attrs;
  Visibility vis;
  Ident ident;
  Fields fields;
  Opt<EqExpr> discriminant;
};

struct ItemConst {
  Attrs attrs;
  Visibility vis;
  TokenSpan const_token;
  Ident ident;  // may be `_`
  Generics generics;
  TokenSpan colon_token;
  Box<Type> ty;
  Opt<EqExpr> value;
  TokenSpan semi_token;
};

struct ItemEnum {
  Attrs attrs;
  Visibility vis;
  TokenSpan enum_token;
  Ident ident;
  Generics generics;
  DelimSpan brace_token;
  Punctuated<EnumVariant> variants;
};

// `as name` after the crate of `extern crate`.
struct ExternCrateRename {
  TokenSpan as_token;
  Ident ident;  // may be `_`
};

struct ItemExternCrate {
  Attrs attrs;
  Visibility vis;
  TokenSpan extern_token;
  TokenSpan crate_token;
  Ident ident;
  Opt<ExternCrateRename> rename;
  TokenSpan semi_token;
};

struct ItemFn {
  Attrs attrs;  // inner attributes of the body included
  Visibility vis;
  Opt<TokenSpan> default_token;
  Signature sig;
  Box<Block> block;
};

struct ForeignItemFn {
  Attrs attrs;
  Visibility vis;
  Signature sig;
  TokenSpan semi_token;
};

struct ForeignItemStatic {
  Attrs attrs;
  Visibility vis;
  Opt<Safety> safety;
  TokenSpan static_token;
  Opt<TokenSpan> mut_token;
  Ident ident;
  TokenSpan colon_token;
  Box<Type> ty;
  TokenSpan semi_token;
};

struct ForeignItemType {
  Attrs attrs;
  Visibility vis;
  TokenSpan type_token;
  Ident ident;
  Generics generics;
  TokenSpan semi_token;
};

struct ForeignItemMacro {
  Attrs attrs;
  Macro mac;
  Opt<TokenSpan> semi_token;
};

struct ForeignItemVerbatim {
  TokenStream tokens;
};

struct ItemForeignMod {
  Attrs attrs;
  Opt<TokenSpan> unsafe_token;
  Abi abi;
  DelimSpan brace_token;
  Vec<ForeignItem> items;
};

struct ImplItemConst {
  Attrs attrs;
  Visibility vis;
  Opt<TokenSpan> default_token;
  TokenSpan const_token;
  Ident ident;
  Generics generics;
  TokenSpan colon_token;
  Box<Type> ty;
  TokenSpan eq_token;
  Box<Expr> expr;
  TokenSpan semi_token;
};

struct ImplItemFn {
  Attrs attrs;  // inner attributes of the body included
  Visibility vis;
  Opt<TokenSpan> default_token;
  Signature sig;
  Block block;
};

struct ImplItemType {
  Attrs attrs;
  Visibility vis;
  Opt<TokenSpan> default_token;
  TokenSpan type_token;
  Ident ident;
  Generics generics;
  TokenSpan eq_token;
  Box<Type> ty;
  TokenSpan semi_token;
  // The where clause (in generics) is written after the type, `type A<T> =
  // B<T> where T: C;`, rather than before the `=`.
  bool where_after_ty = false;
};

struct ImplItemMacro {
  Attrs attrs;
  Macro mac;
  Opt<TokenSpan> semi_token;
};

// An item kept as raw tokens, such as a function without a body
// (`fn f(&self);`), from its first attribute through the `;`.
struct ImplItemVerbatim {
  TokenStream tokens;
};

// `!Trait for` / `Trait for` of a trait implementation.
struct ImplTrait {
  Opt<TokenSpan> bang_token;
  Path path;
  TokenSpan for_token;
};

struct ItemImpl {
  Attrs attrs;  // inner attributes of the body included
  Opt<TokenSpan> default_token;
  Opt<TokenSpan> unsafe_token;
  TokenSpan impl_token;
  Generics generics;
  Opt<ImplTrait> trait_;
  Box<Type> self_ty;
  DelimSpan brace_token;
  Vec<ImplItem> items;
};

// `macro_rules! name { ... }` (with `ident`) or an item-position invocation.
struct ItemMacro {
  Attrs attrs;
  Opt<Ident> ident;
  Macro mac;
  Opt<TokenSpan> semi_token;
};

struct ItemMod {
  Attrs attrs;  // inner attributes of the body included
  Visibility vis;
  Opt<TokenSpan> unsafe_token;
  TokenSpan mod_token;
  Ident ident;
  Opt<DelimSpan> brace_token;  // absent for `mod m;`
  Vec<Item> items;
  Opt<TokenSpan> semi_token;
};

struct ItemStatic {
  Attrs attrs;
  Visibility vis;
  TokenSpan static_token;
  Opt<TokenSpan> mut_token;
  Ident ident;
  TokenSpan colon_token;
  Box<Type> ty;
  Opt<EqExpr> value;
  TokenSpan semi_token;
};

struct ItemStruct {
  Attrs attrs;
  Visibility vis;
  TokenSpan struct_token;
  Ident ident;
  Generics generics;
  Fields fields;
  Opt<TokenSpan> semi_token;
};

struct TraitItemConst {
  Attrs attrs;
  TokenSpan const_token;
  Ident ident;
  Generics generics;
  TokenSpan colon_token;
  Box<Type> ty;
  Opt<EqExpr> default_value;
  TokenSpan semi_token;
};

struct TraitItemFn {
  Attrs attrs;  // inner attributes of the default body included
  Signature sig;
  Opt<Block> default_body;
  Opt<TokenSpan> semi_token;  // present exactly when there is no body
};

struct TraitItemType {
  Attrs attrs;
  TokenSpan type_token;
  Ident ident;
  Generics generics;
  Opt<TokenSpan> colon_token;
  Punctuated<TypeParamBound> bounds;
  Opt<EqType> default_type;
  TokenSpan semi_token;
  // The where clause (in generics) is written after the type, `type A<T> =
  // B<T> where T: C;`, rather than before the `=`.
  bool where_after_ty = false;
};

struct TraitItemMacro {
  Attrs attrs;
  Macro mac;
  Opt<TokenSpan> semi_token;
};

struct TraitItemVerbatim {
  TokenStream tokens;
};

struct ItemTrait {
  Attrs attrs;  // inner attributes of the body included
  Visibility vis;
  Opt<TokenSpan> unsafe_token;
  Opt<TokenSpan> auto_token;
  TokenSpan trait_token;
  Ident ident;
  Generics generics;
  Opt<TokenSpan> colon_token;
  Punctuated<TypeParamBound> supertraits;
  DelimSpan brace_token;
  Vec<TraitItem> items;
};

struct ItemTraitAlias {
  Attrs attrs;
  Visibility vis;
  TokenSpan trait_token;
  Ident ident;
  Generics generics;
  TokenSpan eq_token;
  Punctuated<TypeParamBound> bounds;
  TokenSpan semi_token;
};

struct ItemType {
  Attrs attrs;
  Visibility vis;
  TokenSpan type_token;
  Ident ident;
  Generics generics;
  TokenSpan eq_token;
  Box<Type> ty;
  TokenSpan semi_token;
  // The where clause (in generics) is written after the type, `type A<T> =
  // B<T> where T: C;`, rather than before the `=`.
  bool where_after_ty = false;
};

struct ItemUnion {
  Attrs attrs;
  Visibility vis;
  TokenSpan union_token;
  Ident ident;
  Generics generics;
  FieldsNamed fields;
};

struct UseTree;

struct UsePath {
  Ident ident;
  Op<2> colon2_token;
  Box<UseTree> tree;
};

struct UseName {
  Ident ident;
};

struct UseRename {
  Ident ident;
  TokenSpan as_token;
  Ident rename;  // may be `_`
};

struct UseGlob {
  TokenSpan star_token;
};

struct UseGroup {
  DelimSpan brace_token;
  Punctuated<UseTree> items;
};

struct ItemUse {
  Attrs attrs;
  Visibility vis;
  TokenSpan use_token;
  Opt<Op<2>> leading_colon_token;
  UseTree tree;
  TokenSpan semi_token;
};

struct ItemVerbatim {
  TokenStream tokens;
};

// A whole source file: inner attributes, then items.
struct File {
  Attrs attrs;
  Vec<Item> items;
};

// Nodes live in an arena that never destroys them.
static_assert(std::is_trivially_destructible_v<Expr> && std::is_trivially_destructible_v<Type> &&
                  std::is_trivially_destructible_v<Pat> && std::is_trivially_destructible_v<Item> &&
                  std::is_trivially_destructible_v<Stmt> && std::is_trivially_destructible_v<Signature> &&
                  std::is_trivially_destructible_v<File> && std::is_trivially_destructible_v<TokenTree>,
              "syntax nodes are trivially destructible");

// Nodes move as bytes: moving a node, a list, an optional node or a result
// runs no code of its own (the checked build poisons moved-from containers
// instead, with moves of their own).
template <class... Ts>
inline constexpr bool kMoveAsBytes = (std::is_trivially_move_constructible_v<Ts> && ...) &&
                                     (std::is_trivially_move_assignable_v<Ts> && ...);
static_assert(kCheckedMoves || kMoveAsBytes<Expr, Type, Pat, Item, Stmt, ImplItem, TraitItem, Signature, Generics,
                                            Block, Attribute, Path, Visibility, Opt<Block>, Box<Block>, Box<Expr>,
                                            Punctuated<FnArg>, File, TokenTree, TokenStream>,
              "syntax nodes move as bytes");

// A choice node, and the box of one, is one word.
static_assert(sizeof(Expr) == 8 && sizeof(Box<Expr>) == 8 && sizeof(Type) == 8 && sizeof(Pat) == 8 &&
                  sizeof(Item) == 8 && sizeof(Stmt) == 8 && sizeof(PathArguments) == 8 && sizeof(Visibility) == 8,
              "a choice node is one word");

}  // namespace corvane::syntax
