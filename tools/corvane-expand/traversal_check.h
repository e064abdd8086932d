// Whether the default traversals reach every identifier of a parsed tree:
// an analysis that overrides one hook relies on the defaults to bring every
// child to it, so a child left out of a default traversal would keep a
// `self` unreplaced or a lifetime unnamed. Checked by the corpus round trip
// and the parse fuzz target.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/syntax/parse.h"
#include "platform/syntax/print.h"
#include "platform/syntax/visit.h"

namespace corvane {

// The first identifier of `ts`, at any depth, for which `stop` is true, or
// null. Iterative, so that it is safe on any input.
template <class F>
const Ident* find_ident(const TokenStream& ts, F&& stop) {
  std::vector<const TokenStream*> stack{&ts};
  while (!stack.empty()) {
    const TokenStream* s = stack.back();
    stack.pop_back();
    for (const TokenTree& t : *s) {
      if (const Group* g = t.group()) {
        stack.push_back(&g->stream);
      } else if (const Ident* id = t.ident()) {
        if (stop(*id)) return id;
      }
    }
  }
  return nullptr;
}

// Records the input span of every identifier a default traversal reaches,
// and those of the raw tokens of macro bodies and verbatim nodes, which no
// traversal looks into.
class ReachedIdents : public syntax::VisitMut {
 public:
  bool reached(Span s) const { return s.lo < reached_.size() && reached_[s.lo]; }

  void visit_ident(Ident& node) override { mark(node.span); }
  void visit_macro(syntax::Macro& node) override {
    mark_all(node.tokens);
    visit_macro_default(*this, node);
  }
  void visit_meta_list(syntax::MetaList& node) override {
    mark_all(node.tokens);
    visit_meta_list_default(*this, node);
  }
  void visit_bound_verbatim(syntax::BoundVerbatim& node) override { mark_all(node.tokens); }
  void visit_type_verbatim(syntax::TypeVerbatim& node) override { mark_all(node.tokens); }
  void visit_pat_verbatim(syntax::PatVerbatim& node) override { mark_all(node.tokens); }
  void visit_expr_verbatim(syntax::ExprVerbatim& node) override { mark_all(node.tokens); }
  void visit_item_verbatim(syntax::ItemVerbatim& node) override { mark_all(node.tokens); }
  void visit_impl_item_verbatim(syntax::ImplItemVerbatim& node) override { mark_all(node.tokens); }
  void visit_trait_item_verbatim(syntax::TraitItemVerbatim& node) override { mark_all(node.tokens); }
  void visit_foreign_item_verbatim(syntax::ForeignItemVerbatim& node) override { mark_all(node.tokens); }

 private:
  void mark(Span s) {
    if (s.kind != SpanKind::Input) return;
    if (s.lo >= reached_.size()) reached_.resize(s.lo + 1);
    reached_[s.lo] = true;
  }

  void mark_all(const TokenStream& ts) {
    find_ident(ts, [&](const Ident& id) {
      mark(id.span);
      return false;
    });
  }

  std::vector<bool> reached_;
};

// Words the tree keeps as keyword tokens rather than identifier nodes: the
// keywords, `_`, and the words that are keywords only where they stand
// (`union`, `default fn`, `auto trait`, `safe fn`, `&raw const`, `gen`
// blocks, `do yeet`, `builtin #`).
inline bool kept_as_keyword(const Ident& id) {
  if (id.raw) return false;
  static constexpr std::string_view kContextual[] = {"_",   "union", "default", "auto",   "safe",
                                                      "raw", "gen",   "yeet",    "builtin"};
  for (std::string_view w : kContextual) {
    if (id.text == w) return true;
  }
  return syntax::is_keyword(id.text);
}

// The first identifier that `printed` (the file's tokens) takes from the
// input but that no default traversal of the file reaches, or null.
inline const Ident* unreached_ident(syntax::File& file, const TokenStream& printed) {
  ReachedIdents reach;
  reach.visit_file(file);
  return find_ident(printed, [&](const Ident& id) {
    return id.span.kind == SpanKind::Input && !kept_as_keyword(id) && !reach.reached(id.span);
  });
}

}  // namespace corvane
