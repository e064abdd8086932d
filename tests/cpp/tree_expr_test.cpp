// The expression, block and statement rules of the node-array grammar:
// the shapes they build, the statement boundaries, invisible groups, deep
// input, and the errors, compared with the syntax library's parser.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/syntax/parsers.h"
#include "tests/cpp/invisible_groups.h"
#include "tests/cpp/tree_test_util.h"

namespace corvane::tree {
namespace {

using corvane::testing::pos;

// The rules handed to `parsed` are plain callables that take just the parser. This one and
// `a_block` open no marker of their own, so the root of the dumped tree is the node that the
// grammar function builds.
void an_expr(Parser& p) { expr(p); }
void a_block(Parser& p) { block(p); }
// An expression where struct literals are not allowed, then a block.
void a_condition(Parser& p) {
  // The condition and the block are siblings, so the marker is started before the first and
  // completed after the second to give both one parent. `SourceFile` merely serves as that
  // wrapper; no file is parsed.
  Marker m = p.start();
  expr_no_struct(p);
  block(p);
  p.complete(m, NodeKind::SourceFile);
}

// `src`, with `$( .. )` as invisible groups, parsed with `rule`: the tree's
// dump with one-segment paths, path types, identifier patterns and path
// attributes written as their tokens, and literals as theirs, or "error: MESSAGE at
// L:C".
template <class Rule>
std::string parsed(std::string_view src, Rule&& rule) {
  // Declared before everything else and so destroyed last, after the tokens and the tree.
  ScopedArena arena;
  SourceMap map;
  TokenStream ts = corvane::testing::lex(src, &map);
  // The regrouping has to come before the buffer is made, because the parser reads only the
  // buffer. It works on lexed tokens, so error columns still count the written `$(` and `)`: in
  // `$(1) { x }` the brace is reported at 1:6.
  corvane::testing::make_invisible_groups(ts);
  syntax::TokenBuffer tokens(ts);
  Tree out(tokens);
  // An error returns before the tree is checked or dumped, so a case expects either a tree or an
  // error string. The map filled by the lexing above turns the error's span into a position.
  std::optional<syntax::Error> error = parse_all(tokens, out, rule);
  if (error) return "error: " + error->message() + " at " + pos(map, error->span());
  // The tree is checked against the index of the buffer's end, and a non-empty answer is the
  // complaint. The prefix keeps a malformed tree apart from a rejected input, since the tests look
  // for the two separately.
  std::string bad = out.check(out.index_of(tokens.end()));
  if (!bad.empty()) return "bad tree: " + bad;
  // The patterns are static so that they are compiled once; the random test alone calls this
  // function 20000 times. This one matches only a bare single-segment path, which becomes `a`. A
  // path with more segments, or with an attribute before it, keeps its full form, as the statement
  // cases with `#[a] x` show.
  static const std::regex kPath(R"(\(ExprPath \(Path \(PathSegment \(NameRef (\w+)\)\)\)\))");
  // The text may hold no space or parenthesis, so a string literal containing either stays in its
  // long form. `(ExprLit true)` is left alone too, since it has no inner `Literal` node.
  static const std::regex kLit(R"(\(ExprLit \(Literal ([^ ()]+)\)\))");
  static const std::regex kPat(R"(\(PatIdent \(Name (\w+)\)\))");
  static const std::regex kType(R"(\(TypePath \(Path \(PathSegment \(NameRef (\w+)\)\)\)\))");
  // Group 2 is the `!` of an inner attribute and is empty for an outer one, so the replacement
  // `#$2[$3]` yields `#![a]` or `#[a]`. Group 1 only lets the pattern accept both node names.
  static const std::regex kAttr(
      R"(\((Inner)?Attr # (?:(!) )?\[ \(MetaPath \(Path \(PathSegment \(NameRef (\w+)\)\)\)\) \]\))");
  // Every pattern starts with a node name that the others do not match, so no replacement consumes
  // text a later one needs: the path inside `MetaPath` is still whole when `kAttr` runs.
  std::string dump = std::regex_replace(out.dump(), kPath, "$1");
  dump = std::regex_replace(dump, kLit, "$1");
  dump = std::regex_replace(dump, kPat, "$1");
  dump = std::regex_replace(dump, kType, "$1");
  return std::regex_replace(dump, kAttr, "#$2[$3]");
}

// A template, so that one function serves the results of both the block parser and the expression
// parser. Its error text has the same form as that of `parsed`, which lets the tests compare the
// two strings directly.
template <class R>
std::string describe(const R& r, const SourceMap& map) {
  if (r.ok()) return "ok";
  return "error: " + r.error().message() + " at " + pos(map, r.error().span());
}

// What the syntax library's parser says of the same input: "ok" or
// "error: MESSAGE at L:C".
std::string old_result(std::string_view src, bool as_block) {
  // The source is lexed and regrouped here again, in the same steps as in `parsed`, so both
  // parsers start from equal tokens and their error positions can be compared.
  ScopedArena arena;
  SourceMap map;
  TokenStream tokens = corvane::testing::lex(src, &map);
  corvane::testing::make_invisible_groups(tokens);
  // Success is reported as a bare `ok`: the library's nodes are not turned into a dump, so the
  // tests compare acceptance and errors with it, not the shape of the tree.
  if (as_block) return describe(syntax::parse_all(tokens, syntax::parse_block), map);
  return describe(syntax::parse_all(tokens, syntax::parse_expr), map);
}

// `tree` is the entire string that `parsed` must return, shortened nodes included. Operators
// appear in it as single punctuation characters, so `&&` reads `& &` and `<<=` reads `< < =`.
struct Case {
  const char* src;
  const char* tree;
};

// Every case parses to its tree, and the syntax library accepts it too.
void expect_trees(const std::vector<Case>& cases, bool as_block) {
  // The checks are expectations rather than assertions, so one failing row does not hide those
  // after it, and the streamed source names the row.
  for (const Case& c : cases) {
    if (as_block) {
      EXPECT_EQ(parsed(c.src, a_block), c.tree) << c.src;
    } else {
      EXPECT_EQ(parsed(c.src, an_expr), c.tree) << c.src;
    }
    // This ties the table to the syntax library: a source that only the tree grammar accepts fails
    // here, even when its tree is the one written in the row.
    EXPECT_EQ(old_result(c.src, as_block), "ok") << c.src;
  }
}

// In `a || b && c | d ^ e & f << g` each operator binds tighter than the one before it, so every
// right operand holds the whole rest. `a + b * c - d` groups to the left around its product, while
// `a = b = c` groups to the right. Only a plain `=` makes an `ExprAssign`; compound assignments
// are `ExprBinary`. `&&x` is taken as two references, and `&raw` with neither `const` nor `mut`
// after it refers to an ordinary name `raw`.
TEST(TreeExpr, OperatorsNestByPrecedenceAndAssociativity) {
  // Trailers bind tighter than prefix operators and casts bind looser: `-x.f()?.await` negates the
  // awaited value, whereas `-a as T` casts the negated one.
  expect_trees(
      {
          {"a + b * c - d", "(ExprBinary (ExprBinary a + (ExprBinary b * c)) - d)"},
          {"a || b && c | d ^ e & f << g", "(ExprBinary a | | (ExprBinary b & & (ExprBinary c | (ExprBinary d ^ "
                                           "(ExprBinary e & (ExprBinary f < < g))))))"},
          {"a = b = c", "(ExprAssign a = (ExprAssign b = c))"},
          {"a += b -= c", "(ExprBinary a + = (ExprBinary b - = c))"},
          {"a <<= b >> c", "(ExprBinary a < < = (ExprBinary b > > c))"},
          {"a < b && c >= d", "(ExprBinary (ExprBinary a < b) & & (ExprBinary c > = d))"},
          {"a == b = c", "(ExprAssign (ExprBinary a = = b) = c)"},
          // `let` binds looser than comparisons and tighter than `&&`: let chains.
          {"let x = a == b && let y = c", "(ExprBinary (ExprLet let x = (ExprBinary a = = b)) & & "
                                          "(ExprLet let y = c))"},
          {"-a * !b", "(ExprBinary (ExprUnary - a) * (ExprUnary ! b))"},
          {"&mut *x", "(ExprReference & mut (ExprUnary * x))"},
          {"&&x", "(ExprReference & (ExprReference & x))"},
          {"&raw const x", "(ExprRawAddr & raw const x)"},
          {"&raw mut x", "(ExprRawAddr & raw mut x)"},
          {"&raw", "(ExprReference & raw)"},
          {"-x.f()?.await", "(ExprUnary - (ExprAwait (ExprTry (ExprMethodCall x . (NameRef f) ( )) ?) . await))"},
          {"a as T + 1", "(ExprBinary (ExprCast a as T) + 1)"},
          {"a as T as U", "(ExprCast (ExprCast a as T) as U)"},
          {"-a as T", "(ExprCast (ExprUnary - a) as T)"},
          {"true && false", "(ExprBinary (ExprLit true) & & (ExprLit false))"},
      },
      false);
}

// A range binds looser than `||` and tighter than `=`, so `a || b..c || d` has a whole `||`
// expression at each end, and `x = a..b` assigns the range. Either end may be missing, and the
// token after the dots decides whether a right end is read.
TEST(TreeExpr, Ranges) {
  expect_trees(
      {
          {"a..b", "(ExprRange a . . b)"},
          {"a..=b", "(ExprRange a . . = b)"},
          {"..b", "(ExprRange . . b)"},
          {"..", "(ExprRange . .)"},
          {"a..", "(ExprRange a . .)"},
          {"a + 1..b + 1", "(ExprRange (ExprBinary a + 1) . . (ExprBinary b + 1))"},
          {"a || b..c || d", "(ExprRange (ExprBinary a | | b) . . (ExprBinary c | | d))"},
          {"x = a..b", "(ExprAssign x = (ExprRange a . . b))"},
          // A half-open range ends before `,`, `;` and a single `.`.
          {"(a.., b)", "(ExprTuple ( (ExprRange a . .) , b ))"},
          {"[a..; 2]", "(ExprRepeat [ (ExprRange a . .) ; 2 ])"},
      },
      false);
}

// Each trailer wraps what was parsed before it, so the last one written is the outermost node:
// `f(a, b,)[i]` is an index of a call. In `x.f.g()`, `f` is a field and `g` a method, because only
// `g` is followed by parentheses. The literal in `x.0.1` stays whole and sits in the outer field,
// which leaves the inner field with nothing but its dot. In `x.0. 1` it is the outer field that
// lacks a dot.
TEST(TreeExpr, Trailers) {
  expect_trees(
      {
          {"f(a, b,)[i]", "(ExprIndex (ExprCall f ( a , b , )) [ i ])"},
          {"x.f::<T>(a)", "(ExprMethodCall x . (NameRef f) : : (AngleBracketedGenericArguments < T >) ( a ))"},
          {"x.f.g()", "(ExprMethodCall (ExprField x . (NameRef f)) . (NameRef g) ( ))"},
          {"x.0", "(ExprField x . (NameRef 0))"},
          // The lexer gives `0.1` as one float literal: two fields.
          {"x.0.1", "(ExprField (ExprField x .) 0.1)"},
          {"x.0.1.2", "(ExprField (ExprField (ExprField x .) 0.1) . (NameRef 2))"},
          // For `x.0. 1` it gives `0.`: an index whose dot starts the next member.
          {"x.0. 1", "(ExprField (ExprField x . 0.) (NameRef 1))"},
          {"x.await?", "(ExprTry (ExprAwait x . await) ?)"},
          {"(..).f", "(ExprField (ExprParen ( (ExprRange . .) )) . (NameRef f))"},
      },
      false);
}

// A comma tells a tuple from parentheses: `(a)` is an `ExprParen`, `(a,)` a tuple of one and `()`
// an empty tuple. In brackets, `;` makes a repeat instead of a list. An attribute covers the
// operand with its trailers but not a binary operator: `#[a] x.f()` marks the method call, while
// `#[a] -x + y` marks only `-x`.
TEST(TreeExpr, Atoms) {
  expect_trees(
      {
          {"S { a: 1, b, 0: c, ..base }",
           "(ExprStruct (Path (PathSegment (NameRef S))) { (FieldValue (NameRef a) : 1) , (FieldValue (NameRef b)) , "
           "(FieldValue (NameRef 0) : c) , . . base })"},
          {"S { #[a] b, .. }", "(ExprStruct (Path (PathSegment (NameRef S))) { (FieldValue #[a] (NameRef b)) , . . })"},
          {"()", "(ExprTuple ( ))"},
          {"(a)", "(ExprParen ( a ))"},
          {"(a,)", "(ExprTuple ( a , ))"},
          {"[]", "(ExprArray [ ])"},
          {"[a, b]", "(ExprArray [ a , b ])"},
          {"[0; n]", "(ExprRepeat [ 0 ; n ])"},
          {"m!(x)", "(ExprMacro (MacroCall (Path (PathSegment (NameRef m))) ! (TokenTrees ( x ))))"},
          {"_", "(ExprInfer _)"},
          {"\"s\"", "\"s\""},
          {"builtin # offset_of(S, x)", "(ExprVerbatim builtin # offset_of ( S , x ))"},
          {"#[a] x.f()", "(ExprMethodCall #[a] x . (NameRef f) ( ))"},
          {"#[a] -x + y", "(ExprBinary (ExprUnary #[a] - x) + y)"},
      },
      false);
}

// Jumps are complete without an operand, as bare `return` and `yield` show, and `break 'a x` reads
// its label before its value. A closure's body reaches as far as an expression can, so `|x| a = x`
// has the assignment as its body. `||` in front of a body is an empty parameter list, not an
// operator. `become` and `do yeet` are kept as `ExprVerbatim`.
TEST(TreeExpr, ClosuresAndJumps) {
  expect_trees(
      {
          {"|x, y: T| x + y", "(ExprClosure | x , (PatType y : T) | (ExprBinary x + y))"},
          {"|| -> T { 1 }", "(ExprClosure | | (ReturnType - > T) (ExprBlock (Block { (StmtExpr 1) })))"},
          {"move || x", "(ExprClosure move | | x)"},
          {"async move |x| x", "(ExprClosure async move | x | x)"},
          {"static || x", "(ExprClosure static | | x)"},
          {"for<'a> |x| x", "(ExprClosure (BoundLifetimes for < (LifetimeParam (Lifetime ' a)) >) | x | x)"},
          {"|#[a] x| x", "(ExprClosure | (PatIdent #[a] (Name x)) | x)"},
          {"|x| a = x", "(ExprClosure | x | (ExprAssign a = x))"},
          {"return", "(ExprReturn return)"},
          {"return x + 1", "(ExprReturn return (ExprBinary x + 1))"},
          {"break 'a x", "(ExprBreak break (Lifetime ' a) x)"},
          {"break S {}", "(ExprBreak break (ExprStruct (Path (PathSegment (NameRef S))) { }))"},
          {"continue 'a", "(ExprContinue continue (Lifetime ' a))"},
          {"yield", "(ExprYield yield)"},
          {"become f()", "(ExprVerbatim become (ExprCall f ( )))"},
          {"do yeet x", "(ExprVerbatim do yeet x)"},
      },
      false);
}

// In an `else if` the second `if` is a direct child of the first, while a final `else` holds its
// block inside an `ExprBlock`. A label is the first child of the loop or block it names. Inner
// attributes land inside the braces, before the first statement or arm. The last case shows that a
// block as an arm's body still takes trailers: `{}.f()` is one body, and the comma after it
// belongs to the arm.
TEST(TreeExpr, BlockLikeExpressions) {
  expect_trees(
      {
          {"if a { b } else if c { d } else { e }",
           "(ExprIf if a (Block { (StmtExpr b) }) else (ExprIf if c (Block { (StmtExpr d) }) else (ExprBlock (Block { "
           "(StmtExpr e) }))))"},
          {"while let x = y {}", "(ExprWhile while (ExprLet let x = y) (Block { }))"},
          {"'a: loop { break 'a; }",
           "(ExprLoop (Label (Lifetime ' a) :) loop (Block { (StmtExpr (ExprBreak break (Lifetime ' a)) ;) }))"},
          {"'a: for x in y {}", "(ExprForLoop (Label (Lifetime ' a) :) for x in y (Block { }))"},
          {"'a: {}", "(ExprBlock (Label (Lifetime ' a) :) (Block { }))"},
          {"{ #![a] }", "(ExprBlock (Block { #![a] }))"},
          {"async move {}", "(ExprAsync async move (Block { }))"},
          {"unsafe {}", "(ExprUnsafe unsafe (Block { }))"},
          {"const {}", "(ExprConst const (Block { }))"},
          {"try {}", "(ExprTryBlock try (Block { }))"},
          // An arm's comma may be left out after a block-like body and at the end.
          {"match x { #![a] A => 1, B => {} C if d => 3 }",
           "(ExprMatch match x { #![a] (Arm A = > 1 ,) (Arm B = > "
           "(ExprBlock (Block { }))) (Arm C if d = > 3) })"},
          {"match x { A => {}.f(), }",
           "(ExprMatch match x { (Arm A = > (ExprMethodCall (ExprBlock (Block { })) . (NameRef f) ( )) ,) })"},
      },
      false);
}

// If struct literals were allowed here, `x {}` would be read as one and no block would be left.
// The ban carries into operands, ranges, jumps and closure bodies: `0.. {}` ends the range at the
// dots, and `|| S {}` ends the closure at `S`. Parentheses and call arguments lift it again, so
// the first braces in `(S {}) {}` are a literal.
TEST(TreeExpr, NoStructLiteralInConditions) {
  for (const Case& c : std::vector<Case>{
           {"x {}", "(SourceFile x (Block { }))"},
           {"a == S {}", "(SourceFile (ExprBinary a = = S) (Block { }))"},
           {"0.. {}", "(SourceFile (ExprRange 0 . .) (Block { }))"},
           {"break {}", "(SourceFile (ExprBreak break) (Block { }))"},
           {"(S {}) {}", "(SourceFile (ExprParen ( (ExprStruct (Path (PathSegment (NameRef S))) { }) )) (Block { }))"},
           {"f(S {}) {}",
            "(SourceFile (ExprCall f ( (ExprStruct (Path (PathSegment (NameRef S))) { }) )) (Block { }))"},
           {"|| S {}", "(SourceFile (ExprClosure | | S) (Block { }))"},
       }) {
    // `old_result` can run only an expression or a block, so these trees are compared with the
    // table alone. The `if` checks after the loop compare the same rule with the syntax library.
    EXPECT_EQ(parsed(c.src, a_condition), c.tree) << c.src;
  }
  // `if` reads its condition so: `S` is the condition, `{}` the block.
  EXPECT_EQ(parsed("if S {} {}", an_expr), "error: unexpected token at 1:9");
  // Column 9 is the second `{`: `if S {}` is already a complete expression, which leaves those
  // braces over.
  EXPECT_EQ(old_result("if S {} {}", false), "error: unexpected token at 1:9");
}

// The `;` is part of the statement's node, so its absence marks a trailing value: `{ x; y }` ends
// in `(StmtExpr y)`. A lone `;` makes a `StmtExpr` with nothing else in it. In a `let`, the `=`,
// the value and the `else` block share one `LocalInit`, but the closing `;` stays outside it. A
// macro call with braces or a `;` is a `StmtMacro`, while a final `m![]` without one is an
// expression.
TEST(TreeStmt, Statements) {
  // A trailer after a block-like expression keeps the statement going, and operators are then
  // allowed again: `loop {}? + 1` is one sum, whereas `{} - 1` is two statements.
  expect_trees(
      {
          {"{ let x; let y: T = 1; let z = w else { return; }; }",
           "(Block { (StmtLocal let x ;) (StmtLocal let (PatType y : T) (LocalInit = 1) "
           ";) (StmtLocal let z (LocalInit = w else (ExprBlock (Block { (StmtExpr (ExprReturn return) ;) }))) "
           ";) })"},
          {"{ #[a] let x = 1; }", "(Block { (StmtLocal #[a] let x (LocalInit = 1) ;) })"},
          {"{ ;; x; }", "(Block { (StmtExpr ;) (StmtExpr ;) (StmtExpr x ;) })"},
          {"{ x; y }", "(Block { (StmtExpr x ;) (StmtExpr y) })"},
          // A block-like expression ends its statement: `- 1` is the next one.
          {"{ if a {} - 1 }", "(Block { (StmtExpr (ExprIf if a (Block { }))) (StmtExpr (ExprUnary - 1)) })"},
          {"{ {} - 1 }", "(Block { (StmtExpr (ExprBlock (Block { }))) (StmtExpr (ExprUnary - 1)) })"},
          {"{ match x {}.f() }",
           "(Block { (StmtExpr (ExprMethodCall (ExprMatch match x { }) . (NameRef f) ( ))) })"},
          {"{ loop {}? + 1; }",
           "(Block { (StmtExpr (ExprBinary (ExprTry (ExprLoop loop (Block { })) ?) + 1) ;) })"},
          {"{ x = if a { b } else { c }; }",
           "(Block { (StmtExpr (ExprAssign x = (ExprIf if a (Block { (StmtExpr b) }) else "
           "(ExprBlock (Block { (StmtExpr c) })))) ;) })"},
          // Statement macros: braced ones need no `;`; a `.` after one makes it an expression.
          {"{ m! {} x }", "(Block { (StmtMacro (MacroCall (Path (PathSegment (NameRef m))) ! (TokenTrees { }))) "
                          "(StmtExpr x) })"},
          {"{ m!(); m![] }",
           "(Block { (StmtMacro (MacroCall (Path (PathSegment (NameRef m))) ! (TokenTrees ( ))) ;) "
           "(StmtExpr (ExprMacro (MacroCall (Path (PathSegment (NameRef m))) ! (TokenTrees [ ])))) })"},
          {"{ m! {}.f() }",
           "(Block { (StmtExpr (ExprMethodCall (ExprMacro (MacroCall (Path (PathSegment (NameRef m))) ! "
           "(TokenTrees { }))) . (NameRef f) ( ))) })"},
          {"{ #[a] m!(); }", "(Block { (StmtMacro #[a] (MacroCall (Path (PathSegment (NameRef m))) "
                             "! (TokenTrees ( ))) ;) })"},
          {"{ macro_rules! m {} x }",
           "(Block { (ItemMacro (MacroCall (Path (PathSegment (NameRef macro_rules))) ! (Name m) (TokenTrees { }))) "
           "(StmtExpr x) })"},
          {"{ fn f() {} x }", "(Block { (ItemFn (Signature fn (Name f) ( )) (Block { })) (StmtExpr x) })"},
          {"{ #[a] fn f() {} }", "(Block { (ItemFn #[a] (Signature fn (Name f) ( )) (Block { })) })"},
          {"{ #[a] macro_rules! m {} }",
           "(Block { (ItemMacro #[a] (MacroCall (Path (PathSegment (NameRef macro_rules))) ! (Name m) "
           "(TokenTrees { }))) })"},
          // A statement's attributes go to the leftmost operand.
          {"{ #[a] x + y; }", "(Block { (StmtExpr (ExprBinary (ExprPath #[a] (Path (PathSegment "
                              "(NameRef x)))) + y) ;) })"},
          {"{ #[a] x = y as T; }",
           "(Block { (StmtExpr (ExprAssign (ExprPath #[a] (Path (PathSegment (NameRef x)))) = "
           "(ExprCast y as T)) ;) })"},
          {"{ #[a] x.f(); }", "(Block { (StmtExpr (ExprMethodCall #[a] x . (NameRef f) ( )) ;) })"},
          {"{ #[a] {} }", "(Block { (StmtExpr (ExprBlock #[a] (Block { }))) })"},
      },
      true);
}

// A body of everyday code: it parses into a well-formed tree, as the
// syntax library accepts it.
TEST(TreeStmt, AnEverydayBody) {
  // The constructs that the other tests take one at a time follow each other here, which exercises
  // the boundaries between them. No tree is written out for the body; the test only requires that
  // it parses and is well formed.
  const char* src = R"({
    let total = 0;
    for item in items.iter() {
        if item.enabled && !item.hidden {
            total += item.weight * 2;
        } else if let w = item.fallback {
            total -= w;
        }
    }
    let result = match total {
        0 => None,
        n if n > 10 => Some(n),
        _ => { log!("small"); Some(0) }
    };
    'outer: loop {
        while total > 0 {
            total -= 1;
            if total == 5 { break 'outer; }
        }
        continue;
    }
    let f = move |x: u32, y| -> u32 { x + y };
    let v = vec![1, 2, 3];
    let arr = [0u8; 16];
    let t = (a, b.0, c.1.2, d.f::<T>(e));
    let s = Point { x: 1, y, ..base };
    unsafe { ptr.read() };
    async move { fut.await? };
    x = y as i64 >> 2 | mask;
    r = &mut data[1..n];
    #[cfg(x)]
    z = -z;
    return Ok(result?);
  })";
  std::string tree = parsed(src, a_block);
  // The body has no name or string containing `error`, so finding that text in the result means
  // that the parse failed. Adding such a name to the body would break this check.
  EXPECT_EQ(tree.find("error"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("bad tree"), std::string::npos) << tree;
  EXPECT_EQ(old_result(src, true), "ok");
}

// `⟦` and `⟧` are the group's edges in the dump. A group holds its content together without
// parentheses, so `$(a + b) * c` multiplies the sum. For a group that is just a path, the next
// token decides: before `.f()` it stays an `ExprGroup`, but before `::`, `!` or a struct body the
// path continues and the edges lie inside `Path`.
TEST(TreeExpr, InvisibleGroups) {
  expect_trees(
      {
          {"$(a + b) * c", "(ExprBinary (ExprGroup ⟦ (ExprBinary a + b) ⟧) * c)"},
          {"$(a).f()", "(ExprMethodCall (ExprGroup ⟦ a ⟧) . (NameRef f) ( ))"},
          {"-$(a)", "(ExprUnary - (ExprGroup ⟦ a ⟧))"},
          // A path in a group goes on after it, without the group's node.
          {"$(a)::b",
           "(ExprPath (Path ⟦ (Path (PathSegment (NameRef a))) ⟧ (Path : : (PathSegment (NameRef b)))))"},
          {"$(a)!(x)", "(ExprMacro (MacroCall (Path ⟦ (Path (PathSegment (NameRef a))) ⟧) ! (TokenTrees ( x ))))"},
          {"$(a) { x }", "(ExprStruct (Path ⟦ (Path (PathSegment (NameRef a))) ⟧) { (FieldValue (NameRef x)) })"},
      },
      false);
  // At the start of a statement the group's content decides where the statement ends: `$({}) - 1`
  // splits in two, while `$(x) - 1` is one subtraction. As without a group, a trailer such as
  // `.f()` keeps the expression going.
  expect_trees(
      {
          // A block in a group is still block-like.
          {"{ $({}) - 1 }",
           "(Block { (StmtExpr (ExprGroup ⟦ (ExprBlock (Block { })) ⟧)) (StmtExpr (ExprUnary - 1)) })"},
          {"{ $(x) - 1 }", "(Block { (StmtExpr (ExprBinary (ExprGroup ⟦ x ⟧) - 1)) })"},
          {"{ $(x) = 1; }", "(Block { (StmtExpr (ExprAssign (ExprGroup ⟦ x ⟧) = 1) ;) })"},
          {"{ $({}).f(); }",
           "(Block { (StmtExpr (ExprMethodCall (ExprGroup ⟦ (ExprBlock (Block { })) ⟧) . (NameRef f) ( )) ;) })"},
          // The group's closing edge is not a brace: let-else is allowed.
          {"{ let x = $(S {}) else {}; }",
           "(Block { (StmtLocal let x (LocalInit = (ExprGroup ⟦ (ExprStruct (Path (PathSegment (NameRef S))) { "
           "}) ⟧) else (ExprBlock (Block { }))) ;) })"},
      },
      true);
}

// Long chains and deep nesting end in the syntax library's errors, never a
// crash; what it accepts, the tree accepts.
TEST(TreeExpr, DeepInput) {
  auto repeat = [](const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Links such as `+x`, `.f()` and `?` are not nested in the source, but each wraps all that
  // precedes it, so the tree gains a level per link. The prefix, bracket, closure, assignment and
  // `else if` inputs deepen the other way, with the innermost part last.
  std::vector<std::string> chains = {
      "x" + repeat("+x", 20000),
      "x" + repeat(".f()", 20000),
      "x" + repeat("?", 20000),
      "if a {}" + repeat(" else if a {}", 5000),
      repeat("-", 20000) + "x",
      repeat("(", 16384) + repeat(")", 16384),
      repeat("|x| ", 20000) + "x",
      repeat("x = ", 20000) + "x",
      repeat("[", 16384) + repeat("]", 16384),
  };
  for (const std::string& src : chains) {
    std::string result = parsed(src, an_expr);
    std::string old = old_result(src, false);
    // `rfind(text, 0)` can match only at position 0, so it is a starts-with test, used in this way
    // throughout the file. The message shows just 20 characters because the sources run to many
    // thousands.
    ASSERT_EQ(result.rfind("error: nesting too deep", 0), 0) << src.substr(0, 20);
    // Where both stop at the depth limit, at the same place. A build whose
    // frames outgrow what the limit assumes (more inlining than the
    // crate's) may run out of stack budget first, which is as clear.
    const char* depth_limit = "error: nesting too deep: corvane accepts";
    if (old.rfind(depth_limit, 0) == 0 && result.rfind(depth_limit, 0) == 0) {
      // The strings are compared whole, so the position after ` at ` has to agree as well as the
      // message.
      EXPECT_EQ(result, old) << src.substr(0, 20);
    }
  }
  // The second input is incomplete at its centre, where `{ if a }` has no body. The depth error
  // must therefore be reported before the parser gets to that fault.
  for (const std::string& src :
       {repeat("{", 10000) + repeat("}", 10000), repeat("{ if a ", 10000) + repeat("}", 10000)}) {
    EXPECT_EQ(parsed(src, a_block).rfind("error: nesting too deep", 0), 0) << src.substr(0, 20);
  }
  // A nesting of 1000 must still be accepted, which keeps the limit from being too strict. The 21
  // characters compared are the length of the expected prefix, enough to tell a tree from an
  // error.
  EXPECT_EQ(parsed(repeat("(", 1000) + "x" + repeat(")", 1000), an_expr).substr(0, 21), "(ExprParen ( (ExprPar");
}

// Random token sequences, delimited groups nested in them: each parses,
// as an expression and as a block, exactly when the syntax library's
// parser parses it, or fails with its message at its span.
std::string random_tokens(std::mt19937& rng, int depth) {
  // Besides single tokens there are fragments such as `S {a: 1, ..b}` and `for x in`, which random
  // picks would seldom put together, and `$( .. )` entries that become invisible groups. Each
  // entry must lex by itself and have balanced delimiters, since the lexing helper expects
  // success.
  static const char* const kWords[] = {
      "a",     "b",     "1",      "2.5",       "\"s\"",  "true",     "+",          "-",          "*",
      "==",    ">",     "&&",     "||",        "!",      "&",        "=",          "+=",         "..",
      "..=",   ".",     "?",      ",",         ";",      "if",       "else",       "match",      "=>",
      "while", "loop",  "break",  "continue",  "return", "'a",       "move",       "await",      "let",
      "unsafe", "const", "async", "m!",        "static", "try",      "Some(x)",    "A | B",      "fn f() {}",
      "struct S;", "1 ..= 2", "x.0", "f",      "#[a]",   "_",        "yield",      "S",          "0",
      ".1",    "|x|",   "for x in", "mut",     "raw",    "'a:",      "S {a}",      "S {a: 1, ..b}",
      "x.f::<T>()", "x.1.2", "x.1.", "$(a)",   "$({})",  "$(1 + 2)", ":",     "as T",       "<",
      "a::b",  "<T>::c", "dyn",
  };
  std::string out;
  // Zero to six pieces; zero gives an empty group or an empty input, so those are tried as well.
  int n = static_cast<int>(rng() % 7);
  for (int i = 0; i < n; ++i) {
    // Three picks out of twelve open a group, so about a quarter of the pieces nest. At depth 3
    // those picks fall through to a word, which limits the text to three levels of generated
    // groups and ends the recursion.
    unsigned pick = rng() % 12;
    if (depth < 3 && pick == 0) {
      out += " (" + random_tokens(rng, depth + 1) + ")";
    } else if (depth < 3 && pick == 1) {
      out += " [" + random_tokens(rng, depth + 1) + "]";
    } else if (depth < 3 && pick == 2) {
      out += " {" + random_tokens(rng, depth + 1) + "}";
    } else {
      // The leading space keeps neighbours apart, so `+` followed by `=` does not lex as `+=`. The
      // count comes from the array itself, but adding or removing a word changes which inputs the
      // fixed seed produces.
      out += std::string(" ") + kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
    }
  }
  return out;
}

TEST(TreeExpr, RandomInputAgreesWithTheSyntaxLibrary) {
  // The fixed seed makes failures repeatable. The standard defines the output of `std::mt19937`
  // exactly, and taking remainders avoids the distributions, whose results may differ between
  // standard libraries.
  std::mt19937 rng(4242);
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    // Even rounds parse an expression and odd rounds a block. The braces added for a block put the
    // random text in statement position; without them most rounds would fail at the first token.
    bool as_block = i % 2 == 1;
    std::string src = random_tokens(rng, 0);
    if (as_block) src = "{" + src + " }";
    std::string tree = as_block ? parsed(src, a_block) : parsed(src, an_expr);
    std::string old = old_result(src, as_block);
    if (old == "ok") {
      EXPECT_EQ(tree.rfind("error", 0), std::string::npos) << src << "\n" << tree;
      EXPECT_EQ(tree.rfind("bad tree", 0), std::string::npos) << src << "\n" << tree;
      ++accepted;
    } else {
      // If the tree grammar accepted what the library rejects, `tree` would be a dump and fail
      // here, so the comparison covers both directions.
      EXPECT_EQ(tree, old) << src;
    }
  }
  // Enough of them parse for the agreement to mean something.
  EXPECT_GT(accepted, 2000) << accepted;
}

// Rejections, with the syntax library's messages at its spans.
TEST(TreeExpr, ErrorsAreTheSyntaxLibrarys) {
  // `error` is the complete text, position included, so one string serves for both parsers.
  struct ErrorCase {
    const char* src;
    bool as_block;
    const char* error;
  };
  // Positions are the line and column of the reported token, counted from 1: the second `==` of `a
  // == b == c` starts at 1:8. Input that ends outside any group has no token to point at and gives
  // `call_site`, whereas `{ let x }` ends at its closing brace, 1:9. An initializer ending in a
  // brace cannot take an `else`, so `{ let x = S {} else {}; }` fails at the `else`, 1:16.
  const ErrorCase cases[] = {
      {"", false, "error: unexpected end of input, expected expression at call_site"},
      {"a +", false, "error: unexpected end of input, expected expression at call_site"},
      {"a == b == c", false, "error: comparison operators cannot be chained at 1:8"},
      {"a < b > c", false, "error: comparison operators cannot be chained at 1:7"},
      {"a...b", false, "error: expected `..` or `..=` at 1:2"},
      {"a..b..c", false, "error: unexpected token at 1:5"},
      {"a..b = c", false, "error: unexpected token at 1:6"},
      {"x as T.f()", false, "error: casts cannot be followed by a method call at 1:7"},
      {"x as T.f", false, "error: casts cannot be followed by a field access at 1:7"},
      {"x as T.await", false, "error: casts cannot be followed by `.await` at 1:7"},
      {"x as T?", false, "error: casts cannot be followed by `?` at 1:7"},
      {"x as T[0]", false, "error: casts cannot be followed by indexing at 1:7"},
      {"x.1e5", false, "error: expected unsuffixed integer at 1:3"},
      {"x.00", false, "error: expected unsuffixed integer at 1:3"},
      {"x.0u8", false, "error: expected unsuffixed integer at 1:3"},
      {"x.0.1e1", false, "error: expected unsuffixed integer at 1:3"},
      {"x.1. .f", false, "error: expected identifier or integer at 1:6"},
      {"x.\"s\"", false, "error: expected identifier or integer at 1:3"},
      {"x.", false, "error: unexpected end of input, expected identifier or integer at call_site"},
      {"x.f::<T>", false, "error: unexpected end of input, expected parentheses at call_site"},
      {"f(a b)", false, "error: expected `,` at 1:5"},
      {"[a b]", false, "error: expected `,` or `;` at 1:4"},
      {"[a; b c]", false, "error: unexpected token at 1:7"},
      {"(a b)", false, "error: expected `,` at 1:4"},
      {"S { a b }", false, "error: expected `,` at 1:7"},
      {"$(1) { x }", false, "error: unexpected token at 1:6"},
      {"a...", false, "error: expected `..` or `..=` at 1:2"},
      {"S { ..a, }", false, "error: unexpected token at 1:8"},
      {"S { 1.5: a }", false, "error: expected identifier or integer at 1:5"},
      {"|x", false, "error: unexpected end of input, expected `,` at call_site"},
      {"|| -> T x", false, "error: expected curly braces at 1:9"},
      {"break 'a: loop {}", false, "error: parentheses required at 1:7"},
      {"'a: x", false, "error: expected loop or block expression at 1:5"},
      {"if a {} else x", false, "error: expected `if` or curly braces at 1:14"},
      {"if a", false, "error: unexpected end of input, expected curly braces at call_site"},
      {"let x == y", false, "error: expected `=` at 1:7"},
      {"for x y {}", false, "error: expected `in` at 1:7"},
      {"match x { A => 1 B => 2 }", false, "error: expected `,` at 1:18"},
      {"match x { A 1 }", false, "error: expected `=>` at 1:13"},
      {"builtin # f", false, "error: unexpected end of input, expected parentheses at call_site"},
      {"a ? b", false, "error: unexpected token at 1:5"},
      {"?", false, "error: expected expression at 1:1"},
      {"{ x y }", true, "error: expected `;` at 1:5"},
      {"{ m!() x }", true, "error: expected `;` at 1:8"},
      {"{ async {} x }", true, "error: expected `;` at 1:12"},
      {"{ let x = S {} else {}; }", true, "error: expected `;` at 1:16"},
      {"{ let x = {} else {}; }", true, "error: expected `;` at 1:14"},
      {"{ let x = m! {} else {}; }", true, "error: expected `;` at 1:17"},
      {"{ let x }", true, "error: unexpected end of input, expected `;` at 1:9"},
      {"{ let x = 1 }", true, "error: unexpected end of input, expected `;` at 1:13"},
      {"x", true, "error: expected curly braces at 1:1"},
  };
  for (const ErrorCase& c : cases) {
    if (c.as_block) {
      EXPECT_EQ(parsed(c.src, a_block), c.error) << c.src;
    } else {
      EXPECT_EQ(parsed(c.src, an_expr), c.error) << c.src;
    }
    // Should the library's wording change, this check fails along with the row, which tells a
    // changed message from a fault in the tree grammar.
    EXPECT_EQ(old_result(c.src, c.as_block), c.error) << c.src;
  }
}

}  // namespace
}  // namespace corvane::tree

