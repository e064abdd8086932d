// Attributes, paths, generics, types and patterns: round trips, the shapes
// the parser gives ambiguous input, error messages with their positions,
// printing rules, default traversals and deep nesting.
#include <functional>
#include <string>
#include <vector>

#include "platform/stack/large_stack.h"
#include "platform/syntax/parsers.h"
#include "platform/syntax/print.h"
#include "platform/syntax/visit.h"
#include "tests/cpp/test_util.h"

namespace corvane::syntax {
namespace {

using corvane::testing::lex;
using corvane::testing::normalized;
using corvane::testing::parse_str;
using corvane::testing::roundtrip;

// Input and printed text; a null `printed` means the input itself. Tokens
// are compared without their spacing: a single-character token is stored
// as its span alone and prints alone (`>>` of nested generics prints as two
// `>`), which PrintedOperatorsAreJoint covers.
struct RoundTrip {
  const char* src;
  // An empty string here differs from null: it demands that the node print no tokens, as `<>` and
  // a bare `where` do.
  const char* printed = nullptr;
};

// Prints a node through tokens_of. The overload below takes over for a bare bounds list, because
// overload resolution prefers a non-template function when both match equally well.
template <class T>
TokenStream print(const T& node) {
  return tokens_of(node);
}

// A separated list is printed with its separator named by the caller, here `+`. Keep this overload
// above expect_round_trips: a template finds ordinary functions only if they are declared before
// it, and argument-dependent lookup does not reach into an unnamed namespace.
TokenStream print(const Punctuated<TypeParamBound>& bounds) {
  TokenStream out;
  print_punctuated(out, bounds, Punc::Plus);
  return out;
}

// Parses each source, prints the node and compares the result with the lexed expectation. A case
// that fails to parse is reported and skipped, so one bad entry does not hide the rest of the
// table. The parser's result type must be one that `print` accepts.
template <class F>
void expect_round_trips(const std::vector<RoundTrip>& cases, F parser) {
  for (const RoundTrip& c : cases) {
    auto r = parse_str(c.src, parser);
    if (!r.ok()) {
      ADD_FAILURE() << c.src << ": " << r.error().message();
      continue;
    }
    TokenStream printed = print(*r);
    // The expected text goes through the lexer as well, so the comparison is between two token
    // streams and the spacing of a table entry has no effect on the outcome.
    TokenStream expected = lex(c.printed ? c.printed : c.src);
    // The failure text shows both streams, since the source alone would not tell which token was
    // lost or added.
    EXPECT_TRUE(same_tokens(printed, expected))
        << c.src << "\n  printed:  " << to_string(printed) << "\n  expected: " << to_string(expected);
  }
}

// Parses `src` with `parser` and returns what it left: "" when it read
// everything, else the text of the remaining tokens, or "error: MESSAGE".
template <class F>
std::string leftover(std::string_view src, F parser) {
  TokenStream ts = lex(src);
  // The stream reads through a cursor into this buffer and a pointer to the state. Both are locals
  // declared before it, so they are destroyed after it; keep that order.
  TokenBuffer buffer(ts);
  ParseState state;
  ParseStream in(Cursor(buffer.begin(), buffer.end()), &state);
  auto r = parser(in);
  if (!r.ok()) return "error: " + r.error().message();
  // The remaining tokens come back through to_string, which puts spaces between them. Expectations
  // therefore read `< c >` and not `<c>`.
  return to_string(in.parse_rest());
}

// ---- A compact description of a type's shape --------------------------------------

std::string shape(const Type& ty);

// Gives only the final segment, so `a::b::C` becomes `C` and its generic arguments disappear. A
// path without segments gives an empty string instead of reading past the end.
std::string last_ident(const Path& path) { return path.segments.empty() ? "" : path.segments.back().ident.text.str(); }

// Writes one bound as a short string. A trait bound is built from the inside out: `?`, then `for
// `, then the trait's last identifier, with parentheses put around the whole. For example
// `(?Sized)` gives `(?Sized)` and `for<'a> Fn(&'a u8)` gives `for Fn`.
std::string shape(const TypeParamBound& bound) {
  if (const auto* lt = bound.get<Lifetime>()) return "'" + lt->ident.text;
  if (bound.is<PreciseCapture>()) return "use";
  if (bound.is<BoundVerbatim>()) return "verbatim";
  // Dereferenced without a test because the three checks above have taken the other kinds of
  // bound. A new kind needs its own branch before this line.
  const TraitBound& tb = *bound.get<TraitBound>();
  std::string s = std::string(tb.question_token ? "?" : "") + (tb.lifetimes ? "for " : "") + last_ident(tb.path);
  return tb.paren_token ? "(" + s + ")" : s;
}

// Joins the bounds with `+` inside braces. The separator is written before each element but the
// first, and a trailing `+` in the list adds one more, so `A +` gives `{A+}` and stays distinct
// from `{A}`.
std::string shape(const Punctuated<TypeParamBound>& bounds) {
  std::string s;
  for (std::size_t i = 0; i < bounds.size(); ++i) s += (i ? "+" : "") + shape(bounds[i]);
  return "{" + s + (bounds.trailing() ? "+" : "") + "}";
}

// Describes a type by recursing into its parts. Details such as `mut`, reference lifetimes and
// generic arguments are left out on purpose of the format: `Box<A + B>` is just `Box`.
// Expectations built on it check grouping, not full content, which is the job of the round trips.
std::string shape(const Type& ty) {
  if (const auto* p = ty.get<TypePath>()) {
    // The number is the position stored with the qualified self, which counts the path segments
    // that belong to the trait. `<T as Trait>::A` gives `<T>1A`, while `<T>::A::B` has no trait
    // and gives `<T>0B`.
    return p->qself ? "<" + shape(*p->qself->ty) + ">" + std::to_string(p->qself->position) + last_ident(p->path)
                    : last_ident(p->path);
  }
  if (const auto* r = ty.get<TypeReference>()) return "&" + shape(*r->elem);
  if (const auto* p = ty.get<TypePtr>()) return "*" + shape(*p->elem);
  if (const auto* s = ty.get<TypeSlice>()) return "[" + shape(*s->elem) + "]";
  if (const auto* a = ty.get<TypeArray>()) return "[" + shape(*a->elem) + ";]";
  if (const auto* p = ty.get<TypeParen>()) return "paren(" + shape(*p->elem) + ")";
  if (const auto* g = ty.get<TypeGroup>()) return "group(" + shape(*g->elem) + ")";
  if (const auto* t = ty.get<TypeTuple>()) {
    std::string s;
    for (std::size_t i = 0; i < t->elems.size(); ++i) s += (i ? "," : "") + shape(t->elems[i]);
    // The comma marks a tuple of one element, so `(A,)` cannot be confused with a parenthesized
    // type, which is written `paren(A)`.
    return "(" + s + (t->elems.size() == 1 ? "," : "") + ")";
  }
  // The prefix tells `dyn A` from a trait object written without the keyword: `dyn{A}` against
  // `bare{A}`.
  if (const auto* o = ty.get<TypeTraitObject>()) return (o->dyn_token ? "dyn" : "bare") + shape(o->bounds);
  if (const auto* i = ty.get<TypeImplTrait>()) return "impl" + shape(i->bounds);
  if (const auto* f = ty.get<TypeBareFn>()) {
    // Shows the number of inputs, then `...` for a variadic, then the return type if one was
    // written. The variadic is held apart from the inputs, so `fn(u8, ...)` gives `fn1...` and not
    // `fn2`.
    return "fn" + std::to_string(f->inputs.size()) + (f->variadic ? "..." : "") +
           (f->output ? "->" + shape(*f->output->ty) : "");
  }
  if (ty.is<TypeNever>()) return "!";
  if (ty.is<TypeInfer>()) return "_";
  if (ty.is<TypeMacro>()) return "macro";
  if (ty.is<TypeVerbatim>()) return "verbatim";
  // A kind of type without a branch above still gives a string, so a case that meets one fails by
  // comparison and shows the `?`.
  return "?";
}

// The shape of the type read from `src` and what was left after it.
template <class F>
std::string shape_and_rest(std::string_view src, F parser) {
  TokenStream ts = lex(src);
  TokenBuffer buffer(ts);
  ParseState state;
  ParseStream in(Cursor(buffer.begin(), buffer.end()), &state);
  // Same steps as in leftover, but the parsed type is described too. The ` | ` part appears only
  // when tokens remain: `dyn A + B` without plus gives `dyn{A} | + B`.
  auto r = parser(in);
  if (!r.ok()) return "error: " + r.error().message();
  std::string rest = to_string(in.parse_rest());
  return shape(*r) + (rest.empty() ? "" : " | " + rest);
}

// ---- Types ---------------------------------------------------------------------------

TEST(SyntaxTypes, TypesRoundTrip) {
  // Optional punctuation has to survive as well. `HashMap<K, V,>` must print its last comma and
  // `Vec::<u8>` its `::`, because the comparison counts these tokens.
  expect_round_trips(
      {
          {"u8"},
          {"::std::vec::Vec<T>"},
          {"Vec<Vec<u8>>"},
          {"HashMap<K, V,>"},
          {"Vec::<u8>"},
          {"crate::a::B<'a, T>"},
          {"self::A"},
          {"super::A"},
          {"Self::Assoc<'a>"},
          {"<T as Trait>::Assoc"},
          {"<T as a::Trait<U>>::Assoc<'b>"},
          {"<T>::Assoc"},
          {"<<T as A>::B as C>::D"},
          {"&'a mut T"},
          {"&&T"},
          {"&'static str"},
          {"&'_ T"},
          {"*const u8"},
          {"*mut *const T"},
          {"[T]"},
          {"()"},
          {"(T,)"},
          {"(A, B, C)"},
          {"(A, B,)"},
          {"(T)"},
          {"!"},
          {"_"},
          {"fn()"},
          {"fn(u8) -> u8"},
          {"fn(x: u8, _: u16, ...) -> !"},
          {"unsafe extern \"C\" fn(*const u8, ...)"},
          {"extern fn()"},
          {"for<'a> fn(&'a u8) -> &'a u8"},
          {"fn(#[attr] x: u8, #[attr] ...)"},
          {"impl Iterator<Item = u8> + Send + 'static"},
          {"impl Sized + use<'a, T, Self>"},
          {"impl Sized + use<>"},
          {"impl ~const Trait"},
          {"impl const Trait + [const] Other"},
          {"impl async Fn() -> u8"},
          {"impl for<'a> Fn(&'a u8)"},
          {"dyn Trait"},
          {"dyn Trait + Send + 'a"},
          {"dyn for<'a> Fn(&'a u8) -> u8 + Send"},
          {"dyn 'a + Trait"},
          {"dyn (Trait) + Send"},
          {"dyn ?Sized"},
          {"dyn* Trait"},
          {"Box<Trait + Send>"},
          {"Box<'a + Trait>"},
          {"Trait + Send +"},
          {"(Trait) + Send"},
          {"(?Sized) + Send"},
          {"('a + Trait)"},
          {"for<'a> Trait<'a> + Send"},
          {"Fn(A, B) -> C"},
          {"FnOnce()"},
          {"Fn::(A) -> B"},
          {"Fn() -> u8 + Send"},
          {"Box<dyn Fn(&mut T) -> Result<(), E> + Send + Sync + 'static>"},
          {"Iterator<Item = &'a T>"},
          {"Iterator<Item: Clone + 'a, Other:>"},
          {"LendingIterator<Item<'a> = &'a T>"},
          {"Foo<'a, 'b + Send>"},
          {"m!(a b c)"},
          {"a::m![x]"},
          {"m! {}"},
          {"unsafe<'a> &'a u8"},
          {"typeof(1 + 1)"},
          {"[u8; 4]"},
          {"[[u8; N]; 2 * M + 1]"},
          {"[u8; { N + 1 }]"},
          {"Foo<3>"},
          {"Foo<-3>"},
          {"Foo<{ N }, 'a', true>"},
          {"Trait<N = 3>"},
          {"Trait<N = { M }>"},
          {"Array<T, { 4 * 4 }>"},
      },
      parse_type);
}

// Runs parse_type and parse_type_no_plus over types where a `+` or parentheses change the reading.
// With plus allowed, `(A) + B` is a bare trait object whose first bound is parenthesized; without
// it, the same text is a parenthesized type followed by unread tokens.
TEST(SyntaxTypes, PlusAndParenthesesDecideTheShape) {
  struct Case {
    const char* src;
    bool allow_plus;
    // Expected result of shape_and_rest: the shape, followed by ` | ` and the unread tokens if
    // some are left.
    const char* shape;
  };
  // A reference, a raw pointer and the return type of `fn()` leave the `+` unread even under
  // parse_type, so `&dyn A + B` stops after `A`. In `Fn() -> A + B` the `+` goes on with the outer
  // bounds, giving `bare{Fn+B}`. `(?Sized)` is a trait object even without plus, since `?` can
  // only begin a bound.
  const std::vector<Case> cases = {
      {"dyn A + B", true, "dyn{A+B}"},
      {"dyn A + B", false, "dyn{A} | + B"},
      {"&dyn A + B", true, "&dyn{A} | + B"},
      {"&dyn A + B", false, "&dyn{A} | + B"},
      {"impl A + B", false, "impl{A} | + B"},
      {"*const dyn A + B", true, "*dyn{A} | + B"},
      {"A + B", true, "bare{A+B}"},
      {"A + B", false, "A | + B"},
      {"A +", true, "bare{A+}"},
      {"Box<A + B>", true, "Box"},
      {"'a + A", true, "bare{'a+A}"},
      {"(A) + B", true, "bare{(A)+B}"},
      {"(A) + B", false, "paren(A) | + B"},
      {"(?Sized)", false, "bare{(?Sized)}"},
      {"(A + B)", true, "paren(bare{A+B})"},
      {"(A,)", true, "(A,)"},
      {"((A))", true, "paren(paren(A))"},
      {"()", true, "()"},
      {"fn() -> A + B", true, "fn0->A | + B"},
      {"Fn() -> A + B", true, "bare{Fn+B}"},
      {"for<'a> Fn(&'a u8)", false, "bare{for Fn}"},
      {"for<'a> fn(&'a u8)", true, "fn1"},
      {"<T as Trait>::A", true, "<T>1A"},
      {"<T>::A::B", true, "<T>0B"},
      {"<dyn A + B>::C", true, "<dyn{A+B}>0C"},
      {"dyn* A", true, "verbatim"},
      {"impl ~const A + B", true, "impl{verbatim+B}"},
      {"fn(u8, ...)", true, "fn1..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shape_and_rest(c.src, c.allow_plus ? parse_type : parse_type_no_plus), c.shape)
        << c.src << (c.allow_plus ? "" : " (no plus)");
  }
}

TEST(SyntaxTypes, GenericArgumentKinds) {
  // One argument list with seven entries, each of a different form. A lifetime alone is a lifetime
  // argument, but one followed by `+` starts a bare trait object and so becomes a type, as the
  // third entry shows.
  auto r = parse_str("Tr<'a, T, 'b + Send, Item = u8, Assoc<'c> = V, Bound: Copy, X<Y>: Z>", parse_type);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const auto& args = r->get<TypePath>()->path.segments[0].arguments.get<AngleBracketedGenericArguments>()->args;
  // Asserted rather than expected, because the checks below index up to entry 6.
  ASSERT_EQ(args.size(), 7u);
  EXPECT_TRUE(args[0].is<Lifetime>());
  EXPECT_TRUE(args[1].is<Box<Type>>());
  EXPECT_EQ(shape(**args[2].get<Box<Type>>()), "bare{'b+Send}");
  EXPECT_EQ(args[3].get<AssocType>()->ident.text, "Item");
  // `Item = u8` and `Assoc<'c> = V` are both associated types, and only the second carries
  // generics. `X<Y>: Z` shows the same field on a constraint.
  EXPECT_FALSE(args[3].get<AssocType>()->generics);
  EXPECT_TRUE(args[4].get<AssocType>()->generics);
  EXPECT_EQ(shape(args[5].get<Constraint>()->bounds), "{Copy}");
  EXPECT_TRUE(args[6].get<Constraint>()->generics);
}

TEST(SyntaxTypes, SplitAngleBracketsKeepEachSpan) {
  SourceMap map;
  TokenStream ts = lex("Vec<Vec<u8>>", &map);
  // The lexer sees `>>` at the end, and each nested list has to take one half. Counting from
  // column 1, the two characters stand at 11 and 12; the inner list closes first and so must own
  // column 11.
  auto r = parse_all(ts, parse_type);
  ASSERT_TRUE(r.ok());
  const Path& outer = r->get<TypePath>()->path;
  const auto& outer_args = *outer.segments[0].arguments.get<AngleBracketedGenericArguments>();
  const Type& inner = **outer_args.args[0].get<Box<Type>>();
  const auto& inner_args = *inner.get<TypePath>()->path.segments[0].arguments.get<AngleBracketedGenericArguments>();
  EXPECT_EQ(corvane::testing::pos(map, inner_args.gt_token), "1:11");
  EXPECT_EQ(corvane::testing::pos(map, outer_args.gt_token), "1:12");
}

// A type a macro substituted arrives in an invisible group and stays one,
// unless a path continues it outside the group.
TEST(SyntaxTypes, InvisibleGroups) {
  // Wraps tokens in a group with the delimiter None, the form in which a macro hands over a
  // substituted fragment. Such a group has no visible brackets in the text, so it is built by hand
  // here instead of being lexed.
  auto grouped = [](TokenStream inner) {
    TokenStream ts;
    ts.emplace_back(Group{Delimiter::None, std::move(inner), DelimSpan{}});
    return ts;
  };
  TokenStream vec = grouped(lex("Vec<u8>"));
  auto plain = parse_all(vec, parse_type);
  ASSERT_TRUE(plain.ok());
  // With nothing after it, the group remains a node of its own, and printing gives the group back
  // and not just its contents.
  EXPECT_EQ(shape(*plain), "group(Vec)");
  EXPECT_TRUE(same_tokens(tokens_of(*plain), vec));

  // The group holds a path and `::Assoc` continues it, so both are merged into one path of two
  // segments and no group is left.
  TokenStream assoc = grouped(lex("T"));
  append(assoc, lex("::Assoc"));
  auto path = parse_all(assoc, parse_type);
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(shape(*path), "Assoc");
  EXPECT_EQ(path->get<TypePath>()->path.segments.size(), 2u);

  // `&T` is not a path and cannot be extended by a segment. It becomes the self type of a
  // qualified path instead, with position 0 because no trait is named.
  TokenStream qself = grouped(lex("&T"));
  append(qself, lex("::Assoc"));
  auto qualified = parse_all(qself, parse_type);
  ASSERT_TRUE(qualified.ok());
  EXPECT_EQ(shape(*qualified), "<&T>0Assoc");

  // Generic arguments that follow the group attach to the path inside it, which prints as if it
  // had been written in one piece.
  TokenStream args = grouped(lex("a::Vec"));
  append(args, lex("<u8>"));
  auto generic = parse_all(args, parse_type);
  ASSERT_TRUE(generic.ok());
  EXPECT_EQ(to_string(tokens_of(*generic)), normalized("a::Vec<u8>"));

  // A group must contain a complete type. `&'a` lacks its referent, and the `T` outside the group
  // may not supply it.
  TokenStream partial = grouped(lex("&'a"));
  append(partial, lex("T"));
  EXPECT_FALSE(parse_all(partial, parse_type).ok());
}

TEST(SyntaxTypes, PathStyles) {
  // The style decides where generic arguments may appear. Type takes `<` right after a segment,
  // Expr needs `::<` and otherwise leaves `<` unread, and Mod takes no arguments at all. The
  // leftovers in the table show where each one stops.
  struct Case {
    const char* src;
    PathStyle style;
    const char* rest;
  };
  // In `a <= b` the `<=` is left whole and does not open an argument list. Mod accepts words such
  // as `self`, `super`, `Self` and `try` as segments but refuses `fn`, which passes only in its
  // raw form `r#fn`.
  const std::vector<Case> cases = {
      {"a::b<c>", PathStyle::Type, ""},
      {"a::b<c>", PathStyle::Expr, "< c >"},
      {"a::b<c>", PathStyle::Mod, "< c >"},
      {"a::b::<c>::d", PathStyle::Expr, ""},
      {"a::b::<c>", PathStyle::Mod, "error: expected path segment after `::`"},
      {"Fn(A) -> B", PathStyle::Type, ""},
      {"f(x)", PathStyle::Expr, "( x )"},
      {"a <= b", PathStyle::Type, "<= b"},
      {"a::b::", PathStyle::Mod, "error: unexpected end of input, expected path segment after `::`"},
      {"a::b::", PathStyle::Type, "error: unexpected end of input, expected identifier"},
      {"::crate::self::super::Self::x", PathStyle::Mod, ""},
      {"self::<T>", PathStyle::Expr, "error: expected identifier"},
      {"try::x", PathStyle::Mod, ""},
      {"fn", PathStyle::Mod, "error: expected identifier, found keyword `fn`"},
      {"r#fn::x", PathStyle::Mod, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(leftover(c.src, [&](ParseStream& in) { return parse_path(in, c.style); }), c.rest) << c.src;
  }
}

// ---- Generics and where clauses ---------------------------------------------------------

TEST(SyntaxTypes, GenericsRoundTrip) {
  // An empty list prints nothing, hence the explicit empty expectation for `<>`. A colon without
  // bounds, as in `<T:>` and `<'a:>`, is kept.
  expect_round_trips(
      {
          {"<>", ""},
          {"<'a>"},
          {"<'a, 'b: 'a + 'c, T>"},
          {"<'a:>"},
          {"<T: Clone + 'a, U: ?Sized, V = u8>"},
          {"<T:>"},
          {"<T: for<'a> Fn(&'a u8) -> &'a u8>"},
          {"<T: ~const Trait + const Other>"},
          {"<T: Iterator<Item: Copy>,>"},
          {"<#[cfg(x)] 'a, #[attr] T, #[attr] const N: usize>"},
          {"<_>"},
          {"<T: (Trait) + (?Sized)>"},
          {"<const N: usize = 3, const M: u8 = { N }, const K: i8 = -1>"},
      },
      parse_generics);
}

TEST(SyntaxTypes, WhereClausesRoundTrip) {
  // A `where` without predicates parses but prints nothing, whereas `where T:` has a predicate
  // with no bounds and prints in full.
  expect_round_trips(
      {
          {"where T: Clone"},
          {"where T: Clone + 'a, 'a: 'b + 'c, Vec<T>: Debug,"},
          {"where for<'a> T: Fn(&'a u8)"},
          {"where for<'a> &'a T: IntoIterator<Item = &'a U>"},
          {"where <T as Trait>::Assoc: Send"},
          {"where T:"},
          {"where", ""},
          {"where 'a:"},
      },
      [](ParseStream& in) -> Result<WhereClause> {
        // parse_where_clause succeeds with an empty optional when the input has no clause. The
        // wrapper turns that into an error and unwraps the value, because the table needs a node
        // to print.
        CV_TRY(Opt<WhereClause> clause, parse_where_clause(in));
        if (!clause) return in.error("no where clause");
        return std::move(*clause);
      });
}

// Operators print joint and single characters alone, so that printed text
// reads back as the same tokens.
TEST(SyntaxTypes, PrintedOperatorsAreJoint) {
  // The spaces in the expected text show the joining: `::`, `->` and `...` stay whole, while
  // tokens that were split or stored singly stand apart.
  EXPECT_EQ(to_string(tokens_of(*parse_str("<T as Tr>::x<'a>", parse_type))), "< T as Tr > :: x < 'a >");
  EXPECT_EQ(to_string(tokens_of(*parse_str("fn(...)->Vec<Vec<u8>>", parse_type))),
            "fn ( ... ) -> Vec < Vec < u8 > >");
  // `&&` is read as two reference patterns, so two separate `&` come out, while `..` is one joined
  // operator.
  EXPECT_EQ(to_string(tokens_of(*parse_str("&&[..]", parse_pat))), "& & [ .. ]");
  // parse_inner_attrs adds to a list that the caller provides, so the lambda collects into a local
  // one and returns its first attribute.
  EXPECT_EQ(to_string(tokens_of(*parse_str("#![a::b]", [](ParseStream& in) -> Result<Attribute> {
              Attrs attrs;
              CV_CHECK(parse_inner_attrs(in, attrs));
              return attrs.at(0);
            }))),
            "# ! [ a :: b ]");
}

TEST(SyntaxTypes, WhereClauseStopsBeforeBodies) {
  // The clause has to end where an item's body, semicolon or `=` begins and leave that token for
  // the caller. If the input does not start with `where`, nothing is read, as the last check
  // shows.
  auto clause = [](ParseStream& in) { return parse_where_clause(in); };
  EXPECT_EQ(leftover("where T: A {}", clause), "{ }");
  EXPECT_EQ(leftover("where T: A;", clause), ";");
  EXPECT_EQ(leftover("where T: A = u8;", clause), "= u8 ;");
  EXPECT_EQ(leftover("T: A", clause), "T : A");
}

// Lifetimes print first; the commas of the list as it is stored go with
// their elements, a call-site comma goes between two elements that would
// touch, and the last printed element keeps its comma only when the list
// as written ended with one.
TEST(SyntaxTypes, GenericsPrintLifetimesFirst) {
  SourceMap map;
  TokenStream ts = lex("<T: Clone, U>", &map);
  auto generics = parse_all(ts, parse_generics);
  ASSERT_TRUE(generics.ok());
  // Adds two lifetimes behind the type parameters, so the stored order (T, U, 'life0, 'corvane)
  // differs from the printed one.
  for (const char* name : {"life0", "corvane"}) {
    LifetimeParam param;
    param.lifetime = Lifetime{Span::call_site(), Ident(Text::borrow(name), Span::call_site())};
    // The span passed to push is that of the comma placed before the new element. The first push
    // therefore gives `U` a comma and the second gives one to `'life0`, while `'corvane` is stored
    // without any.
    generics->params.push(GenericParam(std::move(param)), Span::call_site());
  }
  TokenStream printed = tokens_of(*generics);
  EXPECT_EQ(to_string(printed), normalized("<'life0, 'corvane, T: Clone, U>"));
  // The commas, in order: after 'life0 (pushed), inserted, T's own.
  std::vector<std::string> comma_pos;
  for (const TokenTree& t : printed) {
    if (t.punct() && t.punct()->ch == ',') comma_pos.push_back(corvane::testing::pos(map, t.span()));
  }
  // `U` received a comma from the first push, but it is printed last and the stored list has no
  // trailing comma, so that one is dropped. The comma of `T` keeps its source position, column 10
  // of `<T: Clone, U>`.
  EXPECT_EQ(comma_pos, (std::vector<std::string>{"call_site", "call_site", "1:10"}));

  // In `<T, 'a>` the lifetime has no comma of its own, so one is inserted after it, and that of
  // `T` is dropped because `T` now ends the list. With a trailing comma in the source, as in `<T,
  // 'a,>`, the last printed element keeps one.
  expect_round_trips(
      {
          {"<T, 'a>", "<'a, T>"},
          {"<T, 'a,>", "<'a, T,>"},
          {"<T, 'a, U, 'b>", "<'a, 'b, T, U>"},
          {"<'a, T, 'b,>", "<'a, 'b, T,>"},
          {"<'a, 'b>"},
      },
      parse_generics);

  Generics empty;
  // A clause without predicates must not leave a lone `where`, neither through the generics that
  // hold it nor when printed by itself.
  empty.where_clause = WhereClause{};
  EXPECT_TRUE(tokens_of(empty).empty());
  EXPECT_TRUE(tokens_of(*empty.where_clause).empty());
}

// A leading `<` may open a list of generics or a qualified path. This checks which of the two
// choose_generics_over_qpath picks from the tokens that follow.
TEST(SyntaxTypes, GenericsBeforeQualifiedPaths) {
  struct Case {
    const char* src;
    bool generics;
  };
  // `#`, a lifetime, `const` or an immediate `>` mean generics. After a plain identifier the next
  // token decides: `>`, `,`, `:` and `=` mean generics, while `as` and `::` mean a path. `<T>::x`
  // could be read both ways and is taken as generics.
  const std::vector<Case> cases = {
      {"<>", true},          {"<#[a] T>", true},       {"<'a>", true},       {"<T, U>", true},
      {"<T: A>", true},      {"<T = u8>", true},       {"<const N: u8>", true}, {"<T>::x", true},
      {"<T as A>::x", false}, {"<T::A as B>::x", false}, {"<&T>::x", false},  {"<T::A>::x", false},
  };
  for (const Case& c : cases) {
    TokenStream ts = lex(c.src);
    TokenBuffer buffer(ts);
    ParseState state;
    ParseStream in(Cursor(buffer.begin(), buffer.end()), &state);
    EXPECT_EQ(choose_generics_over_qpath(in), c.generics) << c.src;
  }
}

TEST(SyntaxTypes, BoundsRoundTrip) {
  // These go through the parser for a single bound. The lists further down use the parser for
  // bounds joined by `+` and are printed by the overload for separated lists.
  expect_round_trips({{"Clone"},
                      {"?Sized"},
                      {"'a"},
                      {"for<'a> Fn(&'a u8)"},
                      {"(Trait)"},
                      {"use<'a, T>"},
                      {"~const Drop"},
                      {"async FnMut(u8)"},
                      {"!Send"}},
                     parse_type_param_bound);
  // A list of bounds may be empty or end in `+`; both are accepted and print back unchanged.
  expect_round_trips({{"A + B + 'c"}, {"A +"}, {"", ""}, {"use<'a> + Sized"}}, parse_type_param_bounds);
  EXPECT_EQ(leftover("A + B where", parse_type_param_bounds), "where");
  EXPECT_EQ(leftover("A {}", parse_type_param_bounds), "{ }");
}

// ---- Attributes and macros ------------------------------------------------------------------

TEST(SyntaxTypes, AttributesRoundTrip) {
  // `unsafe` wraps an attribute only when parentheses follow. `#[unsafe]` alone also has to parse
  // and print as it stands.
  expect_round_trips({{"#[inline]"},
                      {"#[derive(Debug, Clone)]"},
                      {"#[cfg_attr(feature = \"x\", derive(Debug))]"},
                      {"#[a::b::c [x y] ]"},
                      {"#[::a]"},
                      {"#[r#type]"},
                      {"#[self::crate::super]"},
                      {"#[unsafe(no_mangle)]"},
                      {"#[unsafe(export_name(\"x\"))]"},
                      {"#[unsafe]"}},
                     parse_outer_attr);
  auto inner = [](ParseStream& in) -> Result<Attrs> {
    Attrs attrs;
    CV_CHECK(parse_inner_attrs(in, attrs));
    return attrs;
  };
  auto r = parse_str("#![allow(x)] #![cfg(y)]", inner);
  ASSERT_TRUE(r.ok());
  // Guards the two indexed reads below.
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].style(), AttrStyle::Inner);
  EXPECT_EQ(to_string(tokens_of((*r)[1])), normalized("# ![cfg(y)]"));
  // Reading inner attributes ends at the first outer one, which stays in the stream for whoever
  // parses the item.
  EXPECT_EQ(leftover("#![a] #[b]", inner), "# [ b ]");
}

TEST(SyntaxTypes, AttributeValuesAreExpressions) {
  expect_round_trips({{"#[doc = \"text\"]"}, {"#[path = concat!(\"a\", \"b\")]"}, {"#[x = 1 + 2]"}},
                     parse_outer_attr);
  // A `///` comment reaches the parser as the attribute form `doc = ...`, so it gives a name-value
  // meta and not a kind of its own.
  auto doc = parse_str("/// text\n", parse_outer_attr);
  ASSERT_TRUE(doc.ok());
  EXPECT_TRUE(doc->meta.is<MetaNameValue>());
  EXPECT_TRUE(doc->path().is_ident("doc"));
}

TEST(SyntaxTypes, MetaForms) {
  auto meta = [](const char* src) { return parse_str(src, parse_meta); };
  auto list = meta("derive(A, B)");
  ASSERT_TRUE(list.ok());
  ASSERT_TRUE(list->is<MetaList>());
  EXPECT_EQ(list->get<MetaList>()->delimiter, Delimiter::Parenthesis);
  // The arguments of a list stay an unparsed token stream without the surrounding delimiters,
  // which are recorded separately.
  EXPECT_EQ(to_string(list->get<MetaList>()->tokens), "A , B");
  auto path = meta("a::b");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path->get<Path>()->segments.size(), 2u);
  auto unsafe_attr = parse_str("#[unsafe(no_mangle)]", parse_outer_attr);
  ASSERT_TRUE(unsafe_attr.ok());
  // The `unsafe(...)` wrapper is stored beside the meta, so path() answers with the attribute
  // inside it. Code that looks for `no_mangle` needs no special case for the wrapped form.
  EXPECT_TRUE(unsafe_attr->unsafe_wrapper.has_value());
  EXPECT_TRUE(unsafe_attr->path().is_ident("no_mangle"));
}

TEST(SyntaxTypes, MacroInvocations) {
  // The path is read first and then moved into parse_macro_after_path, which expects the stream to
  // stand at the `!`. Mod style keeps generic arguments out of the macro's path.
  auto mac = [](ParseStream& in) -> Result<Macro> {
    CV_TRY(Path path, parse_path(in, PathStyle::Mod));
    return parse_macro_after_path(in, std::move(path));
  };
  expect_round_trips({{"m!()"}, {"a::b![1, 2]"}, {"m! { fn x() {} }"}}, mac);
  auto r = parse_str("vec![a; 3]", mac);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->delimiter, Delimiter::Bracket);
  EXPECT_EQ(to_string(r->tokens), "a ; 3");
}

