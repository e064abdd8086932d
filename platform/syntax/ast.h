// The syntax tree of Rust items, types, patterns, expressions and
// statements. One struct per grammar term; every keyword and punctuation
// token is stored with its span, so printing gives the input back token for
// token. Choices between forms are variants; recursion goes through Box or
// vectors (Vec). Optional tokens are Opt; a Box that may be empty says
// so in its comment.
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

#include "platform/base/opt.h"
#include "platform/syntax/common.h"
#include "platform/base/variant.h"

namespace corvane::syntax {

struct Type;
struct Expr;
struct Pat;
struct Item;
struct Stmt;
struct Attribute;
struct GenericArgument;
struct GenericParam;
struct TypeParamBound;
struct WherePredicate;

using Attrs = corvane::Vec<Attribute>;

// Declares the converting constructor of a variant-wrapping node, and its
// copy and move, which ast.cpp defines: out of line, they stop every
// translation unit that copies some node from compiling the whole tree's
// copy code again. Nodes are trivially destructible: their arena releases
// them without a walk.
#define CV_VARIANT_NODE(Name)                                                           \
  Name() = default;                                                                     \
  template <class X, class = std::enable_if_t<!std::is_same_v<std::decay_t<X>, Name>>>  \
  Name(X&& x) : v(std::forward<X>(x)) {}                                                \
  Name(const Name&);                                                                    \
  Name(Name&&) noexcept;                                                                \
  Name& operator=(const Name&);                                                         \
  Name& operator=(Name&&) noexcept;                                                     \
  template <class X>                                                                    \
  X* get() { return corvane::get_if<X>(&v); }                                           \
  template <class X>                                                                    \
  const X* get() const { return corvane::get_if<X>(&v); }                               \
  template <class X>                                                                    \
  bool is() const { return corvane::holds_alternative<X>(v); }

// ---- Lifetimes, attributes, macros, paths ---------------------------------

// `'a`: an apostrophe joint with the identifier.
struct Lifetime {
  TokenSpan apostrophe;
  Ident ident;
  // The apostrophe's span joined with the identifier's.
  Span span() const { return apostrophe.join(ident.span); }
};

struct ReturnType {
  Opt<Op<2>> arrow;  // `->`; absent for the default `()` return
  Box<Type> ty;                // set exactly when `arrow` is
  bool is_default() const { return !arrow.has_value(); }
};

struct AngleBracketedGenericArguments {
  Opt<Op<2>> colon2;  // the `::` of a turbofish
  TokenSpan lt;
  Punctuated<GenericArgument> args;
  TokenSpan gt;
};

// `Fn(A, B) -> C`
struct ParenthesizedGenericArguments {
  // The optional `::` of `Fn::(A)`, which type paths admit before any
  // generic arguments; kept so that printing gives the input back.
  Opt<Op<2>> colon2;
  DelimSpan paren;
  Punctuated<Type> inputs;
  ReturnType output;
};

struct PathArguments {
  corvane::Variant<corvane::Monostate, AngleBracketedGenericArguments, ParenthesizedGenericArguments> v;
  CV_VARIANT_NODE(PathArguments)
  bool is_none() const { return v.index() == 0; }
};

struct PathSegment {
  Ident ident;
  PathArguments arguments;
};

struct Path {
  Opt<Op<2>> leading_colon;
  Punctuated<PathSegment, Op<2>> segments;