namespace corvane::tree {
namespace {

// `BEFORE ⟦INNER⟧ AFTER`, the group made as a macro_rules substitution leaves it.
TokenStream with_group(const char* before, const char* inner, const char* after) {
  // The three parts are lexed separately, so tokens at the group's edges cannot merge with their
  // neighbours. An empty `before` or `after` adds nothing and puts the group at the start or end
  // of the stream.
  TokenStream out = corvane::testing::lex(before);
  out.emplace_back(Group{Delimiter::None, corvane::testing::lex(inner), DelimSpan::uniform(Span::call_site())});
  append(out, corvane::testing::lex(after));
  return out;
}

// No expected flags are written down: the syntax library's marking is the expected result. The
// cases vary the group's content and the tokens on both sides of it.
TEST(TreeExpressionGroups, MarkedAsTheSyntaxLibraryMarksThem) {
  struct Case {
    const char* before;
    const char* inner;
    const char* after;
  };
  const Case cases[] = {
      {"", "a + b", "* 2"},     {"x =", "a + b", ";"},  {"", "{ a }", ". f ()"}, {"f", "a", ". g"},
      {"-", "a + b", ""},       {"", "a + b", ","},     {"x =>", "a", ""},       {"", "if a { b } else { c }", "+ 1"},
      {"", "struct S", "+ 1"},  {"a ==", "b", "=> c"},
  };
  for (const Case& c : cases) {
    ScopedArena arena;
    // Both functions mark the stream they are given in place, so each gets its own equal copy; on
    // a shared stream the first marking could hide what the second does.
    TokenStream ours = with_group(c.before, c.inner, c.after);
    TokenStream theirs = with_group(c.before, c.inner, c.after);
    mark_expression_groups(ours);
    syntax::mark_expression_groups(theirs);
    // Only top-level groups are compared. Indexing `theirs` with the same `i` relies on marking to
    // set flags without adding, removing or moving trees.
    for (std::size_t i = 0; i < ours.size(); ++i) {
      if (const Group* g = ours[i].group()) {
        EXPECT_EQ(g->needs_grouping, theirs[i].group()->needs_grouping) << c.before << " ⟦" << c.inner << "⟧ " << c.after;
      }
    }
  }
}

}  // namespace
}  // namespace corvane::tree
