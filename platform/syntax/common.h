// Building blocks shared by every syntax-tree node: owning boxes with value
// semantics, separated lists, and the representation of stored tokens.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "platform/opt.h"
#include "platform/token.h"
#include "platform/vec.h"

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
// empty only where the owning field says it is optional. A plain pointer
// rather than std::unique_ptr: the tree has a Box of many node types, and
// each unique_ptr instantiation brings a dozen helper templates.
template <class T>
class Box {
 public:
  Box() = default;
  Box(T&& value) : p_(new T(std::move(value))) {}
  Box(const T& value) : p_(new T(value)) {}
  Box(const Box& o) : p_(o.p_ ? new T(*o.p_) : nullptr) {}
  Box(Box&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Box& operator=(const Box& o) {
    if (this != &o) reset(o.p_ ? new T(*o.p_) : nullptr);
    return *this;
  }
  // `o` may live inside the value this box owns, so it is emptied before the
  // old value goes.
  Box& operator=(Box&& o) noexcept {
    if (this != &o) {
      T* p = o.p_;
      o.p_ = nullptr;
      reset(p);
    }
    return *this;
  }
  Box& operator=(T&& value) {
    reset(new T(std::move(value)));
    return *this;
  }
  ~Box() { delete p_; }

  explicit operator bool() const { return p_ != nullptr; }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  void reset() { reset(nullptr); }
  // Moves the value out, leaving the box empty.
  T take() {
    T v = std::move(*p_);
    reset();
    return v;
  }

 private:
  void reset(T* p) noexcept {
    T* old = p_;
    p_ = p;
    delete old;
  }

  T* p_ = nullptr;
};

// A separated list, `a, b, c` or `A + B +`: the elements, and the separator
// that follows each element. `seps.size()` is `elems.size()` when the list
// ends in a separator, else `elems.size() - 1` (or 0 when empty).
template <class T, class P = Tok>
struct Punctuated {
  Vec<T> elems;
  Vec<P> seps;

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
  void push(T&& value, P sep) {
    if (!elems.empty() && !trailing()) seps.push_back(sep);
    elems.push_back(std::move(value));
  }
  // Appends an element assuming the separator is already in place (parsers).
  void push_value(T&& value) { elems.push_back(std::move(value)); }
  void push_sep(P sep) { seps.push_back(sep); }
  // Inserts at `index`, with `sep` between it and the element that follows.
  void insert(std::size_t index, T&& value, P sep) {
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