  // True when the path is exactly the one identifier `name`: no leading
  // `::`, one segment, no arguments.
  bool is_ident(std::string_view name) const;
  // The identifier of such a path, else null.
  const Ident* get_ident() const;
  // True when no segment has generic arguments, as a macro's path must not.
  bool is_mod_style() const;
};

// The `<T as Trait>` of a qualified path; `position` is the number of
// segments of the following path that belong to the trait (0 for `<T>::x`).
struct QSelf {
  TokenSpan lt;
  Box<Type> ty;
  std::size_t position = 0;
  Opt<TokenSpan> as_kw;
  TokenSpan gt;
};

// `Item = T` in `Iterator<Item = T>`; `generics` holds the arguments of a
// generic associated type, `Item<'a> = T`.
struct AssocType {
  Ident ident;
  Opt<AngleBracketedGenericArguments> generics;
  TokenSpan eq;
  Box<Type> ty;
};

struct AssocConst {
  Ident ident;
  Opt<AngleBracketedGenericArguments> generics;
  TokenSpan eq;
  Box<Expr> value;
};

// `Item: Bound` in `Iterator<Item: Display>`.
struct Constraint {
  Ident ident;
  Opt<AngleBracketedGenericArguments> generics;
  TokenSpan colon;
  Punctuated<TypeParamBound> bounds;
};

struct GenericArgument {
  // A type argument, a const argument (a literal, a block, or `-lit`), ...
  corvane::Variant<Lifetime, Box<Type>, Box<Expr>, AssocType, AssocConst, Constraint> v;
  CV_VARIANT_NODE(GenericArgument)
};

enum class MacroDelimiter : std::uint8_t { Paren, Brace, Bracket };

// A macro invocation `path!(tokens)`; its body stays raw tokens.
struct Macro {
  Path path;
  TokenSpan bang;
  Delimiter delimiter = Delimiter::Parenthesis;
  DelimSpan delim_span;
  TokenStream tokens;
};

struct MetaList {
  Path path;
  Delimiter delimiter = Delimiter::Parenthesis;
  DelimSpan delim_span;
  TokenStream tokens;
};

struct MetaNameValue {
  Path path;
  TokenSpan eq;
  Box<Expr> value;
};

struct Meta {
  corvane::Variant<Path, MetaList, MetaNameValue> v;
  CV_VARIANT_NODE(Meta)
  const Path& path() const;
  Path& path();
};

enum class AttrStyle : std::uint8_t { Outer, Inner };

// `#[meta]`, `#![meta]`, `#[unsafe(meta)]`.
struct Attribute {
  TokenSpan pound;
  Opt<TokenSpan> bang;  // present for an inner attribute
  DelimSpan bracket;
  Opt<TokenSpan> unsafe_kw;
  DelimSpan unsafe_paren;  // meaningful only with unsafe_kw
  Meta meta;