// ---- Patterns ------------------------------------------------------------------------------

TEST(SyntaxTypes, PatternsRoundTrip) {
  // Uses the parser for alternatives because some entries contain `|` at the top level, one of
  // them with a leading bar that has to be printed again.
  expect_round_trips(
      {
          {"x"},
          {"r#match"},
          {"mut x"},
          {"ref x"},
          {"ref mut x @ Some(_)"},
          {"x @ y @ _"},
          {"self"},
          {"mut self"},
          {"_"},
          {".."},
          {"()"},
          {"(x)"},
          {"(x,)"},
          {"(..)"},
          {"(a, .., b)"},
          {"(a, b,)"},
          {"[]"},
          {"[a, b @ .., c]"},
          {"[..]"},
          {"&x"},
          {"&mut x"},
          {"&&x"},
          {"&&mut (a, b)"},
          {"S(a, b)"},
          {"a::S(..)"},
          {"S { a, ref mut b, mut c, .. }"},
          {"S { .. }"},
          {"S {}"},
          {"S { #[cfg(x)] a, #[cfg(y)] .. }"},
          {"S::<T>(x)"},
          {"<T as Tr>::S(x)"},
          {"box x"},
          {"box ref mut x"},
          {"S { box x }"},
          {"!"},
          {"a | b | c"},
          {"| a"},
          {"(a | b, c)"},
          {"Some(a | b)"},
          {"1"},
          {"-1"},
          {"-1.5"},
          {"b'a'"},
          {"\"str\""},
          {"'c'"},
          {"true"},
          {"1..=5"},
          {"1..5"},
          {"1.."},
          {"..=5"},
          {"..5"},
          {"-5..=-1"},
          {"0...9"},
          {"'a'..='z'"},
          {"A..=B"},
          {"a::B..c::D"},
          {"<T>::MIN..=0"},
          {"Self::A"},
          {"<T>::C"},
          {"crate::A"},
          {"m!()"},
          {"a::m![x]"},
          {"const { 1 + 1 }"},
          {"const { N }..=5"},
          {"S { a: 1, 0: x, b: _, ref c }"},
          {"[1, .., 5]"},
          {"x @ 1..=5"},
          {"1 | 2 | 3..=9"},
          {"Some(0) | None"},
      },
      parse_pat_multi);
}

