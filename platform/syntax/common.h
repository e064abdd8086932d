// Building blocks shared by every syntax-tree node: owning boxes with value
// semantics, separated lists, and the representation of stored tokens.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/base/arena.h"
#include "platform/base/moved.h"
#include "platform/base/opt.h"
#include "platform/token/token.h"
#include "platform/base/vec.h"

namespace corvane::syntax {

// A keyword or single-character punctuation token is stored as its span; a
// multi-character operator as one span per character, so that a split `>>`
// or `&&` keeps each character's span.
using TokenSpan = Span;
template <std::size_t N>
using Op = std::array<Span, N>;

template <std::size_t N>
Op<N> op_spans(Span s) {
  Op<N> o;
  o.fill(s);
  return o;
}

// Whether T is a choice node (ast.h): a node that is itself one word, a
// handle to its alternative in the arena, which a Box holds inline rather
// than behind a second pointer.
template <class T>
inline constexpr bool kChoiceNode = false;

// An owning pointer with deep-copy semantics, for recursive nodes. It may be
// empty only where the owning field says it is optional. A plain pointer
// rather than std::unique_ptr: the tree has a Box of many node types, and
// each unique_ptr instantiation brings a dozen helper templates. The value
// lives in the current arena and is never destroyed: it must be trivially
// destructible, and so is the box. A box moves as bytes, the moved-from one
// left as it was (platform/base/moved.h).
template <class T, bool = kChoiceNode<T>>
class Box {
 public:
  Box() = default;
  Box(T&& value) : p_(make(std::move(value))) {}
  Box(const T& value) : p_(make(value)) {}
  Box(const Box& o) : p_(o.live() ? make(*o.p_) : nullptr) {}
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.live() ? make(*o.p_) : nullptr;
    return *this;
  }
#ifdef CORVANE_CHECKED_MOVES
  Box(Box&& o) noexcept : p_(o.live()) { o.p_ = poisoned(); }
  // `o` may live inside the value this box owns, which stays in the arena.
  Box& operator=(Box&& o) noexcept {
    T* p = o.live();
    if (this != &o) o.p_ = poisoned();
    p_ = p;
    return *this;
  }
#else
  Box(Box&&) noexcept = default;
  Box& operator=(Box&&) noexcept = default;
#endif
  Box& operator=(T&& value) {
    p_ = make(std::move(value));
    return *this;
  }

  explicit operator bool() const { return live() != nullptr; }
  T& operator*() const { return *live(); }
  T* operator->() const { return live(); }
  T* get() const { return live(); }
  void reset() { p_ = nullptr; }
  // Moves the value out, leaving the box empty.
  T take() {
    T v = std::move(*live());
    p_ = nullptr;
    return v;
  }

 private:
  template <class U>
  static T* make(U&& value) {
    static_assert(std::is_trivially_destructible_v<T>, "a box's value lives in an arena, which never destroys it");
    return arena_new<T>(std::forward<U>(value));
  }
  static T* poisoned() { return reinterpret_cast<T*>(alignof(T)); }
  T* live() const {
    if constexpr (kCheckedMoves) {
      if (p_ == poisoned()) moved_detail::used_after_move("box");
    }
    return p_;
  }

  T* p_ = nullptr;
};

// The box of a choice node is the node's own handle, held inline: it is
// empty when the handle is, and the handle's alternative is already in the
// arena. Like the pointer of a box, the handle stays mutable through a
// const box.
template <class T>
class Box<T, true> {
 public:
  Box() = default;
  Box(T&& value) : value_(std::move(value)) {}
  Box(const T& value) : value_(value) {}
  Box& operator=(T&& value) {
    value_ = std::move(value);
    return *this;
  }

  explicit operator bool() const { return !value_.v.empty(); }
  T& operator*() const { return value_; }
  T* operator->() const { return &value_; }
  T* get() const { return value_.v.empty() ? nullptr : &value_; }
  void reset() { value_ = T(); }
  // Moves the value out, leaving the box empty.
  T take() {
    T v = std::move(value_);
    value_ = T();
    return v;
  }

 private:
  mutable T value_;
};

// A separated list, `a, b, c` or `A + B +`: one vector of elements, each
// with the separator that follows it. Every element but the last has one;
// the last has one when the list ends in a separator. Iteration and
// indexing see the elements.
template <class T, class P = TokenSpan>
struct Punctuated {
  struct Pair {
    T value;
    Opt<P> sep;
  };

  // Iterates over the elements of the pairs.
  template <class V, class Q>
  class Iter {
   public:
    explicit Iter(Q* p) : p_(p) {}
    V& operator*() const { return p_->value; }
    V* operator->() const { return &p_->value; }
    Iter& operator++() {
      ++p_;
      return *this;
    }
    bool operator==(const Iter& o) const { return p_ == o.p_; }
    bool operator!=(const Iter& o) const { return p_ != o.p_; }

   private:
    Q* p_;
  };

  Vec<Pair> pairs;

  bool empty() const { return pairs.empty(); }
  std::size_t size() const { return pairs.size(); }
  bool trailing() const { return !pairs.empty() && pairs.back().sep.has_value(); }
  T& operator[](std::size_t i) { return pairs[i].value; }
  const T& operator[](std::size_t i) const { return pairs[i].value; }
  Iter<T, Pair> begin() { return Iter<T, Pair>(pairs.begin()); }
  Iter<T, Pair> end() { return Iter<T, Pair>(pairs.end()); }
  Iter<const T, const Pair> begin() const { return Iter<const T, const Pair>(pairs.begin()); }
  Iter<const T, const Pair> end() const { return Iter<const T, const Pair>(pairs.end()); }
  T& back() { return pairs.back().value; }
  const T& back() const { return pairs.back().value; }
  // The separator after element i, if there is one.
  const P* sep_after(std::size_t i) const { return i < pairs.size() && pairs[i].sep ? &*pairs[i].sep : nullptr; }

  // Appends an element; a separator `sep` goes in front of it when the list
  // is not empty and does not already end in a separator.
  void push(T&& value, P sep) {
    if (!pairs.empty() && !trailing()) pairs.back().sep = sep;
    push_value(std::move(value));
  }
  // Appends an element assuming the separator is already in place (parsers).
  void push_value(T&& value) { pairs.push_back(Pair{std::move(value), std::nullopt}); }
  // An element made from `args` (a default one, to be filled in place,
  // without), assuming the separator is already in place.
  template <class... Args>
  T& emplace_back(Args&&... args) {
    return pairs.emplace_back(Pair{T(std::forward<Args>(args)...), std::nullopt}).value;
  }
  // The separator after the last element; the list must not be empty.
  void push_sep(P sep) { pairs.back().sep = sep; }
  // Inserts at `index`, with `sep` between it and the element that follows.
  void insert(std::size_t index, T&& value, P sep) {
    if (index >= pairs.size()) {
      push(std::move(value), sep);
      return;
    }
    pairs.insert(pairs.begin() + static_cast<std::ptrdiff_t>(index), Pair{std::move(value), sep});
  }
  void pop_back() { pairs.pop_back(); }
  void reserve(std::size_t n) { pairs.reserve(n); }
  void clear() { pairs.clear(); }
};

}  // namespace corvane::syntax
