#include "src/parse.h"

#include <iterator>
#include <utility>

#include "platform/syntax/parsers.h"

namespace corvane {

namespace {

// The attributes read in front of the item replace the outer attributes
// that the item grammar collected; the body's inner attributes (`#![...]`)
// stay, so the printer writes them back at the head of the body.
void restore_outer_attrs(syntax::Attrs outer, syntax::Attrs& attrs) {
  for (syntax::Attribute& a : attrs) {
    if (a.style() == syntax::AttrStyle::Inner) outer.push_back(std::move(a));
  }
  attrs = std::move(outer);
}

}  // namespace

syntax::Result<Item> parse_item(syntax::ParseStream& input) {
  CV_TRY(syntax::Attrs attrs, syntax::parse_outer_attrs(input));

  syntax::Lookahead1 lookahead = input.lookahead1();
  if (lookahead.peek_keyword(Kw::Unsafe)) {
    // Decide on the token after `unsafe` without consuming it: both item
    // grammars read the `unsafe` themselves.
    syntax::ParseStream ahead = input.fork();
    ahead.parse_opt_keyword(Kw::Unsafe);
    lookahead = ahead.lookahead1();
  }

  if (lookahead.peek_keyword(Kw::Pub) || lookahead.peek_keyword(Kw::Trait)) {
    CV_TRY(syntax::ItemTrait trait_def, syntax::parse_item_trait(input));
    restore_outer_attrs(std::move(attrs), trait_def.attrs);
    return Item{std::move(trait_def)};
  }
  if (lookahead.peek_keyword(Kw::Impl)) {
    CV_TRY(syntax::ItemImpl impl_def, syntax::parse_item_impl(input));
    // Checked only after the whole implementation parsed, so a syntax error
    // inside an inherent implementation is reported as such.
    if (!impl_def.trait_) return syntax::Error("expected a trait impl", Span::call_site());
    restore_outer_attrs(std::move(attrs), impl_def.attrs);
    return Item{std::move(impl_def)};
  }
  return lookahead.error();
}

}  // namespace corvane
