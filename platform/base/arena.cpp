#include "platform/base/arena.h"

#include <stdexcept>

namespace corvane {

namespace {

// The first chunk holds a small item's whole expansion; each later one is
// twice the one before, up to kMaxChunk, so that a large item takes few
// chunks and the unused end of the last one stays small beside the rest.
constexpr std::size_t kFirstChunk = std::size_t{128} << 10;
constexpr std::size_t kMaxChunk = std::size_t{4} << 20;

}  // namespace

Arena::~Arena() {
  release(chunks_);
  release(spare_);
}

void Arena::release(Chunk* list) noexcept {
  while (list != nullptr) {
    Chunk* previous = list->previous;
    arena_detail::unpoison(list, kHeader + list->size);
    ::operator delete(list);
    list = previous;
  }
}

// A spare chunk that holds `n` bytes, for a request of its own, or else
// that the same request would not get one of its own in; null if none does.
Arena::Chunk* Arena::take_spare(std::size_t n, bool own) noexcept {
  for (Chunk** at = &spare_; *at != nullptr; at = &(*at)->previous) {
    Chunk* chunk = *at;
    if (own ? chunk->size >= n : n <= chunk->size / 4) {
      *at = chunk->previous;
      return chunk;
    }
  }
  return nullptr;
}

// A request larger than a quarter of the next chunk gets a chunk of its
// own, and the current chunk stays the one that allocations continue in.
// Chunks that a rewind released are used again first.
void* Arena::allocate_in_new_chunk(std::size_t n) {
  if (n > static_cast<std::size_t>(-1) / 4) throw std::bad_alloc();
  std::size_t size = next_chunk_size_ == 0 ? kFirstChunk : next_chunk_size_;
  bool own = n > size / 4;
  Chunk* chunk = take_spare(n, own);
  if (chunk == nullptr) {
    std::size_t bytes = own ? n : size;
    chunk = static_cast<Chunk*>(::operator new(kHeader + bytes));
    chunk->size = bytes;
    reserved_ += kHeader + bytes;
    if (!own) next_chunk_size_ = size < kMaxChunk ? 2 * size : kMaxChunk;
  }
  char* start = reinterpret_cast<char*>(chunk) + kHeader;
  arena_detail::unpoison(start, n);
  if (own && chunks_ != nullptr) {
    // Linked behind the current chunk, which stays the one to bump in.
    chunk->previous = chunks_->previous;
    chunks_->previous = chunk;
    return start;
  }
  chunk->previous = chunks_;
  chunks_ = chunk;
  next_ = start + n;
  end_ = start + chunk->size;
  return start;
}

void Arena::keep_for_reuse(Chunk* chunk) noexcept {
  arena_detail::poison(reinterpret_cast<char*>(chunk) + kHeader, chunk->size);
  chunk->previous = spare_;
  spare_ = chunk;
}

// The chunks taken since the mark stand in front of its chunk in the list,
// or, taken for a request of their own while its chunk was the current
// one, between its chunk and the one that was behind it.
void Arena::rewind(const Mark& m) noexcept {
  auto* marked = static_cast<Chunk*>(m.chunk);
  while (chunks_ != marked) {
    Chunk* previous = chunks_->previous;
    keep_for_reuse(chunks_);
    chunks_ = previous;
  }
  if (marked != nullptr) {
    while (marked->previous != m.behind) {
      Chunk* own = marked->previous;
      marked->previous = own->previous;
      keep_for_reuse(own);
    }
  }
  next_ = m.next;
  end_ = m.end;
  arena_detail::poison(next_, static_cast<std::size_t>(end_ - next_));
}

namespace arena_detail {
void no_current_arena() { throw std::logic_error("corvane: a syntax node was allocated outside any arena"); }
}  // namespace arena_detail

}  // namespace corvane
