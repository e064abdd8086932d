/*
 * Checks that positions count lines and columns from one, and that normalized text puts spaces
 * between tokens.
 */
#include "tests/cpp/test_util.h"

namespace corvane::testing {
namespace {

TEST(TestUtil, LexWithPositions) {
  SourceMap map;
  TokenStream ts = lex("fn f() {}\n  x", &map);
  ASSERT_EQ(ts.size(), 5u);
  EXPECT_EQ(pos(map, ts[4].span()), "2:3");
  EXPECT_EQ(normalized("a::b(c)"), "a :: b ( c )");
}

}  // namespace
}  // namespace corvane::testing
