// Printers of expressions, blocks and statements: the stored tokens with
// their spans, outer attributes in front and inner ones at the head of the
// body.
#include <string>

#include "platform/syntax/expr_internal.h"
#include "platform/syntax/print.h"

namespace corvane::syntax {

namespace {

// Turns a syntax tree back into tokens by appending to one output stream: each overload writes its
// node's own tokens in source order and recurses into the children in between. Boxed children come
// back through the overload for a whole expression, which dispatches on the alternative held. No
// parentheses are added from precedence, so the tree must already carry its grouping as nodes.
// Order of calls matters, because some steps look back at the last token written and mark it as
// needing a visible group.
void print_expr_box(TokenStream& out, const Box<Expr>& e) { print_box(out, e); }

// A body whose owner keeps the inner attributes.
void print_body(TokenStream& out, const Block& block, const Attrs& attrs) {
  print_group(out, Delimiter::Brace, block.brace, [&](TokenStream& o) {
    // The owner holds outer and inner attributes in one list, so the same list goes to
    // print_outer_attrs before the keyword and to this call. Inner ones must come before the
    // statements, since Rust accepts `#![..]` only at the head of a body.
    print_inner_attrs(o, attrs);
    print_each(o, block.stmts);
  });
}

void print_opt_label(TokenStream& out, const Opt<Label>& label) {
  if (label) to_tokens(*label, out);
}

void print_opt_lifetime(TokenStream& out, const Opt<Lifetime>& lt) {
  if (lt) to_tokens(*lt, out);
}

// The delimiter is a parameter because arrays share this with calls and tuples: `[a, b]` passes
// Bracket, `f(a, b)` and `(a, b)` pass Parenthesis.
void print_paren_exprs(TokenStream& out, const DelimSpan& span, const Punctuated<Expr>& elems, Delimiter d) {
  print_group(out, d, span, [&](TokenStream& o) { print_punctuated(o, elems, ","); });
}

void print_range_limits(TokenStream& out, const RangeLimits& limits) {
  // The kind alone picks the spelling, while the spans come from one array shared by the
  // two-character `..` and the three-character `..=` and `...`.
  switch (limits.kind) {
    case RangeLimits::HalfOpen: print_op(out, "..", limits.spans.data()); break;
    case RangeLimits::Closed: print_op(out, "..=", limits.spans.data()); break;
    case RangeLimits::ClosedLegacy: print_op(out, "...", limits.spans.data()); break;
  }
}

void print_index(TokenStream& out, const Index& index) {
  // The text is rebuilt in decimal from the stored number, so index 7 becomes the literal `7` with
  // no type suffix, under its stored span.
  out.emplace_back(Literal{std::to_string(index.index), index.span});
}

}  // namespace

void to_tokens(const Label& node, TokenStream& out) {
  to_tokens(node.name, out);
  print_punct(out, ':', node.colon);
}

// Prints no inner attributes, as a Block has none of its own. An owner that keeps them must go
// through print_body instead, or they would be lost from the output.
void to_tokens(const Block& node, TokenStream& out) {
  print_group(out, Delimiter::Brace, node.brace, [&](TokenStream& o) { print_each(o, node.stmts); });
}

void to_tokens(const Member& node, TokenStream& out) {
  if (const auto* id = node.get<Ident>()) {
    out.emplace_back(*id);
  } else if (const auto* index = node.get<Index>()) {
    print_index(out, *index);
  }
}

void to_tokens(const ExprArray& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_paren_exprs(out, node.bracket, node.elems, Delimiter::Bracket);
}

void to_tokens(const ExprAssign& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.left);
  print_punct(out, '=', node.eq);
  print_expr_box(out, node.right);
}

void to_tokens(const ExprAsync& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, "async", node.async_kw);
  print_opt_keyword(out, "move", node.capture);
  print_body(out, node.block, node.attrs);
}

void to_tokens(const ExprAwait& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.base);
  print_punct(out, '.', node.dot);
  print_keyword(out, "await", node.await_kw);
}

// Before `<` or `<<`, a cast's substituted type written out would take the
// operator for the start of its generic arguments (`x as $t < y`).
void group_type_before_angle(TokenStream& left, BinOpKind op) {
  // These are the two operators that a parser could read as opening generic arguments; before any
  // other operator the group stays as it was printed.
  if (op != BinOpKind::Lt && op != BinOpKind::Shl) return;
  // The left operand has just been written, so its last token is the last one in the stream. For
  // `x as $t` that is the undelimited group holding the type; an empty stream or a plain token
  // gives null and nothing is marked.
  Group* last = left.empty() ? nullptr : left.back().group();
  // Groups with real delimiters already end the type. An undelimited group that to_tokens for
  // ExprGroup had marked as not needing grouping is switched back on here.
  if (last && last->delimiter == Delimiter::None) last->needs_grouping = true;
}