TEST(SyntaxTypes, PatternKinds) {
  struct Case {
    const char* src;
    // Receives the parsed pattern and tells whether it has the expected node. Several checks
    // dereference the result of `get` directly, so they hold only for their own source text.
    std::function<bool(const Pat&)> check;
  };
  // Paths, ranges and macros in pattern position are stored as expression nodes. Parentheses need
  // a closer look: `(x)` is a parenthesized pattern, `(x,)` a tuple, and `(..)` a tuple even
  // without a comma. A leading bar makes an or-pattern even with one alternative.
  const std::vector<Case> cases = {
      {"Self::A", [](const Pat& p) { return p.is<ExprPath>(); }},
      {"<T>::A", [](const Pat& p) { return p.get<ExprPath>() && p.get<ExprPath>()->qself; }},
      {"S { a }", [](const Pat& p) { return p.get<PatStruct>() && p.get<PatStruct>()->fields.size() == 1; }},
      {"S(x)", [](const Pat& p) { return p.is<PatTupleStruct>(); }},
      {"A..=B",
       [](const Pat& p) {
         const ExprRange* r = p.get<ExprRange>();
         return r && r->start->is<ExprPath>() && r->end->is<ExprPath>() &&
                r->limits.kind == RangeLimits::Closed;
       }},
      {"A...B", [](const Pat& p) { return p.get<ExprRange>()->limits.kind == RangeLimits::ClosedLegacy; }},
      {"..", [](const Pat& p) { return p.is<PatRest>(); }},
      {"(x)", [](const Pat& p) { return p.is<PatParen>(); }},
      {"(x,)", [](const Pat& p) { return p.is<PatTuple>(); }},
      {"(..)", [](const Pat& p) { return p.is<PatTuple>(); }},
      {"m!()", [](const Pat& p) { return p.is<ExprMacro>(); }},
      {"box x", [](const Pat& p) { return p.is<PatVerbatim>(); }},
      {"| a", [](const Pat& p) { return p.get<PatOr>() && p.get<PatOr>()->cases.size() == 1; }},
      {"ref mut x", [](const Pat& p) { return p.get<PatIdent>()->ref_token && p.get<PatIdent>()->mut_token; }},
      {"self", [](const Pat& p) { return p.get<PatIdent>()->ident.is("self"); }},
  };
  for (const Case& c : cases) {
    auto r = parse_str(c.src, parse_pat_multi);
    // Ends the test at the first failure, since the check after it needs a parsed pattern to
    // dereference.
    ASSERT_TRUE(r.ok()) << c.src << ": " << r.error().message();
    EXPECT_TRUE(c.check(*r)) << c.src;
  }
  // The shorthand `ref mut b` is a field whose pattern is the binding.
  auto s = parse_str("S { ref mut b }", parse_pat);
  ASSERT_TRUE(s.ok());
  const FieldPat& field = s->get<PatStruct>()->fields[0];
  // The missing colon is what marks the shorthand form; the field still has a pattern, so code
  // that walks fields need not treat it separately.
  EXPECT_FALSE(field.colon_token);
  EXPECT_TRUE(field.pat->get<PatIdent>()->ref_token);
  EXPECT_TRUE(s->get<PatStruct>()->path.is_ident("S"));
}

