// The node-array tree and the parser under it: postorder nodes, children,
// markers that precede, speculation, sticky errors, groups and dumps.
#include <gtest/gtest.h>

#include "tests/cpp/tree_test_util.h"

namespace corvane::tree {
namespace {

using corvane::testing::tree_of;

// `a + b + c` as left-nested Sum nodes over Name leaves, made with precede.
void sums(Parser& p) {
  Marker m = p.start();
  name(p);
  Done lhs = p.complete(m, NodeKind::Path);
  while (p.eat(Punc::Plus)) {
    // Takes lhs, already completed, into a new node that begins where lhs began, so the left
    // operand is read before it is known to be one. In `a + b + c` the first pass wraps the Path
    // and the second wraps that SourceFile; lhs has to be replaced each time for the nesting to go
    // left.
    Marker outer = p.precede(lhs);
    name(p);
    lhs = p.complete(outer, NodeKind::SourceFile);
  }
}

TEST(TreeParser, PrecedeWrapsTheCompletedNode) {
  EXPECT_EQ(tree_of("a + b + c", sums), "(SourceFile (SourceFile (Path (Name a)) + (Name b)) + (Name c))");
}

TEST(TreeParser, GroupsAndTheirContent) {
  auto rule = [](Parser& p) {
    Marker m = p.start();
    Parser::Group g = p.enter(Delimiter::Parenthesis);
    name(p);
    p.eat(Punc::Comma);
    p.leave(g);
    p.complete(m, NodeKind::TokenTrees);
  };
  EXPECT_EQ(tree_of("(a,)", rule), "(TokenTrees ( (Name a) , ))");
  // The group is entered and `a` is read, but `b` at column 4 is still there when leave is
  // reached, so the error names it.
  EXPECT_EQ(tree_of("(a b)", rule), "error: unexpected token at 1:4");
  EXPECT_EQ(tree_of("[a]", rule), "error: expected parentheses at 1:1");
  EXPECT_EQ(tree_of("()", rule), "error: unexpected end of input, expected identifier at 1:2");
}

TEST(TreeParser, TheFirstErrorSticksAndEndsEveryLoop) {
  auto rule = [](Parser& p) {
    Marker m = p.start();
    // With `fn` next, neither eat nor name moves on, so at_end has to be true once an error is
    // set, or this loop would spin.
    while (!p.at_end()) {
      if (!p.eat(Punc::Comma)) name(p);
    }
    p.complete(m, NodeKind::SourceFile);
  };
  EXPECT_EQ(tree_of("a, b, fn, c", rule), "error: expected identifier, found keyword `fn` at 1:7");
  EXPECT_EQ(tree_of("a, b", rule), "(SourceFile (Name a) , (Name b))");
}

TEST(TreeParser, RewindForgetsNodesAndErrors) {
  auto rule = [](Parser& p) {
    Marker m = p.start();
    Parser::Checkpoint cp = p.checkpoint();
    name(p);
    p.expect(Punc::Colon);
    // Undoes the failure as well as the position. For `b 'a` the name is read and the missing
    // colon fails; after the rewind, lifetime starts at column 1 again and the Name is gone.
    if (p.failed()) p.rewind(cp);
    lifetime(p);
    p.complete(m, NodeKind::SourceFile);
  };
  EXPECT_EQ(tree_of("'a", rule), "(SourceFile (Lifetime ' a))");
  EXPECT_EQ(tree_of("b 'a", rule), "error: expected lifetime at 1:1");
}

TEST(TreeParser, LookaheadNamesWhatItAskedFor) {
  auto rule = [](Parser& p) {
    Lookahead look(p);
    if (look.at(Punc::Comma) || look.at_kw(Kw::Fn) || look.at_ident()) {
      p.bump();
      return;
    }
    look.fail();
  };
  EXPECT_EQ(tree_of(";", rule), "error: expected one of: `,`, `fn`, identifier at 1:1");
  // The list follows the order of the questions, and empty input has no token to point at, hence
  // call_site.
  EXPECT_EQ(tree_of("", rule), "error: unexpected end of input, expected one of: `,`, `fn`, identifier at call_site");
}

TEST(TreeParser, EmptyNodesKeepTheirPlace) {
  auto rule = [](Parser& p) {
    Marker m = p.start();
    name(p);
    p.complete(p.start(), NodeKind::Visibility);
    name(p);
    p.complete(m, NodeKind::SourceFile);
  };
  EXPECT_EQ(tree_of("a b", rule), "(SourceFile (Name a) (Visibility) (Name b))");
}

}  // namespace
}  // namespace corvane::tree
