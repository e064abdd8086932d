// The text of an identifier or a literal: a view of characters that live
// at least as long as the expansion, so that tokens and nodes own nothing
// and copying one copies two words. The characters are the input's (the
// bridge keeps its text buffer for the whole call), a string literal's, or
// a copy in the current arena for names the macro makes up.
//
// Text is made from a string literal implicitly and from anything else
// only by saying where the characters live (`copy`, `borrow`); a
// std::string does not convert, so that no view of a temporary is kept.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/arena.h"

namespace corvane {

class Text {
 public:
  constexpr Text() noexcept = default;
  template <std::size_t N>
  constexpr Text(const char (&literal)[N]) noexcept : data_(literal), size_(N - 1) {}

  // A copy of `s` in the current arena.
  static Text copy(std::string_view s) {
    if (s.empty()) return Text();
    char* p = static_cast<char*>(current_arena().allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return Text(p, s.size());
  }
  // A view of characters that the caller knows to outlive every use.
  static constexpr Text borrow(std::string_view s) noexcept { return Text(s.data(), s.size()); }

  constexpr std::string_view view() const noexcept { return std::string_view(data_, size_); }
  constexpr operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(data_, size_); }

  constexpr const char* data() const noexcept { return data_; }
  constexpr std::size_t size() const noexcept { return size_; }
  constexpr bool empty() const noexcept { return size_ == 0; }
  constexpr char operator[](std::size_t i) const noexcept { return data_[i]; }
  constexpr const char* begin() const noexcept { return data_; }
  constexpr const char* end() const noexcept { return data_ + size_; }
  // Characters from `pos` on, viewing the same storage.
  constexpr Text substr(std::size_t pos) const noexcept { return Text(data_ + pos, size_ - pos); }

 private:
  constexpr Text(const char* data, std::size_t size) noexcept : data_(data), size_(size) {}

  const char* data_ = "";
  std::size_t size_ = 0;
};

inline bool operator==(Text a, Text b) noexcept { return a.view() == b.view(); }
inline bool operator!=(Text a, Text b) noexcept { return a.view() != b.view(); }
inline bool operator==(Text a, std::string_view b) noexcept { return a.view() == b; }
inline bool operator!=(Text a, std::string_view b) noexcept { return a.view() != b; }
inline bool operator==(std::string_view a, Text b) noexcept { return a == b.view(); }
inline bool operator!=(std::string_view a, Text b) noexcept { return a != b.view(); }
template <std::size_t N>
bool operator==(Text a, const char (&b)[N]) noexcept {
  return a.view() == std::string_view(b, N - 1);
}
template <std::size_t N>
bool operator!=(Text a, const char (&b)[N]) noexcept {
  return !(a == b);
}
inline bool operator<(Text a, Text b) noexcept { return a.view() < b.view(); }

inline std::string operator+(std::string a, Text b) { return std::move(a.append(b.data(), b.size())); }
inline std::string operator+(Text a, std::string_view b) { return a.str().append(b); }

}  // namespace corvane
