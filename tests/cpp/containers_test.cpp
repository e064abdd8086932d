// Vec and Opt against their standard counterparts: the same operations
// must give the same contents, whatever moves, growth and failures happen;
// every value an optional holds is destroyed exactly once.
#include <gtest/gtest.h>

#include <iterator>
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
  std::string text;
  explicit Counted(std::string t = "") : text(std::move(t)) { ++live; }
  Counted(const Counted& o) : text(o.text) { ++live; }
  Counted(Counted&& o) noexcept : text(std::move(o.text)) { ++live; }
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&&) = default;
  ~Counted() { --live; }
};
int Counted::live = 0;

Counted make(int i) { return Counted("element number " + std::to_string(i) + " with a heap-sized text"); }

// A vector element as a node is: trivially destructible, copied and moved
// by functions of its own, its text in the arena. A moved-from element
// reads as "moved", which shows when a vector reads one it left behind.
struct Element {
  static int copies_until_throw;  // negative: never throws
  Text text;
  explicit Element(std::string_view t = "") : text(Text::copy(t)) {}
  Element(const Element& o) : text(o.text) {
    if (copies_until_throw == 0) throw std::runtime_error("copy");
    if (copies_until_throw > 0) --copies_until_throw;
  }
  Element(Element&& o) noexcept : text(o.text) { o.text = "moved"; }
  Element& operator=(const Element&) = default;
  Element& operator=(Element&& o) noexcept {
    text = o.text;
    o.text = "moved";
    return *this;
  }
};
int Element::copies_until_throw = -1;
static_assert(std::is_trivially_destructible_v<Element> && !std::is_trivially_copyable_v<Element>);

Element element(int i) { return Element("element number " + std::to_string(i)); }

template <class V>
std::vector<std::string> texts(const V& v) {
  std::vector<std::string> out;
  for (const Element& c : v) out.push_back(c.text.str());
  return out;
}

// Random sequences of every mutating operation, applied to a Vec and a
// std::vector side by side.
TEST(Vec, RandomOperationsMatchStdVector) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    {
      Vec<Element> v;
      std::vector<Element> model;
      for (int step = 0; step < 60; ++step) {
        int op = static_cast<int>(rng() % 9);
        std::size_t at = model.empty() ? 0 : rng() % (model.size() + 1);
        int value = static_cast<int>(rng() % 1000);
        switch (op) {
          case 0:
          case 1:
            v.push_back(element(value));
            model.push_back(element(value));
            break;
          case 2:
            v.emplace_back(element(value).text);
            model.emplace_back(element(value).text);
            break;
          case 3:
            v.insert(v.begin() + at, element(value));
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), element(value));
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
            // Copied (made in place at the end only) or moved (in place anywhere).
            std::vector<Element> more(rng() % 4, element(value));
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
            if (rng() % 2) {
              v.insert(v.begin() + at, more.begin(), more.end());
            } else {
              v.insert(v.begin() + at, std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            }
            break;
          }
          case 7:
            if (!model.empty()) {
              v.pop_back();
              model.pop_back();
            }
            break;
          case 8: {
            Vec<Element> copy(v);
            v = std::move(copy);
            break;
          }
        }
        ASSERT_EQ(texts(v), texts(model)) << "round " << round << " step " << step << " op " << op;
      }
    }
  }
}

// Arguments that refer to the vector's own elements stay valid while it grows.
TEST(Vec, AppendingOwnElementsWhileGrowing) {
  {
    Vec<Element> v;
    v.push_back(element(0));
    for (int i = 0; i < 10; ++i) {  // grows at both kinds of append
      v.push_back(v[0]);
      v.emplace_back(v.back());
    }
    for (const Element& c : v) EXPECT_EQ(c.text, element(0).text);
    Vec<Element>& same = v;
    v = same;  // self-assignment keeps the contents
    EXPECT_EQ(v.size(), 21u);
    v = std::move(same);
    EXPECT_EQ(v.size(), 21u);
  }
}

TEST(Vec, FailedCopyLeavesNothingBehind) {
  {
    Vec<Element> v;
    for (int i = 0; i < 5; ++i) v.push_back(element(i));
    Element::copies_until_throw = 3;
    EXPECT_THROW(Vec<Element>{v}, std::runtime_error);
    Element::copies_until_throw = 3;
    EXPECT_THROW((Vec<Element>(v.begin(), v.end())), std::runtime_error);
    Element::copies_until_throw = 1;
    EXPECT_THROW((Vec<Element>{v[0], v[1], v[2]}), std::runtime_error);
    Element::copies_until_throw = -1;
    EXPECT_THROW(v.at(5), std::out_of_range);
  }
}

// Moving from a vector that the target owns (a node replaced by its child's
// list) must take the elements before the old ones go.
TEST(Vec, MoveAssignmentFromInsideItself) {
  struct Node {
    Vec<Node> children;
    Text name;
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
  // A trivially destructible value (a node) keeps it trivially destructible.
  static_assert(std::is_trivially_destructible_v<Opt<Element>> && !std::is_trivially_copyable_v<Opt<Element>>);
  Opt<Span> span = Span::input(3);
  Opt<Span> none = std::nullopt;
  EXPECT_EQ(span->lo, 3u);
  EXPECT_EQ(none.value_or(Span::input(4)).lo, 4u);
}

}  // namespace
}  // namespace corvane