  AttrStyle style() const { return bang ? AttrStyle::Inner : AttrStyle::Outer; }
  const Path& path() const { return meta.path(); }
};

// ---- Generics and bounds -----------------------------------------------------

// `for<'a, 'b>`
struct BoundLifetimes {
  TokenSpan for_kw;
  TokenSpan lt;
  Punctuated<GenericParam> lifetimes;
  TokenSpan gt;
};

struct TraitBound {
  Opt<DelimSpan> paren;  // `(?Sized)` style parentheses
  Opt<TokenSpan> question;     // the `?` of `?Sized`
  Opt<BoundLifetimes> lifetimes;
  Path path;
};

struct CapturedParam {
  corvane::Variant<Lifetime, Ident> v;
  CV_VARIANT_NODE(CapturedParam)
};

// `use<'a, T>`
struct PreciseCapture {
  TokenSpan use_kw;
  TokenSpan lt;
  Punctuated<CapturedParam> params;
  TokenSpan gt;
};

// A bound the grammar accepts but the tree keeps as raw tokens (`~const
// Trait`, `async Fn()`, ...).
struct BoundVerbatim {
  TokenStream tokens;
};

struct TypeParamBound {
  corvane::Variant<TraitBound, Lifetime, PreciseCapture, BoundVerbatim> v;
  CV_VARIANT_NODE(TypeParamBound)
};

struct LifetimeParam {
  Attrs attrs;
  Lifetime lifetime;
  Opt<TokenSpan> colon;
  Punctuated<Lifetime> bounds;
};

struct TypeParam {
  Attrs attrs;
  Ident ident;
  Opt<TokenSpan> colon;
  Punctuated<TypeParamBound> bounds;
  Opt<TokenSpan> eq;
  Box<Type> default_type;  // set exactly when `eq` is
};

struct ConstParam {
  Attrs attrs;
  TokenSpan const_kw;
  Ident ident;
  TokenSpan colon;
  Box<Type> ty;
  Opt<TokenSpan> eq;
  Box<Expr> default_value;  // set exactly when `eq` is
};

struct GenericParam {
  corvane::Variant<LifetimeParam, TypeParam, ConstParam> v;
  CV_VARIANT_NODE(GenericParam)
};

struct PredicateLifetime {
  Lifetime lifetime;
  TokenSpan colon;
  Punctuated<Lifetime> bounds;
};

struct PredicateType {
  Opt<BoundLifetimes> lifetimes;
  Box<Type> bounded_ty;
  TokenSpan colon;
  Punctuated<TypeParamBound> bounds;
};

struct WherePredicate {
  corvane::Variant<PredicateLifetime, PredicateType> v;
  CV_VARIANT_NODE(WherePredicate)
};

struct WhereClause {
  TokenSpan where_kw;
  Punctuated<WherePredicate> predicates;
};

// The parameters in `<...>` and the where clause. Printed with lifetime
// parameters first; an empty list prints nothing, nor does a where clause
// without predicates.
struct Generics {
  Opt<TokenSpan> lt;
  Punctuated<GenericParam> params;
  Opt<TokenSpan> gt;
  Opt<WhereClause> where_clause;
};

// ---- Types -------------------------------------------------------------------

// `extern "C"`
struct Abi {
  TokenSpan extern_kw;
  Opt<Literal> name;
};

struct BareFnArgName {
  Ident name;  // may be `_`
  TokenSpan colon;
};

struct BareFnArg {
  Attrs attrs;
  Opt<BareFnArgName> name;
  Box<Type> ty;
};

struct BareVariadic {
  Attrs attrs;
  Opt<BareFnArgName> name;
  Op<3> dots;
  Opt<TokenSpan> comma;
};

struct TypeArray {
  DelimSpan bracket;
  Box<Type> elem;
  TokenSpan semi;
  Box<Expr> len;
};

struct TypeBareFn {
  Opt<BoundLifetimes> lifetimes;
  Opt<TokenSpan> unsafety;
  Opt<Abi> abi;
  TokenSpan fn_kw;
  DelimSpan paren;
  Punctuated<BareFnArg> inputs;
  Opt<BareVariadic> variadic;
  ReturnType output;
};

// A type inside an invisible group, as a macro_rules substitution leaves it.
struct TypeGroup {
  DelimSpan group;
  Box<Type> elem;
  // It stands where a type takes no `+` (behind `&` or `*`, after `as`, after
  // the `->` of a function pointer or `Fn` type): bounds in it must stay
  // grouped there.
  bool no_plus = false;
};

struct TypeImplTrait {
  TokenSpan impl_kw;
  Punctuated<TypeParamBound> bounds;
};

struct TypeInfer {
  TokenSpan underscore;
};

struct TypeMacro {
  Macro mac;
};

struct TypeNever {
  TokenSpan bang;
};

struct TypeParen {
  DelimSpan paren;
  Box<Type> elem;
};

struct TypePath {
  Opt<QSelf> qself;
  Path path;
};

struct TypePtr {
  TokenSpan star;
  Opt<TokenSpan> const_kw;
  Opt<TokenSpan> mut_kw;
  Box<Type> elem;
};

struct TypeReference {
  TokenSpan and_token;
  Opt<Lifetime> lifetime;
  Opt<TokenSpan> mutability;
  Box<Type> elem;
};

struct TypeSlice {
  DelimSpan bracket;
  Box<Type> elem;
};

struct TypeTraitObject {
  Opt<TokenSpan> dyn_kw;
  Punctuated<TypeParamBound> bounds;
};

struct TypeTuple {
  DelimSpan paren;
  Punctuated<Type> elems;
};

struct TypeVerbatim {
  TokenStream tokens;
};

struct Type {
  corvane::Variant<TypeArray, TypeBareFn, TypeGroup, TypeImplTrait, TypeInfer, TypeMacro, TypeNever, TypeParen,
               TypePath, TypePtr, TypeReference, TypeSlice, TypeTraitObject, TypeTuple, TypeVerbatim>
      v;
  CV_VARIANT_NODE(Type)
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
  TokenSpan colon;
};

struct Block {
  DelimSpan brace;
  Vec<Stmt> stmts;
};

struct ExprLit {
  Attrs attrs;
  Lit lit;
};

struct ExprPath {
  Attrs attrs;
  Opt<QSelf> qself;
  Path path;
};

struct RangeLimits {
  enum Kind : std::uint8_t { HalfOpen, Closed, ClosedLegacy };  // `..`, `..=`, `...`
  Kind kind = HalfOpen;
  Op<3> spans;  // one per character; two used for `..`
};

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
  TokenSpan const_kw;
  Block block;
};

// ---- Patterns ----------------------------------------------------------------

struct PatIdent {
  Attrs attrs;
  Opt<TokenSpan> by_ref;
  Opt<TokenSpan> mutability;
  Ident ident;
  Opt<TokenSpan> at;
  Box<Pat> subpat;  // set exactly when `at` is
};

struct PatOr {
  Attrs attrs;
  Opt<TokenSpan> leading_vert;
  Punctuated<Pat> cases;
};

// A pattern inside an invisible group, as a macro_rules substitution
// leaves it.
struct PatGroup {
  DelimSpan group;
  Box<Pat> pat;
};

struct PatParen {
  Attrs attrs;
  DelimSpan paren;
  Box<Pat> pat;
};

struct PatReference {
  Attrs attrs;
  TokenSpan and_token;
  Opt<TokenSpan> mutability;
  Box<Pat> pat;
};

struct PatRest {
  Attrs attrs;
  Op<2> dot2;
};

