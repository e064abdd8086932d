#include <algorithm>
#include <string>
#include <utility>

#include "src/on_tree/lifetime.h"

namespace corvane::on_tree {
namespace {

using tree::NodeKind;
using tree::NodeRef;
using tree::Tree;
using tree::Writer;

// A place where a lifetime is named or elided: a reference (its `&`, and
// its Lifetime child if any) or a lifetime generic argument.
struct Hook {
  std::uint32_t at;  // the first entry: hooks are met in source order
  NodeRef lifetime;  // none for an elided reference lifetime
};

Span lifetime_span(NodeRef lifetime) {
  const Tree& t = lifetime.tree();
  return t.entry(lifetime.first())->span().join(t.entry(lifetime.end() - 1)->span());
}

std::string_view lifetime_name(NodeRef lifetime) { return lifetime.tree().entry(lifetime.end() - 1)->token.ident.text; }

bool is_placeholder(NodeRef lifetime) { return lifetime.tree().entry(lifetime.end() - 1)->kw == Kw::Underscore; }

// The hooks of the type subtree `ty`: references and the lifetime children
// of angle-bracketed generic arguments, wherever they are, expressions
// within the type included, and the receivers of functions defined in them.
void type_hooks(NodeRef ty, std::vector<Hook>& out) {
  const Tree& t = ty.tree();
  for (std::uint32_t i = ty.subtree_begin(); i <= ty.index(); ++i) {
    NodeRef n(t, i);
    if (n.is(NodeKind::TypeReference) || (n.is(NodeKind::Receiver) && n.punct('&'))) {
      out.push_back(Hook{n.first(), n.child(NodeKind::Lifetime)});
    } else if (n.is(NodeKind::AngleBracketedGenericArguments)) {
      for (NodeRef arg : n.children()) {
        if (arg.is(NodeKind::Lifetime)) out.push_back(Hook{arg.first(), arg});
      }
    }
  }
}

// The receiver's own hook (`&self`, `&'a mut self`), or those of its type.
void receiver_hooks(NodeRef receiver, std::vector<Hook>& out) {
  if (receiver.punct('&')) {
    out.push_back(Hook{receiver.first(), receiver.child(NodeKind::Lifetime)});
  } else if (NodeRef ty = receiver.last_child()) {
    type_hooks(ty, out);
  }
}

// Names the hook's lifetime if it is elided (after the `&`, at its span) or
// `'_` (in its place, at its whole span); records it otherwise.
void visit_hook(const Tree& t, Writer& writer, const Hook& hook, CollectedLifetimes& out) {
  if (hook.lifetime && !is_placeholder(hook.lifetime)) {
    out.explicit_lifetimes.push_back(lifetime_name(hook.lifetime));
    return;
  }
  Span span = hook.lifetime ? lifetime_span(hook.lifetime) : t.entry(hook.at)->span();
  TokenStream named;
  // An elided lifetime goes with the `&` it follows rather than at the
  // start of the referenced type, which may be written elsewhere.
  if (!hook.lifetime) writer.write(hook.at, hook.at + 1, named);
  push_elided_lifetime(out.elided.size(), span, named);
  out.elided.push_back(span);
  if (hook.lifetime) {
    writer.replace(hook.lifetime, std::move(named));
  } else {
    writer.replace(hook.at, hook.at + 1, std::move(named));
  }
}

}  // namespace

void push_elided_lifetime(std::size_t index, Span span, TokenStream& out) {
  push_lifetime(out, Text::copy("life" + std::to_string(index)), span);
}

CollectedLifetimes collect_lifetimes(Writer& writer, NodeRef sig) {
  CollectedLifetimes out;
  std::vector<Hook> hooks;
  for (NodeRef arg : sig.children()) {
    if (!arg.is(NodeKind::FnArg)) continue;
    NodeRef input = arg.last_child();
    std::size_t from = hooks.size();
    if (input.is(NodeKind::Receiver)) {
      receiver_hooks(input, hooks);
    } else if (NodeRef ty = input.is(NodeKind::PatType) ? input.last_child() : NodeRef()) {
      type_hooks(ty, hooks);
    }
    // Postorder puts a reference after what it holds; the traversal meets
    // it first.
    std::sort(hooks.begin() + static_cast<std::ptrdiff_t>(from), hooks.end(),
              [](const Hook& a, const Hook& b) { return a.at < b.at; });
  }
  for (const Hook& hook : hooks) visit_hook(sig.tree(), writer, hook, out);
  return out;
}

}  // namespace corvane::on_tree
