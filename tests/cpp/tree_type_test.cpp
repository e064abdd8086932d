// The tree grammar of paths, types and generics: the shapes it gives, the
// language it accepts and the errors it reports, the latter checked against
// the syntax library's parsers on the same input; invisible groups and deep
// nesting.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/stack/large_stack.h"
#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "platform/tree/write.h"
#include "tests/cpp/invisible_groups.h"
#include "tests/cpp/tree_test_util.h"

namespace corvane::tree {
namespace {

using corvane::testing::lex;
using corvane::testing::pos;

using Rule = std::function<void(Parser&)>;
using OldParse = std::function<std::optional<Error>(syntax::ParseStream&)>;

// `rule` inside a SourceFile node, for rules that may make no node.
Rule wrapped(Done (*rule)(Parser&)) {
  // The function pointer is captured by value because the returned rule outlives this call.
  return [rule](Parser& p) {
    Marker m = p.start();
    rule(p);
    p.complete(m, NodeKind::SourceFile);
  };
}

Rule path_rule(PathStyle style) {
  // The node that path returns is dropped here. Code that needs it, such as the path_is_plain test
  // below, calls path itself.
  return [style](Parser& p) { path(p, style); };
}

// The tokens of `src`, `$( ... )` made an invisible group.
syntax::TokenBuffer grouped_tokens(std::string_view src, SourceMap& map) {
  // The map is the caller's, because it is needed again after parsing to turn an error's span into
  // a line and column.
  TokenStream ts = lex(src, &map);
  // The stream is changed before the buffer is made, so the buffer already holds invisible groups
  // where the text had `$( ... )`.
  corvane::testing::make_invisible_groups(ts);
  return syntax::TokenBuffer(ts);
}

// All of `src` parsed with `rule`, as tree_of gives it, `$( ... )` being an
// invisible group.
std::string parse(std::string_view src, const Rule& rule) {
  // The arena comes first so that it is destroyed after the tokens and the tree below.
  ScopedArena arena;
  SourceMap map;
  syntax::TokenBuffer tokens = grouped_tokens(src, map);
  Tree out(tokens);
  std::optional<Error> error = parse_all(tokens, out, rule);
  if (error) return "error: " + error->message() + " at " + pos(map, error->span());
  std::string bad = out.check(out.index_of(tokens.end()));
  if (!bad.empty()) return "bad tree: " + bad;
  return out.dump();
}

// "ok", or the error as `parse` gives it.
std::string outcome(std::string_view src, const Rule& rule) {
  std::string r = parse(src, rule);
  // A dump starts with an opening parenthesis, so these two prefixes are enough to tell a failure
  // from a tree. A bad tree is passed on as text and not as \"ok\", so it cannot match a success
  // of the library.
  return r.rfind("error: ", 0) == 0 || r.rfind("bad tree: ", 0) == 0 ? r : "ok";
}

template <class F>
OldParse old_parser(F parse_fn) {
  // Brings library parsers with different result types to one signature: the parsed value is
  // dropped and only the error, if there is one, is kept. The parser is captured by copy, so a
  // temporary lambda may be passed.
  return [parse_fn](syntax::ParseStream& in) -> std::optional<Error> {
    auto r = parse_fn(in);
    if (r.ok()) return std::nullopt;
    return std::optional<Error>(std::move(r).error());
  };
}

// The syntax library's outcome on all of `src`, in the same form.
std::string old_outcome(std::string_view src, const OldParse& old) {
  ScopedArena arena;
  SourceMap map;
  syntax::TokenBuffer tokens = grouped_tokens(src, map);
  // The stream below holds a pointer to this state, so it must be declared before the stream and
  // live as long.
  syntax::ParseState state;
  syntax::ParseStream in(syntax::Cursor(tokens.begin(), tokens.end()), &state);
  std::optional<Error> error = old(in);
  // Leftover tokens are looked at only when the parser itself succeeded; otherwise the later
  // complaint would replace the first error. check_empty is asked for its error only when
  // something is left, which is when it has one.
  if (!error && !in.is_empty()) error = in.check_empty().error();
  if (!error) return "ok";
  return "error: " + error->message() + " at " + pos(map, error->span());
}

struct Shape {
  const char* src;
  // May also hold the text of an error, since parse returns either in the same string; several
  // tables below mix the two.
  const char* dump;
};

void expect_shapes(const Rule& rule, const std::vector<Shape>& cases) {
  for (const Shape& c : cases) EXPECT_EQ(parse(c.src, rule), c.dump) << c.src;
}

// ---- Shapes ----------------------------------------------------------------------

TEST(TreeType, PathShapes) {
  // In a type, arguments may follow a name directly or after `::`, and both give the same node;
  // the optional `::` is kept as its first tokens, so `Vec::<u8>` differs from `Vec<u8>` only
  // there. The qualified part of `<T as a::Tr>::A` is a QSelf holding a type and, after `as`, a
  // Path of its own.
  expect_shapes(path_rule(PathStyle::Type),
                {
                    {"::a::B<T>",
                     "(Path : : (PathSegment (NameRef a)) : : (PathSegment (NameRef B) (AngleBracketedGenericArguments < "
                     "(TypePath (Path (PathSegment (NameRef T)))) >)))"},
                    {"<T as a::Tr>::A",
                     "(Path (QSelf < (TypePath (Path (PathSegment (NameRef T)))) as (Path (PathSegment (NameRef a)) : : "
                     "(PathSegment (NameRef Tr))) >) : : (PathSegment (NameRef A)))"},
                    {"<T>::A", "(Path (QSelf < (TypePath (Path (PathSegment (NameRef T)))) >) : : (PathSegment (NameRef A)))"},
                    {"crate::self::super::Self",
                     "(Path (PathSegment (NameRef crate)) : : (PathSegment (NameRef self)) : : (PathSegment (NameRef "
                     "super)) : : (PathSegment (NameRef Self)))"},
                    {"Fn::(A) -> B",
                     "(Path (PathSegment (NameRef Fn) (ParenthesizedGenericArguments : : ( (TypePath (Path (PathSegment "
                     "(NameRef A)))) ) (ReturnType - > (TypePath (Path (PathSegment (NameRef B))))))))"},
                    {"Vec::<u8>", "(Path (PathSegment (NameRef Vec) (AngleBracketedGenericArguments : : < (TypePath (Path "
                                  "(PathSegment (NameRef u8)))) >)))"},
                });
  // In an expression, arguments are read after `::`, because a bare `<` could be a comparison. A
  // qualified self is still accepted at the front.
  expect_shapes(path_rule(PathStyle::Expr),
                {
                    {"a::<T>::b",
                     "(Path (PathSegment (NameRef a) (AngleBracketedGenericArguments : : < (TypePath (Path (PathSegment "
                     "(NameRef T)))) >)) : : (PathSegment (NameRef b)))"},
                    {"<T>::f", "(Path (QSelf < (TypePath (Path (PathSegment (NameRef T)))) >) : : (PathSegment (NameRef f)))"},
                });
  // The strictest style: no arguments and no qualified self. Keywords such as `try` still count as
  // segments, while `<` at the start is already the wrong token at column 1.
  expect_shapes(path_rule(PathStyle::Mod),
                {{"r#fn::try", "(Path (PathSegment (NameRef r#fn)) : : (PathSegment (NameRef try)))"},
                 {"<T>::f", "error: expected identifier at 1:1"}});
}

TEST(TreeType, GenericArgumentKinds) {
  // A name, with or without arguments, that is followed by `=` or `:` is not a type argument but a
  // binding. After `=` a type gives AssocType and a literal or block gives AssocConst; after `:`
  // come the bounds of a Constraint. A lifetime stands alone unless `+` follows, when it starts a
  // trait object, as `'b + Send` does.
  expect_shapes(
      type,
      {
          {"Tr<'a, 'b + Send, Item = u8, A<'c> = V, B: Copy + 'a, C::<u8>: D, N = 3, M = { 1 }>",
           "(TypePath (Path (PathSegment (NameRef Tr) (AngleBracketedGenericArguments < (Lifetime ' a) , "
           "(TypeTraitObject (Lifetime ' b) + (TraitBound (Path (PathSegment (NameRef Send))))) , "
           "(AssocType (NameRef Item) = (TypePath (Path (PathSegment (NameRef u8))))) , "
           "(AssocType (NameRef A) (AngleBracketedGenericArguments < (Lifetime ' c) >) = (TypePath (Path "
           "(PathSegment (NameRef V))))) , "
           "(Constraint (NameRef B) : (TraitBound (Path (PathSegment (NameRef Copy)))) + (Lifetime ' a)) , "
           "(Constraint (NameRef C) (AngleBracketedGenericArguments : : < (TypePath (Path (PathSegment (NameRef "
           "u8)))) >) : (TraitBound (Path (PathSegment (NameRef D))))) , "
           "(AssocConst (NameRef N) = (ConstArg (Literal 3))) , "
           "(AssocConst (NameRef M) = (ConstArg (Block { (StmtExpr (ExprLit (Literal 1))) }))) >))))"},
          {"A<3, -3, true, 'c', { N }>",
           "(TypePath (Path (PathSegment (NameRef A) (AngleBracketedGenericArguments < (ConstArg (Literal 3)) , "
           "(ConstArg - (Literal 3)) , (ConstArg (Literal true)) , (ConstArg (Literal 'c')) , (ConstArg (Block { "
           "(StmtExpr (ExprPath (Path (PathSegment (NameRef N))))) })) >))))"},
          // Not a name: types, which `=` cannot follow.
          {"A<Fn(): B>", "error: expected `,` at 1:7"},
          {"A<::B = C>", "error: expected `,` at 1:7"},
          {"A<b::C = D>", "error: expected `,` at 1:8"},
      });
}

TEST(TreeType, TypeShapes) {
  // Parentheses around one type are a TypeParen, and a comma after it makes a one-element
  // TypeTuple. A function argument gets a Name only when a single colon follows, so `a::B` is all
  // type. Forms kept as TypeVerbatim hold their tokens with no nodes inside, and an array's length
  // is an expression, not a type.
  expect_shapes(
      type,
      {
          {"&'a mut [T]",
           "(TypeReference & (Lifetime ' a) mut (TypeSlice [ (TypePath (Path (PathSegment (NameRef T)))) ]))"},
          {"&&T", "(TypeReference & (TypeReference & (TypePath (Path (PathSegment (NameRef T))))))"},
          {"*mut [u8; N]",
           "(TypePtr * mut (TypeArray [ (TypePath (Path (PathSegment (NameRef u8)))) ; "
           "(ExprPath (Path (PathSegment (NameRef N)))) ]))"},
          {"((), (T,), (T))",
           "(TypeTuple ( (TypeTuple ( )) , (TypeTuple ( (TypePath (Path (PathSegment (NameRef T)))) , )) , "
           "(TypeParen ( (TypePath (Path (PathSegment (NameRef T)))) )) ))"},
          {"(!, _)", "(TypeTuple ( (TypeNever !) , (TypeInfer _) ))"},
          {"for<'a> unsafe extern \"C\" fn(#[a] x: &'a u8, _: u16, #[b] ...) -> !",
           "(TypeBareFn (BoundLifetimes for < (LifetimeParam (Lifetime ' a)) >) unsafe (Abi extern (Literal \"C\")) "
           "fn ( (BareFnArg (Attr # [ (MetaPath (Path (PathSegment (NameRef a)))) ]) (Name x) : (TypeReference & (Lifetime ' a) (TypePath (Path "
           "(PathSegment (NameRef u8)))))) , (BareFnArg (Name _) : (TypePath (Path (PathSegment (NameRef u16))))) , "
           "(BareVariadic (Attr # [ (MetaPath (Path (PathSegment (NameRef b)))) ]) . . .) ) (ReturnType - > (TypeNever !)))"},
          {"extern fn(a::B)",
           "(TypeBareFn (Abi extern) fn ( (BareFnArg (TypePath (Path (PathSegment (NameRef a)) : : (PathSegment "
           "(NameRef B))))) ))"},
          {"m!(a b)", "(TypeMacro (MacroCall (Path (PathSegment (NameRef m))) ! (TokenTrees ( a b ))))"},
          {"dyn* A<B>", "(TypeVerbatim dyn * A < B >)"},
          {"unsafe<'a> &'a u8", "(TypeVerbatim unsafe < ' a > & ' a u8)"},
          {"for<'a> unsafe<'b> T", "(TypeVerbatim for < ' a > unsafe < ' b > T)"},
          {"typeof(1 + 1)", "(TypeVerbatim typeof ( 1 + 1 ))"},
      });
}

// Trait objects with and without `dyn`, and what `+` makes of a path or of
// parentheses.
TEST(TreeType, TraitObjects) {
  // The dumps of the bounds A and B, which nearly all cases below share; obj puts the trait object
  // node around whatever is inside it.
  const char* a = "(TraitBound (Path (PathSegment (NameRef A))))";
  const char* b = "(TraitBound (Path (PathSegment (NameRef B))))";
  auto obj = [](std::string inside) { return "(TypeTraitObject " + inside + ")"; };
  struct Case {
    const char* src;
    std::string dump;
  };
  // What follows the parentheses can change what they are: `(A)` alone is a parenthesised type,
  // but `(A) + B` makes them part of the first bound. `(?A)` is a trait object even with nothing
  // after it, since `?` can only begin a bound. In `('a + A)` the sum is inside, so the
  // parentheses stay a TypeParen around the object.
  const std::vector<Case> cases = {
      {"dyn A + B + 'a", obj(std::string("dyn ") + a + " + " + b + " + (Lifetime ' a)")},
      {"A + B +", obj(std::string(a) + " + " + b + " +")},
      {"'a + A", obj(std::string("(Lifetime ' a) + ") + a)},
      {"(A) + B", obj("(TraitBound ( (Path (PathSegment (NameRef A))) )) + " + std::string(b))},
      {"(?A) + B", obj("(TraitBound ( ? (Path (PathSegment (NameRef A))) )) + " + std::string(b))},
      {"(?A)", obj("(TraitBound ( ? (Path (PathSegment (NameRef A))) ))")},
      {"(for<'a> A) + B",
       obj("(TraitBound ( (BoundLifetimes for < (LifetimeParam (Lifetime ' a)) >) (Path (PathSegment (NameRef A))) "
           ")) + " +
           std::string(b))},
      {"for<'a> A",
       obj("(TraitBound (BoundLifetimes for < (LifetimeParam (Lifetime ' a)) >) (Path (PathSegment (NameRef A))))")},
      {"('a + A)", "(TypeParen ( " + obj(std::string("(Lifetime ' a) + ") + a) + " ))"},
      {"dyn (A) + ?B",
       obj("dyn (TraitBound ( (Path (PathSegment (NameRef A))) )) + (TraitBound ? (Path (PathSegment (NameRef B))))")},
      {"impl A + use<'a, T, Self>",
       "(TypeImplTrait impl " + std::string(a) +
           " + (PreciseCapture use < (Lifetime ' a) , (NameRef T) , (NameRef Self) >))"},
      // Bounds with modifiers are kept as tokens.
      {"impl async Fn() + !B + [const] C + (~const D)",
       "(TypeImplTrait impl (BoundVerbatim async Fn ( )) + (BoundVerbatim ! B) + (BoundVerbatim [ const ] C) + "
       "(BoundVerbatim ( ~ const D )))"},
      // The `+` stays outside a type that takes none.
      {"&dyn A + B", "error: unexpected token at 1:8"},
      {"fn() -> A + B", "error: unexpected token at 1:11"},
      {"(dyn A) + B", "error: unexpected token at 1:9"},
      {"(<T as A>::B) + C", "error: unexpected token at 1:15"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.src, type), c.dump) << c.src;
  // The same text is a trait object for `type`. Here the path ends as a type of its own and the
  // `+` is left for the caller, as an operator or a bound after this type would need.
  EXPECT_EQ(parse("A + B", type_no_plus), "error: unexpected token at 1:3");
  EXPECT_EQ(parse("Fn() -> A + B", type_no_plus), "error: unexpected token at 1:11");
  // The exception: with `?` the parentheses are already a bound and not a type, so the rest of the
  // sum is read even by the rule that takes no `+`.
  EXPECT_EQ(parse("(?A) + B", type_no_plus), obj("(TraitBound ( ? (Path (PathSegment (NameRef A))) )) + " +
                                                 std::string(b)));
}

TEST(TreeType, GenericParameters) {
  // No `<` means no node at all, while `<>` gives an empty Generics, so a later reader can tell
  // the two apart. A colon without bounds, as in `T:,`, is kept in the TypeParam. The default of a
  // const parameter is a ConstArg, and a bare name there becomes a Path in it, not a type.
  expect_shapes(wrapped(generic_params),
                {
                    {"", "(SourceFile)"},
                    {"<>", "(SourceFile (Generics < >))"},
                    {"<#[a] 'a: 'b + 'c, T: ?Sized + A<'a> = u8, const N: usize = 3, _>",
                     "(SourceFile (Generics < (LifetimeParam (Attr # [ (MetaPath (Path (PathSegment (NameRef a)))) ]) (Lifetime ' a) : (Lifetime ' "
                     "b) + (Lifetime ' c)) , (TypeParam (Name T) : (TraitBound ? (Path (PathSegment (NameRef Sized)))) "
                     "+ (TraitBound (Path (PathSegment (NameRef A) (AngleBracketedGenericArguments < (Lifetime ' a) "
                     ">)))) = (TypePath (Path (PathSegment (NameRef u8))))) , (ConstParam const (Name N) : (TypePath "
                     "(Path (PathSegment (NameRef usize)))) = (ConstArg (Literal 3))) , (TypeParam (Name _)) >))"},
                    {"<const N: u8 = M, const K: i8 = -1, T:,>",
                     "(SourceFile (Generics < (ConstParam const (Name N) : (TypePath (Path (PathSegment (NameRef u8)))) "
                     "= (ConstArg (Path (PathSegment (NameRef M))))) , (ConstParam const (Name K) : (TypePath (Path "
                     "(PathSegment (NameRef i8)))) = (ConstArg - (Literal 1))) , (TypeParam (Name T) :) , >))"},
                });
}

TEST(TreeType, WhereClauses) {
  // As with generics, an absent clause leaves no node and a lone `where` leaves an empty one. A
  // predicate that begins with a lifetime is a PredicateLifetime; otherwise it is a PredicateType,
  // which may carry a `for<...>` binder and may have nothing after its colon.
  expect_shapes(wrapped(where_clause),
                {
                    {"", "(SourceFile)"},
                    {"where", "(SourceFile (WhereClause where))"},
                    {"where 'a: 'b + 'c, for<'x> &'x T: A<'x>, <T as B>::C: 'a,",
                     "(SourceFile (WhereClause where (PredicateLifetime (Lifetime ' a) : (Lifetime ' b) + (Lifetime ' "
                     "c)) , (PredicateType (BoundLifetimes for < (LifetimeParam (Lifetime ' x)) >) (TypeReference & "
                     "(Lifetime ' x) (TypePath (Path (PathSegment (NameRef T))))) : (TraitBound (Path (PathSegment "
                     "(NameRef A) (AngleBracketedGenericArguments < (Lifetime ' x) >))))) , (PredicateType (TypePath "
                     "(Path (QSelf < (TypePath (Path (PathSegment (NameRef T)))) as (Path (PathSegment (NameRef B))) "
                     ">) : : (PathSegment (NameRef C)))) : (Lifetime ' a)) ,))"},
                    {"where T:", "(SourceFile (WhereClause where (PredicateType (TypePath (Path (PathSegment (NameRef "
                                 "T)))) :)))"},
                });
  // The clause ends before a body, a `;` or an `=`.
  auto clause_then_rest = [](Parser& p) {
    // Reads the clause and then moves every remaining token into the root. The leftovers would
    // otherwise fail the parse; this way the dump shows exactly where the WhereClause closed.
    Marker m = p.start();
    where_clause(p);
    while (!p.at_end()) p.bump();
    p.complete(m, NodeKind::SourceFile);
  };
  EXPECT_EQ(parse("where T: A {}", clause_then_rest),
            "(SourceFile (WhereClause where (PredicateType (TypePath (Path (PathSegment (NameRef T)))) : (TraitBound "
            "(Path (PathSegment (NameRef A)))))) { })");
  EXPECT_EQ(parse("where T: A = u8;", clause_then_rest),
            "(SourceFile (WhereClause where (PredicateType (TypePath (Path (PathSegment (NameRef T)))) : (TraitBound "
            "(Path (PathSegment (NameRef A)))))) = u8 ;)");
}

TEST(TreeType, BoundsReturnTypesAndAbis) {
  // The bounds have no node around them and become direct children of the caller's node, here
  // SourceFile, along with the `+` tokens between them. A trailing `+` is accepted and kept.
  expect_shapes(wrapped(type_bounds),
                {
                    {"", "(SourceFile)"},
                    {"A + 'b +", "(SourceFile (TraitBound (Path (PathSegment (NameRef A)))) + (Lifetime ' b) +)"},
                    {"use<'a> + ?Sized",
                     "(SourceFile (PreciseCapture use < (Lifetime ' a) >) + (TraitBound ? (Path (PathSegment (NameRef "
                     "Sized)))))"},
                });
  auto bounds_then_rest = [](Parser& p) {
    // Takes up the tokens after the bounds in the same way as the where clause test does, to show
    // what ends a list of bounds.
    Marker m = p.start();
    type_bounds(p);
    while (!p.at_end()) p.bump();
    p.complete(m, NodeKind::SourceFile);
  };
  // `where` is a keyword and ends the list instead of being read as a further bound, and so does
  // the brace in the next check.
  EXPECT_EQ(parse("A where", bounds_then_rest), "(SourceFile (TraitBound (Path (PathSegment (NameRef A)))) where)");
  EXPECT_EQ(parse("A {}", bounds_then_rest), "(SourceFile (TraitBound (Path (PathSegment (NameRef A)))) { })");
  // This rule reads a full sum after the arrow. The return type inside a function type does not:
  // `fn() -> A + B` is refused above at its `+`.
  expect_shapes(wrapped(return_type),
                {{"", "(SourceFile)"},
                 {"-> A + B",
                  "(SourceFile (ReturnType - > (TypeTraitObject (TraitBound (Path (PathSegment (NameRef A)))) + "
                  "(TraitBound (Path (PathSegment (NameRef B)))))))"}});
  // The name of the ABI is optional and must be a string. In `extern 1` the rule ends after the
  // keyword, so the number at column 8 is simply left over.
  expect_shapes(wrapped(abi), {{"", "(SourceFile)"},
                               {"extern", "(SourceFile (Abi extern))"},
                               {"extern \"C\"", "(SourceFile (Abi extern (Literal \"C\")))"},
                               {"extern r#\"C\"#", "(SourceFile (Abi extern (Literal r#\"C\"#)))"},
                               {"extern 1", "error: unexpected token at 1:8"}});
}

// A type a macro substituted arrives in an invisible group (written `$( )`
// here) and stays one, unless a path continues it outside the group.
TEST(TreeType, InvisibleGroups) {
  // What comes after the group decides. Nothing that continues a path leaves a TypeGroup; `::` or
  // `<` after a path in the group reads on through it, and the marks become tokens of the Path.
  // `$(Vec<u8>)<u8>` cannot do this because its last segment already has arguments, so the second
  // `<` at column 11 is left. Nor can a token outside complete a group: `$(&'a) T` fails at the
  // closing mark.
  expect_shapes(type,
                {
                    {"$(Vec<u8>)",
                     "(TypeGroup \u27e6 (TypePath (Path (PathSegment (NameRef Vec) (AngleBracketedGenericArguments < "
                     "(TypePath (Path (PathSegment (NameRef u8)))) >)))) \u27e7)"},
                    // The path in the group goes on.
                    {"$(a::T)::B",
                     "(TypePath (Path \u27e6 (PathSegment (NameRef a)) : : (PathSegment (NameRef T)) \u27e7 : : "
                     "(PathSegment (NameRef B))))"},
                    // Arguments for its last segment.
                    {"$(a::Vec)<u8>",
                     "(TypePath (Path \u27e6 (PathSegment (NameRef a)) : : (PathSegment (NameRef Vec) \u27e7 "
                     "(AngleBracketedGenericArguments < (TypePath (Path (PathSegment (NameRef u8)))) >))))"},
                    // A type that is not a path: the qualified self.
                    {"$(&T)::B",
                     "(TypePath (Path (QSelf \u27e6 (TypeReference & (TypePath (Path (PathSegment (NameRef T))))) "
                     "\u27e7) : : (PathSegment (NameRef B))))"},
                    {"$(Vec<u8>)<u8>", "error: unexpected token at 1:11"},
                    {"&$(dyn A + B)",
                     "(TypeReference & (TypeGroup \u27e6 (TypeTraitObject dyn (TraitBound (Path (PathSegment (NameRef "
                     "A)))) + (TraitBound (Path (PathSegment (NameRef B))))) \u27e7))"},
                    {"$(&'a) T", "error: unexpected end of input, expected one of: `for`, parentheses, `unsafe`, `fn`, "
                                 "`extern`, identifier, `::`, `<`, `dyn`, square brackets, `*`, `&`, `!`, `impl`, `_`, "
                                 "lifetime at 1:6"},
                    {"I<$(A)<'a> = T>",
                     "(TypePath (Path (PathSegment (NameRef I) (AngleBracketedGenericArguments < (AssocType \u27e6 "
                     "(NameRef A) \u27e7 (AngleBracketedGenericArguments < (Lifetime ' a) >) = (TypePath (Path "
                     "(PathSegment (NameRef T))))) >))))"},
                });
  // After `as`, the group ends the type.
  EXPECT_EQ(parse("$(T)", cast_type),
            "(TypeGroup \u27e6 (TypePath (Path (PathSegment (NameRef T)))) \u27e7)");
  // `type` would read on here, as it does for `$(a::Vec)<u8>`. After a cast the `<` is left to the
  // expression around it; it is column 5 because `$(T)` takes up four.
  EXPECT_EQ(parse("$(T)<u8>", cast_type), "error: unexpected token at 1:5");
  // Without a group the cast rule still takes the arguments, so the difference lies in the group
  // and not in `<`.
  EXPECT_EQ(parse("T<u8>", cast_type),
            "(TypePath (Path (PathSegment (NameRef T) (AngleBracketedGenericArguments < (TypePath (Path (PathSegment "
            "(NameRef u8)))) >))))");
}

TEST(TreeType, PlainPathsAndGenericsBeforeQualifiedPaths) {
  struct Case {
    const char* src;
    bool plain;
  };
  // A path is plain when it consists of names alone. Arguments on the first or the last segment, a
  // qualified self and the parentheses of `Fn()` each make it false, while a leading `::` does
  // not.
  for (Case c : std::vector<Case>{{"a::b", true}, {"::a", true}, {"a<T>::b", false}, {"a::b<T>", false},
                                  {"<T>::a", false}, {"Fn()", false}}) {
    // Starts as false and is set inside the rule, where both the parser and the completed path are
    // at hand. It cannot be read from the returned text.
    bool plain = false;
    std::string r = parse(c.src, [&](Parser& p) { plain = path_is_plain(p, path(p, PathStyle::Type)); });
    EXPECT_EQ(plain, c.plain) << c.src << ": " << r;
  }
  struct Choice {
    const char* src;
    bool generics;
  };
  // After `<`, the answer is yes for `>`, an attribute, `const`, or a name or lifetime that is
  // followed by one of `>`, `,`, `:` and `=`. A `::` does not count as that colon, so `<T::A` and
  // `<'a::x` are no. `<T>::x` is still yes, although it could be a qualified path: the name and
  // its `>` settle it.
  const std::vector<Choice> choices = {
      {"<>", true},          {"<#[a] T>", true},        {"<'a>", true},      {"<T, U>", true},
      {"<T: A>", true},      {"<T = u8>", true},        {"<const N: u8>", true}, {"<T>::x", true},
      {"<T as A>::x", false}, {"<T::A as B>::x", false}, {"<&T>::x", false},  {"<T::A>::x", false},
      {"<'a::x", false},     {"x", false},
  };
  for (const Choice& c : choices) {
    bool generics = false;
    // The question is asked before any token is read, as a caller would ask it to choose a rule.
    // The string parse returns is ignored, since this rule makes no node and the answer leaves
    // through the captured variable.
    parse(c.src, [&](Parser& p) {
      generics = at_generics_not_qpath(p);
      while (!p.at_end()) p.bump();
    });
    EXPECT_EQ(generics, c.generics) << c.src;
  }
}

// ---- The language and the errors, against the syntax library ---------------------

struct Area {
  // Shown with a failure, because the same source may appear in several areas with different
  // outcomes.
  const char* name;
  Rule rule;
  // Must be the library's parser for the same grammar as `rule`, with the same style or `+`
  // handling, or the two will differ for reasons that are no mistake.
  OldParse old;
  std::vector<const char*> sources;
};

syntax::Result<syntax::Unit> old_where(syntax::ParseStream& in) {
  // The clause itself is dropped. Only success or failure matters to old_parser, and Unit gives it
  // a Result to ask.
  CV_CHECK(syntax::parse_where_clause(in));
  return syntax::Unit{};
}

TEST(TreeType, AcceptsWhatTheSyntaxLibraryAcceptsAndFailsAsItFails) {
  // The sources carry no expected text. Each is only compared between the two parsers, so the
  // headings for accepted and rejected ones are for the reader and are not checked. A new source
  // can be added without working out its error first; one whose wording matters belongs in
  // ErrorMessages below.
  const std::vector<Area> areas = {
      {"type",
       type,
       old_parser(syntax::parse_type),
       {
           // Accepted.
           "u8", "::std::vec::Vec<T>", "Vec<Vec<u8>>", "HashMap<K, V,>", "Vec::<u8>", "crate::a::B<'a, T>",
           "Self::Assoc<'a>", "<T as a::Trait<U>>::Assoc<'b>", "<T>::Assoc", "<<T as A>::B as C>::D", "&'_ T",
           "*mut *const T", "(A, B,)", "fn(x: u8, _: u16, ...) -> !", "unsafe extern \"C\" fn(*const u8, ...)",
           "unsafe fn()", "for<'a> fn(&'a u8) -> &'a u8", "fn(#[attr] x: u8, #[attr] ...)", "fn(x: ...)",
           "impl Iterator<Item = u8> + Send + 'static", "impl Sized + use<>", "impl const Trait + [const] Other",
           "impl for<'a> Fn(&'a u8)", "dyn for<'a> Fn(&'a u8) -> u8 + Send", "dyn ?Sized", "dyn* Trait",
           "Box<Trait + Send>", "Box<'a + Trait>", "Trait + Send +", "(?Sized) + Send", "for<'a> Trait<'a> + Send",
           "Fn() -> u8 + Send", "Box<dyn Fn(&mut T) -> Result<(), E> + Send + Sync + 'static>",
           "Iterator<Item: Clone + 'a, Other:>", "LendingIterator<Item<'a> = &'a T>", "Foo<'a, 'b + Send>",
           "m! {}", "[u8; { N + 1 }]", "Foo<-3>", "Trait<N = { M }>", "Vec<u8>=", "a<<T as B>::C>", "A<B>>",
           "(A) + B +", "((A)) + B", "(A + B) + C", "for<'a> m!()", "for<'a> super::A + B", "Self = T",
           "A<Self = T>", "A<self = T>", "A<'a + B: C>", "builtin # f(x)", "T::<'a>", "A<B: ?Sized>",
           "$(T)::A", "$($(T)::A)::B", "$($([u8])::A)::B", "$($(a)<u8>)::b", "$(T)<'a>::b", "<$(T) as A>::B",
           "A<$(B)<'a> = C>", "$(fn())", "$(T) + A", "$()", "$(A)::<u8>", "$(A<u8>)::B", "$(<T as A>::B)::C",
           // Rejected.
           "", "+", "Vec<u8", "Vec<u8 u16>", "(A B)", "(A, B C)", "[u8 u8]", "*u8", "&'a", "&'a + T", "dyn 'a",
           "'a + 'b", "impl 'a", "for<'a> dyn A", "for<'a> [u8]", "fn(u8 u8)", "fn(..., u8)", "a::", "a::fn",
           "<T as A>", "<T as A>::", "$(&'a) T", "dyn use<'a> + A", "impl for<'a> ?Sized", "dyn ~const A", "Fn(A B)",
           "dyn [const] A", "impl [mut] A", "impl [const x] A", "<T as <U>::V>::W", "A<Fn(): B>", "A<::B = C>",
           "A<b::C = D>", "A<B: +>", "A<B = >", "unsafe<'a T", "unsafe<'a, 'b,> T", "builtin # 1", "fn() -> ",
           "impl use<'a, 1>", "impl use<'a 'b>", "(A) + ", "(?A) + ", "A + ?", "for<T> A", "for<'a 'b> A",
           "$(A B)", "$(&T) + A", "$(T)::", "<T as A>::b::", "dyn A + 'a + for<'b> ?B", "&mut 'a T", "!=",
           "A<'a + >", "fn(_)", "fn(x::y: u8)",
       }},
      {"type without `+`",
       type_no_plus,
       old_parser(syntax::parse_type_no_plus),
       {"dyn A + B", "impl A + B", "A + B", "(A) + B", "(?Sized) + B", "for<'a> A + B", "'a + A", "&dyn A + B",
        "Fn() -> A + B", "$(A + B)", "$(A) + B"}},
      {"cast type",
       cast_type,
       old_parser(syntax::parse_cast_type),
       {"T<u8>", "$(T)", "$(T)<u8>", "$(T)::A", "A + B", "$(A + B)"}},
      {"type path", path_rule(PathStyle::Type),
       old_parser([](syntax::ParseStream& in) { return syntax::parse_qpath(in, syntax::PathStyle::Type); }),
       {"a::b<c>", "Fn(A) -> B", "a <= b", "a <<= b", "a::b::", "self::<T>", "a::b::(c)", "Self::A", "<T>::a",
        "a::<b>::c", "a::(b)", "a::(b) -> c::d"}},
      {"expression path", path_rule(PathStyle::Expr),
       old_parser([](syntax::ParseStream& in) { return syntax::parse_qpath(in, syntax::PathStyle::Expr); }),
       {"a::b<c>", "a::b::<c>::d", "f(x)", "self::<T>", "<T as A>::b::<u8>", "::a", "a::", "super::fn"}},
      {"module path", path_rule(PathStyle::Mod),
       old_parser([](syntax::ParseStream& in) { return syntax::parse_path(in, syntax::PathStyle::Mod); }),
       {"a::b<c>", "a::b::<c>", "a::b::", "::crate::self::super::Self::x", "try::x", "fn", "r#fn::x", "<T>::x",
        "a::1", "a::Self"}},
      {"generics",
       wrapped(generic_params),
       old_parser(syntax::parse_generics),
       {"", "<>", "<'a:>", "<T: Clone + 'a, U: ?Sized, V = u8>", "<T:>", "<T: for<'a> Fn(&'a u8) -> &'a u8>",
        "<T: ~const Trait + const Other>", "<T: Iterator<Item: Copy>,>", "<#[cfg(x)] 'a, #[attr] T, #[a] const N: u8>",
        "<_>", "<T: (Trait) + (?Sized)>", "<const N: usize = 3, const M: u8 = { N }, const K: i8 = -1>",
        "<T: use<'a>>", "<T U>", "<1>", "<T", "<'a: T>", "<const N>", "<fn>", "<const N: u8 = x::y>",
        "<const N: u8 = +>", "<T: A + >", "<T: A +, U>", "<'a: 'b +>", "<'a: 'b + 'c + >", "<T = >",
        "<T: ?for<'a> A>", "<T: [const] A>"}},
      {"where clause",
       wrapped(where_clause),
       old_parser(old_where),
       {"", "where", "where T: Clone", "where T: Clone + 'a, 'a: 'b + 'c, Vec<T>: Debug,",
        "where for<'a> T: Fn(&'a u8)", "where <T as Trait>::Assoc: Send", "where T:", "where 'a:",
        "where <T> A: B", "where <'a> T: A", "where T", "where 'a: T", "where T: A,, U: B", "where 'a",
        "where for<'a> 'a: 'b", "where T: A B", "where 'a: 'b 'c"}},
      {"bounds",
       wrapped(type_bounds),
       old_parser(syntax::parse_type_param_bounds),
       {"", "Clone", "?Sized", "'a", "for<'a> Fn(&'a u8)", "(Trait)", "use<'a, T>", "~const Drop",
        "async FnMut(u8)", "!Send", "A + B + 'c", "A +", "use<'a> + Sized", "?for<'a> A", "(A B)", "A + 'a + ?",
        "[const] A", "A + [const] B", "(~const A)", "(for<'a> ?A)", "A + +", "::A + B", "A + ::B"}},
      {"binder",
       [](Parser& p) { bound_lifetimes(p); },
       old_parser(syntax::parse_bound_lifetimes),
       {"for<'a>", "for<>", "for<'a,>", "for<'a: 'b, 'b>", "for<T: A>", "for<_>", "for<'a 'b>", "for",
        "for<#[a] 'a>", "for<const N: u8>", "'a"}},
      {"return type",
       wrapped(return_type),
       old_parser(syntax::parse_return_type),
       {"", "-> A + B", "-> impl A + B", "->", "-> dyn A + 'a"}},
  };
  for (const Area& area : areas) {
    for (const char* src : area.sources) {
      // Each side lexes the source again with a map of its own, and the errors are compared as
      // text with line and column, so the message and the place must both agree.
      EXPECT_EQ(outcome(src, area.rule), old_outcome(src, area.old)) << area.name << ": " << src;
    }
  }
}

// A few errors spelled out, so that a change in both parsers shows too.
TEST(TreeType, ErrorMessages) {
  // What a type may start with, in the order the rule asks. Adding or moving a question in the
  // rule changes this text.
  const std::string type_start =
      "expected one of: `for`, parentheses, `unsafe`, `fn`, `extern`, identifier, `::`, `<`, `dyn`, square "
      "brackets, `*`, `&`, `!`, `impl`, `_`, lifetime";
  struct Case {
    const char* src;
    std::string error;
  };
  // Errors about a missing trait point at the start of the object type and not at its end: column
  // 1 for `dyn 'a`, and column 2 for `('a + 'b)` because the parenthesis is outside it. A wrong
  // modifier is reported where it stands, as the `?` at column 14.
  const std::vector<Case> cases = {
      {"", "unexpected end of input, " + type_start + " at call_site"},
      {"&'a + T", type_start + " at 1:5"},
      {"Vec<u8 u16>", "expected `,` at 1:8"},
      {"*u8", "expected `const` or `mut` at 1:2"},
      {"dyn 'a", "at least one trait is required for an object type at 1:1"},
      {"('a + 'b)", "at least one trait is required for an object type at 1:2"},
      {"impl 'a", "at least one trait must be specified at 1:1"},
      {"for<'a> dyn A",
       "expected one of: identifier, `fn`, `unsafe`, `extern`, `super`, `self`, `Self`, `crate` at 1:9"},
      {"<T as A>", "unexpected end of input, expected `::` at call_site"},
      {"dyn use<'a> + A", "`use<...>` precise capturing syntax is not allowed here at 1:5"},
      {"impl for<'a> ?Sized", "`for<...>` binder not allowed with `?` trait polarity modifier at 1:14"},
      {"dyn ~const A", "`const` is not allowed here at 1:5"},
      {"dyn [const] A", "`[const]` is not allowed here at 1:5"},
      {"impl use<'a 'b>", "expected `,` or `>` at 1:13"},
      {"impl use<1>", "expected one of: lifetime, identifier, `>` at 1:10"},
      {"A<N = +>", "expected one of: `for`, parentheses, `unsafe`, `fn`, `extern`, identifier, `::`, `<`, `dyn`, "
                   "square brackets, `*`, `&`, `!`, `impl`, `_`, lifetime at 1:7"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.src, type), "error: " + c.error) << c.src;
  // The default of a const parameter takes a literal, a name or a block, so its list is short. The
  // value in `A<N = +>` above may also be a type and gets the long one.
  EXPECT_EQ(parse("<const N: u8 = +>", wrapped(generic_params)),
            "error: expected one of: literal, identifier, curly braces at 1:16");
  EXPECT_EQ(parse("<1>", wrapped(generic_params)), "error: expected one of: lifetime, identifier, `const` at 1:2");
  // `<` after `where` could start a qualified path such as `<T as B>::C`. A bare `<T>` is taken
  // for generic parameters instead and gets a message of its own at the `<`.
  EXPECT_EQ(parse("where <T> A: B", wrapped(where_clause)),
            "error: generic parameters on `where` clauses are reserved for future use at 1:7");
  // The module style stops at `<`, but the `::` before it has been read and demands a segment, so
  // the error is at column 7 and not at the `::`.
  EXPECT_EQ(parse("a::b::<c>", path_rule(PathStyle::Mod)), "error: expected path segment after `::` at 1:7");
}

// Written back, a type is the syntax library's printed type: the same
// tokens with the same spacing and spans, invisible groups where it kept
// them.
TEST(TreeType, WrittenAsTheSyntaxLibraryPrintsIt) {
  const char* sources[] = {
      "::std::vec::Vec<Vec<u8>>", "Vec::<u8>", "<T as a::Trait<U>>::Assoc<'b>", "<T>::A", "&'a mut [T; N]",
      "*const *mut T", "(A, (B,), ())", "fn(x: u8, _: u16, ...) -> !", "unsafe extern \"C\" fn(#[a] u8)",
      "for<'a> fn(&'a u8) -> &'a u8", "impl Iterator<Item = u8> + Send + 'static", "impl Sized + use<'a, T>",
      "impl ~const Trait + async Fn() + !Send + [const] D", "dyn for<'a> Fn(&'a u8) -> u8 + Send", "dyn* Trait",
      "Box<Trait + Send +>", "(Trait) + Send", "(?Sized) + Send", "('a + Trait)", "Fn::(A) -> B", "m!(a + b)",
      "unsafe<'a> &'a u8", "typeof(a+b)", "Foo<{ N }, 'a', true, -3>", "I<A: B + C, D<'a> = E, N = 3>",
      "$(Vec<u8>)", "&$(dyn A + B)", "$(T)::A", "$(a::Vec)<u8>", "[$(u8); 2]",
  };
  for (const char* src : sources) {
    // Inside the loop, so that each source gets an arena of its own and nothing built for one is
    // kept for the next.
    ScopedArena arena;
    TokenStream ts = lex(src);
    // Both parsers read this one stream, so the tokens they give back carry the same spans and can
    // be compared in full.
    corvane::testing::make_invisible_groups(ts);
    syntax::TokenBuffer tokens(ts);
    Tree tree(tokens);
    std::optional<Error> error = parse_all(tokens, tree, type);
    // Stops the test here, since a failed parse leaves no whole type to write. The message is only
    // built on failure, so the empty optional is not read when all is well.
    ASSERT_FALSE(error) << src << ": " << error->message();
    auto old = syntax::parse_all(ts, syntax::parse_type);
    ASSERT_TRUE(old.ok()) << src;
    // Writes from the root down, so the whole tree becomes tokens again, including the invisible
    // groups that were kept as nodes.
    TokenStream written = Writer(tree).written(NodeRef::root(tree));
    EXPECT_EQ(corvane::token_difference(written, syntax::tokens_of(*old)), "") << src;
  }
}

// ---- Deep nesting ------------------------------------------------------------------

std::string repeat(const std::string& s, int n) {
  std::string out;
  // Takes all the space at once: 100000 copies of `Vec<` need 400000 characters. n must not be
  // negative, because the cast would turn it into a huge size.
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TreeType, DeepNestingIsAnErrorNotACrash) {
  struct Case {
    const char* name;
    // Builds the source for a given number of levels, so that one table serves both the accepted
    // and the refused depth.
    std::function<std::string(int)> make;
  };
  // Each entry recurses through a different rule, so a rule that forgot to count its depth would
  // show here. None of them nests real groups, as the `()` of `fn()` closes at once, so the
  // lexer's bound plays no part. Two qualified selves, for example, give `<<T>::A>::A`.
  const std::vector<Case> cases = {
      {"references", [](int n) { return repeat("&", n) + "T"; }},
      {"raw pointers", [](int n) { return repeat("*const ", n) + "T"; }},
      {"generic arguments", [](int n) { return repeat("Vec<", n) + "u8" + repeat(">", n); }},
      {"qualified selves", [](int n) { return repeat("<", n) + "T" + repeat(">::A", n); }},
      {"return types", [](int n) { return repeat("fn() -> ", n) + "T"; }},
      {"bounds", [](int n) { return repeat("dyn A<", n) + "T" + repeat(">", n); }},
      {"binders", [](int n) { return repeat("for<'a> fn() -> ", n) + "T"; }},
  };
  for (const Case& c : cases) {
    // The smaller depth must still be accepted, so that the limit does not refuse code that is
    // merely deep; the larger one must end in an error and not exhaust the stack.
    for (int n : {1000, 100000}) {
      std::string r = outcome(c.make(n), type);
      if (n == 1000) {
        EXPECT_EQ(r, "ok") << c.name << " x" << n;
      } else {
        // Any error will do here, but a bad tree will not: its text starts with `bad tree:` and
        // does not contain this prefix.
        EXPECT_NE(r.find("error: "), std::string::npos) << c.name << " x" << n;
      }
    }
  }
  // Groups nest at most as deep as the token model allows, so nested tuples
  // alternate with references to reach the depth limit (on a large stack,
  // as the macro runs, so that the depth limit and not the stack stops
  // them). The limit falls where the syntax library's does: each `(&`, and
  // each `dyn A<` (a type and a bound), is two levels.
  const int half = static_cast<int>(syntax::kMaxParseDepth / 2);
  const OldParse old_type = old_parser(syntax::parse_type);
  run_on_large_stack([&] {
    // The two values on either side of the limit: the last count that fits and the first that does
    // not. A limit that is off by one level pair fails one of them.
    for (int n : {half - 1, half}) {
      // For n = 2 this is `(&(&T,),)`. The comma before each closing parenthesis makes it a tuple
      // and not a parenthesised type.
      std::string tuples = repeat("(&", n) + "T" + repeat(",)", n);
      std::string r = outcome(tuples, type);
      EXPECT_EQ(r, old_outcome(tuples, old_type)) << "tuples x" << n;
      // Agreement alone would also hold if both parsers accepted or refused everything, so this
      // fixes which side of the limit each depth is on. The output is cut because the dump of a
      // success is very long.
      EXPECT_EQ(r == "ok", n < half) << r.substr(0, 200);
      if (r != "ok") {
        EXPECT_NE(r.find("nesting too deep: corvane accepts at most"), std::string::npos) << r;
      }
      std::string bounds = repeat("dyn A<", n) + "T" + repeat(">", n);
      // Only agreement is asked for here, at the same two depths, through type arguments in place
      // of groups.
      EXPECT_EQ(outcome(bounds, type), old_outcome(bounds, old_type)) << "bounds x" << n;
    }
  });
}

}  // namespace
}  // namespace corvane::tree