struct PatSlice {
  Attrs attrs;
  DelimSpan bracket;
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
  Opt<TokenSpan> colon;  // absent in the shorthand `x` / `ref mut x`
  Box<Pat> pat;
};

struct PatStruct {
  Attrs attrs;
  Opt<QSelf> qself;
  Path path;
  DelimSpan brace;
  Punctuated<FieldPat> fields;
  Opt<PatRest> rest;
};

struct PatTuple {
  Attrs attrs;
  DelimSpan paren;
  Punctuated<Pat> elems;
};

struct PatTupleStruct {
  Attrs attrs;
  Opt<QSelf> qself;
  Path path;
  DelimSpan paren;
  Punctuated<Pat> elems;
};

// `pat: Type`, in function parameters and `let`.
struct PatType {
  Attrs attrs;
  Box<Pat> pat;
  TokenSpan colon;
  Box<Type> ty;
};

struct PatWild {
  Attrs attrs;
  TokenSpan underscore;
};

struct PatVerbatim {
  TokenStream tokens;
};

// Literal, path, range, macro and const-block patterns reuse the
// expression nodes, so a path pattern is a path expression.
struct Pat {
  corvane::Variant<ExprConst, PatGroup, PatIdent, ExprLit, ExprMacro, PatOr, PatParen, ExprPath, ExprRange,
               PatReference, PatRest, PatSlice, PatStruct, PatTuple, PatTupleStruct, PatType, PatVerbatim, PatWild>
      v;
  CV_VARIANT_NODE(Pat)
};

// The type or pattern inside the invisible groups around it, if any: what
// it is, for the rewrites that ask.
const Type& ungrouped(const Type& ty);
const Pat& ungrouped(const Pat& pat);
Pat& ungrouped(Pat& pat);

// ---- Expressions --------------------------------------------------------------

enum class BinOpKind : std::uint8_t {
  Add, Sub, Mul, Div, Rem, And, Or, BitXor, BitAnd, BitOr, Shl, Shr,
  Eq, Lt, Le, Ne, Ge, Gt,
  AddAssign, SubAssign, MulAssign, DivAssign, RemAssign,
  BitXorAssign, BitAndAssign, BitOrAssign, ShlAssign, ShrAssign,
};
// The operator's spelling: "+", "&&", "<<=", ...
std::string_view spelling(BinOpKind k);

struct BinOp {
  BinOpKind kind = BinOpKind::Add;
  Op<3> spans;  // one per character of the spelling
};

enum class UnOpKind : std::uint8_t { Deref, Not, Neg };

struct UnOp {
  UnOpKind kind = UnOpKind::Deref;
  TokenSpan span;
};

struct ExprArray {
  Attrs attrs;
  DelimSpan bracket;
  Punctuated<Expr> elems;
};

struct ExprAssign {
  Attrs attrs;
  Box<Expr> left;
  TokenSpan eq;
  Box<Expr> right;
};

struct ExprAsync {
  Attrs attrs;
  TokenSpan async_kw;
  Opt<TokenSpan> capture;  // `move`
  Block block;
};

struct ExprAwait {
  Attrs attrs;
  Box<Expr> base;
  TokenSpan dot;
  TokenSpan await_kw;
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
  TokenSpan break_kw;
  Opt<Lifetime> label;
  Box<Expr> expr;  // optional
};

struct ExprCall {
  Attrs attrs;
  Box<Expr> func;
  DelimSpan paren;
  Punctuated<Expr> args;
};

struct ExprCast {
  Attrs attrs;
  Box<Expr> expr;
  TokenSpan as_kw;
  Box<Type> ty;
};

struct ExprClosure {
  Attrs attrs;
  Opt<BoundLifetimes> lifetimes;
  Opt<TokenSpan> constness;
  Opt<TokenSpan> movability;  // `static`
  Opt<TokenSpan> asyncness;
  Opt<TokenSpan> capture;  // `move`
  TokenSpan or1;
  Punctuated<Pat> inputs;
  TokenSpan or2;
  ReturnType output;
  Box<Expr> body;
};

struct ExprContinue {
  Attrs attrs;
  TokenSpan continue_kw;
  Opt<Lifetime> label;
};

struct ExprField {
  Attrs attrs;
  Box<Expr> base;
  TokenSpan dot;
  Member member;
  // The dot and index came from one float literal with the base's index
  // (`x.0.1` arrives as `x`, `.`, `0.1`); printing fuses them back.
  bool from_float = false;
};

struct ExprForLoop {
  Attrs attrs;
  Opt<Label> label;
  TokenSpan for_kw;
  Box<Pat> pat;
  TokenSpan in_kw;
  Box<Expr> expr;
  Block body;
};

