// A choice between node types held by reference: one word, the alternative
// living in the current arena (platform/base/arena.h) at its own size. A
// variant holds its largest alternative inline, so that a tree of variants
// spends the largest size on every node; a choice of forty expression kinds
// spends the size of the one it holds, plus the word.
//
// The word is the alternative's address with the index plus one in its top
// byte, which addresses never use; zero is the empty choice, which a
// default-constructed one is and which holds no alternative. A choice whose
// first alternative is Monostate (no path arguments, the inherited
// visibility) has no empty state: zero is that alternative, which takes no
// storage, and the others' top byte is their index. A choice moves
// as bytes, the moved-from one left as it was (platform/base/moved.h); a
// copy copies the alternative into the arena, so that copies do not share.
//
// The interface is the variant's (platform/base/variant.h): the index,
// get_if/get/holds_alternative by type or index, emplace, construction from
// a value of one alternative or in place by index, the free functions, and
// variant_size / variant_alternative. `get` of an alternative that is not
// held throws BadVariantAccess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/base/arena.h"
#include "platform/base/moved.h"
#include "platform/base/variant.h"

namespace corvane {

namespace choice_detail {

constexpr unsigned kIndexShift = 56;
constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << kIndexShift) - 1;
// The index of the empty choice, which matches no alternative.
constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
// The word of a moved-from choice in checked builds.
constexpr std::uint64_t kPoisoned = ~std::uint64_t{0};

[[noreturn]] void address_out_of_range();

// What every Monostate alternative points to.
inline Monostate kNone;

// The word for the alternative at `p` whose top byte is `tag`. An address with its top byte
// set (none that an allocator hands out today) is refused as an allocation
// failure rather than misread.
inline std::uint64_t encode(const void* p, std::size_t tag) {
  auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
  if ((address & ~kAddressMask) != 0) address_out_of_range();
  return address | (static_cast<std::uint64_t>(tag) << kIndexShift);
}

// A copy of the alternative at `src` in the current arena.
template <class T>
void* copy(const void* src) {
  return arena_new<T>(*static_cast<const T*>(src));
}

}  // namespace choice_detail

template <class... Ts>
class Choice {
  static_assert(sizeof...(Ts) > 0 && sizeof...(Ts) < 255, "a choice has 1 to 254 alternatives");
  static constexpr bool kNoneFirst = std::is_same_v<typename variant_detail::At<0, Ts...>::type, Monostate>;
  // What the top byte holds over the index.
  static constexpr std::size_t kBias = kNoneFirst ? 0 : 1;

 public:
  Choice() = default;

  template <class X, class D = std::decay_t<X>, class = std::enable_if_t<!std::is_same_v<D, Choice>>,
            std::size_t I = variant_detail::chosen_index<X, Ts...>::value>
  Choice(X&& x) {
    make<I>(std::forward<X>(x));
  }
  template <std::size_t I, class... Args>
  explicit Choice(std::in_place_index_t<I>, Args&&... args) {
    make<I>(std::forward<Args>(args)...);
  }

  Choice(const Choice& o) : bits_(o.copy()) {}
  Choice& operator=(const Choice& o) {
    if (this != &o) bits_ = o.copy();
    return *this;
  }
#ifdef CORVANE_CHECKED_MOVES
  Choice(Choice&& o) noexcept : bits_(o.live()) { o.bits_ = choice_detail::kPoisoned; }
  Choice& operator=(Choice&& o) noexcept {
    std::uint64_t bits = o.live();
    if (this != &o) o.bits_ = choice_detail::kPoisoned;
    bits_ = bits;
    return *this;
  }
#else
  Choice(Choice&&) noexcept = default;
  Choice& operator=(Choice&&) noexcept = default;
#endif
  template <class X, class D = std::decay_t<X>, class = std::enable_if_t<!std::is_same_v<D, Choice>>>
  Choice& operator=(X&& x) {
    return *this = Choice(std::forward<X>(x));
  }

  // The index of the held alternative; choice_detail::kEmpty when empty.
  std::size_t index() const noexcept {
    std::uint64_t bits = live();
    return static_cast<std::size_t>(bits >> choice_detail::kIndexShift) - kBias;
  }
  // True when the choice holds nothing, or the Monostate that stands first.
  bool empty() const noexcept { return live() == 0; }

  // Holds a new alternative I made from `args`; the old one stays in the
  // arena, so that references into it stay valid.
  template <std::size_t I, class... Args>
  auto& emplace(Args&&... args) {
    return *make<I>(std::forward<Args>(args)...);
  }
  template <class T, class... Args>
  T& emplace(Args&&... args) {
    return emplace<variant_detail::index_of<T, Ts...>()>(std::forward<Args>(args)...);
  }

  template <std::size_t I>
  auto* get_if() const noexcept {
    return index() == I ? unchecked_get<I>() : nullptr;
  }
  // Alternative I, which the choice must hold. A const choice's alternative
  // is const too.
  template <std::size_t I>
  auto* unchecked_get() noexcept {
    if constexpr (kNoneFirst && I == 0) {
      return &choice_detail::kNone;
    } else {
      return static_cast<typename variant_detail::At<I, Ts...>::type*>(address());
    }
  }
  template <std::size_t I>
  const auto* unchecked_get() const noexcept {
    return const_cast<Choice*>(this)->template unchecked_get<I>();
  }
  template <std::size_t I>
  auto* get_if() noexcept {
    return index() == I ? unchecked_get<I>() : nullptr;
  }

 private:
  template <std::size_t I, class... Args>
  auto* make(Args&&... args) {
    using T = typename variant_detail::At<I, Ts...>::type;
    static_assert(std::is_trivially_destructible_v<T>, "an alternative lives in an arena, which never destroys it");
    if constexpr (kNoneFirst && I == 0) {
      bits_ = 0;
      return &choice_detail::kNone;
    } else {
      T* p = arena_new<T>(std::forward<Args>(args)...);
      bits_ = choice_detail::encode(p, I + kBias);
      return p;
    }
  }
  void* address() const noexcept { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(bits_ & choice_detail::kAddressMask)); }
  std::uint64_t copy() const {
    using CopyFn = void* (*)(const void*);
    static constexpr CopyFn kCopies[] = {&choice_detail::copy<Ts>...};
    std::size_t i = index();
    if (bits_ == 0) return 0;
    return choice_detail::encode(kCopies[i](address()), i + kBias);
  }
  std::uint64_t live() const noexcept {
    if constexpr (kCheckedMoves) {
      if (bits_ == choice_detail::kPoisoned) moved_detail::used_after_move("choice");
    }
    return bits_;
  }

  std::uint64_t bits_ = 0;
};

template <>
inline constexpr bool kHoldsOneOf<Choice> = true;

}  // namespace corvane
