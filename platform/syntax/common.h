// Building blocks shared by every syntax-tree node: owning boxes with value
// semantics, separated lists, and the representation of stored tokens.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/token.h"

namespace corvane::syntax {

// A keyword or single-character punctuation token is stored as its span; a
// multi-character operator as one span per character, so that a split `>>`
// or `&&` keeps each character's span.
using Tok = Span;
template <std::size_t N>
using Op = std::array<Span, N>;

template <std::size_t N>
Op<N> op_spans(Span s) {
  Op<N> o;
  o.fill(s);
  return o;
}

// An owning pointer with deep-copy semantics, for recursive nodes. It may be
// empty only where the owning field says it is optional.
template <class T>
class Box {
 public:
  Box() = default;
  Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  Box& operator=(T value) {
    p_ = std::make_unique<T>(std::move(value));
    return *this;
  }
  ~Box() = default;

  explicit operator bool() const { return p_ != nullptr; }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  T* get() const { return p_.get(); }
  void reset() { p_.reset(); }
  // Moves the value out, leaving the box empty.
  T take() {
    T v = std::move(*p_);
    p_.reset();
    return v;
  }

 private:
  std::unique_ptr<T> p_;
};

// A separated list, `a, b, c` or `A + B +`: the elements, and the separator
// that follows each element. `seps.size()` is `elems.size()` when the list
// ends in a separator, else `elems.size() - 1` (or 0 when empty).
template <class T, class P = Tok>
struct Punctuated {
  std::vector<T> elems;
  std::vector<P> seps;

  bool empty() const { return elems.empty(); }
  std::size_t size() const { return elems.size(); }
  bool trailing() const { return !elems.empty() && seps.size() == elems.size(); }
  T& operator[](std::size_t i) { return elems[i]; }
  const T& operator[](std::size_t i) const { return elems[i]; }
  auto begin() { return elems.begin(); }
  auto end() { return elems.end(); }
  auto begin() const { return elems.begin(); }
  auto end() const { return elems.end(); }
  T& back() { return elems.back(); }
  const T& back() const { return elems.back(); }
  // The separator after element i, if there is one.
  const P* sep_after(std::size_t i) const { return i < seps.size() ? &seps[i] : nullptr; }

  // Appends an element; a separator `sep` goes in front of it when the list
  // is not empty and does not already end in a separator.
  void push(T value, P sep) {
    if (!elems.empty() && !trailing()) seps.push_back(sep);
    elems.push_back(std::move(value));
  }
  // Appends an element assuming the separator is already in place (parsers).
  void push_value(T value) { elems.push_back(std::move(value)); }
  void push_sep(P sep) { seps.push_back(sep); }
  // Inserts at `index`, with `sep` between it and the element that follows.
  void insert(std::size_t index, T value, P sep) {
    if (index >= elems.size()) {
      push(std::move(value), sep);
      return;
    }
    elems.insert(elems.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
    seps.insert(seps.begin() + static_cast<std::ptrdiff_t>(index), sep);
  }
  void clear() {
    elems.clear();
    seps.clear();
  }
};

}  // namespace corvane::syntax
