// Errors are values: a list of messages, each with a span. `Result<T>` holds
// either a value or an error; CV_TRY propagates the error to the caller.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/token/token.h"
#include "platform/base/moved.h"
#include "platform/base/variant.h"

namespace corvane::syntax {

struct ErrorMessage {
  std::string text;
  Span span;
};

class [[nodiscard]] Error {
 public:
  Error(std::string_view text, Span span);
  Error(Error&& o) noexcept : messages_(o.messages_) { o.messages_ = nullptr; }
  Error& operator=(Error&& o) noexcept {
    std::swap(messages_, o.messages_);
    return *this;
  }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() {
    if (messages_) free_messages();
  }

  const std::vector<ErrorMessage>& messages() const { return *messages_; }
  const std::string& message() const { return messages_->front().text; }
  Span span() const { return messages_->front().span; }
  void combine(Error other);
  // One `::core::compile_error! { "MESSAGE" }` per message, every token of an
  // invocation carrying that message's span.
  TokenStream to_compile_error() const;

 private:
  void free_messages() noexcept;

  // The messages live on the heap, so that an error is one pointer: every
  // parser moves and destroys results on all its paths, and only a failed
  // parse pays for the messages. Null only in a moved-from error.
  std::vector<ErrorMessage>* messages_;
};

// A result moves as bytes when its value does (a node, a span): the move
// copies the bytes of the value or of the error's pointer and leaves the
// source owning nothing, without code for the value's type.
template <class T>
class [[nodiscard]] Result {
  static_assert(std::is_nothrow_move_constructible_v<T>, "a result moves without throwing");
  static constexpr bool kMovesAsBytes = std::is_trivially_move_constructible_v<T> && std::is_trivially_destructible_v<T>;
  static constexpr std::size_t kBytes = sizeof(T) > sizeof(Error) ? sizeof(T) : sizeof(Error);

 public:
  // By reference rather than by value, which would move every value once more.
  Result(T&& value) : state_(kValue) { ::new (&value_) T(std::move(value)); }
  Result(const T& value) : state_(kValue) { ::new (&value_) T(value); }
  Result(Error error) noexcept : state_(kError) { ::new (&error_) Error(std::move(error)); }
  Result(Result&& o) noexcept { take(o); }
  Result& operator=(Result&& o) noexcept {
    if (this != &o) {
      this->~Result();
      take(o);
    }
    return *this;
  }
  ~Result() {
    if (state_ == kValue) {
      value_.~T();
    } else if (state_ == kError) {
      error_.~Error();
    }
  }

  bool ok() const { return live(), state_ == kValue; }
  explicit operator bool() const { return ok(); }
  T& operator*() & { return checked(), value_; }
  T&& operator*() && { return checked(), std::move(value_); }
  T* operator->() { return checked(), &value_; }
  const T& value() const& { return checked(), value_; }
  const Error& error() const& { return failed(), error_; }
  Error&& error() && { return failed(), std::move(error_); }

 private:
  // What the result holds; a moved-from one holds nothing to destroy.
  enum State : unsigned char { kError, kValue, kMovedFrom };

  void take(Result& o) noexcept {
    o.live();
    if constexpr (kMovesAsBytes) {
      std::memcpy(static_cast<void*>(&value_), static_cast<const void*>(&o.value_), kBytes);
      state_ = o.state_;
      o.state_ = kMovedFrom;
    } else {
      state_ = o.state_;
      if (state_ == kValue) {
        ::new (&value_) T(std::move(o.value_));
      } else {
        ::new (&error_) Error(std::move(o.error_));
      }
      // A checked build poisons the source as a move as bytes leaves it.
      if constexpr (kCheckedMoves && std::is_trivially_destructible_v<T>) {
        if (o.state_ == kError) o.error_.~Error();
        o.state_ = kMovedFrom;
      }
    }
  }
  void live() const {
    if constexpr (kCheckedMoves) {
      if (state_ == kMovedFrom) moved_detail::used_after_move("result");
    }
  }
  // Reading the alternative that a result does not hold throws, as with a
  // variant.
  void checked() const {
    if (state_ != kValue) live(), variant_detail::throw_bad_access();
  }
  void failed() const {
    if (state_ != kError) live(), variant_detail::throw_bad_access();
  }

  union {
    T value_;
    Error error_;
  };
  State state_;
};

#define CV_CONCAT_INNER(a, b) a##b
#define CV_CONCAT(a, b) CV_CONCAT_INNER(a, b)

// `CV_TRY(auto x, parse_x(in));` declares `x` from a successful result or
// returns the error from the enclosing function.
#define CV_TRY(decl, expr)                                                  \
  auto CV_CONCAT(cv_try_, __LINE__) = (expr);                                \
  if (!CV_CONCAT(cv_try_, __LINE__).ok())                                    \
    return std::move(CV_CONCAT(cv_try_, __LINE__)).error();                  \
  decl = std::move(*std::move(CV_CONCAT(cv_try_, __LINE__)))

// `CV_CHECK(in.parse_punct(Punc::Semi));` for results whose value is not needed.
#define CV_CHECK(expr)                                                      \
  do {                                                                       \
    auto cv_check_ = (expr);                                                 \
    if (!cv_check_.ok()) return std::move(cv_check_).error();                \
  } while (0)

}  // namespace corvane::syntax