TEST(SyntaxTypes, DoubleAmpersandSplitsIntoTwoReferences) {
  SourceMap map;
  TokenStream ts = lex("&&x", &map);
  auto r = parse_all(ts, parse_pat);
  ASSERT_TRUE(r.ok());
  const PatReference& outer = *r->get<PatReference>();
  const PatReference& inner = *outer.pat->get<PatReference>();
  // `&&` is one operator in the source, but each reference keeps the span of its own character:
  // column 1 for the outer and column 2 for the inner.
  EXPECT_EQ(corvane::testing::pos(map, outer.and_token), "1:1");
  EXPECT_EQ(corvane::testing::pos(map, inner.and_token), "1:2");
  EXPECT_TRUE(inner.pat->is<PatIdent>());
}

TEST(SyntaxTypes, NegativeLiteralPatternsKeepBothSpans) {
  SourceMap map;
  TokenStream ts = lex("-1 ..= - 2", &map);
  auto r = parse_all(ts, parse_pat);
  ASSERT_TRUE(r.ok());
  const ExprRange& range = *r->get<ExprRange>();
  // The minus sign is folded into the literal's text, even when a space stands between them as in
  // `- 2`.
  EXPECT_EQ(range.start->get<ExprLit>()->lit.token.text, "-1");
  EXPECT_EQ(range.end->get<ExprLit>()->lit.token.text, "-2");
  TokenStream printed = tokens_of(*r);
  // Printing undoes the folding: `-`, `1`, `.`, `.`, `=`, `-` and `2` make seven tokens. Each
  // keeps its own column, so the second minus is at 8 and its digit at 10.
  ASSERT_EQ(printed.size(), 7u);
  std::vector<std::string> positions;
  for (const TokenTree& t : printed) positions.push_back(corvane::testing::pos(map, t.span()));
  EXPECT_EQ(positions, (std::vector<std::string>{"1:1", "1:2", "1:4", "1:5", "1:6", "1:8", "1:10"}));
}