// An expression inside an invisible group.
struct ExprGroup {
  Attrs attrs;
  DelimSpan group;
  Box<Expr> expr;
};

struct ExprIf {
  Attrs attrs;
  TokenSpan if_kw;
  Box<Expr> cond;
  Block then_branch;
  Opt<TokenSpan> else_kw;
  Box<Expr> else_branch;  // a block or another `if`; set exactly when else_kw is
};

struct ExprIndex {
  Attrs attrs;
  Box<Expr> expr;
  DelimSpan bracket;
  Box<Expr> index;
};

struct ExprInfer {
  Attrs attrs;
  TokenSpan underscore;
};

// `let pat = expr` in conditions, including let-chains.
struct ExprLet {
  Attrs attrs;
  TokenSpan let_kw;
  Box<Pat> pat;
  TokenSpan eq;
  Box<Expr> expr;
};

struct ExprLoop {
  Attrs attrs;
  Opt<Label> label;
  TokenSpan loop_kw;
  Block body;
};

struct Arm {
  Attrs attrs;
  Box<Pat> pat;
  Opt<TokenSpan> if_kw;
  Box<Expr> guard;  // set exactly when if_kw is
  Op<2> fat_arrow;
  Box<Expr> body;
  Opt<TokenSpan> comma;
};

struct ExprMatch {
  Attrs attrs;
  TokenSpan match_kw;
  Box<Expr> expr;
  DelimSpan brace;
  Vec<Arm> arms;
};

struct ExprMethodCall {
  Attrs attrs;
  Box<Expr> receiver;
  TokenSpan dot;
  Ident method;
  Opt<AngleBracketedGenericArguments> turbofish;
  DelimSpan paren;
  Punctuated<Expr> args;
};

struct ExprParen {
  Attrs attrs;
  DelimSpan paren;
  Box<Expr> expr;
};

enum class PointerMutability : std::uint8_t { Const, Mut };

// `&raw const place`, `&raw mut place`
struct ExprRawAddr {
  Attrs attrs;
  TokenSpan and_token;
  TokenSpan raw;
  PointerMutability mutability = PointerMutability::Const;
  TokenSpan mutability_kw;
  Box<Expr> expr;
};

struct ExprReference {
  Attrs attrs;
  TokenSpan and_token;
  Opt<TokenSpan> mutability;
  Box<Expr> expr;
};

struct ExprRepeat {
  Attrs attrs;
  DelimSpan bracket;
  Box<Expr> expr;
  TokenSpan semi;
  Box<Expr> len;
};

struct ExprReturn {
  Attrs attrs;
  TokenSpan return_kw;
  Box<Expr> expr;  // optional
};

struct FieldValue {
  Attrs attrs;
  Member member;
  Opt<TokenSpan> colon;  // absent in the shorthand `S { x }`
  Box<Expr> expr;
};

struct ExprStruct {
  Attrs attrs;
  Opt<QSelf> qself;
  Path path;
  DelimSpan brace;
  Punctuated<FieldValue> fields;
  Opt<Op<2>> dot2;
  Box<Expr> rest;  // optional, only with dot2
};

struct ExprTry {
  Attrs attrs;
  Box<Expr> expr;
  TokenSpan question;
};

struct ExprTryBlock {
  Attrs attrs;
  TokenSpan try_kw;
  Block block;
};

struct ExprTuple {
  Attrs attrs;
  DelimSpan paren;
  Punctuated<Expr> elems;
};

struct ExprUnary {
  Attrs attrs;
  UnOp op;
  Box<Expr> expr;
};

struct ExprUnsafe {
  Attrs attrs;
  TokenSpan unsafe_kw;
  Block block;
};

struct ExprVerbatim {
  TokenStream tokens;
};

struct ExprWhile {
  Attrs attrs;
  Opt<Label> label;
  TokenSpan while_kw;
  Box<Expr> cond;
  Block body;
};

struct ExprYield {
  Attrs attrs;
  TokenSpan yield_kw;
  Box<Expr> expr;  // optional
};

struct Expr {
  corvane::Variant<ExprArray, ExprAssign, ExprAsync, ExprAwait, ExprBinary, ExprBlock, ExprBreak, ExprCall, ExprCast,
               ExprClosure, ExprConst, ExprContinue, ExprField, ExprForLoop, ExprGroup, ExprIf, ExprIndex,
               ExprInfer, ExprLet, ExprLit, ExprLoop, ExprMacro, ExprMatch, ExprMethodCall, ExprParen, ExprPath,
               ExprRange, ExprRawAddr, ExprReference, ExprRepeat, ExprReturn, ExprStruct, ExprTry, ExprTryBlock,
               ExprTuple, ExprUnary, ExprUnsafe, ExprVerbatim, ExprWhile, ExprYield>
      v;
  CV_VARIANT_NODE(Expr)
};