void to_tokens(const ExprBinary& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.left);
  // Must stand between the left operand and the operator: earlier the group is not in the stream
  // yet, later the operator would be the last token.
  group_type_before_angle(out, node.op.kind);
  print_op(out, spelling(node.op.kind), node.op.spans.data());
  print_expr_box(out, node.right);
}

void to_tokens(const ExprBlock& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_opt_label(out, node.label);
  print_body(out, node.block, node.attrs);
}

void to_tokens(const ExprBreak& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, "break", node.break_kw);
  // The target is a bare lifetime without a colon, as in `break 'a value`, unlike the `'a:` that
  // print_opt_label writes before a loop. It has to precede the value.
  print_opt_lifetime(out, node.label);
  print_expr_box(out, node.expr);
}

void to_tokens(const ExprCall& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.func);
  print_paren_exprs(out, node.paren, node.args, Delimiter::Parenthesis);
}

// The type comes last, which is why group_type_before_angle finds it at the end of a left operand.
void to_tokens(const ExprCast& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.expr);
  print_keyword(out, "as", node.as_kw);
  print_box(out, node.ty);
}

void to_tokens(const ExprClosure& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  // Rust fixes the order of what precedes the bars: `for<..>`, `const`, `static`, `async`, `move`.
  // Each is printed only if the node has it.
  if (node.lifetimes) to_tokens(*node.lifetimes, out);
  print_opt_keyword(out, "const", node.constness);
  print_opt_keyword(out, "static", node.movability);
  print_opt_keyword(out, "async", node.asyncness);
  print_opt_keyword(out, "move", node.capture);
  // The bars are two separate tokens with their own spans even when there are no inputs, so an
  // empty list still prints `|` twice.
  print_punct(out, '|', node.or1);
  print_punctuated(out, node.inputs, ",");
  print_punct(out, '|', node.or2);
  to_tokens(node.output, out);
  print_expr_box(out, node.body);
}

void to_tokens(const ExprConst& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, "const", node.const_kw);
  print_body(out, node.block, node.attrs);
}

void to_tokens(const ExprContinue& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, "continue", node.continue_kw);
  print_opt_lifetime(out, node.label);
}

void to_tokens(const ExprField& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  // Only a node marked from_float has its base looked into, and that base must not be null. If the
  // base is no longer a field access, inner is null and the plain form below is used.
  const ExprField* inner = node.from_float ? node.base->get<ExprField>() : nullptr;
  const Index* first = inner ? inner->member.get<Index>() : nullptr;
  // Both members must still be indices. After a change of either one to a name, as in `x.0.name`,
  // no float literal can stand for the pair and the fields print one by one.
  const Index* second = node.member.get<Index>();
  if (first && second) {
    // `x.0.1`: the two indices print as the one float literal they came from.
    print_outer_attrs(out, inner->attrs);
    // Prints the base of the inner access, not node.base, which would write the first index a
    // second time.
    print_expr_box(out, inner->base);
    print_punct(out, '.', inner->dot);
    // For `x.0.1` the stream gets `x`, `.` and the literal `0.1`. The outer dot lies inside that
    // literal, so node.dot is not printed, and the literal takes the span of the second index.
    out.emplace_back(Literal{std::to_string(first->index) + "." + std::to_string(second->index), second->span});
    return;
  }
  print_expr_box(out, node.base);
  print_punct(out, '.', node.dot);
  to_tokens(node.member, out);
}

void to_tokens(const ExprForLoop& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_opt_label(out, node.label);
  print_keyword(out, "for", node.for_kw);
  print_box(out, node.pat);
  print_keyword(out, "in", node.in_kw);
  print_expr_box(out, node.expr);
  print_body(out, node.body, node.attrs);
}

// A block-like expression reads the same with or without its group, at a
// statement boundary too, where parentheses would let an operator continue
// it; every other one must stay grouped.
void to_tokens(const ExprGroup& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_group(out, Delimiter::None, node.group, [&](TokenStream& o) { print_expr_box(o, node.expr); });
  // Relies on print_group having just appended the group as the last token, and on node.expr not
  // being null. For `a + b` the flag becomes true, so the sum stays one operand wherever the group
  // lands.
  out.back().group()->needs_grouping = !expr_impl::is_block_like(*node.expr);
}