TEST(SyntaxTypes, SingleAndMultiPatterns) {
  // parse_pat reads one alternative and leaves the `|`, whereas parse_pat_multi goes on over it.
  // The double bar in the next check is a different operator and does not separate alternatives.
  EXPECT_EQ(leftover("a | b", parse_pat), "| b");
  EXPECT_EQ(leftover("a || b", parse_pat_multi), "|| b");
  EXPECT_EQ(leftover("x: u8 = 1", parse_pat_type), "= 1");
  EXPECT_EQ(leftover("mut self: Box<Self>", parse_pat_type), "");
  EXPECT_EQ(leftover("a @ ..", parse_pat), "");
  EXPECT_EQ(leftover("x if y", parse_pat), "if y");
  EXPECT_EQ(leftover("Some(x) => y", parse_pat_multi), "=> y");
}

// ---- Errors ------------------------------------------------------------------------------

TEST(SyntaxTypes, Errors) {
  using Parser = std::function<Result<Unit>(ParseStream&)>;
  // The parsers return different result types. This wraps each of them in one signature that keeps
  // the error and throws the value away, so a single table can hold them.
  auto discard = [](auto parser) -> Parser {
    return [parser](ParseStream& in) -> Result<Unit> {
      CV_CHECK(parser(in));
      return Unit{};
    };
  };
  // The table stores pointers to these wrappers, so they have to stay alive as long as the cases
  // do.
  const Parser type = discard(parse_type);
  const Parser pat = discard(parse_pat_multi);
  const Parser generics = discard(parse_generics);
  const Parser attr = discard(parse_outer_attr);
  const Parser where = discard(parse_where_clause);
  const Parser bound = discard(parse_type_param_bound);
  const Parser bounds = discard(parse_type_param_bounds);
  // Shared by cases that fail where a type should begin. At the end of input the same list follows
  // the words `unexpected end of input, `.
  const std::string type_start =
      "expected one of: `for`, parentheses, `unsafe`, `fn`, `extern`, identifier, `::`, `<`, `dyn`, square "
      "brackets, `*`, `&`, `!`, `impl`, `_`, lifetime";
  // The `..` entry has to stay last: the case for `...` cuts off the final six characters, a
  // comma, a space and the four characters of the quoted `..`, to get the list without it.
  const std::string pat_start =
      "expected one of: identifier, `::`, `<`, `_`, literal, `const`, `ref`, `mut`, `&`, parentheses, square "
      "brackets, `..`";
  struct Case {
    const Parser* parser;
    const char* src;
    std::string message;
    // Line and column of the error's span, or `call_site` where the input ran out and no token was
    // left to point at.
    const char* pos;
  };
  // When tokens run out inside a delimiter, the error points at the closing one. `S { 0 }` lacks a
  // colon and reports column 7, the brace, while `&'a` ends at the top level and reports
  // `call_site`.
  const std::vector<Case> cases = {
      {&type, "", "unexpected end of input, " + type_start, "call_site"},
      {&type, "+", type_start, "1:1"},
      {&type, "Vec<u8", "unexpected end of input, expected `,`", "call_site"},
      {&type, "Vec<u8 u16>", "expected `,`", "1:8"},
      {&type, "(A B)", "unexpected token", "1:4"},
      {&type, "(A, B C)", "expected `,`", "1:7"},
      {&type, "[u8 u8]", "unexpected token", "1:5"},
      {&type, "*u8", "expected `const` or `mut`", "1:2"},
      {&type, "&'a", "unexpected end of input, " + type_start, "call_site"},
      {&type, "&'a + T", type_start, "1:5"},
      {&type, "dyn 'a", "at least one trait is required for an object type", "1:1"},
      {&type, "'a + 'b", "at least one trait is required for an object type", "1:1"},
      {&type, "impl 'a", "at least one trait must be specified", "1:1"},
      {&type, "for<'a> dyn A",
       "expected one of: identifier, `fn`, `unsafe`, `extern`, `super`, `self`, `Self`, `crate`", "1:9"},
      {&type, "for<'a> [u8]",
       "expected one of: identifier, `fn`, `unsafe`, `extern`, `super`, `self`, `Self`, `crate`", "1:9"},
      {&type, "fn(u8 u8)", "expected `,`", "1:7"},
      {&type, "fn(..., u8)", "unexpected token", "1:9"},
      {&type, "a::", "unexpected end of input, expected identifier", "call_site"},
      {&type, "a::fn", "expected identifier, found keyword `fn`", "1:4"},
      {&type, "<T as A>", "unexpected end of input, expected `::`", "call_site"},
      {&type, "<T as A>::", "unexpected end of input, expected identifier", "call_site"},
      {&type, "m!", "unexpected end of input, expected delimiter", "call_site"},
      {&type, "dyn use<'a> + A", "`use<...>` precise capturing syntax is not allowed here", "1:5"},
      {&type, "impl for<'a> ?Sized", "`for<...>` binder not allowed with `?` trait polarity modifier", "1:14"},
      {&type, "dyn ~const A", "`const` is not allowed here", "1:5"},
      {&type, "Fn(A B)", "expected `,`", "1:6"},
      {&bound, "?for<'a> A", "`for<...>` binder not allowed with `?` trait polarity modifier", "1:1"},
      {&bound, "(A B)", "unexpected token", "1:4"},
      {&bounds, "A + 'a + ?", "unexpected end of input, expected identifier", "call_site"},
      {&generics, "<T U>", "expected `,`", "1:4"},
      {&generics, "<1>", "expected one of: lifetime, identifier, `const`", "1:2"},
      {&generics, "<T", "unexpected end of input, expected `,`", "call_site"},
      {&generics, "<'a: T>", "expected lifetime", "1:6"},
      {&generics, "<const N>", "expected `:`", "1:9"},
      {&generics, "<fn>", "expected one of: lifetime, identifier, `const`", "1:2"},
      {&where, "where <T> A: B", "generic parameters on `where` clauses are reserved for future use", "1:7"},
      {&where, "where T", "unexpected end of input, expected `:`", "call_site"},
      {&where, "where 'a: T", "expected lifetime", "1:11"},
      {&attr, "#[]", "unexpected end of input, expected nested attribute", "1:3"},
      {&attr, "#[1]", "unexpected literal in nested attribute, expected ident", "1:3"},
      {&attr, "#[+]", "unexpected token in nested attribute, expected ident", "1:3"},
      {&attr, "#[a b]", "unexpected token", "1:5"},
      {&attr, "#[a = #[b]]", "unexpected attribute inside of attribute", "1:7"},
      {&attr, "#x", "expected square brackets", "1:2"},
      {&attr, "#![a]", "expected square brackets", "1:2"},
      {&attr, "#[unsafe(a) b]", "unexpected token", "1:13"},
      {&attr, "#[unsafe(a b)]", "unexpected token", "1:12"},
      {&pat, "", "unexpected end of input, " + pat_start, "call_site"},
      {&pat, "=", pat_start, "1:1"},
      {&pat, "ref", "unexpected end of input, expected identifier", "call_site"},
      {&pat, "ref 1", "expected identifier", "1:5"},
      {&pat, "mut fn", "expected identifier, found keyword `fn`", "1:5"},
      {&pat, "x @", "unexpected end of input, " + pat_start, "call_site"},
      {&pat, "(a b)", "expected `,`", "1:4"},
      {&pat, "[a b]", "expected `,`", "1:4"},
      {&pat, "S { 0 }", "unexpected end of input, expected `:`", "1:7"},
      {&pat, "S { a b }", "expected `,`", "1:7"},
      {&pat, "S { .., a }", "unexpected token", "1:7"},
      {&pat, "S { 0u8: x }", "expected unsuffixed integer", "1:5"},
      {&pat, "S { + }", "expected identifier or integer", "1:5"},
      {&pat, "..=", "unexpected end of input, expected range upper bound", "call_site"},
      {&pat, "-x",
       "expected one of: literal, identifier, `::`, `<`, `self`, `Self`, `super`, `crate`, `const`", "1:1"},
      {&pat, "a..=b..", "unexpected token", "1:6"},
      {&pat, "| |", pat_start, "1:3"},
      {&pat, "...", pat_start.substr(0, pat_start.size() - 6), "1:1"},
      {&pat, "m!", "unexpected end of input, expected delimiter", "call_site"},
  };
  for (const Case& c : cases) {
    // Each case has its own map, so positions count from the start of that case's text.
    SourceMap map;
    TokenStream ts = lex(c.src, &map);
    auto r = parse_all(ts, *c.parser);
    if (c.message.empty()) {
      EXPECT_TRUE(r.ok()) << c.src << ": " << (r.ok() ? "" : r.error().message());
      continue;
    }
    // The error may be read only from a failed result, so an unexpected success has to stop here.
    ASSERT_FALSE(r.ok()) << c.src;
    EXPECT_EQ(r.error().message(), c.message) << c.src;
    EXPECT_EQ(corvane::testing::pos(map, r.error().span()), c.pos) << c.src;
  }
}