// ---- Statements -----------------------------------------------------------------

struct LocalInit {
  TokenSpan eq;
  Box<Expr> expr;
  Opt<TokenSpan> else_kw;
  Box<Expr> diverge;  // the block of let-else; set exactly when else_kw is
};

struct Local {
  Attrs attrs;
  TokenSpan let_kw;
  Box<Pat> pat;  // a PatType when a type is written
  Opt<LocalInit> init;
  TokenSpan semi;
};

struct StmtExpr {
  Box<Expr> expr;
  Opt<TokenSpan> semi;
};

// A macro invocation in statement position (`println!(...);`, `m! { }`).
struct StmtMacro {
  Attrs attrs;
  Macro mac;
  Opt<TokenSpan> semi;
};

struct Stmt {
  corvane::Variant<Local, Box<Item>, StmtExpr, StmtMacro> v;
  CV_VARIANT_NODE(Stmt)
};

// ---- Items ------------------------------------------------------------------------

struct VisPublic {
  TokenSpan pub_kw;
};

// `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`
struct VisRestricted {
  TokenSpan pub_kw;
  DelimSpan paren;
  Opt<TokenSpan> in_kw;
  Path path;
};

struct Visibility {
  corvane::Variant<corvane::Monostate, VisPublic, VisRestricted> v;  // monostate: inherited
  CV_VARIANT_NODE(Visibility)
  bool is_inherited() const { return v.index() == 0; }
};

// The self parameter: `self`, `mut self`, `&self`, `&'a mut self`,
// `self: Type`, `mut self: Type`.
struct Receiver {
  Attrs attrs;
  Opt<TokenSpan> and_token;      // the shorthand reference form
  Opt<Lifetime> lifetime;  // only with and_token
  Opt<TokenSpan> mutability;     // the `mut` directly before `self`
  TokenSpan self_token;
  Opt<TokenSpan> colon;  // the typed form
  Box<Type> ty;              // the written type; set exactly when colon is
};

struct FnArg {
  corvane::Variant<Receiver, PatType> v;
  CV_VARIANT_NODE(FnArg)
};

struct Variadic {
  Attrs attrs;
  Box<Pat> pat;  // optional `name` before `: ...`
  Opt<TokenSpan> colon;
  Op<3> dots;
  Opt<TokenSpan> comma;
};

// The where clause lives in generics and prints after the return type.
struct Signature {
  Opt<TokenSpan> constness;
  Opt<TokenSpan> asyncness;
  Opt<TokenSpan> unsafety;
  Opt<TokenSpan> safe_kw;  // `safe fn` inside `unsafe extern` blocks
  Opt<Abi> abi;
  TokenSpan fn_kw;
  Ident ident;
  Generics generics;
  DelimSpan paren;
  Punctuated<FnArg> inputs;
  Opt<Variadic> variadic;
  ReturnType output;

  // The first parameter when it is the self parameter.
  const Receiver* receiver() const;
  Receiver* receiver();
};

struct Field {
  Attrs attrs;
  Visibility vis;
  Opt<Ident> ident;  // absent in tuple fields
  Opt<TokenSpan> colon;
  Box<Type> ty;
  Opt<TokenSpan> eq;  // default field values `= expr`
  Box<Expr> default_value;
};

struct FieldsNamed {
  DelimSpan brace;
  Punctuated<Field> named;
};

struct FieldsUnnamed {
  DelimSpan paren;
  Punctuated<Field> unnamed;
};

struct Fields {
  corvane::Variant<corvane::Monostate, FieldsNamed, FieldsUnnamed> v;  // monostate: unit
  CV_VARIANT_NODE(Fields)
};

struct EnumVariant {
  Attrs attrs;
  Visibility vis;
  Ident ident;
  Fields fields;
  Opt<TokenSpan> eq;
  Box<Expr> discriminant;  // set exactly when eq is
};

struct ItemConst {
  Attrs attrs;
  Visibility vis;
  TokenSpan const_kw;
  Ident ident;  // may be `_`
  Generics generics;
  TokenSpan colon;
  Box<Type> ty;
  Opt<TokenSpan> eq;
  Box<Expr> expr;  // set exactly when eq is
  TokenSpan semi;
};

struct ItemEnum {
  Attrs attrs;
  Visibility vis;
  TokenSpan enum_kw;
  Ident ident;
  Generics generics;
  DelimSpan brace;
  Punctuated<EnumVariant> variants;
};

