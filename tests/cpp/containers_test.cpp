// Vec and Opt against their standard counterparts: the same operations
// must give the same contents, and every element constructed must be
// destroyed exactly once, whatever moves, growth and failures happen.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/opt.h"
#include "platform/syntax/common.h"
#include "platform/base/vec.h"

namespace corvane {
namespace {

// Counts live instances; its string is long enough to live on the heap, and
// a moved-from string inside a relocated element would show as a wrong value.
struct Counted {
  static int live;
  static int copies_until_throw;  // negative: never throws
  std::string text;
  explicit Counted(std::string t = "") : text(std::move(t)) { ++live; }
  Counted(const Counted& o) : text(o.text) {
    if (copies_until_throw == 0) throw std::runtime_error("copy");
    if (copies_until_throw > 0) --copies_until_throw;
    ++live;
  }
  Counted(Counted&& o) noexcept : text(std::move(o.text)) { ++live; }
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&&) = default;
  ~Counted() { --live; }
};
int Counted::live = 0;
int Counted::copies_until_throw = -1;

Counted make(int i) { return Counted("element number " + std::to_string(i) + " with a heap-sized text"); }

std::vector<std::string> texts(const Vec<Counted>& v) {
  std::vector<std::string> out;
  for (const Counted& c : v) out.push_back(c.text);
  return out;
}
std::vector<std::string> texts(const std::vector<Counted>& v) {
  std::vector<std::string> out;
  for (const Counted& c : v) out.push_back(c.text);
  return out;
}

// Random sequences of every mutating operation, applied to a Vec and a
// std::vector side by side.
TEST(Vec, RandomOperationsMatchStdVector) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    {
      Vec<Counted> v;
      std::vector<Counted> model;
      for (int step = 0; step < 60; ++step) {
        int op = static_cast<int>(rng() % 9);
        std::size_t at = model.empty() ? 0 : rng() % (model.size() + 1);
        int value = static_cast<int>(rng() % 1000);
        switch (op) {
          case 0:
          case 1:
            v.push_back(make(value));
            model.push_back(make(value));
            break;
          case 2:
            v.emplace_back(make(value).text);
            model.emplace_back(make(value).text);
            break;
          case 3:
            v.insert(v.begin() + at, make(value));
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), make(value));
            break;
          case 4:
            if (at < model.size()) {
              v.erase(v.begin() + at);
              model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            }
            break;
          case 5: {
            std::size_t end = at + rng() % (model.size() - at + 1);
            v.erase(v.begin() + at, v.begin() + end);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at), model.begin() + static_cast<std::ptrdiff_t>(end));
            break;
          }
          case 6: {
            std::vector<Counted> more(rng() % 4, make(value));
            v.insert(v.begin() + at, more.begin(), more.end());
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
            break;
          }
          case 7:
            if (!model.empty()) {
              v.pop_back();
              model.pop_back();
            }
            break;
          case 8: {
            Vec<Counted> copy(v);
            v = std::move(copy);
            break;
          }
        }
        ASSERT_EQ(texts(v), texts(model)) << "round " << round << " step " << step << " op " << op;
      }
    }
    ASSERT_EQ(Counted::live, 0) << "round " << round;
  }
}

// Arguments that refer to the vector's own elements stay valid while it grows.
TEST(Vec, AppendingOwnElementsWhileGrowing) {
  {
    Vec<Counted> v;
    v.push_back(make(0));
    for (int i = 0; i < 10; ++i) {  // grows at both kinds of append
      v.push_back(v[0]);
      v.emplace_back(v.back());
    }
    for (const Counted& c : v) EXPECT_EQ(c.text, make(0).text);
    Vec<Counted>& same = v;
    v = same;  // self-assignment keeps the contents
    EXPECT_EQ(v.size(), 21u);
    v = std::move(same);
    EXPECT_EQ(v.size(), 21u);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(Vec, FailedCopyLeavesNothingBehind) {
  {
    Vec<Counted> v;
    for (int i = 0; i < 5; ++i) v.push_back(make(i));
    Counted::copies_until_throw = 3;
    EXPECT_THROW(Vec<Counted>{v}, std::runtime_error);
    Counted::copies_until_throw = 3;
    EXPECT_THROW((Vec<Counted>(v.begin(), v.end())), std::runtime_error);
    Counted::copies_until_throw = 1;
    EXPECT_THROW((Vec<Counted>{v[0], v[1], v[2]}), std::runtime_error);
    Counted::copies_until_throw = -1;
    EXPECT_EQ(Counted::live, 5);
    EXPECT_THROW(v.at(5), std::out_of_range);
  }
  EXPECT_EQ(Counted::live, 0);
}

// Moving from a vector that the target owns (a node replaced by its child's
// list) must take the elements before the old ones go.
TEST(Vec, MoveAssignmentFromInsideItself) {
  struct Node {
    Vec<Node> children;
    std::string name;
  };
  Vec<Node> tree;
  tree.push_back(Node{{}, "parent"});
  tree[0].children.push_back(Node{{}, "child"});
  tree = std::move(tree[0].children);
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0].name, "child");
}

TEST(Box, AssignmentFromInsideItsOwnValue) {
  struct Chain {
    syntax::Box<Chain> next;
    int value = 0;
  };
  syntax::Box<Chain> head(Chain{syntax::Box<Chain>(Chain{{}, 2}), 1});
  head = std::move(head->next);
  EXPECT_EQ(head->value, 2);
  syntax::Box<Chain> copy(head);
  copy->value = 3;
  EXPECT_EQ(head->value, 2);
}

TEST(Opt, MatchesStdOptional) {
  {
    Opt<Counted> o;
    EXPECT_FALSE(o.has_value());
    o = make(1);
    EXPECT_EQ(o->text, make(1).text);
    Opt<Counted> copy(o);
    o = std::nullopt;
    EXPECT_FALSE(o);
    EXPECT_EQ(copy.value().text, make(1).text);
    o = copy;
    EXPECT_EQ(o->text, make(1).text);
    o.emplace("again");
    EXPECT_EQ(o->text, "again");
    Opt<Counted> moved(std::move(o));
    EXPECT_EQ(moved->text, "again");
    copy = Opt<Counted>();
    EXPECT_FALSE(copy);
    EXPECT_THROW(copy.value(), std::bad_optional_access);
    EXPECT_EQ(copy.value_or(make(2)).text, make(2).text);
  }
  EXPECT_EQ(Counted::live, 0);
  // A trivially copyable value keeps the optional trivially copyable.
  static_assert(std::is_trivially_copyable_v<Opt<Span>>);
  Opt<Span> span = Span::input(3);
  Opt<Span> none = std::nullopt;
  EXPECT_EQ(span->lo, 3u);
  EXPECT_EQ(none.value_or(Span::input(4)).lo, 4u);
}

}  // namespace
}  // namespace corvane