// ---- Traversal and rewriting ------------------------------------------------------------------

// Records identifiers and lifetimes in visiting order.
class NameRecorder : public VisitMut {
 public:
  std::vector<std::string> names;
  void visit_ident(Ident& id) override { names.push_back(id.text.str()); }
  // Does not call the default, so a lifetime is recorded once, with its apostrophe, and its
  // identifier is not visited separately.
  void visit_lifetime(Lifetime& lt) override { names.push_back("'" + lt.ident.text); }
};

TEST(SyntaxTypes, DefaultTraversalVisitsChildrenInSourceOrder) {
  struct Case {
    const char* src;
    std::vector<std::string> names;
  };
  // A binder comes before the type it covers, which is why `'a` appears twice in the first case.
  // Parameter names precede their types, and a macro adds only its path: the tokens in `m!(a b)`
  // are not visited.
  const std::vector<Case> cases = {
      {"for<'a> fn(&'a T, x: Vec<U>) -> Box<impl Tr<'b, Item = V> + use<'c, W>>",
       {"'a", "'a", "T", "x", "Vec", "U", "Box", "Tr", "'b", "Item", "V", "'c", "W"}},
      {"<T as a::Tr>::Out", {"T", "a", "Tr", "Out"}},
      {"dyn Fn(A) -> B + 'x", {"Fn", "A", "B", "'x"}},
      {"m!(a b)", {"m"}},
      {"Tr<N: Bound<'q>>", {"Tr", "N", "Bound", "'q"}},
  };
  for (const Case& c : cases) {
    auto r = parse_str(c.src, parse_type);
    ASSERT_TRUE(r.ok()) << c.src;
    NameRecorder v;
    v.visit_type(*r);
    EXPECT_EQ(v.names, c.names) << c.src;
  }
  auto generics = parse_str("<#[a] 'x: 'y, T: for<'z> F<'z> = u8>", parse_generics);
  ASSERT_TRUE(generics.ok());
  NameRecorder v;
  v.visit_generics(*generics);
  // The attribute on the first parameter is visited ahead of its lifetime, and the default type
  // `u8` after the bounds.
  EXPECT_EQ(v.names, (std::vector<std::string>{"a", "'x", "'y", "T", "'z", "F", "'z", "u8"}));

  auto pat = parse_str("(ref a @ S { b, c: [d, ..] }, T(e), &f)", parse_pat);
  ASSERT_TRUE(pat.ok());
  NameRecorder pv;
  pv.visit_pat(*pat);
  // The shorthand field `b` is both the member and the binding.
  EXPECT_EQ(pv.names, (std::vector<std::string>{"a", "S", "b", "b", "c", "d", "T", "e", "f"}));
}