struct ItemExternCrate {
  Attrs attrs;
  Visibility vis;
  TokenSpan extern_kw;
  TokenSpan crate_kw;
  Ident ident;
  Opt<TokenSpan> as_kw;
  Opt<Ident> rename;
  TokenSpan semi;
};

struct ItemFn {
  Attrs attrs;  // inner attributes of the body included
  Visibility vis;
  Opt<TokenSpan> defaultness;
  Signature sig;
  Box<Block> block;
};

struct ForeignItemFn {
  Attrs attrs;
  Visibility vis;
  Signature sig;
  TokenSpan semi;
};

enum class StaticSafety : std::uint8_t { Default, Safe, Unsafe };

struct ForeignItemStatic {
  Attrs attrs;
  Visibility vis;
  Opt<TokenSpan> safety_kw;  // `safe` or `unsafe`, as `safety` says
  // Which keyword `safety_kw` is (a TokenSpan keeps only the span).
  StaticSafety safety = StaticSafety::Default;
  TokenSpan static_kw;
  Opt<TokenSpan> mutability;
  Ident ident;
  TokenSpan colon;
  Box<Type> ty;
  TokenSpan semi;
};

struct ForeignItemType {
  Attrs attrs;
  Visibility vis;
  TokenSpan type_kw;
  Ident ident;
  Generics generics;
  TokenSpan semi;
};

struct ForeignItemMacro {
  Attrs attrs;
  Macro mac;
  Opt<TokenSpan> semi;
};

struct ForeignItemVerbatim {
  TokenStream tokens;
};

struct ForeignItem {
  corvane::Variant<ForeignItemFn, ForeignItemStatic, ForeignItemType, ForeignItemMacro, ForeignItemVerbatim> v;
  CV_VARIANT_NODE(ForeignItem)
};

struct ItemForeignMod {
  Attrs attrs;
  Opt<TokenSpan> unsafety;
  Abi abi;
  DelimSpan brace;
  Vec<ForeignItem> items;
};

struct ImplItemConst {
  Attrs attrs;
  Visibility vis;
  Opt<TokenSpan> defaultness;
  TokenSpan const_kw;
  Ident ident;
  Generics generics;
  TokenSpan colon;
  Box<Type> ty;
  TokenSpan eq;
  Box<Expr> expr;
  TokenSpan semi;
};

struct ImplItemFn {
  Attrs attrs;  // inner attributes of the body included
  Visibility vis;
  Opt<TokenSpan> defaultness;
  Signature sig;
  Block block;
};

struct ImplItemType {
  Attrs attrs;
  Visibility vis;
  Opt<TokenSpan> defaultness;
  TokenSpan type_kw;
  Ident ident;
  Generics generics;
  TokenSpan eq;
  Box<Type> ty;
  TokenSpan semi;
  // The where clause (in generics) is written after the type, `type A<T> =
  // B<T> where T: C;`, rather than before the `=`.
  bool where_after_ty = false;
};

struct ImplItemMacro {
  Attrs attrs;
  Macro mac;
  Opt<TokenSpan> semi;
};

// An item kept as raw tokens, such as a function without a body
// (`fn f(&self);`), from its first attribute through the `;`.
struct ImplItemVerbatim {
  TokenStream tokens;
};

struct ImplItem {
  corvane::Variant<ImplItemConst, ImplItemFn, ImplItemType, ImplItemMacro, ImplItemVerbatim> v;
  CV_VARIANT_NODE(ImplItem)
};

// `!Trait for` / `Trait for` of a trait implementation.
struct ImplTrait {
  Opt<TokenSpan> bang;
  Path path;
  TokenSpan for_kw;
};

struct ItemImpl {
  Attrs attrs;  // inner attributes of the body included
  Opt<TokenSpan> defaultness;
  Opt<TokenSpan> unsafety;
  TokenSpan impl_kw;
  Generics generics;
  Opt<ImplTrait> trait_;
  Box<Type> self_ty;
  DelimSpan brace;
  Vec<ImplItem> items;
};

// `macro_rules! name { ... }` (with `ident`) or an item-position invocation.
struct ItemMacro {
  Attrs attrs;
  Opt<Ident> ident;
  Macro mac;
  Opt<TokenSpan> semi;
};

struct ItemMod {
  Attrs attrs;  // inner attributes of the body included
  Visibility vis;
  Opt<TokenSpan> unsafety;
  TokenSpan mod_kw;
  Ident ident;
  Opt<DelimSpan> brace;  // absent for `mod m;`
  Vec<Item> items;
  Opt<TokenSpan> semi;
};

