// Items, the items of traits, impls and extern blocks, use trees and whole
// files. Where the syntax library keeps an item as raw tokens (a function
// without a body in an impl, `const impl`, a type alias with bounds, ...),
// the tree keeps a Verbatim node of the position's kind over its tokens.
#include "platform/tree/grammar_item_internal.h"

namespace corvane::tree {

using namespace item_detail;

namespace {

// The start of a macro invocation's path, each start recorded for the
// error message.
bool at_path_start(Lookahead& look) {
  bool hit = look.at_ident();
  hit = look.at_kw(Kw::SelfValue) || hit;
  hit = look.at_kw(Kw::Super) || hit;
  hit = look.at_kw(Kw::Crate) || hit;
  hit = look.at(Punc::PathSep) || hit;
  return hit;
}

// `default` as a qualifier, not the start of a macro call `default!()`.
bool at_defaultness(Parser& p) { return p.at_kw(Kw::Default) && !p.nth_at(1, Punc::Bang); }

bool is_str_literal(const Literal* lit) {
  if (!lit || lit->text.empty()) return false;
  std::string_view t = lit->text;
  return t[0] == '"' || (t[0] == 'r' && t.size() > 1 && (t[1] == '"' || t[1] == '#'));
}

// `{ #![inner] items }`, each item read by `item`.
void braced_items(Parser& p, Done (*item)(Parser&)) {
  Parser::Group g = p.enter(Delimiter::Brace);
  inner_attrs(p);
  while (!p.at_end()) item(p);
  p.leave(g);
}

// `path! (...)` as a MacroCall node, and the `;` that a body not in braces
// needs: the macros of traits, impls and extern blocks.
void macro_node(Parser& p) {
  Done path_done = path(p, PathStyle::Mod);
  if (!path_done) return;
  bool braced = p.nth_at_group(1, Delimiter::Brace);
  macro_call_after_path(p, path_done);
  if (!braced) p.expect(Punc::Semi);
}

// `type Name<...> (: bounds)? where? (= Type)? where? ;` in any position:
// each position keeps the forms its node can hold and the rest as tokens.
enum : unsigned { kBounds = 1, kDefinition = 2, kTwoWheres = 4 };

unsigned type_alias(Parser& p) {
  unsigned form = 0;
  p.expect_kw(Kw::Type);
  name(p);
  generic_params(p);
  if (p.eat(Punc::Colon)) {
    form |= kBounds;
    type_bounds(p);
  }
  bool before = p.at_kw(Kw::Where);
  where_clause(p);
  if (p.eat(Punc::Eq)) {
    form |= kDefinition;
    type(p);
  }
  if (before && p.at_kw(Kw::Where)) form |= kTwoWheres;
  where_clause(p);
  p.expect(Punc::Semi);
  return form;
}

// `const name<...>: Type (= expr)? where? ;`; returns whether a value is
// there.
bool const_rest(Parser& p) {
  p.bump();  // `const`
  Lookahead look(p);
  if (look.at_ident() || look.at_kw(Kw::Underscore)) {
    any_name(p);
  } else {
    look.fail();
  }
  generic_params(p);
  p.expect(Punc::Colon);
  type(p);
  bool value = p.eat(Punc::Eq);
  if (value) expr(p);
  where_clause(p);
  p.expect(Punc::Semi);
  return value;
}

// ---- functions, statics, constants, type aliases --------------------------------

Done item_fn(Parser& p, Marker m) {
  bool exact = signature(p);
  if (p.eat(Punc::Semi)) return p.complete_tokens(m, NodeKind::ItemVerbatim);
  block_with_inner_attrs(p);
  return exact ? p.complete(m, NodeKind::ItemFn) : p.complete_tokens(m, NodeKind::ItemVerbatim);
}

Done item_static(Parser& p, Marker m) {
  p.bump();  // `static`
  p.eat_kw(Kw::Mut);
  name(p);
  if (p.eat(Punc::Eq)) {  // no type: kept as tokens
    expr(p);
    p.expect(Punc::Semi);
    return p.complete_tokens(m, NodeKind::ItemVerbatim);
  }
  p.expect(Punc::Colon);
  type(p);
  if (p.eat(Punc::Eq)) expr(p);
  p.expect(Punc::Semi);
  return p.complete(m, NodeKind::ItemStatic);
}

Done item_type(Parser& p, Marker m) {
  unsigned form = type_alias(p);
  bool exact = form == kDefinition;
  return exact ? p.complete(m, NodeKind::ItemType) : p.complete_tokens(m, NodeKind::ItemVerbatim);
}

// ---- structs, enums, unions --------------------------------------------------------

// `keyword Name<...>`.
void adt_head(Parser& p) {
  p.bump();
  name(p);
  generic_params(p);
}

// After a struct's generics: `where`? and named fields, `where`? `;`, or
// tuple fields `where`? `;`.
Done item_struct(Parser& p, Marker m) {
  adt_head(p);
  bool where = p.at_kw(Kw::Where);
  where_clause(p);
  Lookahead look(p);
  if (!where) look.at_kw(Kw::Where);
  if (!where && look.at_group(Delimiter::Parenthesis)) {
    fields_unnamed(p);
    bool where_after = p.at_kw(Kw::Where);
    where_clause(p);
    Lookahead semi(p);
    if (!where_after) semi.at_kw(Kw::Where);
    if (!semi.at(Punc::Semi)) {
      semi.fail();
      return Done{};
    }
    p.bump();
  } else if (look.at_group(Delimiter::Brace)) {
    fields_named(p);
  } else if (look.at(Punc::Semi)) {
    p.bump();
  } else {
    look.fail();
    return Done{};
  }
  return p.complete(m, NodeKind::ItemStruct);
}

Done item_enum(Parser& p, Marker m) {
  adt_head(p);
  where_clause(p);
  Parser::Group g = p.enter(Delimiter::Brace);
  variants(p);
  p.leave(g);
  return p.complete(m, NodeKind::ItemEnum);
}

Done item_union(Parser& p, Marker m) {
  adt_head(p);
  where_clause(p);
  fields_named(p);
  return p.complete(m, NodeKind::ItemUnion);
}

// ---- modules, extern crates, extern blocks ----------------------------------------

Done item_mod(Parser& p, Marker m) {
  p.eat_kw(Kw::Unsafe);
  p.expect_kw(Kw::Mod);
  if (p.at_kw(Kw::Try)) {
    any_name(p);
  } else {
    name(p);
  }
  Lookahead look(p);
  if (look.at(Punc::Semi)) {
    p.bump();
  } else if (look.at_group(Delimiter::Brace)) {
    braced_items(p, item);
  } else {
    look.fail();
    return Done{};
  }
  return p.complete(m, NodeKind::ItemMod);
}

Done item_extern_crate(Parser& p, Marker m) {
  p.bump();  // `extern`
  p.expect_kw(Kw::Crate);
  if (p.at_kw(Kw::SelfValue)) {
    any_name(p);
  } else {
    name(p);
  }
  if (p.eat_kw(Kw::As)) {
    if (p.at_kw(Kw::Underscore)) {
      any_name(p);
    } else {
      name(p);
    }
  }
  p.expect(Punc::Semi);
  return p.complete(m, NodeKind::ItemExternCrate);
}

Done foreign_fn(Parser& p, Marker m) {
  bool exact = signature(p);
  if (p.at_group(Delimiter::Brace) || !exact) {  // a body, or parameters only the tokens keep
    if (p.at_group(Delimiter::Brace)) {
      block_with_inner_attrs(p);
    } else {
      p.expect(Punc::Semi);
    }
    return p.complete_tokens(m, NodeKind::ForeignItemVerbatim);
  }
  p.expect(Punc::Semi);
  return p.complete(m, NodeKind::ForeignItemFn);
}

Done foreign_static(Parser& p, Marker m) {
  if (!p.eat_kw(Kw::Unsafe)) p.eat_kw(Kw::Safe);
  p.expect_kw(Kw::Static);
  p.eat_kw(Kw::Mut);
  name(p);
  p.expect(Punc::Colon);
  type(p);
  if (p.eat(Punc::Eq)) {  // a value, which only the tokens keep
    expr(p);
    p.expect(Punc::Semi);
    return p.complete_tokens(m, NodeKind::ForeignItemVerbatim);
  }
  p.expect(Punc::Semi);
  return p.complete(m, NodeKind::ForeignItemStatic);
}

Done foreign_item(Parser& p) {
  Marker m = p.start();
  outer_attrs(p);
  bool vis = static_cast<bool>(visibility(p));
  Lookahead look(p);
  if (look.at_kw(Kw::Fn) || at_signature(p, 0)) return foreign_fn(p, m);
  if (look.at_kw(Kw::Static) || ((p.at_kw(Kw::Unsafe) || p.at_kw(Kw::Safe)) && p.nth_at_kw(1, Kw::Static))) {
    return foreign_static(p, m);
  }
  if (look.at_kw(Kw::Type)) {
    unsigned form = type_alias(p);
    return form == 0 ? p.complete(m, NodeKind::ForeignItemType) : p.complete_tokens(m, NodeKind::ForeignItemVerbatim);
  }
  if (!vis && at_path_start(look)) {
    macro_node(p);
    return p.complete(m, NodeKind::ForeignItemMacro);
  }
  look.fail();
  return Done{};
}

Done item_foreign_mod(Parser& p, Marker m, bool vis) {
  p.eat_kw(Kw::Unsafe);
  abi(p);
  braced_items(p, foreign_item);
  return vis ? p.complete_tokens(m, NodeKind::ItemVerbatim) : p.complete(m, NodeKind::ItemForeignMod);
}

// After `extern`: `crate`, a block, or an ABI string and a block (`extern
// "C" fn` was taken as a function already).
Done item_extern(Parser& p, Marker m, bool vis) {
  Parser::Checkpoint at_extern = p.checkpoint();
  p.bump();
  Lookahead look(p);
  if (look.at_kw(Kw::Crate)) {
    p.rewind(at_extern);
    return item_extern_crate(p, m);
  }
  if (!look.at_group(Delimiter::Brace)) {
    if (!look.note(is_str_literal(p.literal()), "string literal")) {
      look.fail();
      return Done{};
    }
    p.bump();
    Lookahead brace(p);
    if (!brace.at_group(Delimiter::Brace)) {
      brace.fail();
      return Done{};
    }
  }
  p.rewind(at_extern);
  return item_foreign_mod(p, m, vis);
}

// ---- traits -------------------------------------------------------------------------

Done trait_item(Parser& p) {
  Marker m = p.start();
  outer_attrs(p);
  bool qualified = static_cast<bool>(visibility(p));
  if (at_defaultness(p)) {
    p.bump();
    qualified = true;
  }
  NodeKind kind = NodeKind::TraitItemVerbatim;
  Lookahead look(p);
  if (look.at_kw(Kw::Fn) || at_signature(p, 0)) {
    bool exact = signature(p);
    Lookahead body(p);
    if (body.at_group(Delimiter::Brace)) {
      block_with_inner_attrs(p);
    } else if (body.at(Punc::Semi)) {
      p.bump();
    } else {
      body.fail();
      return Done{};
    }
    if (exact) kind = NodeKind::TraitItemFn;
  } else if (look.at_kw(Kw::Const)) {
    const_rest(p);
    kind = NodeKind::TraitItemConst;
  } else if (look.at_kw(Kw::Type)) {
    if (!(type_alias(p) & kTwoWheres)) kind = NodeKind::TraitItemType;
  } else if (!qualified && at_path_start(look)) {
    macro_node(p);
    kind = NodeKind::TraitItemMacro;
  } else {
    look.fail();
    return Done{};
  }
  if (qualified || kind == NodeKind::TraitItemVerbatim) return p.complete_tokens(m, NodeKind::TraitItemVerbatim);
  return p.complete(m, kind);
}

// A trait, or a trait alias when no qualifier is written and `=` follows
// the generics.
Done item_trait(Parser& p, Marker m) {
  bool qualified = p.eat_kw(Kw::Unsafe);
  qualified = p.eat_kw(Kw::Auto) || qualified;
  p.expect_kw(Kw::Trait);
  name(p);
  generic_params(p);
  if (!qualified) {
    Lookahead look(p);
    bool trait = look.at_group(Delimiter::Brace);
    trait = look.at(Punc::Colon) || trait;
    trait = look.at_kw(Kw::Where) || trait;
    if (!trait) {
      if (!look.at(Punc::Eq)) {
        look.fail();
        return Done{};
      }
      p.bump();
      type_bounds(p);
      where_clause(p);
      p.expect(Punc::Semi);
      return p.complete(m, NodeKind::ItemTraitAlias);
    }
  }
  if (p.eat(Punc::Colon)) type_bounds(p);
  where_clause(p);
  braced_items(p, trait_item);
  return p.complete(m, NodeKind::ItemTrait);
}

// ---- impls --------------------------------------------------------------------------

Done impl_item(Parser& p) {
  Marker m = p.start();
  outer_attrs(p);
  bool vis = static_cast<bool>(visibility(p));
  Lookahead look(p);
  bool defaultness = look.at_kw(Kw::Default) && !p.nth_at(1, Punc::Bang);
  if (defaultness) p.bump();
  Lookahead after(p);
  Lookahead& kind = defaultness ? after : look;
  if (kind.at_kw(Kw::Fn) || at_signature(p, 0)) {
    bool exact = signature(p);
    // A function without a body: rustc's parser accepts it, the tree keeps
    // its tokens from the first attribute through the `;`.
    if (p.eat(Punc::Semi)) return p.complete_tokens(m, NodeKind::ImplItemVerbatim);
    block_with_inner_attrs(p);
    return exact ? p.complete(m, NodeKind::ImplItemFn) : p.complete_tokens(m, NodeKind::ImplItemVerbatim);
  }
  if (kind.at_kw(Kw::Const)) {
    bool value = const_rest(p);
    return value ? p.complete(m, NodeKind::ImplItemConst) : p.complete_tokens(m, NodeKind::ImplItemVerbatim);
  }
  if (kind.at_kw(Kw::Type)) {
    bool exact = type_alias(p) == kDefinition;
    return exact ? p.complete(m, NodeKind::ImplItemType) : p.complete_tokens(m, NodeKind::ImplItemVerbatim);
  }
  if (!vis && !defaultness && at_path_start(kind)) {
    macro_node(p);
    return p.complete(m, NodeKind::ImplItemMacro);
  }
  kind.fail();
  return Done{};
}

// The trait of `impl Trait for`: a path (invisible groups are transparent
// to it, as to a type path) with `for` after it. False, for the caller to
// rewind, when the type before `for` is anything else or no `for` follows.
bool impl_trait_path(Parser& p) {
  if (p.at(Punc::Lt)) return false;  // a qualified path is a type, no trait
  path(p, PathStyle::Type);
  return !p.failed() && p.at_kw(Kw::For);
}

// `default`? `unsafe`? `impl<...>` `!`? Trait `for`? Type `where`? `{ items }`.
// Forms that only tokens keep (`impl const Trait`, a trait that is no plain
// path) clear `*exact`.
void impl_rest(Parser& p, bool* exact) {
  if (at_defaultness(p)) p.bump();
  p.eat_kw(Kw::Unsafe);
  p.expect_kw(Kw::Impl);
  if (at_generics_not_qpath(p)) generic_params(p);
  if (p.at_kw(Kw::Const) || (p.at(Punc::Question) && p.nth_at_kw(1, Kw::Const))) {
    p.eat(Punc::Question);
    p.bump();
    *exact = false;
  }
  bool bang = p.at(Punc::Bang) && !p.nth_at_group(1, Delimiter::Brace);
  Span bang_span = p.span();
  if (bang) p.bump();
  Parser::Checkpoint before = p.checkpoint();
  if (impl_trait_path(p)) {
    p.bump();  // `for`
    type(p);
  } else {
    p.rewind(before);
    type(p);
    if (p.eat_kw(Kw::For)) {
      *exact = false;
      type(p);
    } else if (bang) {
      p.error_at(bang_span, "inherent impls cannot be negative");
    }
  }
  where_clause(p);
  braced_items(p, impl_item);
}

Done item_impl(Parser& p, Marker m, bool vis) {
  bool exact = !vis;
  impl_rest(p, &exact);
  return exact ? p.complete(m, NodeKind::ItemImpl) : p.complete_tokens(m, NodeKind::ItemVerbatim);
}

// ---- use trees ------------------------------------------------------------------------

// A use tree; returns false when a group in it holds a tree rooted in `::`
// (2015 syntax), which only tokens keep.
bool use_tree(Parser& p);

bool use_name(Parser& p) {
  Marker m = p.start();
  name_ref(p);
  if (p.at(Punc::PathSep)) {
    p.bump_punct(Punc::PathSep);
    bool kept = use_tree(p);
    p.complete(m, NodeKind::UsePath);
    return kept;
  }
  if (p.eat_kw(Kw::As)) {
    if (!p.at_ident() && !p.at_kw(Kw::Underscore)) {
      p.error("expected identifier or underscore");
      return true;
    }
    any_name(p);
    p.complete(m, NodeKind::UseRename);
    return true;
  }
  p.complete(m, NodeKind::UseName);
  return true;
}

bool use_group(Parser& p) {
  Marker m = p.start();
  Parser::Group g = p.enter(Delimiter::Brace);
  bool rooted = false;
  while (!p.at_end()) {
    rooted = p.eat(Punc::PathSep) || rooted;
    rooted = !use_tree(p) || rooted;
    if (p.at_end()) break;
    p.expect(Punc::Comma);
  }
  p.leave(g);
  p.complete(m, NodeKind::UseGroup);
  return !rooted;
}

bool use_tree(Parser& p) {
  Parser::Nest nest(p);
  if (!nest.ok()) return true;
  Lookahead look(p);
  bool name = look.at_ident();
  // `Self` is accepted as rustc's parser does (name resolution rejects it).
  name = look.at_kw(Kw::SelfValue) || name;
  name = look.at_kw(Kw::Super) || name;
  name = look.at_kw(Kw::Crate) || name;
  name = look.at_kw(Kw::Try) || name;
  name = look.at_kw(Kw::SelfType) || name;
  if (name) return use_name(p);
  if (look.at(Punc::Star)) {
    Marker m = p.start();
    p.bump();
    p.complete(m, NodeKind::UseGlob);
    return true;
  }
  if (look.at_group(Delimiter::Brace)) return use_group(p);
  look.fail();
  return true;
}

Done item_use(Parser& p, Marker m) {
  p.bump();  // `use`
  p.eat(Punc::PathSep);
  bool kept = use_tree(p);
  p.expect(Punc::Semi);
  return kept ? p.complete(m, NodeKind::ItemUse) : p.complete_tokens(m, NodeKind::ItemVerbatim);
}

// ---- macros ----------------------------------------------------------------------------

// `path! name? (...)` (`macro_rules! name { ... }`) or an item-position
// invocation: a MacroCall node, the name inside it.
Done item_macro(Parser& p, Marker m) {
  Marker call = p.start();
  path(p, PathStyle::Mod);
  p.expect(Punc::Bang);
  if (p.at_ident() || p.at_kw(Kw::Try)) any_name(p);
  bool braced = p.at_group(Delimiter::Brace);
  if (braced || p.at_group(Delimiter::Parenthesis) || p.at_group(Delimiter::Bracket)) {
    token_trees(p);
  } else {
    p.error("expected delimiter");
  }
  p.complete(call, NodeKind::MacroCall);
  if (!braced) p.expect(Punc::Semi);
  return p.complete(m, NodeKind::ItemMacro);
}

// `macro name(args) { body }` or `macro name { rules }`, kept as tokens.
Done item_macro2(Parser& p, Marker m) {
  p.bump();  // `macro`
  name(p);
  Lookahead look(p);
  if (look.at_group(Delimiter::Parenthesis)) {
    p.bump();
    Lookahead body(p);
    if (!body.at_group(Delimiter::Brace)) {
      body.fail();
      return Done{};
    }
  } else if (!look.at_group(Delimiter::Brace)) {
    look.fail();
    return Done{};
  }
  p.bump();
  return p.complete_tokens(m, NodeKind::ItemVerbatim);
}

// ---- dispatch ---------------------------------------------------------------------------

// `const trait` (nightly), kept as tokens.
bool at_const_trait(Parser& p) {
  std::size_t n = p.nth_at_kw(1, Kw::Unsafe) || p.nth_at_kw(1, Kw::Auto) ? 2 : 1;
  return p.nth_at_kw(n, Kw::Trait);
}

Done item_const(Parser& p, Marker m) {
  if (at_const_trait(p)) {
    p.bump();
    item_trait(p, m);
    return p.complete_tokens(m, NodeKind::ItemVerbatim);
  }
  if (p.nth_at_kw(1, Kw::Impl)) {  // `const impl` (nightly), kept as tokens
    p.bump();
    bool exact = true;
    impl_rest(p, &exact);
    return p.complete_tokens(m, NodeKind::ItemVerbatim);
  }
  const_rest(p);
  return p.complete(m, NodeKind::ItemConst);
}

// After `unsafe` (an `unsafe fn` was taken as a function already).
Done item_unsafe(Parser& p, Marker m, bool vis) {
  Parser::Checkpoint at_unsafe = p.checkpoint();
  p.bump();
  Lookahead look(p);
  bool trait = look.at_kw(Kw::Trait) || (look.at_kw(Kw::Auto) && p.nth_at_kw(1, Kw::Trait));
  bool impl = !trait && look.at_kw(Kw::Impl);
  bool foreign = !trait && !impl && look.at_kw(Kw::Extern);
  bool mod = !trait && !impl && !foreign && look.at_kw(Kw::Mod);
  if (!trait && !impl && !foreign && !mod) {
    look.fail();
    return Done{};
  }
  p.rewind(at_unsafe);
  if (trait) return item_trait(p, m);
  if (impl) return item_impl(p, m, vis);
  if (foreign) return item_foreign_mod(p, m, vis);
  return item_mod(p, m);
}

// Everything after the visibility.
Done rest_of_item(Parser& p, Marker m, bool vis) {
  Lookahead look(p);
  if (look.at_kw(Kw::Fn) || at_signature(p, 0)) return item_fn(p, m);
  if (look.at_kw(Kw::Extern)) return item_extern(p, m, vis);
  if (look.at_kw(Kw::Use)) return item_use(p, m);
  if (look.at_kw(Kw::Static)) return item_static(p, m);
  if (look.at_kw(Kw::Const)) return item_const(p, m);
  if (look.at_kw(Kw::Unsafe)) return item_unsafe(p, m, vis);
  if (look.at_kw(Kw::Mod)) return item_mod(p, m);
  if (look.at_kw(Kw::Type)) return item_type(p, m);
  if (look.at_kw(Kw::Struct)) return item_struct(p, m);
  if (look.at_kw(Kw::Enum)) return item_enum(p, m);
  if (look.at_kw(Kw::Union) && p.nth_at_ident(1)) return item_union(p, m);
  if (look.at_kw(Kw::Trait)) return item_trait(p, m);
  if (look.at_kw(Kw::Auto) && p.nth_at_kw(1, Kw::Trait)) return item_trait(p, m);
  if (look.at_kw(Kw::Impl)) return item_impl(p, m, vis);
  if (look.at_kw(Kw::Default) && !p.nth_at(1, Punc::Bang)) {
    if (p.nth_at_kw(1, Kw::Fn) || at_signature(p, 1)) {
      p.bump();
      return item_fn(p, m);
    }
    return item_impl(p, m, vis);
  }
  if (look.at_kw(Kw::Macro)) return item_macro2(p, m);
  if (!vis && at_path_start(look)) return item_macro(p, m);
  look.fail();
  return Done{};
}

// The cursor after a module-style path (`::`? segment (`::` segment)*), or
// `start` itself when no path starts there.
Cursor skip_mod_path(Cursor start) {
  Cursor c = start;
  if (c.is_punct(Punc::PathSep)) c = c.skip_puncts(2);
  while (c.is_ident() || c.is_keyword(Kw::SelfValue) || c.is_keyword(Kw::Super) || c.is_keyword(Kw::SelfType) ||
         c.is_keyword(Kw::Crate)) {
    c = c.next();
    if (!c.is_punct(Punc::PathSep)) return c;
    c = c.skip_puncts(2);
  }
  return start;
}

bool starts_fn_after(Cursor c) { return c.is_keyword(Kw::Unsafe) || c.is_keyword(Kw::Extern) || c.is_keyword(Kw::Fn); }

}  // namespace

Done item(Parser& p) {
  Marker m = p.start();
  outer_attrs(p);
  return item_after_attrs(p, m);
}

Done item_after_attrs(Parser& p, Marker m) {
  Parser::Nest nest(p);
  if (!nest.ok()) return Done{};
  bool vis = static_cast<bool>(visibility(p));
  return rest_of_item(p, m, vis);
}

bool at_item(Parser& p) {
  if (p.failed()) return false;
  Cursor c = p.cursor();
  Cursor c2 = c.next();
  Cursor path_end = skip_mod_path(c);
  if (path_end != c && path_end.is_punct(Punc::Bang)) {
    Cursor name = path_end.next();
    if (name.is_ident() || name.is_keyword(Kw::Try)) return true;  // `macro_rules! name`
  }
  static constexpr Kw kItemKeywords[] = {Kw::Pub,    Kw::Extern, Kw::Use,   Kw::Fn,    Kw::Mod,  Kw::Type,
                                         Kw::Struct, Kw::Enum,   Kw::Trait, Kw::Impl, Kw::Macro};
  for (Kw kw : kItemKeywords) {
    if (c.is_keyword(kw)) return true;
  }
  if (c.is_keyword(Kw::Crate)) return !c2.is_punct(Punc::PathSep);
  if (c.is_keyword(Kw::Static)) return c2.is_keyword(Kw::Mut) || c2.is_ident();
  if (c.is_keyword(Kw::Const)) {
    // Not a const block, a closure, or `const async` block.
    if (c2.is_group(Delimiter::Brace) || c2.is_keyword(Kw::Static) || c2.is_keyword(Kw::Move) ||
        c2.is_punct(Punc::Pipe)) {
      return false;
    }
    if (c2.is_keyword(Kw::Async)) return starts_fn_after(c2.next());
    return true;
  }
  if (c.is_keyword(Kw::Unsafe)) return !c2.is_group(Delimiter::Brace);
  if (c.is_keyword(Kw::Async)) return starts_fn_after(c2);
  if (c.is_keyword(Kw::Union)) return c2.is_ident();
  if (c.is_keyword(Kw::Auto)) return c2.is_keyword(Kw::Trait);
  if (c.is_keyword(Kw::Default)) return c2.is_keyword(Kw::Unsafe) || c2.is_keyword(Kw::Impl);
  return false;
}

Done source_file(Parser& p) {
  Marker m = p.start();
  inner_attrs(p);
  while (!p.at_end()) item(p);
  return p.complete(m, NodeKind::SourceFile);
}

}  // namespace corvane::tree
