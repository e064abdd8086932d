// Choice handles and the containers that move as bytes: a choice holds its
// alternative in the arena and copies it deeply; a box of a choice node is
// the node's handle; moved-from containers are poisoned in checked builds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/base/choice.h"
#include "platform/syntax/ast.h"
#include "platform/syntax/error.h"

namespace corvane {
namespace {

using syntax::Box;
using syntax::Expr;
using syntax::ExprLit;
using syntax::ExprPath;
using syntax::ExprTuple;

struct Small {
  int value = 0;
};
struct Large {
  Vec<Text> names;
  char padding[200] = {};
};
using C = Choice<Small, Large>;

static_assert(sizeof(C) == 8 && std::is_trivially_destructible_v<C>);
static_assert(kCheckedMoves || (std::is_trivially_move_constructible_v<C> && std::is_trivially_move_assignable_v<C>));

TEST(Choice, AnEmptyChoiceHoldsNoAlternative) {
  C empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.index(), choice_detail::kEmpty);
  EXPECT_EQ(get_if<Small>(&empty), nullptr);
  EXPECT_EQ(get_if<1>(&empty), nullptr);
  EXPECT_FALSE(holds_alternative<Small>(empty));
  EXPECT_THROW(get<Large>(empty), BadVariantAccess);
  C copy(empty);
  EXPECT_TRUE(copy.empty());
}

// A choice whose first alternative is Monostate starts as that alternative
// (no path arguments, the inherited visibility), which takes no storage.
TEST(Choice, AMonostateFirstAlternativeIsTheDefaultAndTakesNoStorage) {
  using N = Choice<Monostate, Small, Large>;
  N none;
  EXPECT_EQ(none.index(), 0u);
  EXPECT_TRUE(holds_alternative<Monostate>(none));
  EXPECT_NE(get_if<Monostate>(&none), nullptr);
  EXPECT_EQ(get_if<Small>(&none), nullptr);

  N small(Small{4});
  EXPECT_EQ(small.index(), 1u);
  N copy(small);
  get<Small>(copy).value = 5;
  EXPECT_EQ(get<Small>(small).value, 4);
  small.emplace<Monostate>();
  EXPECT_EQ(small.index(), 0u);
  N none_copy(small);
  EXPECT_EQ(none_copy.index(), 0u);
}

TEST(Choice, HoldsTheAlternativeItWasMadeFromAndReplacesIt) {
  C small(Small{3});
  EXPECT_EQ(small.index(), 0u);
  EXPECT_EQ(get<Small>(small).value, 3);
  EXPECT_THROW(get<Large>(small), BadVariantAccess);

  C in_place(std::in_place_index<1>);
  EXPECT_TRUE(holds_alternative<Large>(in_place));

  // The old alternative stays in the arena: a reference to it stays valid.
  Small& old = get<Small>(small);
  Large& large = small.emplace<Large>();
  large.names.push_back("a");
  EXPECT_EQ(small.index(), 1u);
  EXPECT_EQ(old.value, 3);
  EXPECT_EQ(get_if<Large>(&small), &large);
}

TEST(Choice, MovesKeepTheAlternativeWhereItIsAndCopiesDoNotShareIt) {
  C a(std::in_place_index<1>);
  get<Large>(a).names.push_back("first");
  const Large* where = get_if<Large>(&a);

  C moved(std::move(a));
  EXPECT_EQ(get_if<Large>(&moved), where);

  C copy(moved);
  ASSERT_NE(get_if<Large>(&copy), where);
  get<Large>(copy).names.push_back("second");
  EXPECT_EQ(get<Large>(moved).names.size(), 1u);

  C assigned;
  assigned = moved;
  get<Large>(assigned).names[0] = "changed";
  EXPECT_EQ(get<Large>(moved).names[0], "first");
}

// A box of a choice node is the node's handle: one word, empty exactly when
// the handle is, and deep copies as before.
TEST(Choice, ABoxOfAChoiceNodeIsTheHandleItself) {
  static_assert(sizeof(Box<Expr>) == sizeof(Expr));
  Box<Expr> empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty.get(), nullptr);

  Box<Expr> box(Expr(ExprTuple{}));
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->is<ExprTuple>());
  Box<Expr> copy(box);
  copy->get<ExprTuple>()->attrs.emplace_back();
  EXPECT_TRUE(box->get<ExprTuple>()->attrs.empty());

  Expr taken = box.take();
  EXPECT_FALSE(box);
  EXPECT_TRUE(taken.is<ExprTuple>());
  box = Expr(ExprLit{});
  EXPECT_TRUE(box->is<ExprLit>());
  box.reset();
  EXPECT_FALSE(box);
}

// A result whose value moves as bytes moves the error's pointer as bytes
// too: the moved-to result owns the messages, the moved-from one nothing
// (the sanitizer build reports a double free or a leak otherwise).
TEST(Choice, AResultMovedAsBytesHandsOverItsValueOrItsError) {
  syntax::Result<Expr> failed(syntax::Error("no expression", Span::call_site()));
  syntax::Result<Expr> moved(std::move(failed));
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().message(), "no expression");
  syntax::Result<Expr> assigned(Expr(ExprPath{}));
  assigned = std::move(moved);
  EXPECT_EQ(assigned.error().message(), "no expression");

  syntax::Result<Expr> value(Expr(ExprPath{}));
  syntax::Result<Expr> taken(std::move(value));
  ASSERT_TRUE(taken.ok());
  EXPECT_TRUE(taken->is<ExprPath>());
}

// Every use of a moved-from container, which would otherwise read or write
// the storage that its bytes now share with the moved-to one, stops a
// checked build with the kind of object that was used.
TEST(ChoiceDeathTest, UsingAMovedFromContainerStopsACheckedBuild) {
  if (!kCheckedMoves) GTEST_SKIP() << "moved-from objects are poisoned only in checked builds";
  struct Case {
    const char* what;
    std::function<void()> use;
  };
  const Case cases[] = {
      {"vector", [] {
         Vec<int> v{1, 2};
         [[maybe_unused]] Vec<int> w(std::move(v));
         v.push_back(3);
       }},
      {"vector", [] {
         Vec<int> v{1};
         Vec<int> w;
         w = std::move(v);
         (void)v.empty();
       }},
      {"vector", [] {
         Vec<int> v{1};
         [[maybe_unused]] Vec<int> w(std::move(v));
         v.clear();
       }},
      {"box", [] {
         Box<Small> b(Small{1});
         [[maybe_unused]] Box<Small> c(std::move(b));
         (void)static_cast<bool>(b);
       }},
      {"choice", [] {
         C c(Small{1});
         [[maybe_unused]] C d(std::move(c));
         (void)c.index();
       }},
      {"choice", [] {
         Box<Expr> b(Expr(ExprPath{}));
         Expr e = std::move(*b);
         (void)e;
         (void)static_cast<bool>(b);
       }},
      {"result", [] {
         syntax::Result<Expr> r(Expr(ExprPath{}));
         syntax::Result<Expr> s(std::move(r));
         (void)r.ok();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(c.use(), std::string("a moved-from ") + c.what + " was used");
  }
}

// What a moved-from object may still do: be assigned anew and used again.
TEST(Choice, AMovedFromContainerMayBeAssignedAgain) {
  Vec<int> v{1, 2};
  Vec<int> w(std::move(v));
  v = Vec<int>{7};
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(w.size(), 2u);

  C c(Small{1});
  C d(std::move(c));
  c = Small{2};
  EXPECT_EQ(get<Small>(c).value, 2);
  EXPECT_EQ(get<Small>(d).value, 1);
}

}  // namespace
}  // namespace corvane
