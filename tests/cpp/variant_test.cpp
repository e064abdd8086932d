/*
 * Exercises the variant with alternatives that make mistakes visible: one counts its live
 * instances and one can be made to throw while it is copied. The tests go through construction,
 * copying, moving, assignment, access and visiting, and compare the held alternative after each
 * step. Both helpers keep static state, so a test has to leave the counter at zero and the
 * throwing switch off for the tests after it.
 */
#include "platform/base/variant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// Counts live instances, so that every construction is matched by exactly
// one destruction whatever the variant does with its alternatives.
struct Counted {
  static int live;
  std::string text;
  explicit Counted(std::string t = "") : text(std::move(t)) { ++live; }
  Counted(const Counted& o) : text(o.text) { ++live; }
  Counted(Counted&& o) noexcept : text(std::move(o.text)) { ++live; }
  // Assignment neither creates nor destroys an object, so the counter stays as it is.
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&&) = default;
  ~Counted() { --live; }
};
int Counted::live = 0;

// Copying it throws once `armed` is set.
struct ThrowsOnCopy {
  static bool armed;
  ThrowsOnCopy() = default;
  ThrowsOnCopy(const ThrowsOnCopy&) {
    if (armed) throw std::runtime_error("copy");
  }
  ThrowsOnCopy(ThrowsOnCopy&&) noexcept = default;
};
bool ThrowsOnCopy::armed = false;

using V = Variant<int, Counted, std::vector<Counted>>;

TEST(Variant, ConstructsTheAlternativeAsStdVariantWould) {
  V dflt;
  EXPECT_EQ(dflt.index(), 0u);
  EXPECT_EQ(*get_if<int>(&dflt), 0);
  V counted(Counted("a"));
  EXPECT_EQ(counted.index(), 1u);
  EXPECT_TRUE(holds_alternative<Counted>(counted));
  Variant<std::string, bool> text("literal");  // const char* picks the string, not bool
  EXPECT_EQ(text.index(), 0u);
  // The arguments after the index go to the constructor of the alternative: `std::string(3, 'x')`
  // gives "xxx".
  Variant<int, std::string> in_place(std::in_place_index<1>, 3, 'x');
  EXPECT_EQ(get<1>(in_place), "xxx");
}

TEST(Variant, CopiesMovesAndAssignmentsBalanceConstructionAndDestruction) {
  {
    V a(Counted("a"));
    V b(a);
    EXPECT_EQ(get<Counted>(b).text, "a");
    V c(std::move(b));
    EXPECT_EQ(get<Counted>(c).text, "a");
    c = V(std::vector<Counted>(3));  // another alternative: the old one goes
    EXPECT_EQ(get<2>(c).size(), 3u);
    c = a;  // and back, by copy
    EXPECT_EQ(get<Counted>(c).text, "a");
    c = 7;  // converting assignment
    EXPECT_EQ(get<int>(c), 7);
    c.emplace<Counted>("e");
    EXPECT_EQ(get<Counted>(c).text, "e");
    V& same = c;
    c = same;  // self-assignment keeps the value
    EXPECT_EQ(get<Counted>(c).text, "e");
    std::vector<V> grown;
    for (int i = 0; i < 100; ++i) grown.emplace_back(Counted(std::to_string(i)));  // reallocation moves
    EXPECT_EQ(get<Counted>(grown[99]).text, "99");
  }
  // Checked after the block, when every variant in it is gone; a missed destructor leaves the
  // count above zero, a doubled one below.
  EXPECT_EQ(Counted::live, 0);
}

TEST(Variant, FailedCopyAssignmentKeepsTheOldValue) {
  Variant<Counted, ThrowsOnCopy> target(Counted("kept")), source(ThrowsOnCopy{});
  // Armed only around the assignment, because the flag is static and would make later copies throw
  // too.
  ThrowsOnCopy::armed = true;
  // The two sides hold different alternatives, so the old value survives only if the copy is
  // attempted before the `Counted` in `target` is given up.
  EXPECT_THROW(target = source, std::runtime_error);
  ThrowsOnCopy::armed = false;
  ASSERT_TRUE(holds_alternative<Counted>(target));
  EXPECT_EQ(get<Counted>(target).text, "kept");
}

TEST(Variant, WrongAlternativeIsNullOrAnException) {
  V v(5);
  EXPECT_EQ(get_if<Counted>(&v), nullptr);
  EXPECT_EQ(get_if<1>(&v), nullptr);
  EXPECT_THROW(get<Counted>(v), BadVariantAccess);
  const V& cv = v;
  // Goes through the const access path, which has to make the same check.
  EXPECT_THROW(get<2>(cv), BadVariantAccess);
}

TEST(Variant, VisitCallsWithTheHeldAlternative) {
  std::string seen;
  auto name = [&](auto& x) {
    using T = std::decay_t<decltype(x)>;
    // `x` is an lvalue reference, so the type is decayed before it is compared with the
    // alternatives.
    seen += std::is_same_v<T, int> ? "int " : std::is_same_v<T, Counted> ? "counted " : "vector ";
  };
  V a(1), b(Counted("x")), c(std::vector<Counted>{});
  visit(name, a);
  visit(name, b);
  visit(name, c);
  EXPECT_EQ(seen, "int counted vector ");
}

}  // namespace
}  // namespace corvane