struct ItemStatic {
  Attrs attrs;
  Visibility vis;
  TokenSpan static_kw;
  Opt<TokenSpan> mutability;
  Ident ident;
  TokenSpan colon;
  Box<Type> ty;
  Opt<TokenSpan> eq;
  Box<Expr> expr;  // set exactly when eq is
  TokenSpan semi;
};

struct ItemStruct {
  Attrs attrs;
  Visibility vis;
  TokenSpan struct_kw;
  Ident ident;
  Generics generics;
  Fields fields;
  Opt<TokenSpan> semi;
};

struct TraitItemConst {
  Attrs attrs;
  TokenSpan const_kw;
  Ident ident;
  Generics generics;
  TokenSpan colon;
  Box<Type> ty;
  Opt<TokenSpan> eq;
  Box<Expr> default_value;  // set exactly when eq is
  TokenSpan semi;
};

struct TraitItemFn {
  Attrs attrs;  // inner attributes of the default body included
  Signature sig;
  Opt<Block> default_body;
  Opt<TokenSpan> semi;  // present exactly when there is no body
};

struct TraitItemType {
  Attrs attrs;
  TokenSpan type_kw;
  Ident ident;
  Generics generics;
  Opt<TokenSpan> colon;
  Punctuated<TypeParamBound> bounds;
  Opt<TokenSpan> eq;
  Box<Type> default_type;  // set exactly when eq is
  TokenSpan semi;
  // The where clause (in generics) is written after the type, `type A<T> =
  // B<T> where T: C;`, rather than before the `=`.
  bool where_after_ty = false;
};

struct TraitItemMacro {
  Attrs attrs;
  Macro mac;
  Opt<TokenSpan> semi;
};

struct TraitItemVerbatim {
  TokenStream tokens;
};

struct TraitItem {
  corvane::Variant<TraitItemConst, TraitItemFn, TraitItemType, TraitItemMacro, TraitItemVerbatim> v;
  CV_VARIANT_NODE(TraitItem)
};

struct ItemTrait {
  Attrs attrs;  // inner attributes of the body included
  Visibility vis;
  Opt<TokenSpan> unsafety;
  Opt<TokenSpan> auto_kw;
  TokenSpan trait_kw;
  Ident ident;
  Generics generics;
  Opt<TokenSpan> colon;
  Punctuated<TypeParamBound> supertraits;
  DelimSpan brace;
  Vec<TraitItem> items;
};

struct ItemTraitAlias {
  Attrs attrs;
  Visibility vis;
  TokenSpan trait_kw;
  Ident ident;
  Generics generics;
  TokenSpan eq;
  Punctuated<TypeParamBound> bounds;
  TokenSpan semi;
};

struct ItemType {
  Attrs attrs;
  Visibility vis;
  TokenSpan type_kw;
  Ident ident;
  Generics generics;
  TokenSpan eq;
  Box<Type> ty;
  TokenSpan semi;
  // The where clause (in generics) is written after the type, `type A<T> =
  // B<T> where T: C;`, rather than before the `=`.
  bool where_after_ty = false;
};

struct ItemUnion {
  Attrs attrs;
  Visibility vis;
  TokenSpan union_kw;
  Ident ident;
  Generics generics;
  FieldsNamed fields;
};

struct UseTree;

struct UsePath {
  Ident ident;
  Op<2> colon2;
  Box<UseTree> tree;
};

struct UseName {
  Ident ident;
};

struct UseRename {
  Ident ident;
  TokenSpan as_kw;
  Ident rename;  // may be `_`
};

struct UseGlob {
  TokenSpan star;
};

struct UseGroup {
  DelimSpan brace;
  Punctuated<UseTree> items;
};

struct UseTree {
  corvane::Variant<UsePath, UseName, UseRename, UseGlob, UseGroup> v;
  CV_VARIANT_NODE(UseTree)
};

struct ItemUse {
  Attrs attrs;
  Visibility vis;
  TokenSpan use_kw;
  Opt<Op<2>> leading_colon;
  UseTree tree;
  TokenSpan semi;
};

struct ItemVerbatim {
  TokenStream tokens;
};

struct Item {
  corvane::Variant<ItemConst, ItemEnum, ItemExternCrate, ItemFn, ItemForeignMod, ItemImpl, ItemMacro, ItemMod,
               ItemStatic, ItemStruct, ItemTrait, ItemTraitAlias, ItemType, ItemUnion, ItemUse, ItemVerbatim>
      v;
  CV_VARIANT_NODE(Item)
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

}  // namespace corvane::syntax
