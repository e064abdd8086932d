// A growable array for the syntax tree, in place of std::vector. The tree
// has vectors of some sixty node types, and std::vector instantiates about
// twenty functions per element type (growth, insertion, copy, destruction
// and their allocator and iterator helpers) in every translation unit that
// uses one. Here the storage logic is compiled once, untyped (vec.cpp); an
// element type adds one small function, relocation, reached through a table
// (none for a trivially copyable type, which moves as bytes), and a second,
// copy, only where a vector of that type is copied.
//
// Storage comes from the current arena (platform/base/arena.h) and is never
// freed on its own, and elements are never destroyed: they must be
// trivially destructible, and so is the vector, so that a tree of vectors
// goes with its arena without a walk. A vector must not outlive the arena
// it was filled in.
//
// A vector moves as bytes and leaves its source as it was, which must not
// be used again (platform/base/moved.h); elements that move as bytes
// (nodes do) are relocated by memmove.
//
// The interface is the part of std::vector that the core uses, with the
// same names; iterators are plain pointers. Element moves must not throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/base/attributes.h"
#include "platform/base/moved.h"

namespace corvane {

// The room of a vector's first allocation. Most lists of the tree are short,
// and growing from one element moves every element again at two and at four
// (measured: 2 % of the instructions of an expansion), so four by default;
// an element type whose lists almost always hold one element specialises it
// to 1, which saves the rest of the room in every such list.
template <class T>
inline constexpr std::size_t kFirstCapacity = 4;

namespace vec_detail {

// How to handle elements of one type as raw memory.
struct ElementOps {
  std::size_t size;
  std::size_t first_capacity;  // the room of a vector's first allocation
  // Moves n elements from `src` to `dst`, the originals left to be
  // overwritten; the ranges may overlap. Null for elements that move as
  // bytes.
  void (*relocate)(void* dst, void* src, std::size_t n) noexcept;
};

template <class T>
void relocate(void* dst, void* src, std::size_t n) noexcept {
  T* d = static_cast<T*>(dst);
  T* s = static_cast<T*>(src);
  if (d < s) {
    for (std::size_t i = 0; i < n; ++i) ::new (d + i) T(std::move(s[i]));
  } else {
    for (std::size_t i = n; i-- > 0;) ::new (d + i) T(std::move(s[i]));
  }
}
template <class T>
void copy(void* dst, const void* src) {
  ::new (dst) T(*static_cast<const T*>(src));
}

template <class T>
inline constexpr ElementOps kOps = {sizeof(T), kFirstCapacity<T>, std::is_trivially_move_constructible_v<T> ? nullptr : &relocate<T>};

// Copy-constructs one element.
using CopyFn = void (*)(void* dst, const void* src);

// The untyped storage: `size_` elements at `data_`, room for `cap_`.
class VecBase {
 protected:
  VecBase() = default;
  VecBase(const VecBase&) = delete;
  VecBase& operator=(const VecBase&) = delete;
  ~VecBase() = default;
#ifdef CORVANE_CHECKED_MOVES
  VecBase(VecBase&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_) {
    o.check();
    o.poison();
  }
  VecBase& operator=(VecBase&& o) noexcept {
    o.check();
    data_ = o.data_;
    size_ = o.size_;
    cap_ = o.cap_;
    if (this != &o) o.poison();
    return *this;
  }
  void check() const noexcept {
    if (size_ == kPoisoned) moved_detail::used_after_move("vector");
  }
  void poison() noexcept {
    data_ = nullptr;
    size_ = kPoisoned;
    cap_ = 0;
  }
  static constexpr std::size_t kPoisoned = static_cast<std::size_t>(-1);
#else
  // The source keeps its words; what this vector held is left to the arena.
  VecBase(VecBase&&) = default;
  VecBase& operator=(VecBase&&) = default;
  void check() const noexcept {}
#endif

  // Copies the elements of `o` into this empty vector.
  void copy_from(const VecBase& o, const ElementOps& ops, CopyFn copy);
  void reserve(std::size_t n, const ElementOps& ops);
  // Room for one more element at the end.
  void grow(const ElementOps& ops);
  // Room for n more elements at the end, growing at least twofold.
  void make_room(std::size_t n, const ElementOps& ops);
  // Makes room for n elements at `index`, moving the tail back; returns the
  // first free slot. The size already counts the n elements, which the
  // caller must construct without throwing.
  void* open_gap(std::size_t index, std::size_t n, const ElementOps& ops);
  // Moves n elements from `src` to `dst`; the ranges may overlap.
  static void relocate(void* dst, void* src, std::size_t n, const ElementOps& ops) noexcept;
  // Removes the elements first..last, moving the tail forward.
  void erase(std::size_t first, std::size_t last, const ElementOps& ops) noexcept;
  [[noreturn]] static void out_of_range();

  void* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

}  // namespace vec_detail

template <class T>
class Vec : private vec_detail::VecBase {
  static const vec_detail::ElementOps& ops() {
    static_assert(alignof(T) <= alignof(std::max_align_t), "elements are allocated from an arena");
    static_assert(std::is_trivially_destructible_v<T>, "elements live in an arena, which never destroys them");
    return vec_detail::kOps<T>;
  }

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;
  using size_type = std::size_t;

