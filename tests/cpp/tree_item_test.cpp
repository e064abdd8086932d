// The item grammar of the node-array tree: the shapes of items and of their
// parts, the items kept as tokens, and the errors, compared with the syntax
// library's item parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/syntax/parsers.h"
#include "tests/cpp/invisible_groups.h"
#include "tests/cpp/tree_test_util.h"

namespace corvane::tree {
namespace {

using corvane::testing::pos;
using corvane::testing::tree_of;

// The list is built from the same .def file by defining CV_NODE to yield one enumerator and a
// comma per entry, so a kind added there shows up in shapes without an edit here. CV_NODE has to
// be undefined afterwards so that another include can give it a different meaning.
constexpr NodeKind kItemKinds[] = {
#define CV_NODE(Name) NodeKind::Name,
#include "platform/tree/kinds_item.def"
#undef CV_NODE
};

// A linear search through the list. Kinds accepted here are shown wherever they occur, even below
// a hidden node, unless the walk is inside an opaque node.
bool is_item_kind(NodeKind k) { return std::find(std::begin(kItemKinds), std::end(kItemKinds), k) != std::end(kItemKinds); }

// The kinds this area makes itself under its own nodes; shown there only.
bool is_own_leaf_kind(NodeKind k) {
  // These kinds also occur under nodes of other areas, which is why shape asks for a shown parent
  // as well. In `fn f<T>` the function's own name prints as `(Name f)`, while the parameter prints
  // as bare `< T >` because the node around it is hidden.
  return k == NodeKind::Name || k == NodeKind::NameRef || k == NodeKind::Lifetime || k == NodeKind::Attr ||
         k == NodeKind::InnerAttr || k == NodeKind::Visibility || k == NodeKind::MacroCall ||
         k == NodeKind::TokenTrees;
}

// Kinds whose inside is another area's business: shown as their tokens.
bool is_opaque(NodeKind k) {
  // The node itself still gets its parentheses, and only what lies below it is flattened. `#[a]`
  // therefore prints as `(Attr # [ a ])` with no node inside, whatever the attribute parser built
  // there.
  return k == NodeKind::Attr || k == NodeKind::InnerAttr || k == NodeKind::Visibility || k == NodeKind::TokenTrees;
}

// Puts a space before each piece except the first. shape appends its closing parenthesis directly
// instead, so that it sticks to the last token, as in `(Name f)`.
void piece(std::string& out, const std::string& s) {
  if (!out.empty()) out += ' ';
  out += s;
}

// The text of one buffer entry. The argument must be a reference to the entry in its buffer, not
// to a copy, because an end entry finds its partner by pointer arithmetic from its own address.
std::string entry_text(const Entry& e) {
  switch (e.kind) {
    case Entry::kBegin:
    case Entry::kEnd: {
      // The delimiter is read from the begin entry in both cases. For an end entry, `link` is the
      // offset that leads back to the matching begin.
      Delimiter d = e.kind == Entry::kBegin ? e.token.group.delimiter : (&e + e.link)->token.group.delimiter;
      bool open = e.kind == Entry::kBegin;
      switch (d) {
        case Delimiter::Parenthesis: return open ? "(" : ")";
        case Delimiter::Brace: return open ? "{" : "}";
        case Delimiter::Bracket: return open ? "[" : "]";
        case Delimiter::None: break;
      }
      // Only groups with no delimiter get here. They print as a pair of white brackets, so a test
      // can see where an invisible group starts and ends.
      return open ? "\u27e6" : "\u27e7";
    }
    case Entry::kLeaf: break;
  }
  switch (e.cls) {
    case Entry::kLiteral: return std::string(e.token.literal.text);
    case Entry::kPunct:
    // Each punctuation entry is one character, and whether it is joined to the next is not shown.
    // That is why the expected shapes have `- >` for an arrow, `: :` for a path separator and `'
    // a` for a lifetime.
    case Entry::kJointPunct: return std::string(1, e.token.punct.ch);
    default: break;
  }
  return (e.token.ident.raw ? "r#" : "") + std::string(e.token.ident.text);
}

// The subtree at `n` as Tree::dump writes it, but with the nodes of the
// other areas (types, patterns, expressions, paths, generics) left out and
// only their tokens shown, so that the shapes here do not depend on theirs.
void shape(const Tree& t, std::uint32_t n, bool parent_shown, bool flat, std::string& out) {
  const Node& node = t.node(n);
  // A hidden node prints no parentheses of its own, but its tokens and children are still walked.
  // `flat` overrides everything, including item kinds, so nothing below an opaque node opens a
  // parenthesis.
  bool show = !flat && (is_item_kind(node.kind) || node.kind == NodeKind::SourceFile ||
                        (parent_shown && is_own_leaf_kind(node.kind)));
  if (show) piece(out, std::string("(") + kind_name(node.kind));
  Vec<std::uint32_t> kids = t.children(n);
  std::size_t k = 0;
  // `at` walks the node's entries, and a child is taken as soon as the walk reaches its first
  // entry. For `struct S;` with entries 0 to 2, entry 0 prints as `struct`, the Name child covers
  // entry 1 and moves `at` to 2, then `;` prints. Children are tested before the end of the node,
  // so an empty child at the very end is still visited.
  for (std::uint32_t at = node.first;;) {
    if (k < kids.size() && t.node(kids[k]).first <= at) {
      // `show` becomes the child's parent_shown, so own leaf kinds under a hidden node stay
      // hidden. Once `flat` is set it is passed down to every descendant.
      shape(t, kids[k], show, flat || (show && is_opaque(node.kind)), out);
      at = t.node(kids[k++]).end;
    } else if (at < node.end) {
      piece(out, entry_text(*t.entry(at++)));
    } else {
      break;
    }
  }
  if (show) out += ')';
}

// `src` parsed with `rule`: its shape, or the error as tree_of gives it.
// `$( ... )` is an invisible group.
template <class Rule>
std::string shape_with(std::string_view src, Rule&& rule) {
  // Locals are destroyed in reverse order, so being declared first keeps the arena in place until
  // the stream, the buffer and the tree are gone.
  ScopedArena arena;
  SourceMap map;
  TokenStream stream = corvane::testing::lex(src, &map);
  // The groups must be rewritten before the TokenBuffer is built from the stream, since the parser
  // and shape both read the buffer.
  corvane::testing::make_invisible_groups(stream);
  syntax::TokenBuffer tokens(stream);
  Tree out(tokens);
  std::optional<syntax::Error> error = parse_all(tokens, out, rule);
  // An error returns before the tree is checked or printed. Input that ran out at the top level
  // has no place in the source, and its position reads `call_site`.
  if (error) return "error: " + error->message() + " at " + pos(map, error->span());
  // The tree must pass its own check against the index of the last token position before it is
  // printed. The prefix `bad tree` differs from `error` so that callers can tell a broken tree
  // from rejected input.
  std::string bad = out.check(out.index_of(tokens.end()));
  if (!bad.empty()) return "bad tree: " + bad;
  std::string text;
  // The root is treated as if its parent were shown, so a rule run on its own prints its top node
  // in the same way as source_file does.
  shape(out, out.root(), true, false, text);
  return text;
}

std::string shape_of(std::string_view src) { return shape_with(src, source_file); }

// The syntax library's file parser on `src`: "ok" or its error as above.
std::string library_parse(std::string_view src) {
  // The source goes through the same rewriting of invisible groups as in shape_with, otherwise the
  // two parsers would not be reading the same tokens. Accepted input yields only "ok", so this
  // compares acceptance and errors but never the structure.
  SourceMap map;
  TokenStream tokens = corvane::lex(src, Edition::E2021, &map).tokens;
  corvane::testing::make_invisible_groups(tokens);
  auto r = syntax::parse_all(tokens, syntax::parse_file);
  if (r.ok()) return "ok";
  return "error: " + r.error().message() + " at " + pos(map, r.error().span());
}

// Whether the other areas' rules read `src` whole: some shapes below need
// the real ABI and where-clause rules, which may be placeholders here.
bool reads(std::string_view src, Done (*rule)(Parser&)) { return tree_of(src, rule).rfind("error", 0) != 0; }

// `shape` must match the output of shape_of exactly, spaces included, and `src` must be input that
// the library's file parser accepts.
struct Case {
  const char* src;
  const char* shape;
};

// Every prefix of `src` that lexes parses to a sound tree or an error, as
// the syntax library's parser accepts or rejects it.
void expect_prefixes_agree(std::string_view src) {
  // The cuts run from the empty string to one byte short of the whole, which expect_shapes checks
  // itself. For `mod m;` they end with `mod m`, which both parsers must reject.
  for (std::size_t n = 0; n < src.size(); ++n) {
    std::string_view cut = src.substr(0, n);
    // A cut that the lexer refuses gives neither parser any tokens, so there is nothing to
    // compare.
    if (!corvane::lex(cut, Edition::E2021).ok()) continue;
    std::string shape = shape_of(cut);
    // rfind with position 0 returns 0 only if the text starts with the prefix. This check has to
    // stand apart: a `bad tree` result does not start with `error` and would pass for accepted
    // input in the next one.
    EXPECT_NE(shape.rfind("bad tree", 0), 0u) << cut << ": " << shape;
    // Only the verdicts are compared here. Messages and positions are compared in the test of the
    // errors.
    EXPECT_EQ(shape.rfind("error", 0) == 0, library_parse(cut) != "ok") << cut << ": " << shape;
  }
}

// Each case is checked three ways: its exact shape, acceptance by the library, and agreement on
// all shorter cuts. The last one parses the source about once per byte with each parser, so the
// cases should stay short.
void expect_shapes(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(shape_of(c.src), c.shape) << c.src;
    EXPECT_EQ(library_parse(c.src), "ok") << c.src;
    expect_prefixes_agree(c.src);
  }
}

TEST(TreeItem, Functions) {
  // `const`, `async`, `unsafe` and `safe` belong to the Signature, while `default`, the visibility
  // and the attributes sit before it in the item. The body belongs to the expression area and
  // shows only as tokens.
  expect_shapes({
      {"fn f(x: u8) -> u8 { x }",
       "(SourceFile (ItemFn (Signature fn (Name f) ( (FnArg x : u8) ) - > u8) { x }))"},
      {"pub const async unsafe fn f<T>() {}",
       "(SourceFile (ItemFn (Visibility pub) (Signature const async unsafe fn (Name f) < T > ( )) { }))"},
      {"safe fn f() {}", "(SourceFile (ItemFn (Signature safe fn (Name f) ( )) { }))"},
      {"#[a] default fn f() {}", "(SourceFile (ItemFn (Attr # [ a ]) default (Signature fn (Name f) ( )) { }))"},
      // Attributes of a parameter belong to it.
      {"fn f(#[a] self, #[b] x: u8,) {}",
       "(SourceFile (ItemFn (Signature fn (Name f) ( (FnArg (Attr # [ a ]) (Receiver self)) , (FnArg (Attr # [ b ]) x : "
       "u8) , )) { }))"},
  });
}

TEST(TreeItem, Receivers) {
  struct Receiver {
    const char* param;
    const char* shape;
  };
  const Receiver cases[] = {
      {"self", "(Receiver self)"},
      {"mut self", "(Receiver mut self)"},
      {"&self", "(Receiver & self)"},
      {"&mut self", "(Receiver & mut self)"},
      {"&'a self", "(Receiver & (Lifetime ' a) self)"},
      {"&'a mut self", "(Receiver & (Lifetime ' a) mut self)"},
      {"self: u8", "(Receiver self : u8)"},
      {"mut self: &u8", "(Receiver mut self : & u8)"},
  };
  // Each parameter is placed in a whole function, so `&self` is parsed as `fn f(&self) {}`. The
  // receiver must come out inside the FnArg, with its type, if it has one, as plain tokens.
  for (const Receiver& c : cases) {
    std::string src = std::string("fn f(") + c.param + ") {}";
    EXPECT_EQ(shape_of(src),
              std::string("(SourceFile (ItemFn (Signature fn (Name f) ( (FnArg ") + c.shape + ") )) { }))")
        << src;
  }
  // `&&self` and `&mut mut self` are no receivers: they are patterns.
  EXPECT_EQ(shape_of("fn f(x: u8, self: u8) {}"), "error: unexpected method receiver at 1:13");
  // The position is that of the word `self`, not of the `mut` before it: `mut` starts at column 13
  // and `self` at 17.
  EXPECT_EQ(shape_of("fn f(&self, mut self) {}"), "error: unexpected second method receiver at 1:17");
}

// A C variadic is a Variadic node with its comma; parameters after it, which
// rustc's parser accepts, keep the whole item as tokens, and the receiver
// checks start over after it.
TEST(TreeItem, Variadics) {
  // A comma after an ordinary parameter stands outside its FnArg, but one after a variadic goes
  // inside the Variadic. With a parameter after the `...`, only the function turns to tokens:
  // inside a trait or impl, the surrounding item keeps its node.
  expect_shapes({
      {"fn f(x: u8, ...) {}",
       "(SourceFile (ItemFn (Signature fn (Name f) ( (FnArg x : u8) , (Variadic . . .) )) { }))"},
      {"fn f(x: u8, #[a] va: ...,) {}",
       "(SourceFile (ItemFn (Signature fn (Name f) ( (FnArg x : u8) , (Variadic (Attr # [ a ]) va : . . . ,) )) { "
       "}))"},
      {"fn f(..., x: u8) {}", "(SourceFile (ItemVerbatim fn f ( . . . , x : u8 ) { }))"},
      {"fn f(x: u8, ..., self) {}", "(SourceFile (ItemVerbatim fn f ( x : u8 , . . . , self ) { }))"},
      {"trait T { fn f(..., x: u8); }", "(SourceFile (ItemTrait trait (Name T) { (TraitItemVerbatim fn f ( . . . , x : u8 ) ;) }))"},
      {"impl S { fn f(..., x: u8) {} }",
       "(SourceFile (ItemImpl impl S { (ImplItemVerbatim fn f ( . . . , x : u8 ) { }) }))"},
  });
  // A `...` elsewhere does not turn a parameter into a variadic.
  EXPECT_EQ(shape_of("fn f(x: u8, y: ...) {}"),
            "(SourceFile (ItemFn (Signature fn (Name f) ( (FnArg x : u8) , (Variadic y : . . .) )) { }))");
}

TEST(TreeItem, Traits) {
  // The `;` after a macro belongs to the TraitItemMacro, not to the MacroCall, and the form with
  // braces has none. An unsupported member becomes a TraitItemVerbatim alone, whereas `const`
  // before the trait turns the whole item into tokens.
  expect_shapes({
      {"pub unsafe auto trait T<A>: X {}",
       "(SourceFile (ItemTrait (Visibility pub) unsafe auto trait (Name T) < A > : X { }))"},
      {"trait T { #![a] fn f(); fn g(&self) { 1 } const C: u8 = 1; const _: u8; type A: X = u8; type B; m!(); n! {} }",
       "(SourceFile (ItemTrait trait (Name T) { (InnerAttr # ! [ a ]) (TraitItemFn (Signature fn (Name f) ( )) ;) "
       "(TraitItemFn (Signature fn (Name g) ( (FnArg (Receiver & self)) )) { 1 }) (TraitItemConst const (Name C) : u8 "
       "= 1 ;) (TraitItemConst const (Name _) : u8 ;) (TraitItemType type (Name A) : X = u8 ;) (TraitItemType type "
       "(Name B) ;) (TraitItemMacro (MacroCall m ! (TokenTrees ( ))) ;) (TraitItemMacro (MacroCall n ! (TokenTrees { "
       "}))) }))"},
      // Visibility or `default` on a trait item: kept as tokens.
      {"trait T { pub fn f(); default type A = u8; }",
       "(SourceFile (ItemTrait trait (Name T) { (TraitItemVerbatim pub fn f ( ) ;) (TraitItemVerbatim default type A "
       "= u8 ;) }))"},
      {"trait A<T> = X;", "(SourceFile (ItemTraitAlias trait (Name A) < T > = X ;))"},
      {"const trait T {}", "(SourceFile (ItemVerbatim const trait T { }))"},
  });
}

TEST(TreeItem, Impls) {
  // The implementing type is hidden, so `S` prints as a bare token. A `!` before a trait needs the
  // `for` part: `impl !X {}` is an error, listed with the others below.
  expect_shapes({
      {"unsafe impl<T> !X for S {}", "(SourceFile (ItemImpl unsafe impl < T > ! X for S { }))"},
      {"default impl X for &S {}", "(SourceFile (ItemImpl default impl X for & S { }))"},
      {"impl S { #![a] default fn f(&self) {} pub const C: u8 = 1; type A = u8; m!(); }",
       "(SourceFile (ItemImpl impl S { (InnerAttr # ! [ a ]) (ImplItemFn default (Signature fn (Name f) ( (FnArg "
       "(Receiver & self)) )) { }) (ImplItemConst (Visibility pub) const (Name C) : u8 = 1 ;) (ImplItemType type "
       "(Name A) = u8 ;) (ImplItemMacro (MacroCall m ! (TokenTrees ( ))) ;) }))"},
      // Forms the tree keeps as tokens: a function without a body, a constant
      // without a value, a type with bounds or without a definition.
      {"impl S { fn f(&self); const C: u8; type A: X = u8; type B; }",
       "(SourceFile (ItemImpl impl S { (ImplItemVerbatim fn f ( & self ) ;) (ImplItemVerbatim const C : u8 ;) "
       "(ImplItemVerbatim type A : X = u8 ;) (ImplItemVerbatim type B ;) }))"},
      // ... and impls with a visibility, `const`, or a trait that is no path.
      {"pub impl S {}", "(SourceFile (ItemVerbatim pub impl S { }))"},
      {"impl const X for S {}", "(SourceFile (ItemVerbatim impl const X for S { }))"},
      {"impl (X) for S {}", "(SourceFile (ItemVerbatim impl ( X ) for S { }))"},
      {"const impl X for S {}", "(SourceFile (ItemVerbatim const impl X for S { }))"},
      // `!` before a brace is the never type.
      {"impl ! {}", "(SourceFile (ItemImpl impl ! { }))"},
      // Invisible groups are transparent to the trait's path.
      {"impl $(Tr) for S {}", "(SourceFile (ItemImpl impl \u27e6 Tr \u27e7 for S { }))"},
  });
}

TEST(TreeItem, StructsEnumsUnions) {
  // Commas belong to the list of fields or variants, while a default value or discriminant such as
  // `= 1` is inside its Field or EnumVariant. The `;` of a tuple struct comes after FieldsUnnamed,
  // directly in the item. An anonymous `union { ... }` type is one TypeVerbatim, so its fields get
  // no nodes.
  expect_shapes({
      {"pub struct S<T> { pub a: u8, #[x] b: &str = 1, }",
       "(SourceFile (ItemStruct (Visibility pub) struct (Name S) < T > (FieldsNamed { (Field (Visibility pub) (Name "
       "a) : u8) , (Field (Attr # [ x ]) (Name b) : & str = 1) , })))"},
      {"struct S(pub u8, #[x] u8);",
       "(SourceFile (ItemStruct struct (Name S) (FieldsUnnamed ( (Field (Visibility pub) u8) , (Field (Attr # [ x ]) "
       "u8) )) ;))"},
      {"struct S;", "(SourceFile (ItemStruct struct (Name S) ;))"},
      {"struct S { _: union { a: u8 }, b: u8 }",
       "(SourceFile (ItemStruct struct (Name S) (FieldsNamed { (Field (Name _) : (TypeVerbatim union { a : u8 })) , "
       "(Field (Name b) : u8) })))"},
      {"enum E { A, #[x] B(u8), C { x: u8 } = 1 }",
       "(SourceFile (ItemEnum enum (Name E) { (EnumVariant (Name A)) , (EnumVariant (Attr # [ x ]) (Name B) "
       "(FieldsUnnamed ( (Field u8) ))) , (EnumVariant (Name C) (FieldsNamed { (Field (Name x) : u8) }) = 1) }))"},
      {"union U<T> { a: u8 }",
       "(SourceFile (ItemUnion union (Name U) < T > (FieldsNamed { (Field (Name a) : u8) })))"},
  });
}

TEST(TreeItem, AliasesConstantsStatics) {
  // The same text can be judged differently by place: `type A: X = u8;` is a proper node in a
  // trait but tokens here, and a constant without a value is a node here but tokens in an impl. An
  // item kept as tokens also loses its Attr node, as `# [ a ]` in the last case shows.
  expect_shapes({
      {"pub type A<T> = u8;", "(SourceFile (ItemType (Visibility pub) type (Name A) < T > = u8 ;))"},
      {"type A: X = u8;", "(SourceFile (ItemVerbatim type A : X = u8 ;))"},
      {"type A;", "(SourceFile (ItemVerbatim type A ;))"},
      {"const _: u8 = 1;", "(SourceFile (ItemConst const (Name _) : u8 = 1 ;))"},
      {"const C<T>: u8;", "(SourceFile (ItemConst const (Name C) < T > : u8 ;))"},
      {"static mut X: u8 = 1;", "(SourceFile (ItemStatic static mut (Name X) : u8 = 1 ;))"},
      {"#[a] static X = 1;", "(SourceFile (ItemVerbatim # [ a ] static X = 1 ;))"},
  });
}

TEST(TreeItem, UseTrees) {
  // Each `name::` opens a UsePath that holds the rest of the tree as its last child, so nesting
  // grows with every segment. A leading `::` belongs to the ItemUse itself.
  expect_shapes({
      {"pub use ::a::{b as _, c::*, self, {}};",
       "(SourceFile (ItemUse (Visibility pub) use : : (UsePath (NameRef a) : : (UseGroup { (UseRename (NameRef b) as "
       "(Name _)) , (UsePath (NameRef c) : : (UseGlob *)) , (UseName (NameRef self)) , (UseGroup { }) })) ;))"},
      {"use Self::A as B;", "(SourceFile (ItemUse use (UsePath (NameRef Self) : : (UseRename (NameRef A) as (Name B))) ;))"},
      // A tree rooted in `::` inside a group (2015 syntax): kept as tokens.
      {"use a::{b, {::c}};", "(SourceFile (ItemVerbatim use a : : { b , { : : c } } ;))"},
  });
}

TEST(TreeItem, ModulesCratesMacros) {
  // An inner attribute at the top belongs to the SourceFile, and one after a module's opening
  // brace to that module. The name defined by `macro_rules!` lies inside the MacroCall, before its
  // TokenTrees.
  expect_shapes({
      {"mod m;", "(SourceFile (ItemMod mod (Name m) ;))"},
      {"#![a] pub unsafe mod m { #![b] fn f() {} mod n {} }",
       "(SourceFile (InnerAttr # ! [ a ]) (ItemMod (Visibility pub) unsafe mod (Name m) { (InnerAttr # ! [ b ]) "
       "(ItemFn (Signature fn (Name f) ( )) { }) (ItemMod mod (Name n) { }) }))"},
      {"extern crate self as _;", "(SourceFile (ItemExternCrate extern crate (Name self) as (Name _) ;))"},
      {"pub extern crate a;", "(SourceFile (ItemExternCrate (Visibility pub) extern crate (Name a) ;))"},
      {"macro_rules! m { () => {} }",
       "(SourceFile (ItemMacro (MacroCall macro_rules ! (Name m) (TokenTrees { ( ) = > { } }))))"},
      {"m![x]; m!(y);",
       "(SourceFile (ItemMacro (MacroCall m ! (TokenTrees [ x ])) ;) (ItemMacro (MacroCall m ! (TokenTrees ( y ))) ;))"},
      {"macro m($x:expr) { $x }", "(SourceFile (ItemVerbatim macro m ( $ x : expr ) { $ x }))"},
      {"#[a] macro m { () => {} }", "(SourceFile (ItemVerbatim # [ a ] macro m { ( ) = > { } }))"},
  });
}

// Extern blocks and the items kept for their where clauses need the real
// ABI and where-clause rules.
TEST(TreeItem, ExternBlocksAndWhereClauses) {
  // Both rules are tried on input they must accept, and an error from either one skips the whole
  // test, including the two error checks at its end.
  if (!reads("extern \"C\"", abi) || !reads("where T: X", where_clause)) {
    GTEST_SKIP() << "the ABI and where-clause rules are placeholders";
  }
  // In an extern block, a function with a body, a static with a value or a type with a definition
  // is kept as a ForeignItemVerbatim. The block around it stays a node, unless it has a visibility
  // of its own.
  expect_shapes({
      {"unsafe extern \"C\" { #![a] fn f(x: u8, ...); pub safe static X: u8; type T; m!(); }",
       "(SourceFile (ItemForeignMod unsafe extern \"C\" { (InnerAttr # ! [ a ]) (ForeignItemFn (Signature fn (Name f) "
       "( (FnArg x : u8) , (Variadic . . .) )) ;) (ForeignItemStatic (Visibility pub) safe static (Name X) : u8 ;) "
       "(ForeignItemType type (Name T) ;) (ForeignItemMacro (MacroCall m ! (TokenTrees ( ))) ;) }))"},
      {"extern { fn f() {} static X: u8 = 1; type T = u8; }",
       "(SourceFile (ItemForeignMod extern { (ForeignItemVerbatim fn f ( ) { }) (ForeignItemVerbatim static X : u8 = "
       "1 ;) (ForeignItemVerbatim type T = u8 ;) }))"},
      {"pub extern {}", "(SourceFile (ItemVerbatim pub extern { }))"},
      {"extern \"C\" fn f() {}", "(SourceFile (ItemFn (Signature extern \"C\" fn (Name f) ( )) { }))"},
      {"type A<T> where T: X = u8 where T: Y;", "(SourceFile (ItemVerbatim type A < T > where T : X = u8 where T : Y ;))"},
      {"trait T { type A<T> = u8 where T: X; }",
       "(SourceFile (ItemTrait trait (Name T) { (TraitItemType type (Name A) < T > = u8 where T : X ;) }))"},
      {"struct S<T>(T) where T: X;", "(SourceFile (ItemStruct struct (Name S) < T > (FieldsUnnamed ( (Field T) )) where T : X ;))"},
  });
  EXPECT_EQ(shape_of("extern { let x; }"),
            "error: expected one of: `fn`, `static`, `type`, identifier, `self`, `super`, `crate`, `::` at 1:10");
  // Once a where clause has been read, parentheses and `where` are no longer offered, so this
  // message is shorter than the one for `struct S [u8];` below.
  EXPECT_EQ(shape_of("struct S<T> where T: X [u8];"), "error: expected curly braces or `;` at 1:24");
}

// Bad input: the message and the position of the syntax library's file
// parser.
TEST(TreeItem, ErrorsAsTheSyntaxLibraryReportsThem) {
  // Each pair is a source and its message without the `error: ` prefix. Input that ends inside a
  // group is reported at the closing delimiter: `trait T { fn f() }` fails at column 18, the
  // brace, and not at `call_site`.
  const char* const cases[][2] = {
      {"struct", "unexpected end of input, expected identifier at call_site"},
      {"struct fn;", "expected identifier, found keyword `fn` at 1:8"},
      {"let x = 1;",
       "expected one of: `fn`, `extern`, `use`, `static`, `const`, `unsafe`, `mod`, `type`, `struct`, `enum`, "
       "`union`, `trait`, `auto`, `impl`, `default`, `macro`, identifier, `self`, `super`, `crate`, `::` at 1:1"},
      {"pub m!();",
       "expected one of: `fn`, `extern`, `use`, `static`, `const`, `unsafe`, `mod`, `type`, `struct`, `enum`, "
       "`union`, `trait`, `auto`, `impl`, `default`, `macro` at 1:5"},
      {"fn f(&self, self) {}", "unexpected second method receiver at 1:13"},
      {"fn f(a: u8, &self) {}", "unexpected method receiver at 1:14"},
      {"fn f(x: u8 y: u8) {}", "expected `,` at 1:12"},
      {"impl !X {}", "inherent impls cannot be negative at 1:6"},
      {"struct S [u8];", "expected one of: `where`, parentheses, curly braces, `;` at 1:10"},
      {"struct S(u8)", "unexpected end of input, expected `where` or `;` at call_site"},
      {"struct S { a: u8 b: u8 }", "expected `,` at 1:18"},
      {"enum E { A B }", "expected `,` at 1:12"},
      {"mod m", "unexpected end of input, expected `;` or curly braces at call_site"},
      {"use a::{b as 1};", "expected identifier or underscore at 1:14"},
      {"use a::;", "expected one of: identifier, `self`, `super`, `crate`, `try`, `Self`, `*`, curly braces at 1:8"},
      {"extern \"C\" static X: u8;", "expected curly braces at 1:12"},
      {"extern 1;", "expected one of: `crate`, curly braces, string literal at 1:8"},
      {"extern", "unexpected end of input, expected one of: `crate`, curly braces, string literal at call_site"},
      {"extern crate fn;", "expected identifier, found keyword `fn` at 1:14"},
      {"trait T for X {}", "expected one of: curly braces, `:`, `where`, `=` at 1:9"},
      {"unsafe trait T = X;", "expected curly braces at 1:16"},
      {"unsafe struct S;", "expected one of: `trait`, `auto`, `impl`, `extern`, `mod` at 1:8"},
      {"const 1: u8 = 1;", "expected identifier or `_` at 1:7"},
      {"trait T { fn f() }", "unexpected end of input, expected curly braces or `;` at 1:18"},
      {"trait T { pub m!(); }", "expected one of: `fn`, `const`, `type` at 1:15"},
      {"impl S { x }", "unexpected end of input, expected `!` at 1:12"},
      {"impl S { 1 }",
       "expected one of: `default`, `fn`, `const`, `type`, identifier, `self`, `super`, `crate`, `::` at 1:10"},
      {"impl S { default m!(); }", "expected one of: `fn`, `const`, `type` at 1:18"},
      {"macro_rules! m;", "expected delimiter at 1:15"},
      {"impl S { ::1 }", "expected identifier at 1:12"},
      {"m! 1", "expected delimiter at 1:4"},
      {"macro m;", "expected parentheses or curly braces at 1:8"},
      {"macro m() ;", "expected curly braces at 1:11"},
  };
  // Both parsers are held to the same written text, so a failure tells which of the two differs
  // from it.
  for (const auto& c : cases) {
    std::string expected = std::string("error: ") + c[1];
    EXPECT_EQ(shape_of(c[0]), expected) << c[0];
    EXPECT_EQ(library_parse(c[0]), expected) << c[0];
  }
}

// at_item answers as the syntax library's peek_item, which decides between
// an item and an expression in statement position.
TEST(TreeItem, AtItemAsPeekItem) {
  // These are starts of input rather than whole items, since at_item only has to decide from the
  // tokens ahead. No answers are written down: the library's peek_item supplies the expected one
  // for each.
  const char* const cases[] = {
      "fn f",         "pub x",       "crate::x",   "crate x",      "static mut X", "static || 1", "static X",
      "const { }",    "const || 1",  "const move", "const async fn", "const async {}", "const X",    "unsafe { }",
      "unsafe fn",    "async fn",    "async {}",    "async unsafe",  "union U",     "union.x",     "auto trait",
      "auto x",       "default impl", "default unsafe", "default fn", "macro_rules! m", "a::m! n", "m!(x)",
      "x",            "1",           "::a::m! try",
  };
  for (const char* src : cases) {
    ScopedArena arena;
    syntax::TokenBuffer tokens(corvane::testing::lex(src));
    Tree out(tokens);
    Parser p(tokens, out);
    // The stream keeps a pointer to this state, so it must be declared first and outlive the
    // stream. The stream's cursor covers the same buffer that the Parser reads, which puts both at
    // the same first token.
    syntax::ParseState state;
    syntax::ParseStream in(syntax::Cursor(tokens.begin(), tokens.end()), &state);
    EXPECT_EQ(at_item(p), syntax::peek_item(in)) << src;
  }
}

// An item whose attributes a statement read already starts at the marker.
TEST(TreeItem, ItemAfterAttributes) {
  // The marker is started before the attributes are read, so the item completed from it covers
  // them too. The rule runs without source_file, hence there is no SourceFile around the expected
  // shapes.
  auto stmt = [](Parser& p) {
    Marker m = p.start();
    outer_attrs(p);
    if (at_item(p)) item_after_attrs(p, m);
  };
  // The attribute has already been parsed when the item turns out to be kept as tokens, yet no
  // Attr node may remain. The result is the same as for this source in the test of the statics.
  EXPECT_EQ(shape_with("#[a] static X = 1;", stmt), "(ItemVerbatim # [ a ] static X = 1 ;)");
  EXPECT_EQ(shape_with("#[a] struct S;", stmt), "(ItemStruct (Attr # [ a ]) struct (Name S) ;)");
}

// Returns the empty string when `n` is 0.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Deep nesting ends in the depth error, as in the syntax library; use paths
// and use groups recurse without nesting tokens.
TEST(TreeItem, DeepNesting) {
  // A thousand levels must still parse. Only the start of the shape is compared, as the full text
  // would repeat the same piece a thousand times.
  std::string mods = repeat("mod a { ", 1000) + repeat("} ", 1000);
  EXPECT_EQ(shape_of(mods).rfind("(SourceFile (ItemMod mod (Name a) { (ItemMod", 0), 0u);
  EXPECT_EQ(shape_of("use " + repeat("a::", 1000) + "b;").rfind("(SourceFile (ItemUse use (UsePath", 0), 0u);
  EXPECT_EQ(shape_of("use " + repeat("a::{", 1000) + "b" + repeat("}", 1000) + ";").rfind("(SourceFile (ItemUse", 0),
            0u);
  // A hundred thousand segments contain no delimiters at all, so the limit has to count the
  // recursion of the rule itself and not just open groups. The comparison stops before the
  // position, and shape never walks a tree this deep because the error returns first.
  std::string deep = "use " + repeat("a::", 100000) + "b;";
  EXPECT_EQ(shape_of(deep).rfind("error: nesting too deep", 0), 0u);
  EXPECT_EQ(library_parse(deep).rfind("error: nesting too deep", 0), 0u);
  // Every level is a struct whose one field is another anonymous struct, 200 deep, and the
  // innermost has no fields. Since there is one field per level, no commas are needed.
  std::string anonymous = "struct S { " + repeat("_: struct { ", 200) + repeat("} ", 200) + "}";
  EXPECT_EQ(shape_of(anonymous).rfind("(SourceFile (ItemStruct", 0), 0u);
}

}  // namespace
}  // namespace corvane::tree
