// The memory of one expansion. Syntax nodes, their lists and boxes, and the
// token streams kept in them are bump-allocated from an arena that is
// released as a whole when the expansion ends; nothing allocated from it is
// ever freed on its own. Growing chunks keep the waste below the size of the
// last chunk, so that memory stays linear in the input.
//
// Containers reach the arena through the calling thread's current one,
// which an ArenaScope sets for as long as it lives. Whoever builds nodes
// (the C ABI entry, for each attempt of an expansion; the standalone tool;
// tests) keeps an arena and a scope for as long as it keeps the nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ARENA_POISON 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_ARENA_POISON 1
#endif
#if defined(CORVANE_ARENA_POISON)
#include <sanitizer/asan_interface.h>
#endif

namespace corvane {

namespace arena_detail {
// Under AddressSanitizer, memory released by a rewind is marked unusable
// until it is allocated again, so that a reference kept past the rewind is
// reported where it is used.
inline void mark_usable(const void* p, std::size_t n, bool usable) noexcept {
#if defined(CORVANE_ARENA_POISON)
  if (usable) {
    ASAN_UNPOISON_MEMORY_REGION(p, n);
  } else {
    ASAN_POISON_MEMORY_REGION(p, n);
  }
#else
  (void)p, (void)n, (void)usable;
#endif
}
inline void poison(const void* p, std::size_t n) noexcept { mark_usable(p, n, false); }
inline void unpoison(const void* p, std::size_t n) noexcept { mark_usable(p, n, true); }
}  // namespace arena_detail

class Arena {
 public:
  // The alignment of every allocation that does not ask for less.
  static constexpr std::size_t kAlign = alignof(std::max_align_t);

  Arena() = default;
  // An arena whose first chunk is as large as the next one of `other`
  // will be: for scratch memory of work that `other` has been sized for.
  static Arena sized_like(const Arena& other) noexcept { return Arena(other.next_chunk_size_); }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  // `n` bytes aligned to `align` (a power of two, at most kAlign). Throws
  // std::bad_alloc when no memory is left.
  void* allocate(std::size_t n, std::size_t align = kAlign) {
    std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(next_) + (align - 1)) & ~(align - 1);
    std::uintptr_t end = reinterpret_cast<std::uintptr_t>(end_);
    if (at < end && n <= end - at) {
      next_ = reinterpret_cast<char*>(at + n);
      arena_detail::unpoison(reinterpret_cast<void*>(at), n);
      return reinterpret_cast<void*>(at);
    }
    return allocate_in_new_chunk(n);
  }

  // Grows the block `p` of `size` bytes to `new_size` where it lies, when it
  // is the last allocation and its chunk has the room; false otherwise.
  bool extend(void* p, std::size_t size, std::size_t new_size) noexcept {
    if (static_cast<char*>(p) + size != next_ || new_size - size > static_cast<std::size_t>(end_ - next_)) {
      return false;
    }
    arena_detail::unpoison(next_, new_size - size);
    next_ += new_size - size;
    return true;
  }

  // The bytes of all chunks taken from the heap so far.
  std::size_t bytes_reserved() const noexcept { return reserved_; }

  // Where allocation stands, to come back to with rewind.
  struct Mark {
    char* next;
    char* end;
    void* chunk;   // the chunk allocations bump in
    void* behind;  // the chunk after it in the list then
  };
  Mark mark() const noexcept { return {next_, end_, chunks_, chunks_ != nullptr ? chunks_->previous : nullptr}; }
  // Releases every allocation made since `m`, which must be a mark of this
  // arena taken after any earlier rewind's mark: its memory is used again by
  // the allocations to come. The chunks taken since `m` are kept for them.
  void rewind(const Mark& m) noexcept;

 private:
  struct Chunk {
    Chunk* previous;
    std::size_t size;  // bytes after the header
  };
  // The header's room, rounded up so that what follows it is aligned.
  static constexpr std::size_t kHeader = (sizeof(Chunk) + kAlign - 1) / kAlign * kAlign;

  explicit Arena(std::size_t first_chunk) noexcept : next_chunk_size_(first_chunk) {}
  void* allocate_in_new_chunk(std::size_t n);
  Chunk* take_spare(std::size_t n, bool own) noexcept;
  void keep_for_reuse(Chunk* chunk) noexcept;
  static void release(Chunk* list) noexcept;

  char* next_ = nullptr;
  char* end_ = nullptr;
  Chunk* chunks_ = nullptr;
  Chunk* spare_ = nullptr;  // chunks released by rewind, for reuse
  std::size_t next_chunk_size_ = 0;
  std::size_t reserved_ = 0;
};

namespace arena_detail {
// The calling thread's current arena (null outside any ArenaScope).
inline thread_local Arena* t_current = nullptr;
[[noreturn]] void no_current_arena();
}  // namespace arena_detail

// The calling thread's current arena. Allocating a node outside every
// ArenaScope is a programming error, reported as an exception.
inline Arena& current_arena() {
  Arena* a = arena_detail::t_current;
  if (a == nullptr) arena_detail::no_current_arena();
  return *a;
}

// Makes `arena` the calling thread's current arena for as long as it lives;
// the one before comes back after it.
class ArenaScope {
 public:
  explicit ArenaScope(Arena& arena) noexcept : outer_(arena_detail::t_current) { arena_detail::t_current = &arena; }
  ~ArenaScope() { arena_detail::t_current = outer_; }
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  Arena* outer_;
};

// An arena together with the scope that makes it current: for code that
// builds nodes and keeps them while it lives (tests, tools).
class ScopedArena {
 public:
  ScopedArena() noexcept : scope_(arena_) {}
  Arena& arena() { return arena_; }

 private:
  Arena arena_;
  ArenaScope scope_;
};

// A `T` made from `args` in the current arena; it is never destroyed.
template <class T, class... Args>
T* arena_new(Args&&... args) {
  static_assert(alignof(T) <= Arena::kAlign, "arena allocations are aligned to Arena::kAlign at most");
  return ::new (current_arena().allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
}

// Room for `n` trivial `T`s in the current arena, uninitialised: scratch
// arrays of one expansion that need no vector.
template <class T>
T* arena_array(std::size_t n) {
  static_assert(std::is_trivial_v<T> && alignof(T) <= Arena::kAlign, "a scratch array of plain values");
  return static_cast<T*>(current_arena().allocate(n * sizeof(T), alignof(T)));
}

}  // namespace corvane
