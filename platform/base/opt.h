// An optional value for the syntax tree and its parsers, in place of
// std::optional, whose layers of payload and base templates cost a dozen
// instantiations per value type in every translation unit. The tree holds
// optional values of some thirty types. For a trivially copyable value
// (a token's span, most often) Opt is itself trivially copyable and adds
// no function at all; for a value that moves as bytes (a node), so does
// the Opt.
//
// The interface is the part of std::optional that the core uses, with the
// same names, std::nullopt included.
#pragma once

#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane {

namespace opt_detail {

// How a value copies and moves: as bytes (a token's span); moving as bytes
// but copying by its own function (a node, which owns lists and boxes in
// the arena); or both by its own functions.
enum class Kind { kBytes, kMovesAsBytes, kOwnFunctions };
template <class T>
constexpr Kind kind_of() {
  if (std::is_trivially_copyable_v<T>) return Kind::kBytes;
  if (std::is_trivially_move_constructible_v<T> && std::is_trivially_move_assignable_v<T> &&
      std::is_trivially_destructible_v<T>) {
    return Kind::kMovesAsBytes;
  }
  return Kind::kOwnFunctions;
}

// The value and whether it is there; special members only where the value
// needs them.
template <class T, Kind = kind_of<T>()>
struct Storage {
  Storage() noexcept : none_() {}
  void destroy() noexcept { has_ = false; }

  union {
    char none_;
    T value_;
  };
  bool has_ = false;
};

// The place of a value that copies by its own function. It has a
// destructor only when the value does, so that an optional node (which the
// arena never destroys) is itself trivially destructible.
template <class T, bool = std::is_trivially_destructible_v<T>>
struct Payload {
  Payload() noexcept : none_() {}
  union {
    char none_;
    T value_;
  };
  bool has_ = false;
};

template <class T>
struct Payload<T, false> {
  Payload() noexcept : none_() {}
  ~Payload() {
    if (has_) value_.~T();
  }
  union {
    char none_;
    T value_;
  };
  bool has_ = false;
};

// A value that copies by its own function and moves as bytes: the moves
// are the payload's, which copy its bytes.
template <class T>
struct Storage<T, Kind::kMovesAsBytes> : Payload<T> {
  Storage() noexcept = default;
  Storage(const Storage& o) : Payload<T>() {
    if (o.has_) construct(o.value_);
  }
  Storage(Storage&&) noexcept = default;
  Storage& operator=(const Storage& o) {
    if (o.has_ && this->has_) {
      this->value_ = o.value_;
    } else if (o.has_) {
      construct(o.value_);
    } else {
      destroy();
    }
    return *this;
  }
  Storage& operator=(Storage&&) noexcept = default;

  template <class... Args>
  void construct(Args&&... args) {
    ::new (&this->value_) T(std::forward<Args>(args)...);
    this->has_ = true;
  }
  void destroy() noexcept {
    if (this->has_) {
      if constexpr (!std::is_trivially_destructible_v<T>) this->value_.~T();
      this->has_ = false;
    }
  }
};

// A value that also moves by its own function.
template <class T>
struct Storage<T, Kind::kOwnFunctions> : Storage<T, Kind::kMovesAsBytes> {
  using Base = Storage<T, Kind::kMovesAsBytes>;
  Storage() noexcept = default;
  Storage(const Storage&) = default;
  Storage(Storage&& o) noexcept : Base() {
    if (o.has_) this->construct(std::move(o.value_));
  }
  Storage& operator=(const Storage&) = default;
  Storage& operator=(Storage&& o) noexcept {
    if (o.has_ && this->has_) {
      this->value_ = std::move(o.value_);
    } else if (o.has_) {
      this->construct(std::move(o.value_));
    } else {
      this->destroy();
    }
    return *this;
  }
};

}  // namespace opt_detail

template <class T>
class Opt : private opt_detail::Storage<T> {
  template <class U>
  using IsValue = std::enable_if_t<!std::is_same_v<std::decay_t<U>, Opt> &&
                                   !std::is_same_v<std::decay_t<U>, std::nullopt_t> &&
                                   std::is_constructible_v<T, U&&>>;

 public:
  using value_type = T;

  Opt() = default;
  Opt(std::nullopt_t) noexcept {}
  template <class U = T, class = IsValue<U>>
  Opt(U&& value) {
    put(std::forward<U>(value));
  }
  Opt& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  template <class U = T, class = IsValue<U>>
  Opt& operator=(U&& value) {
    if (this->has_) {
      this->value_ = std::forward<U>(value);
    } else {
      put(std::forward<U>(value));
    }
    return *this;
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    reset();
    put(std::forward<Args>(args)...);
    return this->value_;
  }
  void reset() noexcept { this->destroy(); }

  bool has_value() const noexcept { return this->has_; }
  explicit operator bool() const noexcept { return this->has_; }
  T& operator*() & { return this->value_; }
  const T& operator*() const& { return this->value_; }
  T&& operator*() && { return std::move(this->value_); }
  T* operator->() { return &this->value_; }
  const T* operator->() const { return &this->value_; }
  T& value() & { return checked(), this->value_; }
  const T& value() const& { return checked(), this->value_; }
  T&& value() && { return checked(), std::move(this->value_); }
  template <class U>
  T value_or(U&& fallback) const& {
    return this->has_ ? this->value_ : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  template <class... Args>
  void put(Args&&... args) {
    ::new (&this->value_) T(std::forward<Args>(args)...);
    this->has_ = true;
  }
  void checked() const {
    if (!this->has_) throw std::bad_optional_access();
  }
};

}  // namespace corvane