// Path and range patterns reach the expression hooks; a type argument in
// a box reaches the type hook; a type macro's path reaches the macro hook.
TEST(SyntaxTypes, AlternativesDispatchToTheirHooks) {
  // Each hook counts and then calls the matching default, which goes on to the children. Without
  // that call the nodes below would not be reached and the totals would be too low.
  class Counter : public VisitMut {
   public:
    int expr_paths = 0, ranges = 0, types = 0, macros = 0;
    void visit_expr_path(ExprPath& node) override {
      ++expr_paths;
      visit_expr_path_default(*this, node);
    }
    void visit_expr_range(ExprRange& node) override {
      ++ranges;
      visit_expr_range_default(*this, node);
    }
    void visit_type(Type& node) override {
      ++types;
      visit_type_default(*this, node);
    }
    void visit_macro(Macro& node) override {
      ++macros;
      visit_macro_default(*this, node);
    }
  };
  auto pat = parse_str("Some(Self::A | B..=C)", parse_pat);
  ASSERT_TRUE(pat.ok());
  Counter c;
  c.visit_pat(*pat);
  // The three are `Self::A` and the two range ends `B` and `C`. `Some` names a tuple struct
  // pattern and does not count as a path expression.
  EXPECT_EQ(c.expr_paths, 3);
  EXPECT_EQ(c.ranges, 1);
  auto ty = parse_str("Vec<Option<m!(u8)>>", parse_type);
  ASSERT_TRUE(ty.ok());
  Counter t;
  t.visit_type(*ty);
  // Counts `Vec<...>`, `Option<...>` and the macro type itself. The `u8` in the macro's arguments
  // is only a token and is not visited as a type.
  EXPECT_EQ(t.types, 3);
  EXPECT_EQ(t.macros, 1);
}