  Vec() = default;
  Vec(const Vec& o) : VecBase() {
    o.check();
    copy_from(o, ops(), &vec_detail::copy<T>);
  }
  Vec(Vec&&) noexcept = default;
  Vec(std::initializer_list<T> items) : VecBase() {
    reserve(items.size());
    for (const T& x : items) push_back(x);
  }
  template <class It, class = decltype(*std::declval<It&>()), class = decltype(++std::declval<It&>())>
  Vec(It first, It last) : VecBase() {
    for (; first != last; ++first) emplace_back(*first);
  }
  Vec& operator=(const Vec& o) {
    if (this != &o) *this = Vec(o);
    return *this;
  }
  Vec& operator=(Vec&&) noexcept = default;

  std::size_t size() const { return check(), size_; }
  bool empty() const { return check(), size_ == 0; }
  std::size_t capacity() const { return check(), cap_; }
  T* data() { return check(), static_cast<T*>(data_); }
  const T* data() const { return check(), static_cast<const T*>(data_); }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  const T* cbegin() const { return data(); }
  const T* cend() const { return data() + size_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& at(std::size_t i) {
    if (i >= size_) out_of_range();
    return data()[i];
  }
  const T& at(std::size_t i) const {
    if (i >= size_) out_of_range();
    return data()[i];
  }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size_ - 1]; }
  const T& back() const { return data()[size_ - 1]; }

  void reserve(std::size_t n) {
    check();
    VecBase::reserve(n, ops());
  }
  void push_back(const T& x) { emplace_back(x); }
  void push_back(T&& x) { emplace_back(std::move(x)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    check();
    if (size_ == cap_) return emplace_back_growing(std::forward<Args>(args)...);
    ::new (end()) T(std::forward<Args>(args)...);
    ++size_;
    return back();
  }
  void pop_back() {
    check();
    --size_;
  }
  T* insert(const T* pos, T x) {
    std::size_t i = static_cast<std::size_t>(pos - begin());
    ::new (open_gap(i, 1, ops())) T(std::move(x));
    return begin() + i;
  }
  template <class It, class = decltype(*std::declval<It&>())>
  T* insert(const T* pos, It first, It last) {
    std::size_t i = static_cast<std::size_t>(pos - begin());
    if constexpr (kInPlace<It>) {
      if (first != last && outside(first) && insert_in_place(i, first, last)) return begin() + i;
    }
    Vec more(first, last);
    if (more.size_ > 0) relocate(open_gap(i, more.size_, ops()), more.data_, more.size_, ops());
    return begin() + i;
  }
  // Appends copies of src[0, n) made by copying their bytes: only for
  // elements whose data is trivially copyable as they are (a token tree
  // that holds a leaf), and src outside this vector.
  void append_bytes(const T* src, std::size_t n) {
    check();
    make_room(n, ops());
    std::memcpy(static_cast<void*>(end()), static_cast<const void*>(src), n * sizeof(T));
    size_ += n;
  }
  T* erase(const T* pos) { return erase(pos, pos + 1); }
  T* erase(const T* first, const T* last) {
    std::size_t i = static_cast<std::size_t>(first - begin());
    VecBase::erase(i, static_cast<std::size_t>(last - begin()), ops());
    return begin() + i;
  }
  void clear() {
    check();
    size_ = 0;
  }
  void swap(Vec& o) noexcept {
    Vec t(std::move(o));
    o = std::move(*this);
    *this = std::move(t);
  }

 private:
  template <class It>
  static constexpr bool kInPlace =
      std::is_same_v<std::remove_cv_t<std::remove_reference_t<decltype(*std::declval<It&>())>>, T> &&
      std::is_base_of_v<std::forward_iterator_tag, typename std::iterator_traits<It>::iterator_category>;
  // Makes the elements of a forward range of T outside this vector in place
  // at `i`, if it can: at the end one by one after one growth (a copy that
  // throws leaves the elements before it), elsewhere in a gap when they
  // cannot throw. Otherwise insert goes through a vector of its own.
  template <class It>
  bool insert_in_place(std::size_t i, It first, It last) {
    std::size_t n = static_cast<std::size_t>(std::distance(first, last));
    if (i == size_) {
      make_room(n, ops());
      for (; first != last; ++first) {
        ::new (end()) T(*first);
        ++size_;
      }
      return true;
    }
    if constexpr (std::is_nothrow_constructible_v<T, decltype(*first)>) {
      T* gap = static_cast<T*>(open_gap(i, n, ops()));
      for (std::size_t k = 0; k < n; ++k, ++first) ::new (gap + k) T(*first);
      return true;
    }
    return false;
  }
  template <class It>
  bool outside(const It& it) const {
    // Compared as integers, which order any two addresses (as std::less
    // would, without its header in every unit).
    auto p = reinterpret_cast<std::uintptr_t>(&static_cast<const T&>(*it));
    return p < reinterpret_cast<std::uintptr_t>(begin()) || p >= reinterpret_cast<std::uintptr_t>(end());
  }

  // emplace_back when the storage must grow. The arguments may refer to an
  // element, so the new element is made before the old ones move.
  template <class... Args>
  CV_NOINLINE T& emplace_back_growing(Args&&... args) {
    T value(std::forward<Args>(args)...);
    grow(ops());
    ::new (end()) T(std::move(value));
    ++size_;
    return back();
  }
};

}  // namespace corvane
