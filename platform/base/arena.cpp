#include "platform/base/arena.h"

#include <stdexcept>

namespace corvane {

namespace {

// The first chunk holds a small item's whole expansion; each later one is
// twice the one before, up to kMaxChunk, so that a large item takes few
// chunks and the unused end of the last one stays small beside the rest.
constexpr std::size_t kFirstChunk = std::size_t{128} << 10;
constexpr std::size_t kMaxChunk = std::size_t{4} << 20;
constexpr std::size_t kHeader = (sizeof(void*) + Arena::kAlign - 1) / Arena::kAlign * Arena::kAlign;

}  // namespace

Arena::~Arena() {
  while (chunks_ != nullptr) {
    Chunk* previous = chunks_->previous;
    ::operator delete(chunks_);
    chunks_ = previous;
  }
}

// A request larger than a quarter of the next chunk gets a chunk of its
// own, and the current chunk stays the one that allocations continue in.
void* Arena::allocate_in_new_chunk(std::size_t n) {
  if (n > static_cast<std::size_t>(-1) / 4) throw std::bad_alloc();
  std::size_t size = next_chunk_size_ == 0 ? kFirstChunk : next_chunk_size_;
  bool own = n > size / 4;
  std::size_t bytes = kHeader + (own ? n : size);
  Chunk* chunk = static_cast<Chunk*>(::operator new(bytes));
  reserved_ += bytes;
  char* start = reinterpret_cast<char*>(chunk) + kHeader;
  if (own && chunks_ != nullptr) {
    // Linked behind the current chunk, which stays the one to bump in.
    chunk->previous = chunks_->previous;
    chunks_->previous = chunk;
    return start;
  }
  chunk->previous = chunks_;
  chunks_ = chunk;
  if (!own) next_chunk_size_ = size < kMaxChunk ? 2 * size : kMaxChunk;
  next_ = start + n;
  end_ = start + (own ? n : size);
  return start;
}

namespace arena_detail {
void no_current_arena() { throw std::logic_error("corvane: a syntax node was allocated outside any arena"); }
}  // namespace arena_detail

}  // namespace corvane