// A hook that replaces a node in place by assignment, as rewrites do.
TEST(SyntaxTypes, ReplacingNodesInPlace) {
  class ParenthesizeImpl : public VisitMut {
   public:
    void visit_type(Type& node) override {
      // The children have to come first. If the node were wrapped before the descent, the default
      // would find the same `impl` inside the new parentheses and wrap it again without end.
      visit_type_default(*this, node);
      if (node.is<TypeImplTrait>()) {
        // The old node is moved into the box before the assignment below gives `node` its new
        // value; it must not be read in between.
        TypeParen paren{DelimSpan::uniform(Span::call_site()), Box<Type>(std::move(node))};
        node = Type(std::move(paren));
      }
    }
    void visit_pat(Pat& node) override {
      // Here the replacement may come first, because the new identifier is no wildcard and the
      // descent cannot trigger it again.
      if (node.is<PatWild>()) node = Pat(PatIdent{{}, {}, {}, Ident("__arg0", Span::call_site()), {}});
      visit_pat_default(*this, node);
    }
  };
  auto ty = parse_str("&impl Fn(impl A) -> u8", parse_type);
  ASSERT_TRUE(ty.ok());
  ParenthesizeImpl v;
  v.visit_type(*ty);
  // The inner `impl A` is wrapped first and the outer `impl Fn` afterwards, so both get
  // parentheses, and the one in argument position shows a double pair.
  EXPECT_EQ(to_string(tokens_of(*ty)), normalized("&(impl Fn((impl A)) -> u8)"));
  auto pat = parse_str("(_, S(_), x)", parse_pat);
  ASSERT_TRUE(pat.ok());
  v.visit_pat(*pat);
  EXPECT_EQ(to_string(tokens_of(*pat)), normalized("(__arg0, S(__arg0), x)"));

  // Appending to separated lists through push.
  auto bounds = parse_str("Clone", parse_type_param_bounds);
  ASSERT_TRUE(bounds.ok());
  TraitBound send;
  // push_value adds an element without a separator, which suits the first segment of an empty
  // path. The push on the bounds below also takes a span for the `+` before the new element.
  send.path.segments.push_value(PathSegment{Ident("Send", Span::call_site()), {}});
  bounds->push(TypeParamBound(std::move(send)), Span::call_site());
  TypeImplTrait impl{Span::call_site(), std::move(*bounds)};
  EXPECT_EQ(to_string(tokens_of(impl)), normalized("impl Clone + Send"));
}

// ---- Deep nesting ----------------------------------------------------------------------------

std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SyntaxTypes, DeepNestingIsAnErrorNotACrash) {
  struct Case {
    const char* name;
    // Returns source text nested n levels deep, for example `&&&T` for three references.
    std::function<std::string(int)> make;
    bool pattern;
  };
  const std::vector<Case> cases = {
      {"references", [](int n) { return repeat("&", n) + "T"; }, false},
      {"raw pointers", [](int n) { return repeat("*const ", n) + "T"; }, false},
      {"generic arguments", [](int n) { return repeat("Vec<", n) + "u8" + repeat(">", n); }, false},
      {"qualified selves", [](int n) { return repeat("<", n) + "T" + repeat(">::A", n); }, false},
      {"return types", [](int n) { return repeat("fn() -> ", n) + "T"; }, false},
      {"bounds", [](int n) { return repeat("dyn A<", n) + "T" + repeat(">", n); }, false},
      {"reference patterns", [](int n) { return repeat("&", n) + "x"; }, true},
      {"subpatterns", [](int n) { return repeat("x @ ", n) + "_"; }, true},
      {"box patterns", [](int n) { return repeat("box ", n) + "x"; }, true},
  };
  for (const Case& c : cases) {
    // The smaller depth must be accepted and the larger one refused with an ordinary error.
    for (int n : {1000, 100000}) {
      std::string src = c.make(n);
      // The two parsers have different result types, so each branch is reduced to its success flag
      // before the conditional joins them.
      auto r = c.pattern ? parse_str(src, parse_pat).ok() : parse_str(src, parse_type).ok();
      EXPECT_EQ(r, n == 1000) << c.name << " x" << n;
    }
  }
  // Groups nest at most as deep as the token model allows, so nested tuples
  // alternate with references to pass the parser's limit (on a large stack,
  // as the macro runs, so that the depth limit and not the stack is what
  // stops them).
  for (int n : {1000, static_cast<int>(kMaxParseDepth / 2 + 1)}) {
    run_on_large_stack([&] {
      // For two repetitions the text is `(&(&T,),)`. The comma makes each level a tuple and not
      // just a parenthesized type.
      std::string tuples = repeat("(&", n) + "T" + repeat(",)", n);
      auto ty = parse_str(tuples, parse_type);
      EXPECT_EQ(ty.ok(), n == 1000) << "tuple types x" << n;
      if (!ty.ok()) {
        // Checks for the depth message so that a failure for some other reason does not pass as
        // the limit at work.
        EXPECT_NE(ty.error().message().find("nesting too deep: corvane accepts at most"), std::string::npos);
      }
      std::string pats = repeat("(&", n) + "x" + repeat(",)", n);
      EXPECT_EQ(parse_str(pats, parse_pat).ok(), n == 1000) << "tuple patterns x" << n;
      // No commas are needed here, because brackets around one pattern already make a slice.
      std::string slices = repeat("[&", n) + "x" + repeat("]", n);
      EXPECT_EQ(parse_str(slices, parse_pat).ok(), n == 1000) << "slice patterns x" << n;
    });
  }
}

}  // namespace
}  // namespace corvane::syntax