void to_tokens(const ExprIf& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, "if", node.if_kw);
  print_expr_box(out, node.cond);
  to_tokens(node.then_branch, out);
  // Keyword and branch are printed only together. The branch is an expression, so `else if` is
  // simply another ExprIf printed by recursion.
  if (node.else_kw && node.else_branch) {
    print_keyword(out, "else", *node.else_kw);
    print_expr_box(out, node.else_branch);
  }
}

void to_tokens(const ExprIndex& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.expr);
  print_group(out, Delimiter::Bracket, node.bracket, [&](TokenStream& o) { print_expr_box(o, node.index); });
}

void to_tokens(const ExprInfer& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  // Rust's token streams treat `_` as an identifier, hence a keyword call and not a punctuation
  // one.
  print_keyword(out, "_", node.underscore);
}

// This is the `let` of a condition, as in `if let P = e`; it has no `;` and no `else`, which
// belong to Local and LocalInit.
void to_tokens(const ExprLet& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, "let", node.let_kw);
  print_box(out, node.pat);
  print_punct(out, '=', node.eq);
  print_expr_box(out, node.expr);
}

void to_tokens(const ExprLit& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.lit, out);
}

void to_tokens(const ExprLoop& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_opt_label(out, node.label);
  print_keyword(out, "loop", node.loop_kw);
  print_body(out, node.body, node.attrs);
}

void to_tokens(const ExprMacro& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.mac, out);
}

void to_tokens(const Arm& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_box(out, node.pat);
  if (node.if_kw && node.guard) {
    print_keyword(out, "if", *node.if_kw);
    print_expr_box(out, node.guard);
  }
  print_op(out, "=>", node.fat_arrow);
  print_expr_box(out, node.body);
  // The comma is printed from the node and not invented, so code that builds arms must set it
  // where Rust needs one, as between `1 => a` and the next arm.
  print_opt_punct(out, ',', node.comma);
}

void to_tokens(const ExprMatch& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, "match", node.match_kw);
  print_expr_box(out, node.expr);
  // The body holds arms and not statements, so print_body does not fit, but inner attributes still
  // have to come first inside the brace.
  print_group(out, Delimiter::Brace, node.brace, [&](TokenStream& o) {
    print_inner_attrs(o, node.attrs);
    print_each(o, node.arms);
  });
}

void to_tokens(const ExprMethodCall& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.receiver);
  print_punct(out, '.', node.dot);
  out.emplace_back(node.method);
  if (node.turbofish) to_tokens(*node.turbofish, out);
  print_paren_exprs(out, node.paren, node.args, Delimiter::Parenthesis);
}

// Writes real parentheses, where ExprGroup writes a group without visible delimiters.
void to_tokens(const ExprParen& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_group(out, Delimiter::Parenthesis, node.paren, [&](TokenStream& o) { print_expr_box(o, node.expr); });
}

void to_tokens(const ExprPath& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_qpath(out, node.qself, node.path);
}

// Either end may be absent in Rust: `..5`, `2..` and `..` are all ranges.
void to_tokens(const ExprRange& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.start);
  print_range_limits(out, node.limits);
  print_expr_box(out, node.end);
}

void to_tokens(const ExprRawAddr& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_punct(out, '&', node.and_token);
  print_keyword(out, "raw", node.raw);
  // A raw borrow must name one of the two words, `&raw const x` or `&raw mut x`, so this one is
  // unconditional. In ExprReference the lack of `mut` already means a shared borrow.
  print_keyword(out, node.mutability == PointerMutability::Mut ? "mut" : "const", node.mutability_kw);
  print_expr_box(out, node.expr);
}

void to_tokens(const ExprReference& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_punct(out, '&', node.and_token);
  print_opt_keyword(out, "mut", node.mutability);
  print_expr_box(out, node.expr);
}

void to_tokens(const ExprRepeat& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_group(out, Delimiter::Bracket, node.bracket, [&](TokenStream& o) {
    print_expr_box(o, node.expr);
    print_punct(o, ';', node.semi);
    print_expr_box(o, node.len);
  });
}

void to_tokens(const ExprReturn& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, "return", node.return_kw);
  print_expr_box(out, node.expr);
}

