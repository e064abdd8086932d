// Building blocks shared by every syntax-tree node: owning boxes with value
// semantics, separated lists, and the representation of stored tokens.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/base/arena.h"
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

// An owning pointer with deep-copy semantics, for recursive nodes. It may be
// empty only where the owning field says it is optional. A plain pointer
// rather than std::unique_ptr: the tree has a Box of many node types, and
// each unique_ptr instantiation brings a dozen helper templates. The value
// lives in the current arena and is never destroyed: it must be trivially
// destructible, and so is the box.
template <class T>
class Box {
 public:
  Box() = default;
  Box(T&& value) : p_(make(std::move(value))) {}
  Box(const T& value) : p_(make(value)) {}
  Box(const Box& o) : p_(o.p_ ? make(*o.p_) : nullptr) {}
  Box(Box&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? make(*o.p_) : nullptr;
    return *this;
  }
  // `o` may live inside the value this box owns, which stays in the arena.
  Box& operator=(Box&& o) noexcept {
    if (this != &o) {
      T* p = o.p_;
      o.p_ = nullptr;
      p_ = p;
    }
    return *this;
  }
  Box& operator=(T&& value) {
    p_ = make(std::move(value));
    return *this;
  }

  explicit operator bool() const { return p_ != nullptr; }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  void reset() { p_ = nullptr; }
  // Moves the value out, leaving the box empty.
  T take() {
    T v = std::move(*p_);
    p_ = nullptr;
    return v;
  }

 private:
  template <class U>
  static T* make(U&& value) {
    static_assert(std::is_trivially_destructible_v<T>, "a box's value lives in an arena, which never destroys it");
    return arena_new<T>(std::forward<U>(value));
  }

  T* p_ = nullptr;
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
