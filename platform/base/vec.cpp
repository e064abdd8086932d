#include "platform/base/vec.h"

#include <cstring>
#include <stdexcept>

#include "platform/base/arena.h"

namespace corvane::vec_detail {

namespace {

char* at(void* data, std::size_t i, const ElementOps& ops) { return static_cast<char*>(data) + i * ops.size; }

// Storage comes from the current arena and is never freed on its own.
void* allocate(std::size_t n, const ElementOps& ops) {
  if (n > static_cast<std::size_t>(-1) / 2 / ops.size) throw std::bad_alloc();
  return current_arena().allocate(n * ops.size);
}

}  // namespace

// A copy that throws leaves this vector empty; what it copied so far needs
// no destruction and stays in the arena.
void VecBase::copy_from(const VecBase& o, const ElementOps& ops, CopyFn copy) {
  if (o.size_ == 0) return;
  data_ = allocate(o.size_, ops);
  cap_ = o.size_;
  try {
    for (; size_ < o.size_; ++size_) copy(at(data_, size_, ops), at(o.data_, size_, ops));
  } catch (...) {
    data_ = nullptr;
    size_ = cap_ = 0;
    throw;
  }
}

void VecBase::relocate(void* dst, void* src, std::size_t n, const ElementOps& ops) noexcept {
  if (ops.relocate) {
    ops.relocate(dst, src, n);
  } else {
    std::memmove(dst, src, n * ops.size);
  }
}

// Storage that is the arena's last allocation grows where it is; other
// storage moves, and the old block is left to the arena.
void VecBase::reserve(std::size_t n, const ElementOps& ops) {
  if (n <= cap_) return;
  if (n > static_cast<std::size_t>(-1) / 2 / ops.size) throw std::bad_alloc();
  if (data_ != nullptr && current_arena().extend(data_, cap_ * ops.size, n * ops.size)) {
    cap_ = n;
    return;
  }
  void* fresh = allocate(n, ops);
  if (size_ > 0) relocate(fresh, data_, size_, ops);
  data_ = fresh;
  cap_ = n;
}

void VecBase::grow(const ElementOps& ops) { reserve(cap_ == 0 ? ops.first_capacity : 2 * cap_, ops); }

void VecBase::make_room(std::size_t n, const ElementOps& ops) {
  if (size_ + n > cap_) reserve(size_ + n > 2 * cap_ ? size_ + n : 2 * cap_, ops);
}

void* VecBase::open_gap(std::size_t index, std::size_t n, const ElementOps& ops) {
  if (n == 0) return at(data_, index, ops);
  make_room(n, ops);
  if (index < size_) relocate(at(data_, index + n, ops), at(data_, index, ops), size_ - index, ops);
  size_ += n;
  return at(data_, index, ops);
}

void VecBase::erase(std::size_t first, std::size_t last, const ElementOps& ops) noexcept {
  if (first == last) return;
  if (last < size_) relocate(at(data_, first, ops), at(data_, last, ops), size_ - last, ops);
  size_ -= last - first;
}

void VecBase::out_of_range() { throw std::out_of_range("Vec::at"); }

}  // namespace corvane::vec_detail