void to_tokens(const FieldValue& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.member, out);
  // The shorthand `S { x }` prints as written while its value is still the
  // path `x`; a changed value prints in full.
  const Ident* member = node.member.get<Ident>();
  // A missing value gives null here, which rules out the shorthand.
  const ExprPath* value = node.expr ? node.expr->get<ExprPath>() : nullptr;
  // The value counts as a bare name only with no qualified self type and no attributes, since the
  // shorthand has no place to write either.
  const Ident* value_ident = value && !value->qself && value->attrs.empty() ? value->path.get_ident() : nullptr;
  // A stored colon means the field was written in full, so `S { x: x }` keeps its form. The raw
  // flag is compared too because `r#x` and `x` can hold the same text yet print differently.
  bool shorthand = !node.colon && member && value_ident && value_ident->text == member->text &&
                   value_ident->raw == member->raw;
  if (shorthand) return;
  // When the value of `S { x }` was replaced by `y`, there is no colon to reuse: one is made with
  // a call-site span and the field prints as `x: y`.
  print_punct(out, ':', node.colon ? *node.colon : Span::call_site());
  print_expr_box(out, node.expr);
}

void to_tokens(const ExprStruct& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_qpath(out, node.qself, node.path);
  print_group(out, Delimiter::Brace, node.brace, [&](TokenStream& o) {
    print_punctuated(o, node.fields, ",");
    // The dots decide, not the rest expression: a rest set without dot2 is not printed.
    if (node.dot2) {
      print_op(o, "..", *node.dot2);
      print_expr_box(o, node.rest);
    }
  });
}

void to_tokens(const ExprTry& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_expr_box(out, node.expr);
  print_punct(out, '?', node.question);
}

void to_tokens(const ExprTryBlock& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, "try", node.try_kw);
  print_body(out, node.block, node.attrs);
}

void to_tokens(const ExprTuple& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_paren_exprs(out, node.paren, node.elems, Delimiter::Parenthesis);
}

void to_tokens(const ExprUnary& node, TokenStream& out) {
  // Indexed by the numeric value of the operator kind, so the order must follow that enum: 0 is
  // `*`, 1 is `!`, 2 is `-`. A new kind needs an entry here, as the lookup has no bounds check.
  static constexpr char kOps[] = {'*', '!', '-'};
  print_outer_attrs(out, node.attrs);
  print_punct(out, kOps[static_cast<int>(node.op.kind)], node.op.span);
  print_expr_box(out, node.expr);
}

void to_tokens(const ExprUnsafe& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, "unsafe", node.unsafe_kw);
  print_body(out, node.block, node.attrs);
}

// Copies the tokens as they stand. The parser stores an empty statement as a verbatim expression
// with no tokens, so such a statement prints just its `;`.
void to_tokens(const ExprVerbatim& node, TokenStream& out) { append(out, node.tokens); }

void to_tokens(const ExprWhile& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_opt_label(out, node.label);
  print_keyword(out, "while", node.while_kw);
  print_expr_box(out, node.cond);
  print_body(out, node.body, node.attrs);
}

void to_tokens(const ExprYield& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, "yield", node.yield_kw);
  print_expr_box(out, node.expr);
}

void to_tokens(const Expr& node, TokenStream& out) {
  // Overload resolution picks the printer from the type of the alternative, so a new expression
  // kind needs its own to_tokens overload.
  expr_impl::dispatch(node.v, [&](const auto& alt) { to_tokens(alt, out); });
}

void to_tokens(const LocalInit& node, TokenStream& out) {
  print_punct(out, '=', node.eq);
  print_expr_box(out, node.expr);
  // The parser stores the diverging part as an ExprBlock, so its braces come from that node and
  // none are written here.
  if (node.else_kw && node.diverge) {
    print_keyword(out, "else", *node.else_kw);
    print_expr_box(out, node.diverge);
  }
}

void to_tokens(const Local& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  print_keyword(out, "let", node.let_kw);
  // A written type is part of the pattern: for `let x: i32 = 1;` this call prints `x: i32`.
  print_box(out, node.pat);
  if (node.init) to_tokens(*node.init, out);
  print_punct(out, ';', node.semi);
}

void to_tokens(const StmtMacro& node, TokenStream& out) {
  print_outer_attrs(out, node.attrs);
  to_tokens(node.mac, out);
  print_opt_punct(out, ';', node.semi);
}

void to_tokens(const Stmt& node, TokenStream& out) {
  if (const auto* local = node.get<Local>()) {
    to_tokens(*local, out);
  } else if (const auto* item = node.get<Box<Item>>()) {
    print_box(out, *item);
  } else if (const auto* e = node.get<StmtExpr>()) {
    print_expr_box(out, e->expr);
    // A tail expression such as the `x` in `{ f(); x }` has no `;`, and adding one would change
    // the value of the block.
    print_opt_punct(out, ';', e->semi);
  } else if (const auto* mac = node.get<StmtMacro>()) {
    to_tokens(*mac, out);
  }
}

}  // namespace corvane::syntax
