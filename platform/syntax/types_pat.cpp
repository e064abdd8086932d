// Patterns: parsing, printing and default traversals.
//
// Literal, path, range, macro and const-block patterns are expression
// nodes. A negative literal pattern `-1` is one literal whose text carries
// the sign and whose span joins the `-` with the number, as the leading Rust
// syntax library has it; printing splits it back into the two tokens.
#include "platform/syntax/types_internal.h"

namespace corvane::syntax {


namespace {

// ---- Literals and the bounds of ranges -----------------------------------------

Result<ExprLit> parse_pat_lit(ParseStream& in) {
  Opt<TokenSpan> minus = in.parse_opt_punct(Punc::Minus);
  CV_TRY(Lit lit, parse_lit(in));
  if (minus) {
    // The sign becomes part of the literal's text, so `-` and `1` give one token `-1`.
    // print_pat_lit relies on that first character to split them again.
    lit.token.text = Text::copy(std::string(1, punct_char(Punc::Minus)) + lit.token.text.str());
    lit.token.span = minus->join(lit.token.span);
  }
  return ExprLit{{}, std::move(lit)};
}

Step parse_const_block(ParseStream& in, ExprConst& block) {
  CV_TRY(block.const_token, in.parse_keyword(Kw::Const));
  // Inner attributes of the block, as in `const { #![a] x }`, are collected in the attributes of
  // the expression node.
  CV_TRY(block.block, parse_block_with_inner_attrs(in, block.attrs));
  return Unit{};
}

bool at_range_end(const ParseStream& in) {
  // These are the tokens that may follow a finished pattern. A `:` counts only when it is not the
  // start of `::`, because `0..::A` goes on with a path as its upper bound. `if` starts the guard
  // of a match arm.
  return in.is_empty() || in.peek_punct(Punc::Pipe) || in.peek_punct(Punc::Eq) ||
         (in.peek_punct(Punc::Colon) && !in.peek_punct(Punc::PathSep)) || in.peek_punct(Punc::Comma) ||
         in.peek_punct(Punc::Semi) || in.peek_keyword(Kw::If);
}

// The bound of a range pattern, left empty where none is written.
Step parse_range_bound(ParseStream& in, Box<Expr>& out) {
  // An absent bound counts as success and leaves the box null, so each caller must decide whether
  // null is allowed. `1..` may end this way, `1..=` may not.
  if (at_range_end(in)) return Unit{};
  Lookahead1 look = in.lookahead1();
  // is_lit_start accepts `-` only before a numeric literal. A pattern such as `-x`, which
  // classify_pat_with sends this way on the strength of its `-`, is therefore refused here.
  if (look.record(is_lit_start(in.cursor()), "literal")) {
    CV_TRY(ExprLit lit, parse_pat_lit(in));
    out = new_node<Expr>();
    out->v.emplace<ExprLit>(std::move(lit));
    return Unit{};
  }
  if (look.peek_ident() || look.peek_punct(Punc::PathSep) || look.peek_punct(Punc::Lt) ||
      look.peek_keyword(Kw::SelfValue) || look.peek_keyword(Kw::SelfType) || look.peek_keyword(Kw::Super) ||
      look.peek_keyword(Kw::Crate)) {
    // The heap node is made first and filled in place, so the references passed down point into
    // storage the caller already owns.
    out = new_node<Expr>();
    ExprPath& path = out->v.emplace<ExprPath>();
    return parse_qpath_into(in, path.qself, path.path, PathStyle::Expr);
  }
  if (look.peek_keyword(Kw::Const)) {
    out = new_node<Expr>();
    return parse_const_block(in, out->v.emplace<ExprConst>());
  }
  // The lookahead has recorded each form asked about above, so the error lists what would have
  // been accepted as a bound.
  return look.error();
}

// `..`, `..=` and, where `legacy`, `...`.
Result<RangeLimits> parse_range_limits(ParseStream& in, bool legacy) {
  RangeLimits limits;
  // The longer operators are tested before `..`, which is the start of both. The old `...` is
  // accepted only after a start bound, where the caller passes `legacy`.
  if (legacy && in.peek_punct(Punc::DotDotDot)) {
    limits.kind = RangeLimits::ClosedLegacy;
    CV_TRY(limits.spans, in.parse_op<Punc::DotDotDot>());
  } else if (in.peek_punct(Punc::DotDotEq)) {
    limits.kind = RangeLimits::Closed;
    CV_TRY(limits.spans, in.parse_op<Punc::DotDotEq>());
  } else {
    limits.kind = RangeLimits::HalfOpen;
    CV_TRY(Op<2> dots, in.parse_op<Punc::DotDot>());
    // The spans have three slots but `..` has two tokens, so the second span is repeated.
    // parse_range_half_open takes just the first two when it builds a rest pattern.
    limits.spans = {dots[0], dots[1], dots[1]};
  }
  return limits;
}

// Makes `out` a range whose start is `start`, then reads its limits and end.
Step parse_range_after_start(ParseStream& in, Pat& out, Box<Expr> start) {
  // This replaces whatever `out` held, so the start must have been moved out of it beforehand;
  // path_range does that for a path.
  ExprRange& range = out.v.emplace<ExprRange>();
  range.start = std::move(start);
  CV_TRY(range.limits, parse_range_limits(in, true));
  CV_CHECK(parse_range_bound(in, range.end));
  // A missing end is fine for `1..` but not for `1..=` or `1...`, which promise an inclusive
  // bound.
  if (!range.end && range.limits.kind != RangeLimits::HalfOpen) return in.error("expected range upper bound");
  return Unit{};
}

// The pattern a lone range bound stands for.
void bound_as_pat(Expr& bound, Pat& out) {
  // The three kinds tested are exactly those parse_range_bound can build. The content is moved
  // out, so the bound must not be used afterwards.
  if (ExprLit* lit = bound.get<ExprLit>()) {
    out.v.emplace<ExprLit>(std::move(*lit));
  } else if (ExprConst* block = bound.get<ExprConst>()) {
    out.v.emplace<ExprConst>(std::move(*block));
  } else if (ExprPath* path = bound.get<ExprPath>()) {
    out.v.emplace<ExprPath>(std::move(*path));
  }
}

// A literal, `-lit` or `const { }` pattern, or a range starting with one.
Step parse_lit_or_range(ParseStream& in, Pat& out) {
  Box<Expr> start;
  CV_CHECK(parse_range_bound(in, start));
  // The test for `..` holds for `..=` and `...` too, so one check covers the three range
  // operators.
  if (in.peek_punct(Punc::DotDot)) return parse_range_after_start(in, out, std::move(start));
  // The start cannot be null here. This form is chosen only at a `-`, a literal or `const`, and
  // none of these is a token at which a bound may be left out.
  bound_as_pat(*start, out);
  return Unit{};
}

// `..`, `..=end`, `..end`.
Step parse_range_half_open(ParseStream& in, Pat& out) {
  CV_TRY(RangeLimits limits, parse_range_limits(in, false));
  Box<Expr> end;
  CV_CHECK(parse_range_bound(in, end));
  // The end decides between two node kinds: `..5` becomes a range with no start, while a bare
  // `..`, as in `[a, ..]`, becomes a rest pattern.
  if (end) {
    ExprRange& range = out.v.emplace<ExprRange>();
    range.limits = limits;
    range.end = std::move(end);
    return Unit{};
  }
  if (limits.kind != RangeLimits::HalfOpen) return in.error("expected range upper bound");
  out.v.emplace<PatRest>().dot2_token = {limits.spans[0], limits.spans[1]};
  return Unit{};
}

// ---- Compound patterns -------------------------------------------------------------

Step parse_pat_list(ParseStream& content, Punctuated<Pat>& elems) {
  // Reads patterns separated by commas up to the end of the group. A trailing comma is kept in the
  // list, and tuple_or_paren needs it to tell `(p,)` from `(p)`.
  while (!content.is_empty()) {
    // The element is appended empty and then parsed in place, so no frame on the recursive path
    // has to hold a whole pattern.
    elems.emplace_back();
    CV_CHECK(parse_pat_multi_into(content, elems.back()));
    if (content.is_empty()) break;
    CV_CHECK(parse_sep(content, Punc::Comma, elems));
  }
  return Unit{};
}

Result<Index> parse_index(ParseStream& in) {
  const Literal* lit = in.cursor().literal();
  // Nothing is read until the whole text is checked, so on failure the literal is still in the
  // stream. The text must start with a digit, which shuts out strings and characters.
  if (!lit || lit->text.empty() || lit->text[0] < '0' || lit->text[0] > '9') {
    return in.error("expected identifier or integer");
  }
  std::uint64_t value = 0;
  for (char ch : lit->text) {
    // The limit is tested before multiplying, so the sum stays far inside 64 bits. For
    // `4294967296` the value is 429496729 before the last digit, which passes, then becomes
    // 4294967296 and is refused after the loop. Suffixes, underscores and points fail as
    // non-digits, as in `0u8`, `1_0` and `1.5`.
    if (ch < '0' || ch > '9' || value > 0xffffffffu / 10) return in.error("expected unsuffixed integer");
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  if (value > 0xffffffffu) return in.error("expected unsuffixed integer");
  CV_TRY(Literal tok, in.parse_literal());
  return Index{static_cast<std::uint32_t>(value), tok.span};
}

Step parse_member_into(ParseStream& in, Member& out) {
  if (in.peek_ident()) {
    CV_TRY(out.v.emplace<Ident>(), in.parse_ident());
    return Unit{};
  }
  CV_TRY(out.v.emplace<Index>(), parse_index(in));
  return Unit{};
}

// The start of a field pattern up to its own pattern: the member, and its
// colon unless the field is a shorthand (`x`, `ref mut x`, `box x`), whose
// pattern this fills in. True when a pattern follows the colon.
Result<bool> parse_field_start(ParseStream& in, FieldPat& field) {
  // The position before any modifier is kept because a `box x` shorthand is stored as the tokens
  // from here on.
  Cursor begin = in.cursor();
  Opt<TokenSpan> boxed = in.parse_opt_keyword(Kw::Box);
  Opt<TokenSpan> by_ref = in.parse_opt_keyword(Kw::Ref);
  Opt<TokenSpan> mutability = in.parse_opt_keyword(Kw::Mut);
  // After a modifier the field can only be a shorthand, so a name must follow and an index is
  // refused.
  bool modified = boxed || by_ref || mutability;
  if (modified) {
    CV_TRY(field.member.v.emplace<Ident>(), in.parse_ident());
  } else {
    CV_CHECK(parse_member_into(in, field.member));
  }
  field.pat = new_node<Pat>();
  // A tuple index has no shorthand, so `0` must be followed by a colon and `S { 0 }` fails here. A
  // plain name takes the colon if there is one and is a shorthand if not.
  if ((!modified && in.peek_punct(Punc::Colon)) || !field.member.is<Ident>()) {
    CV_TRY(field.colon_token, in.parse_punct(Punc::Colon));
    return true;
  }
  if (boxed) {
    // `box` has no field in the binding node, so the shorthand is kept as raw tokens, including
    // any `ref` and `mut` after it. The member still holds the name.
    field.pat->v.emplace<PatVerbatim>().tokens = tokens_between(begin, in.cursor());
    return false;
  }
  PatIdent& ident = field.pat->v.emplace<PatIdent>();
  ident.ref_token = by_ref;
  ident.mut_token = mutability;
  // The name is copied, so a shorthand field holds it twice, in the member and in the binding. The
  // unset colon token tells the printer to write only the binding.
  ident.ident = *field.member.get<Ident>();
  return false;
}

// Starts the next field of a struct pattern with its attributes; true when
// it is the rest `..`, which ends the fields.
Result<bool> parse_struct_field_start(ParseStream& content, PatStruct& pat) {
  // Attributes come before it is known whether a field or `..` follows, so they are read first and
  // then moved to whichever it is.
  CV_TRY(Attrs attrs, parse_outer_attrs(content));
  if (content.peek_punct(Punc::DotDot)) {
    PatRest& rest = pat.rest.emplace();
    rest.attrs = std::move(attrs);
    CV_TRY(rest.dot2_token, content.parse_op<Punc::DotDot>());
    return true;
  }
  pat.fields.emplace_back();
  pat.fields.back().attrs = std::move(attrs);
  return false;
}

Step parse_struct_fields(ParseStream& content, PatStruct& pat) {
  while (!content.is_empty()) {
    CV_TRY(bool rest, parse_struct_field_start(content, pat));
    if (rest) break;
    FieldPat& field = pat.fields.back();
    CV_TRY(bool has_pat, parse_field_start(content, field));
    // A field's own pattern may be an or-pattern without parentheses, as in `S { x: 1 | 2 }`.
    if (has_pat) CV_CHECK(parse_pat_multi_into(content, *field.pat));
    if (content.is_empty()) break;
    CV_CHECK(parse_sep(content, Punc::Comma, pat.fields));
  }
  // This matters after `..`, which leaves the loop with input possibly remaining: nothing may
  // follow it, not even a comma. On the other ways out the content is already empty.
  return content.check_empty();
}

// Moves the qualified path parsed into `out` as a path expression into a
// pattern node of kind `P` that has one.
template <class P>
P& path_to(Pat& out) {
  // The path is moved to a local first, because emplacing the new kind destroys the expression
  // that held it. `out` must hold a path expression on entry.
  ExprPath path = std::move(*out.get<ExprPath>());
  P& pat = out.v.emplace<P>();
  pat.qself = std::move(path.qself);
  pat.path = std::move(path.path);
  return pat;
}

Result<Delimited> open_struct(ParseStream& in, Pat& out) {
  PatStruct& pat = path_to<PatStruct>(out);
  CV_TRY(Delimited brace, in.parse_group(Delimiter::Brace));
  pat.brace_token = brace.span;
  return brace;
}

Step parse_pat_struct(ParseStream& in, Pat& out) {
  CV_TRY(Delimited brace, open_struct(in, out));
  // The struct node is fetched from `out` again, since open_struct has replaced the path that was
  // there with it.
  return parse_struct_fields(brace.content, *out.get<PatStruct>());
}

Result<Delimited> open_tuple_struct(ParseStream& in, Pat& out) {
  PatTupleStruct& pat = path_to<PatTupleStruct>(out);
  CV_TRY(Delimited paren, in.parse_group(Delimiter::Parenthesis));
  pat.paren_token = paren.span;
  return paren;
}

Step parse_pat_tuple_struct(ParseStream& in, Pat& out) {
  CV_TRY(Delimited paren, open_tuple_struct(in, out));
  return parse_pat_list(paren.content, out.get<PatTupleStruct>()->elems);
}

Step finish_pat_macro(ParseStream& in, Pat& out) {
  // Only the path is carried over. A qualified self type cannot be lost here, because
  // classify_after_path picks the macro form only when there is none.
  Path path = std::move(out.get<ExprPath>()->path);
  CV_TRY(Macro mac, parse_macro_after_path(in, std::move(path)));
  out.v.emplace<ExprMacro>().mac = std::move(mac);
  return Unit{};
}

Step path_range(ParseStream& in, Pat& out) {
  Box<Expr> start = new_node<Expr>();
  // The path moves to its own heap node before parse_range_after_start overwrites `out` with the
  // range it becomes the start of.
  start->v.emplace<ExprPath>(std::move(*out.get<ExprPath>()));
  return parse_range_after_start(in, out, std::move(start));
}

enum class AfterPath : std::uint8_t { Path, Macro, Struct, TupleStruct, Range };

AfterPath classify_after_path(const ParseStream& in, const ExprPath& path) {
  // A macro needs a plain path without a qualified self type, and a `!` that is not the start of
  // `!=`. If any of these fails, the tests below still get their turn.
  if (!path.qself && in.peek_punct(Punc::Bang) && !in.peek_punct(Punc::Ne) && path.path.is_mod_style())
    return AfterPath::Macro;
  if (in.peek_group(Delimiter::Brace)) return AfterPath::Struct;
  if (in.peek_group(Delimiter::Parenthesis)) return AfterPath::TupleStruct;
  if (in.peek_punct(Punc::DotDot)) return AfterPath::Range;
  // No token that extends the path follows, so the path is itself the pattern, as with
  // `Option::None`. The next token is left for the caller.
  return AfterPath::Path;
}

// A pattern that starts with a path: a path, macro, struct, tuple struct or
// range pattern.
Step parse_pat_path_like(ParseStream& in, Pat& out) {
  ExprPath& path = out.v.emplace<ExprPath>();
  CV_CHECK(parse_qpath_into(in, path.qself, path.path, PathStyle::Expr));
  // The form is settled while `path` still refers to live storage. The handlers for the other
  // forms replace the content of `out`, so `path` must not be used after the switch.
  switch (classify_after_path(in, path)) {
    case AfterPath::Path: return Unit{};
    case AfterPath::Macro: return finish_pat_macro(in, out);
    case AfterPath::Struct: return parse_pat_struct(in, out);
    case AfterPath::TupleStruct: return parse_pat_tuple_struct(in, out);
    case AfterPath::Range: return path_range(in, out);
  }
  return Unit{};
}

// `ref mut name`; true when `@ subpattern` follows.
Result<bool> parse_pat_ident_start(ParseStream& in, PatIdent& pat) {
  pat.ref_token = in.parse_opt_keyword(Kw::Ref);
  pat.mut_token = in.parse_opt_keyword(Kw::Mut);
  // `self` is a keyword, so it is read by the parser that accepts any identifier; other names must
  // not be keywords.
  if (in.peek_keyword(Kw::SelfValue)) {
    CV_TRY(pat.ident, in.parse_any_ident());
  } else {
    CV_TRY(pat.ident, in.parse_ident());
  }
  // The subpattern node is created empty here, and the caller fills it when this returns true.
  if (Opt<TokenSpan> at = in.parse_opt_punct(Punc::At)) pat.subpat = SubPat{*at, new_node<Pat>()};
  return static_cast<bool>(pat.subpat);
}

Step parse_pat_ident(ParseStream& in, Pat& out) {
  PatIdent& pat = out.v.emplace<PatIdent>();
  CV_TRY(bool sub, parse_pat_ident_start(in, pat));
  if (!sub) return Unit{};
  // A single pattern is read, without alternatives. In `x @ 1 | 2` the binding covers only `1`,
  // and the `|` belongs to the or-pattern around it.
  return parse_pat_into(in, *pat.subpat->pat);
}

Step parse_pat_reference_start(ParseStream& in, PatReference& pat) {
  CV_TRY(pat.and_token, in.parse_punct(Punc::Amp));
  // In `&$p` the `mut` of `$p = mut x` binds; it does not make `&mut`.
  if (!in.cursor().none_group()) pat.mut_token = in.parse_opt_keyword(Kw::Mut);
  pat.pat = new_node<Pat>();
  return Unit{};
}

Step parse_pat_reference(ParseStream& in, Pat& out) {
  PatReference& pat = out.v.emplace<PatReference>();
  CV_CHECK(parse_pat_reference_start(in, pat));
  // As with a binding, only one pattern is taken, so `&a | b` is an or-pattern whose first case is
  // the reference.
  return parse_pat_into(in, *pat.pat);
}

// `(p)`: the one element of the tuple pattern in `out` as a parenthesized
// pattern; `()`, `(p,)`, `(..)` and `(a, b)` stay tuples.
void tuple_or_paren(Pat& out) {
  PatTuple& tuple = *out.get<PatTuple>();
  // A trailing comma or a rest element keeps the tuple, as does any element count other than one.
  if (tuple.elems.size() != 1 || tuple.elems.trailing() || tuple.elems[0].is<PatRest>()) return;
  // The tuple is moved to a local because the emplace below destroys the storage it lives in, the
  // element included.
  PatTuple taken = std::move(tuple);
  PatParen& paren = out.v.emplace<PatParen>();
  paren.paren_token = taken.paren_token;
  paren.pat = new_node<Pat>();
  *paren.pat = std::move(taken.elems[0]);
}

Result<Delimited> open_tuple(ParseStream& in, Pat& out) {
  CV_TRY(Delimited paren, in.parse_group(Delimiter::Parenthesis));
  out.v.emplace<PatTuple>().paren_token = paren.span;
  return paren;
}

Step parse_pat_paren_or_tuple(ParseStream& in, Pat& out) {
  CV_TRY(Delimited paren, open_tuple(in, out));
  CV_CHECK(parse_pat_list(paren.content, out.get<PatTuple>()->elems));
  // Whether the parentheses hold a tuple or just group can be told only once the list is read, so
  // a tuple is built first and converted if needed.
  tuple_or_paren(out);
  return Unit{};
}

Result<Delimited> open_slice(ParseStream& in, Pat& out) {
  CV_TRY(Delimited bracket, in.parse_group(Delimiter::Bracket));
  out.v.emplace<PatSlice>().bracket_token = bracket.span;
  return bracket;
}

Step parse_pat_slice(ParseStream& in, Pat& out) {
  CV_TRY(Delimited bracket, open_slice(in, out));
  return parse_pat_list(bracket.content, out.get<PatSlice>()->elems);
}

void to_verbatim(Pat& out, Cursor begin, const ParseStream& in) {
  // Replaces whatever `out` holds with the tokens from `begin` up to the stream's present
  // position, so it must be called after the pattern is read.
  out.v.emplace<PatVerbatim>().tokens = tokens_between(begin, in.cursor());
}

// Nightly `box p`, kept as raw tokens.
Step parse_pat_box(ParseStream& in, Pat& out) {
  Cursor begin = in.cursor();
  in.parse_opt_keyword(Kw::Box);
  // The inner pattern is parsed only to check it and to find where it ends; the result is then
  // overwritten by the tokens that start at `box`.
  CV_CHECK(parse_pat_into(in, out));
  to_verbatim(out, begin, in);
  return Unit{};
}

// The nightly never pattern `!`, kept as raw tokens.
Step parse_pat_never(ParseStream& in, Pat& out) {
  Cursor begin = in.cursor();
  CV_CHECK(in.parse_punct(Punc::Bang));
  to_verbatim(out, begin, in);
  return Unit{};
}

Step parse_pat_wild(ParseStream& in, Pat& out) {
  // `_` arrives as an identifier token, hence the parser for any identifier; only its span is
  // kept.
  CV_TRY(Ident underscore, in.parse_any_ident());
  out.v.emplace<PatWild>().underscore_token = underscore.span;
  return Unit{};
}

enum class PatForm : std::uint8_t {
  PathLike, Wild, Box, LitOrRange, Ident, Reference, ParenOrTuple, Slice, RangeHalfOpen, Never,
};

// Tells a path from a binding by the token after the identifier: `x(`, `x {`, `x::`, `x!` and
// `x..` start larger patterns, while a lone `x` is read as a binding. Name lookup plays no part,
// so a constant written as one name also becomes a binding.
bool peek_path_start_after_ident(Cursor next) {
  return next.is_punct(Punc::PathSep) || next.is_punct(Punc::Bang) || next.is_group(Delimiter::Brace) ||
         next.is_group(Delimiter::Parenthesis) || next.is_punct(Punc::DotDot);
}

// Which form of pattern starts here, if any.
Opt<PatForm> classify_pat_with(const ParseStream& in, Expect& look) {
  // The order of the tests matters: paths come before bindings, because both can start with an
  // identifier. Tests made through `look` show up in the error message when nothing matches, while
  // those made straight on the cursor do not.
  Cursor c = in.cursor();
  if ((look.peek_ident() && peek_path_start_after_ident(c.next())) ||
      (c.is_keyword(Kw::SelfValue) && c.next().is_punct(Punc::PathSep)) || look.peek_punct(Punc::PathSep) ||
      look.peek_punct(Punc::Lt) || c.is_keyword(Kw::SelfType) || c.is_keyword(Kw::Super) || c.is_keyword(Kw::Crate)) {
    return PatForm::PathLike;
  }
  if (look.record(is_underscore(c), "`_`")) return PatForm::Wild;
  if (c.is_keyword(Kw::Box)) return PatForm::Box;
  // `-` is accepted without looking at what follows; parse_range_bound then insists on a number.
  if (c.is_punct(Punc::Minus) || look.record(is_lit_start(c), "literal") || look.peek_keyword(Kw::Const)) {
    return PatForm::LitOrRange;
  }
  if (look.peek_keyword(Kw::Ref) || look.peek_keyword(Kw::Mut) || c.is_keyword(Kw::SelfValue) || c.is_ident()) {
    return PatForm::Ident;
  }
  if (look.peek_punct(Punc::Amp)) return PatForm::Reference;
  if (look.peek_group(Delimiter::Parenthesis)) return PatForm::ParenOrTuple;
  if (look.peek_group(Delimiter::Bracket)) return PatForm::Slice;
  // A pattern cannot begin with the old `...`, so it is ruled out explicitly, since the test for
  // `..` would hold for it.
  if (look.peek_punct(Punc::DotDot) && !c.is_punct(Punc::DotDotDot)) return PatForm::RangeHalfOpen;
  if (c.is_punct(Punc::Bang) && !c.is_punct(Punc::Ne)) return PatForm::Never;
  return std::nullopt;
}

// Which form of pattern starts here, or the lookahead's error.
Result<PatForm> classify_pat(const ParseStream& in) {
  // The classifier may run twice, the second time only to build an error, so it must not read from
  // the stream or change other state.
  return classify_quietly(in, [&](Expect& look) { return classify_pat_with(in, look); });
}

Step parse_pat_form(ParseStream& in, Pat& out, PatForm form) {
  switch (form) {
    case PatForm::PathLike: return parse_pat_path_like(in, out);
    case PatForm::Wild: return parse_pat_wild(in, out);
    case PatForm::Box: return parse_pat_box(in, out);
    case PatForm::LitOrRange: return parse_lit_or_range(in, out);
    case PatForm::Ident: return parse_pat_ident(in, out);
    case PatForm::Reference: return parse_pat_reference(in, out);
    case PatForm::ParenOrTuple: return parse_pat_paren_or_tuple(in, out);
    case PatForm::Slice: return parse_pat_slice(in, out);
    case PatForm::RangeHalfOpen: return parse_range_half_open(in, out);
    case PatForm::Never: return parse_pat_never(in, out);
  }
  return Unit{};
}

bool peek_or_bar(const ParseStream& in) {
  // Only a lone `|` separates cases. `||` and `|=` start with the same character and have to be
  // excluded by name.
  return in.peek_punct(Punc::Pipe) && !in.peek_punct(Punc::PipePipe) && !in.peek_punct(Punc::PipeEq);
}

// The pattern in `out` as the first case of an or-pattern.
PatOr& start_or(Pat& out, Opt<TokenSpan> leading_vert) {
  // The first case is moved out before the emplace, which would otherwise destroy it along with
  // the old content of `out`.
  Pat first = std::move(out);
  PatOr& alternatives = out.v.emplace<PatOr>();
  alternatives.leading_vert_token = leading_vert;
  alternatives.cases.push_value(std::move(first));
  return alternatives;
}

// Reads a `|` before another case when one is here.
Result<bool> parse_or_bar(ParseStream& in, PatOr& alternatives) {
  if (!peek_or_bar(in)) return false;
  CV_CHECK(parse_sep(in, Punc::Pipe, alternatives.cases));
  // An empty case is added straight after the bar for parse_or_rest to fill, so the list never
  // ends in a separator once a bar has been read.
  alternatives.cases.emplace_back();
  return true;
}

Step parse_or_rest(ParseStream& in, PatOr& alternatives) {
  for (;;) {
    CV_TRY(bool more, parse_or_bar(in, alternatives));
    if (!more) return Unit{};
    // Cases are read one pattern at a time and not with parse_pat_multi_into, so `a | b | c` gives
    // one flat list of three cases.
    CV_CHECK(parse_pat_into(in, alternatives.cases.back()));
  }
}

Opt<TokenSpan> parse_leading_vert(ParseStream& in) {
  if (!peek_or_bar(in)) return std::nullopt;
  return in.parse_opt_punct(Punc::Pipe);
}

// Whether an invisible group here stands for a whole pattern: after a
// substituted path or literal, `$p(..)`, `$p { .. }`, `$p::x` and
// `$lo..=$hi` go on with the group's tokens as part of a larger pattern.
bool starts_pat_group(const ParseStream& in) {
  Cursor c = in.cursor();
  if (!c.none_group()) return false;
  // What follows the group decides. If a token that extends a path or range comes next, as in
  // `$p::x`, the group is only the beginning of a larger pattern and must not be closed off as a
  // node.
  Cursor after = c.after_none();
  return !after.is_punct(Punc::PathSep) && !after.is_punct(Punc::Bang) && !after.is_punct(Punc::DotDot) &&
         !after.is_group(Delimiter::Parenthesis) && !after.is_group(Delimiter::Brace);
}

// `$p`: the group's tokens as one pattern, when they are exactly one.
// Returns false, having read nothing, when they are not.
Result<bool> parse_pat_group(ParseStream& in, Pat& out) {
  // All reading happens on a fork and into a local pattern, so neither `in` nor `out` changes
  // unless the group proves to hold exactly one pattern.
  ParseStream fork = in.fork();
  CV_TRY(Delimited group, fork.parse_none_group());
  Pat inner;
  // A failure inside the group is not reported. It means only that the tokens must be read in the
  // ordinary way, and that attempt gives its own error if it fails too.
  if (!parse_pat_multi_into(group.content, inner).ok() || !group.content.is_empty()) return false;
  PatGroup& node = out.v.emplace<PatGroup>();
  node.group_token = group.span;
  node.pat = Box<Pat>(std::move(inner));
  // Moves the real stream past the whole group, now that its content has been accepted.
  in.advance_to(fork);
  return true;
}

}  // namespace


Step parse_pat_into(ParseStream& in, Pat& out) {
  // Nested patterns are parsed by coming back through this function, so one guard here bounds the
  // recursion whatever forms are mixed.
  DepthGuard guard(in);
  if (guard.exceeded()) return depth_error(guard);
  if (starts_pat_group(in)) {
    CV_TRY(bool grouped, parse_pat_group(in, out));
    if (grouped) return Unit{};
  }
  // Also reached when a group was found but did not hold one whole pattern; the stream then still
  // stands where it did on entry.
  CV_TRY(PatForm form, classify_pat(in));
  return parse_pat_form(in, out, form);
}

Step parse_pat_multi_into(ParseStream& in, Pat& out) {
  Opt<TokenSpan> leading_vert = parse_leading_vert(in);
  CV_CHECK(parse_pat_into(in, out));
  // A leading bar alone is enough to make an or-pattern: `| a` becomes one with a single case, so
  // that printing can give the bar back.
  if (!leading_vert && !peek_or_bar(in)) return Unit{};
  return parse_or_rest(in, start_or(out, leading_vert));
}


Result<Pat> parse_pat(ParseStream& in) {
  Pat pat;
  // Alternatives are not accepted at the top level: for `a | b` this returns `a` and leaves the
  // bar in the stream. parse_pat_multi reads both.
  CV_CHECK(parse_pat_into(in, pat));
  return pat;
}

Result<Pat> parse_pat_multi(ParseStream& in) {
  Pat pat;
  CV_CHECK(parse_pat_multi_into(in, pat));
  return pat;
}

Result<PatType> parse_pat_type(ParseStream& in) {
  PatType pat;
  pat.pat = new_node<Pat>();
  CV_CHECK(parse_pat_into(in, *pat.pat));
  CV_TRY(pat.colon_token, in.parse_punct(Punc::Colon));
  // The type stands on its own after the colon, so `+` between bounds is allowed in it.
  CV_CHECK(parse_boxed_type(in, pat.ty, true));
  return pat;
}

// ---- Printing ------------------------------------------------------------------

namespace {

// The input span of each of the two tokens a joined span covers.
std::pair<Span, Span> split_joined(Span s) {
  // Spans that do not come from the input are not divided, and both tokens get the same one. For
  // an input span from 4 to 5 the sign gets 4 to 4 and the number 5 to 5.
  if (s.kind != SpanKind::Input) return {s, s};
  Span first = s;
  Span last = s;
  first.hi = s.lo;
  last.lo = s.hi;
  return {first, last};
}

void print_pat_lit(TokenStream& out, const ExprLit& node) {
  const Literal& tok = node.lit.token;
  // Only a literal whose text begins with the sign needs splitting; others print like any literal
  // expression. The split path has to print the attributes itself, since it bypasses that printer.
  if (tok.text.empty() || tok.text[0] != punct_char(Punc::Minus)) {
    to_tokens(node, out);
    return;
  }
  print_outer_attrs(out, node.attrs);
  auto [minus, digits] = split_joined(tok.span);
  print_punct(out, Punc::Minus, minus);
  out.emplace_back(Literal{tok.text.substr(1), digits});
}

void print_range_bound(TokenStream& out, const Box<Expr>& bound) {
  // A null bound is an open side of the range and prints nothing, so `..5` and `1..` come out as
  // they were read.
  if (!bound) return;
  if (const ExprLit* lit = bound->get<ExprLit>()) {
    print_pat_lit(out, *lit);
  } else {
    to_tokens(*bound, out);
  }
}

void print_pat_range(TokenStream& out, const ExprRange& node) {
  print_outer_attrs(out, node.attrs);
  print_range_bound(out, node.start);
  // The kind picks the operator to print, so a legacy `...` is kept and not turned into `..=`.
  print_op(out, punc_of(node.limits.kind), node.limits.spans.data());
  print_range_bound(out, node.end);
}

}  // namespace

void to_tokens(const PatIdent& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_opt_keyword(out, Kw::Ref, node.ref_token);
  print_opt_keyword(out, Kw::Mut, node.mut_token);
  to_tokens(node.ident, out);
  if (node.subpat) {
    print_punct(out, Punc::At, node.subpat->at_token);
    to_tokens(*node.subpat->pat, out);
  }
}

void to_tokens(const PatOr& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_opt_punct(out, Punc::Pipe, node.leading_vert_token);
  print_punctuated(out, node.cases, Punc::Pipe);
}

namespace {

// Parentheses around a rest pattern, or a binding of one (`rest @ ..`),
// would make a tuple pattern or an error of it; every other pattern must
// stay grouped.
bool needs_grouping(const Pat& pat) {
  if (pat.is<PatRest>()) return false;
  const PatIdent* ident = pat.get<PatIdent>();
  return !(ident && ident->subpat && ident->subpat->pat->is<PatRest>());
}

}  // namespace

void to_tokens(const PatGroup& node, TokenStream& out) {
  print_group(out, Delimiter::None, node.group_token, [&](TokenStream& inner) { print_box(inner, node.pat); });
  // The flag is set on the group just appended, so this must follow print_group with nothing added
  // to `out` in between.
  out.back().group()->needs_grouping = needs_grouping(*node.pat);
}

void to_tokens(const PatParen& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_group(out, Delimiter::Parenthesis, node.paren_token, [&](TokenStream& inner) { print_box(inner, node.pat); });
}

void to_tokens(const PatReference& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_punct(out, Punc::Amp, node.and_token);
  print_opt_keyword(out, Kw::Mut, node.mut_token);
  print_box(out, node.pat);
}

void to_tokens(const PatRest& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_op<Punc::DotDot>(out, node.dot2_token);
}

void to_tokens(const PatSlice& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_group(out, Delimiter::Bracket, node.bracket_token,
              [&](TokenStream& inner) { print_punctuated(inner, node.elems, Punc::Comma); });
}

void to_tokens(const FieldPat& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  // Without a colon the field is a shorthand and its pattern already contains the name. Printing
  // the member as well would give `x x`.
  if (node.colon_token) {
    to_tokens(node.member, out);
    print_punct(out, Punc::Colon, *node.colon_token);
  }
  print_box(out, node.pat);
}

void to_tokens(const PatStruct& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_qpath(out, node.qself, node.path);
  print_group(out, Delimiter::Brace, node.brace_token, [&](TokenStream& inner) {
    print_punctuated(inner, node.fields, Punc::Comma);
    // The rest is stored apart from the fields, so the comma before it may be absent from the
    // list, for instance in a node built or edited by hand. It is added only when a field precedes
    // and no trailing comma exists, and it has no source token to take a span from.
    if (node.rest && !node.fields.empty() && !node.fields.trailing())
      print_punct(inner, Punc::Comma, Span::call_site());
    print_node(inner, node.rest);
  });
}

void to_tokens(const PatTuple& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_group(out, Delimiter::Parenthesis, node.paren_token, [&](TokenStream& inner) {
    print_punctuated(inner, node.elems, Punc::Comma);
    // One element other than `..` needs its comma to stay a tuple.
    if (node.elems.size() == 1 && !node.elems.trailing() && !node.elems[0].is<PatRest>()) {
      print_punct(inner, Punc::Comma, Span::call_site());
    }
  });
}

void to_tokens(const PatTupleStruct& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_qpath(out, node.qself, node.path);
  print_group(out, Delimiter::Parenthesis, node.paren_token,
              [&](TokenStream& inner) { print_punctuated(inner, node.elems, Punc::Comma); });
}

void to_tokens(const PatType& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_box(out, node.pat);
  print_punct(out, Punc::Colon, node.colon_token);
  print_box(out, node.ty);
}

void to_tokens(const PatWild& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, Kw::Underscore, node.underscore_token);
}

void to_tokens(const PatVerbatim& node, TokenStream& out) { append(out, node.tokens); }

void to_tokens(const Pat& node, TokenStream& out) {
  // Literals and ranges are caught before the general dispatch, because a negative literal held as
  // one token must go out as two.
  if (const ExprLit* lit = node.get<ExprLit>()) {
    print_pat_lit(out, *lit);
  } else if (const ExprRange* range = node.get<ExprRange>()) {
    print_pat_range(out, *range);
  } else {
    print_variant(out, node.v);
  }
}

// ---- Traversal -----------------------------------------------------------------

void visit_pat_ident_default(VisitMut& v, PatIdent& node) {
  // Attributes are visited first, then the parts in source order. The default traversals of the
  // other pattern nodes follow the same order where they have attributes.
  visit_node(v, node.attrs);
  v.visit_ident(node.ident);
  if (node.subpat) visit_node(v, node.subpat->pat);
}

void visit_pat_or_default(VisitMut& v, PatOr& node) {
  visit_node(v, node.attrs);
  visit_node(v, node.cases);
}

void visit_pat_group_default(VisitMut& v, PatGroup& node) { visit_node(v, node.pat); }

void visit_pat_paren_default(VisitMut& v, PatParen& node) {
  visit_node(v, node.attrs);
  visit_node(v, node.pat);
}

void visit_pat_reference_default(VisitMut& v, PatReference& node) {
  visit_node(v, node.attrs);
  visit_node(v, node.pat);
}

void visit_pat_rest_default(VisitMut& v, PatRest& node) { visit_node(v, node.attrs); }

void visit_pat_slice_default(VisitMut& v, PatSlice& node) {
  visit_node(v, node.attrs);
  visit_node(v, node.elems);
}

void visit_field_pat_default(VisitMut& v, FieldPat& node) {
  visit_node(v, node.attrs);
  // For a shorthand field the member and the binding hold separate copies of the name, and both
  // are visited. A visitor that renames one has to treat the other alike, since only the binding
  // is printed.
  v.visit_member(node.member);
  visit_node(v, node.pat);
}

void visit_pat_struct_default(VisitMut& v, PatStruct& node) {
  visit_node(v, node.attrs);
  visit_node(v, node.qself);
  v.visit_path(node.path);
  visit_node(v, node.fields);
  // The rest is optional and visit_node skips it when it is absent. It comes last because `..` can
  // only end a struct pattern.
  visit_node(v, node.rest);
}

void visit_pat_tuple_default(VisitMut& v, PatTuple& node) {
  visit_node(v, node.attrs);
  visit_node(v, node.elems);
}

void visit_pat_tuple_struct_default(VisitMut& v, PatTupleStruct& node) {
  visit_node(v, node.attrs);
  visit_node(v, node.qself);
  v.visit_path(node.path);
  visit_node(v, node.elems);
}

void visit_pat_type_default(VisitMut& v, PatType& node) {
  visit_node(v, node.attrs);
  visit_node(v, node.pat);
  visit_node(v, node.ty);
}

void visit_pat_wild_default(VisitMut& v, PatWild& node) { visit_node(v, node.attrs); }

// Raw tokens have no child nodes, so names inside `box p` patterns are not seen by visitors.
void visit_pat_verbatim_default(VisitMut&, PatVerbatim&) {}

void visit_pat_default(VisitMut& v, Pat& node) { visit_variant(v, node.v); }

}  // namespace corvane::syntax
