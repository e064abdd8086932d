// Default traversals of expressions, blocks and statements: every child in
// source order through its hook.
#include "platform/syntax/expr_internal.h"
#include "platform/syntax/visit.h"

namespace corvane::syntax {

namespace {

// The hook of every node kind, for dispatching on a variant's alternative.
struct Hooks {
  // The visitor the alternatives are handed to. Being a reference, it can be changed by the visit
  // even though the call operators are const.
  VisitMut& v;
// Each entry of nodes.def becomes one overload: with Name ExprIf and snake expr_if, an `ExprIf&`
// goes to `v.visit_expr_if`. The area argument is not used here.
#define CV_NODE(Name, snake, area) \
  void operator()(Name& x) const { v.visit_##snake(x); }
#include "platform/syntax/nodes.def"
#undef CV_NODE
  // A tuple index has no hook, but Member can hold one, so dispatch needs an overload that accepts
  // it and does nothing.
  void operator()(Index&) const {}
  // Statements hold items boxed, so the item is unwrapped before its hook is called; an empty box
  // is skipped.
  void operator()(Box<Item>& item) const {
    if (item) v.visit_item(*item);
  }
  // An expression statement has no hook of its own, and its `;` is not reported. An empty
  // statement still reaches visit_expr, with a verbatim expression that has no tokens.
  void operator()(StmtExpr& s) const {
    if (s.expr) v.visit_expr(*s.expr);
  }
};

// Outer and inner attributes share the list, so the inner ones are visited here too, before the
// body they are written in.
void attrs(VisitMut& v, Attrs& list) {
  for (Attribute& a : list) v.visit_attribute(a);
}

// Null stands for an absent child, such as the value of a plain `break`, an open range end, a
// missing guard or a missing `else`, and is passed over.
void expr(VisitMut& v, Box<Expr>& e) {
  if (e) v.visit_expr(*e);
}

void exprs(VisitMut& v, Punctuated<Expr>& list) {
  for (Expr& e : list) v.visit_expr(e);
}

void pat(VisitMut& v, Box<Pat>& p) {
  if (p) v.visit_pat(*p);
}

void label(VisitMut& v, Opt<Label>& l) {
  if (l) v.visit_label(*l);
}

void lifetime(VisitMut& v, Opt<Lifetime>& lt) {
  if (lt) v.visit_lifetime(*lt);
}

void qpath(VisitMut& v, Opt<QSelf>& qself, Path& path) {
  // The self type goes first because it is written first: in `<T as Trait>::f`, `T` precedes the
  // path.
  if (qself) v.visit_qself(*qself);
  v.visit_path(path);
}

}  // namespace

void visit_label_default(VisitMut& v, Label& node) { v.visit_lifetime(node.name); }

void visit_block_default(VisitMut& v, Block& node) {
  for (Stmt& s : node.stmts) v.visit_stmt(s);
}

// A named member goes on to the identifier hook, while an index ends in the empty overload of
// Hooks.
void visit_member_default(VisitMut& v, Member& node) { expr_impl::dispatch(node.v, Hooks{v}); }

void visit_expr_array_default(VisitMut& v, ExprArray& node) {
  attrs(v, node.attrs);
  exprs(v, node.elems);
}

void visit_expr_assign_default(VisitMut& v, ExprAssign& node) {
  attrs(v, node.attrs);
  expr(v, node.left);
  expr(v, node.right);
}

void visit_expr_async_default(VisitMut& v, ExprAsync& node) {
  attrs(v, node.attrs);
  v.visit_block(node.block);
}

void visit_expr_await_default(VisitMut& v, ExprAwait& node) {
  attrs(v, node.attrs);
  expr(v, node.base);
}

void visit_expr_binary_default(VisitMut& v, ExprBinary& node) {
  attrs(v, node.attrs);
  expr(v, node.left);
  expr(v, node.right);
}

void visit_expr_block_default(VisitMut& v, ExprBlock& node) {
  attrs(v, node.attrs);
  label(v, node.label);
  v.visit_block(node.block);
}

void visit_expr_break_default(VisitMut& v, ExprBreak& node) {
  attrs(v, node.attrs);
  // The target of a `break` or `continue` is a bare lifetime, so it does not pass through
  // visit_label as the label of a loop does.
  lifetime(v, node.label);
  expr(v, node.expr);
}

void visit_expr_call_default(VisitMut& v, ExprCall& node) {
  attrs(v, node.attrs);
  expr(v, node.func);
  exprs(v, node.args);
}

void visit_expr_cast_default(VisitMut& v, ExprCast& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
  if (node.ty) v.visit_type(*node.ty);
}

void visit_expr_closure_default(VisitMut& v, ExprClosure& node) {
  attrs(v, node.attrs);
  if (node.lifetimes) v.visit_bound_lifetimes(*node.lifetimes);
  // Closure parameters are patterns, with a written type inside the pattern, and they come before
  // the return type and body as in the source.
  for (Pat& p : node.inputs) v.visit_pat(p);
  v.visit_return_type(node.output);
  expr(v, node.body);
}

void visit_expr_const_default(VisitMut& v, ExprConst& node) {
  attrs(v, node.attrs);
  v.visit_block(node.block);
}

void visit_expr_continue_default(VisitMut& v, ExprContinue& node) {
  attrs(v, node.attrs);
  lifetime(v, node.label);
}

void visit_expr_field_default(VisitMut& v, ExprField& node) {
  attrs(v, node.attrs);
  // `x.0.1` is two nested nodes here, whatever from_float says: the base `x.0` is visited whole,
  // then the member `1`.
  expr(v, node.base);
  v.visit_member(node.member);
}

void visit_expr_for_loop_default(VisitMut& v, ExprForLoop& node) {
  attrs(v, node.attrs);
  label(v, node.label);
  pat(v, node.pat);
  expr(v, node.expr);
  v.visit_block(node.body);
}

void visit_expr_group_default(VisitMut& v, ExprGroup& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
}

void visit_expr_if_default(VisitMut& v, ExprIf& node) {
  attrs(v, node.attrs);
  expr(v, node.cond);
  v.visit_block(node.then_branch);
  // An `else if` arrives as an expression, so a chain is walked by recursion through visit_expr.
  expr(v, node.else_branch);
}

void visit_expr_index_default(VisitMut& v, ExprIndex& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
  expr(v, node.index);
}

void visit_expr_infer_default(VisitMut& v, ExprInfer& node) { attrs(v, node.attrs); }

void visit_expr_let_default(VisitMut& v, ExprLet& node) {
  attrs(v, node.attrs);
  pat(v, node.pat);
  expr(v, node.expr);
}

void visit_expr_lit_default(VisitMut& v, ExprLit& node) {
  attrs(v, node.attrs);
  v.visit_lit(node.lit);
}

void visit_expr_loop_default(VisitMut& v, ExprLoop& node) {
  attrs(v, node.attrs);
  label(v, node.label);
  v.visit_block(node.body);
}

void visit_expr_macro_default(VisitMut& v, ExprMacro& node) {
  attrs(v, node.attrs);
  v.visit_macro(node.mac);
}

void visit_arm_default(VisitMut& v, Arm& node) {
  attrs(v, node.attrs);
  pat(v, node.pat);
  expr(v, node.guard);
  expr(v, node.body);
}

void visit_expr_match_default(VisitMut& v, ExprMatch& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
  for (Arm& arm : node.arms) v.visit_arm(arm);
}

void visit_expr_method_call_default(VisitMut& v, ExprMethodCall& node) {
  attrs(v, node.attrs);
  expr(v, node.receiver);
  // The method name is a plain identifier, not a Member, so a hook on visit_member does not see
  // it.
  v.visit_ident(node.method);
  if (node.turbofish) v.visit_angle_bracketed_generic_arguments(*node.turbofish);
  exprs(v, node.args);
}

void visit_expr_paren_default(VisitMut& v, ExprParen& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
}

void visit_expr_path_default(VisitMut& v, ExprPath& node) {
  attrs(v, node.attrs);
  qpath(v, node.qself, node.path);
}

void visit_expr_range_default(VisitMut& v, ExprRange& node) {
  attrs(v, node.attrs);
  expr(v, node.start);
  expr(v, node.end);
}

void visit_expr_raw_addr_default(VisitMut& v, ExprRawAddr& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
}

void visit_expr_reference_default(VisitMut& v, ExprReference& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
}

void visit_expr_repeat_default(VisitMut& v, ExprRepeat& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
  expr(v, node.len);
}

void visit_expr_return_default(VisitMut& v, ExprReturn& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
}

void visit_field_value_default(VisitMut& v, FieldValue& node) {
  attrs(v, node.attrs);
  // For the shorthand `S { x }` the name is visited twice, as member and as value. A hook that
  // changes just the value to `y` makes the printer write `x: y`; one that renames both alike
  // keeps the shorthand.
  v.visit_member(node.member);
  expr(v, node.expr);
}

void visit_expr_struct_default(VisitMut& v, ExprStruct& node) {
  attrs(v, node.attrs);
  qpath(v, node.qself, node.path);
  for (FieldValue& f : node.fields) v.visit_field_value(f);
  // The `..rest` expression stands after all fields in the source, so it is visited last.
  expr(v, node.rest);
}

void visit_expr_try_default(VisitMut& v, ExprTry& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
}

void visit_expr_try_block_default(VisitMut& v, ExprTryBlock& node) {
  attrs(v, node.attrs);
  v.visit_block(node.block);
}

void visit_expr_tuple_default(VisitMut& v, ExprTuple& node) {
  attrs(v, node.attrs);
  exprs(v, node.elems);
}

void visit_expr_unary_default(VisitMut& v, ExprUnary& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
}

void visit_expr_unsafe_default(VisitMut& v, ExprUnsafe& node) {
  attrs(v, node.attrs);
  v.visit_block(node.block);
}

// The tokens were kept unparsed, so there are no child nodes to descend into.
void visit_expr_verbatim_default(VisitMut&, ExprVerbatim&) {}

void visit_expr_while_default(VisitMut& v, ExprWhile& node) {
  attrs(v, node.attrs);
  label(v, node.label);
  expr(v, node.cond);
  v.visit_block(node.body);
}

void visit_expr_yield_default(VisitMut& v, ExprYield& node) {
  attrs(v, node.attrs);
  expr(v, node.expr);
}

// One level of the walk: the alternative's hook is called, its default visits the children, and
// each child expression comes back through visit_expr. A hook that does not call its default ends
// the walk at that node.
void visit_expr_default(VisitMut& v, Expr& node) { expr_impl::dispatch(node.v, Hooks{v}); }

void visit_local_init_default(VisitMut& v, LocalInit& node) {
  expr(v, node.expr);
  // Null unless the binding has an `else`; otherwise the block runs through the expression hooks,
  // after the initializer.
  expr(v, node.diverge);
}

void visit_local_default(VisitMut& v, Local& node) {
  attrs(v, node.attrs);
  // Covers the written type as well, since the parser wraps the pattern in a PatType for `let x:
  // T`.
  pat(v, node.pat);
  if (node.init) v.visit_local_init(*node.init);
}

void visit_stmt_macro_default(VisitMut& v, StmtMacro& node) {
  attrs(v, node.attrs);
  // A macro in statement position gets to the same visit_macro as one inside an expression, so a
  // hook there sees both.
  v.visit_macro(node.mac);
}

// Needs the hand-written overloads of Hooks for boxed items and expression statements, the
// alternatives that are not passed to a hook as they are.
void visit_stmt_default(VisitMut& v, Stmt& node) { expr_impl::dispatch(node.v, Hooks{v}); }

}  // namespace corvane::syntax
