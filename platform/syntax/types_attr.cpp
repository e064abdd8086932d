// Identifiers, lifetimes, attributes with their meta forms, and macro
// invocations: parsing, printing and default traversals.
#include "platform/syntax/types_internal.h"

namespace corvane::syntax {


// ---- Parsing -------------------------------------------------------------------

Result<Lifetime> parse_lifetime(ParseStream& in) {
  // The lookahead decides before anything is read, so input that is not a lifetime fails with this
  // message and the stream has not moved.
  if (!in.peek_lifetime()) return in.error("expected lifetime");
  Lifetime lt;
  CV_TRY(lt.apostrophe_token, in.parse_punct(Punc::Apostrophe));
  // Any identifier is taken, keywords included, because `'static` carries the keyword `static` as
  // its name.
  CV_TRY(lt.ident, in.parse_any_ident());
  return lt;
}

namespace {

// The path of a meta item: identifiers of any kind, keywords included,
// separated by `::`, without generic arguments.
Result<Path> parse_meta_path(ParseStream& in) {
  Path path;
  path.leading_colon_token = in.parse_opt_op<Punc::PathSep>();
  // No identifier can start a segment here, and the three messages tell the end of input, a
  // literal and any other token apart. A leading `::` may already have been read by this point.
  if (in.cursor().any_ident() == nullptr) {
    if (in.is_empty()) return in.error("expected nested attribute");
    if (in.peek_literal()) return in.error("unexpected literal in nested attribute, expected ident");
    return in.error("unexpected token in nested attribute, expected ident");
  }
  for (;;) {
    CV_TRY(Ident ident, in.parse_any_ident());
    path.segments.push_value(PathSegment{std::move(ident), {}});
    // The loop can end only after a segment, so a `::` commits to another identifier. `a::b`
    // stores a, the separator, then b, while `a::` goes round again and fails in parse_any_ident.
    if (!in.peek_punct(Punc::PathSep)) break;
    CV_TRY(Op<2> sep, in.parse_op<Punc::PathSep>());
    path.segments.push_sep(sep);
  }
  return path;
}

bool peek_any_group(const ParseStream& in) {
  return in.peek_group(Delimiter::Parenthesis) || in.peek_group(Delimiter::Bracket) ||
         in.peek_group(Delimiter::Brace);
}

// The delimited group here as raw tokens, "expected delimiter" otherwise.
Result<Group> parse_delimited_tokens(ParseStream& in) {
  for (Delimiter d : {Delimiter::Parenthesis, Delimiter::Bracket, Delimiter::Brace}) {
    if (in.peek_group(d)) return in.parse_group_tokens(d);
  }
  return in.error("expected delimiter");
}

// The token after the path alone picks the form: a group makes a list, a single `=` a name-value
// pair, and anything else a bare path. In the last case nothing more is read, and the caller must
// judge what follows.
Result<Meta> parse_meta_after_path(ParseStream& in, Path path) {
  if (peek_any_group(in)) {
    CV_TRY(Group g, parse_delimited_tokens(in));
    return Meta(MetaList{std::move(path), g.delimiter, g.span, std::move(g.stream)});
  }
  // The test for `=` also holds at the start of `==` and `=>`, so both are ruled out. With `a ==
  // b` the result is the bare path `a`, and the `==` stays in the stream.
  if (in.peek_punct(Punc::Eq) && !in.peek_punct(Punc::EqEq) && !in.peek_punct(Punc::FatArrow)) {
    MetaNameValue nv;
    nv.path = std::move(path);
    CV_TRY(nv.eq_token, in.parse_punct(Punc::Eq));
    // Caught before the expression parser runs, so that `#[a = #[b]]` gets an error that names the
    // real mistake.
    if (in.peek_punct(Punc::Pound) && in.cursor().next().is_group(Delimiter::Bracket)) {
      return in.error("unexpected attribute inside of attribute");
    }
    CV_TRY(nv.value, parse_expr(in));
    return Meta(std::move(nv));
  }
  return Meta(std::move(path));
}

// The bracketed part of an attribute, after `#` or `#!`.
Result<Attribute> parse_attr_body(ParseStream& in, Attribute attr) {
  CV_TRY(Delimited bracket, in.parse_group(Delimiter::Bracket));
  attr.bracket_token = bracket.span;
  ParseStream& content = bracket.content;
  // `unsafe` is a wrapper only with parentheses right after it. Otherwise it goes to parse_meta,
  // whose paths accept keywords as segments.
  if (content.peek_keyword(Kw::Unsafe) && content.cursor().next().is_group(Delimiter::Parenthesis)) {
    CV_TRY(TokenSpan unsafe_kw, content.parse_keyword(Kw::Unsafe));
    CV_TRY(Delimited paren, content.parse_group(Delimiter::Parenthesis));
    attr.unsafe_wrapper = UnsafeWrapper{unsafe_kw, paren.span};
    CV_TRY(attr.meta, parse_meta(paren.content));
    // The inside of the parentheses needs its own check: `#[unsafe(a b)]` fails here, while
    // `#[unsafe(a) b]` fails at the check on the bracket's content below.
    CV_CHECK(paren.content.check_empty());
  } else {
    CV_TRY(attr.meta, parse_meta(content));
  }
  CV_CHECK(content.check_empty());
  return attr;
}

}  // namespace

Result<Meta> parse_meta(ParseStream& in) {
  CV_TRY(Path path, parse_meta_path(in));
  return parse_meta_after_path(in, std::move(path));
}

Result<Attribute> parse_outer_attr(ParseStream& in) {
  Attribute attr;
  CV_TRY(attr.pound_token, in.parse_punct(Punc::Pound));
  // The bang token is left unset, which is what makes the attribute print as `#[..]`. An inner
  // attribute `#![..]` fails here, since the body must start with a bracket.
  return parse_attr_body(in, std::move(attr));
}

Result<Attrs> parse_outer_attrs(ParseStream& in) {
  Attrs attrs;
  while (in.peek_punct(Punc::Pound)) {
    CV_TRY(Attribute attr, parse_outer_attr(in));
    attrs.push_back(std::move(attr));
  }
  return attrs;
}

Result<Unit> parse_inner_attrs(ParseStream& in, Attrs& out) {
  // Both tokens are needed before anything is read, so an outer attribute that follows the inner
  // ones stays in the stream for the next parser.
  while (in.peek_punct(Punc::Pound) && in.peek2_punct(Punc::Bang)) {
    Attribute attr;
    CV_TRY(attr.pound_token, in.parse_punct(Punc::Pound));
    CV_TRY(attr.bang_token, in.parse_punct(Punc::Bang));
    CV_TRY(Attribute parsed, parse_attr_body(in, std::move(attr)));
    // Attributes are appended to what the caller already holds, and those read before a later
    // failure stay in the list.
    out.push_back(std::move(parsed));
  }
  return Unit{};
}

Result<Macro> parse_macro_after_path(ParseStream& in, Path path) {
  Macro mac;
  mac.path = std::move(path);
  CV_TRY(mac.bang_token, in.parse_punct(Punc::Bang));
  CV_TRY(Group g, parse_delimited_tokens(in));
  mac.delimiter = g.delimiter;
  mac.delimiter_token = g.span;
  // The arguments are stored as raw tokens and never parsed here, so a macro with any balanced
  // content is accepted.
  mac.tokens = std::move(g.stream);
  return mac;
}

// ---- Printing ------------------------------------------------------------------


void print_lifetime(TokenStream& out, const Lifetime& lt) {
  // Joint spacing ties the apostrophe to the identifier after it, so that the two tokens read back
  // as one lifetime.
  out.emplace_back(Punct{punct_char(Punc::Apostrophe), Spacing::Joint, lt.apostrophe_token});
  out.emplace_back(lt.ident);
}


void to_tokens(const Ident& node, TokenStream& out) { out.emplace_back(node); }

void to_tokens(const Lifetime& node, TokenStream& out) { print_lifetime(out, node); }

void to_tokens(const Macro& node, TokenStream& out) {
  to_tokens(node.path, out);
  print_punct(out, Punc::Bang, node.bang_token);
  // The node is const and keeps its tokens, so the printed group gets a copy and the node can be
  // printed again.
  out.emplace_back(Group{node.delimiter, copy_of(node.tokens), node.delimiter_token});
}

void to_tokens(const MetaList& node, TokenStream& out) {
  to_tokens(node.path, out);
  out.emplace_back(Group{node.delimiter, copy_of(node.tokens), node.delimiter_token});
}

void to_tokens(const MetaNameValue& node, TokenStream& out) {
  to_tokens(node.path, out);
  print_punct(out, Punc::Eq, node.eq_token);
  print_box(out, node.value);
}

void to_tokens(const Meta& node, TokenStream& out) { print_variant(out, node.v); }

void to_tokens(const Attribute& node, TokenStream& out) {
  print_punct(out, Punc::Pound, node.pound_token);
  print_opt_punct(out, Punc::Bang, node.bang_token);
  print_group(out, Delimiter::Bracket, node.bracket_token, [&](TokenStream& inner) {
    if (node.unsafe_wrapper) {
      print_keyword(inner, Kw::Unsafe, node.unsafe_wrapper->unsafe_token);
      print_group(inner, Delimiter::Parenthesis, node.unsafe_wrapper->paren_token,
                  [&](TokenStream& meta) { to_tokens(node.meta, meta); });
    } else {
      to_tokens(node.meta, inner);
    }
  });
}

// ---- Traversal -----------------------------------------------------------------

void visit_ident_default(VisitMut&, Ident&) {}

void visit_lifetime_default(VisitMut& v, Lifetime& node) { v.visit_ident(node.ident); }

// Only the path is walked. The arguments are raw tokens, so a visitor that renames identifiers
// does not reach names inside them; the same holds for a meta list.
void visit_macro_default(VisitMut& v, Macro& node) { v.visit_path(node.path); }

void visit_meta_list_default(VisitMut& v, MetaList& node) { v.visit_path(node.path); }

void visit_meta_name_value_default(VisitMut& v, MetaNameValue& node) {
  v.visit_path(node.path);
  visit_node(v, node.value);
}

void visit_meta_default(VisitMut& v, Meta& node) { visit_variant(v, node.v); }

// The call goes through the visitor's hook and not straight to the default, so an override of
// visit_meta also sees metas inside attributes.
void visit_attribute_default(VisitMut& v, Attribute& node) { v.visit_meta(node.meta); }

}  // namespace corvane::syntax
