// A tagged union for the token model and the syntax tree, in place of
// std::variant. The standard one instantiates dozens of helper templates
// per alternative and per operation in every translation unit that copies,
// moves or destroys a node, which made building the core the slowest part
// of building the crate. Here destruction, copy and move of each
// alternative type are one small function each, shared by every variant
// that holds the type, and reached through a per-variant table.
//
// A variant whose alternatives are all trivially destructible is itself
// trivially destructible (syntax nodes, which their arena never destroys);
// one whose alternatives all move as bytes (nodes, tokens) moves as bytes
// too, with the compiler's own trivial move; and one whose alternatives are
// all trivially copyable copies as bytes, without a table.
//
// The interface is the part of std::variant that the core uses: the index,
// get_if/get/holds_alternative by type or index, construction from a value
// of one alternative (chosen as std::variant chooses it) or in place by
// index. A variant is never valueless: alternatives' moves must not throw,
// and a copy assignment copies before it destroys. `get` of an alternative
// that is not held throws BadVariantAccess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

namespace corvane {

// The empty alternative.
struct Monostate {};

struct BadVariantAccess : std::exception {
  const char* what() const noexcept override { return "variant holds another alternative"; }
};

namespace variant_detail {

// Throws BadVariantAccess; out of line, so that each checked access costs a
// call instead of an inlined throw.
[[noreturn]] void throw_bad_access();

template <class T>
void destroy(void* p) noexcept {
  static_cast<T*>(p)->~T();
}
template <class T>
void copy(void* dst, const void* src) {
  ::new (dst) T(*static_cast<const T*>(src));
}
template <class T>
void move(void* dst, void* src) noexcept {
  ::new (dst) T(std::move(*static_cast<T*>(src)));
}

template <class T, class... Ts>
constexpr std::size_t index_of() {
  constexpr bool found[] = {std::is_same_v<T, Ts>...};
  for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
    if (found[i]) return i;
  }
  return sizeof...(Ts);
}

template <std::size_t I, class... Ts>
struct At;
template <class T, class... Ts>
struct At<0, T, Ts...> {
  using type = T;
};
template <std::size_t I, class T, class... Ts>
struct At<I, T, Ts...> : At<I - 1, Ts...> {};

// Which alternative a value of type X initialises: overload resolution
// over one function per alternative, as std::variant does, where an
// alternative that X would initialise only by a narrowing conversion
// (`const char*` to bool, say) takes no part.
template <class T>
struct Single {
  T x[1];
};
template <std::size_t I, class T, class X, class = void>
struct Candidate {
  static void pick();
};
template <std::size_t I, class T, class X>
struct Candidate<I, T, X, std::void_t<decltype(Single<T>{{std::declval<X>()}})>> {
  static std::integral_constant<std::size_t, I> pick(T);
};
template <class Seq, class X, class... Ts>
struct Candidates;
template <std::size_t... I, class X, class... Ts>
struct Candidates<std::index_sequence<I...>, X, Ts...> : Candidate<I, Ts, X>... {
  using Candidate<I, Ts, X>::pick...;
};
template <class X, class... Ts>
using chosen_index = decltype(Candidates<std::index_sequence_for<Ts...>, X, Ts...>::pick(std::declval<X>()));

template <class... Ts>
constexpr std::size_t max_size() {
  std::size_t sizes[] = {sizeof(Ts)...};
  std::size_t m = 0;
  for (std::size_t s : sizes) m = s > m ? s : m;
  return m;
}

// The index of a variant under construction, which holds nothing yet.
constexpr std::uint8_t kNone = 255;

// The bytes of the held alternative and its index. Destroys the alternative
// only where some alternative needs it. Every constructor of a variant sets
// the index once its alternative is made, so that a construction that
// throws leaves nothing to destroy.
template <bool Trivial, class... Ts>
struct Storage {
  void destroy() noexcept {}

  alignas(Ts...) unsigned char storage_[max_size<Ts...>()];
  std::uint8_t index_ = kNone;
};

template <class... Ts>
struct Storage<false, Ts...> {
  Storage() = default;
  Storage(const Storage&) = default;
  Storage& operator=(const Storage&) = default;
  ~Storage() { destroy(); }

  using DestroyFn = void (*)(void*) noexcept;
  static constexpr DestroyFn kDestroy[] = {(std::is_trivially_destructible_v<Ts> ? nullptr : &variant_detail::destroy<Ts>)...};
  void destroy() noexcept {
    if (index_ == kNone) return;
    if (DestroyFn f = kDestroy[index_]) f(storage_);
  }

  alignas(Ts...) unsigned char storage_[max_size<Ts...>()];
  std::uint8_t index_ = kNone;
};

template <class... Ts>
using StorageOf = Storage<(std::is_trivially_destructible_v<Ts> && ...), Ts...>;

// Whether every alternative moves as bytes and needs no destruction, so
// that the variant's bytes are all a move has to copy.
template <class... Ts>
inline constexpr bool kMovesAsBytes = ((std::is_trivially_move_constructible_v<Ts> &&
                                        std::is_trivially_move_assignable_v<Ts> &&
                                        std::is_trivially_destructible_v<Ts>) && ...);

// The moves of a variant: the storage's own, trivial ones...
template <bool Bytes, class... Ts>
struct Movable : StorageOf<Ts...> {};

// ...or the alternatives' moves, reached through a table that only such
// variants instantiate.
template <class... Ts>
struct Movable<false, Ts...> : StorageOf<Ts...> {
  Movable() = default;
  Movable(const Movable&) = default;
  Movable(Movable&& o) noexcept { move_from(o); }
  Movable& operator=(const Movable&) = default;
  Movable& operator=(Movable&& o) noexcept {
    if (this != &o) {
      this->destroy();
      move_from(o);
    }
    return *this;
  }

 private:
  using MoveFn = void (*)(void*, void*) noexcept;
  static constexpr MoveFn kMoves[] = {&variant_detail::move<Ts>...};
  void move_from(Movable& o) noexcept {
    kMoves[o.index_](this->storage_, o.storage_);
    this->index_ = o.index_;
  }
};

}  // namespace variant_detail

template <class... Ts>
class Variant : private variant_detail::Movable<variant_detail::kMovesAsBytes<Ts...>, Ts...> {
  static_assert(sizeof...(Ts) > 0 && sizeof...(Ts) < variant_detail::kNone, "a variant has 1 to 254 alternatives");
  static constexpr bool kBytes = (std::is_trivially_copyable_v<Ts> && ...);
  using Base = variant_detail::Movable<variant_detail::kMovesAsBytes<Ts...>, Ts...>;
  using Base::destroy;
  using Base::index_;
  using Base::storage_;

 public:
  Variant() noexcept(std::is_nothrow_default_constructible_v<typename variant_detail::At<0, Ts...>::type>) {
    ::new (storage_) typename variant_detail::At<0, Ts...>::type();
    index_ = 0;
  }

  template <class X, class D = std::decay_t<X>, class = std::enable_if_t<!std::is_same_v<D, Variant>>,
            std::size_t I = variant_detail::chosen_index<X, Ts...>::value>
  Variant(X&& x) {
    ::new (storage_) typename variant_detail::At<I, Ts...>::type(std::forward<X>(x));
    index_ = static_cast<std::uint8_t>(I);
  }

  template <std::size_t I, class... Args>
  explicit Variant(std::in_place_index_t<I>, Args&&... args) {
    ::new (storage_) typename variant_detail::At<I, Ts...>::type(std::forward<Args>(args)...);
    index_ = static_cast<std::uint8_t>(I);
  }

  Variant(const Variant& o) : Base() { copy_from(o); }
  Variant(Variant&&) noexcept = default;

  Variant& operator=(const Variant& o) {
    if (this != &o) *this = Variant(o);
    return *this;
  }
  Variant& operator=(Variant&&) noexcept = default;
  template <class X, class D = std::decay_t<X>, class = std::enable_if_t<!std::is_same_v<D, Variant>>>
  Variant& operator=(X&& x) {
    return *this = Variant(std::forward<X>(x));
  }

  std::size_t index() const noexcept { return index_; }

  // Replaces the held value by alternative I made from `args`. A
  // construction that may throw happens first, aside, so that the variant
  // keeps its old value when it does.
  template <std::size_t I, class... Args>
  auto& emplace(Args&&... args) {
    using T = typename variant_detail::At<I, Ts...>::type;
    if constexpr (std::is_nothrow_constructible_v<T, Args...>) {
      destroy();
      ::new (storage_) T(std::forward<Args>(args)...);
    } else {
      T value(std::forward<Args>(args)...);
      destroy();
      ::new (storage_) T(std::move(value));
    }
    index_ = static_cast<std::uint8_t>(I);
    return *std::launder(reinterpret_cast<T*>(storage_));
  }
  template <class T, class... Args>
  T& emplace(Args&&... args) {
    return emplace<variant_detail::index_of<T, Ts...>()>(std::forward<Args>(args)...);
  }

  template <std::size_t I>
  auto* get_if() noexcept {
    return index_ == I ? unchecked_get<I>() : nullptr;
  }
  template <std::size_t I>
  const auto* get_if() const noexcept {
    return index_ == I ? unchecked_get<I>() : nullptr;
  }
  // Alternative I, which the variant must hold.
  template <std::size_t I>
  auto* unchecked_get() noexcept {
    using T = typename variant_detail::At<I, Ts...>::type;
    return std::launder(reinterpret_cast<T*>(storage_));
  }
  template <std::size_t I>
  const auto* unchecked_get() const noexcept {
    using T = typename variant_detail::At<I, Ts...>::type;
    return std::launder(reinterpret_cast<const T*>(storage_));
  }

 private:
  using CopyFn = void (*)(void*, const void*);

  // The alternatives' own copies, instantiated only for variants that do
  // not copy as bytes.
  struct Copies {
    static constexpr CopyFn kFns[] = {&variant_detail::copy<Ts>...};
  };

  // Into a variant that holds nothing yet.
  void copy_from(const Variant& o) {
    if constexpr (kBytes) {
      std::memcpy(storage_, o.storage_, sizeof storage_);
    } else {
      Copies::kFns[o.index_](storage_, o.storage_);
    }
    index_ = o.index_;
  }
};

// The free functions below serve every class template whose instances
// hold one of their alternatives with this interface: Variant, and the
// choice handles of platform/base/choice.h.
template <template <class...> class H>
inline constexpr bool kHoldsOneOf = false;
template <>
inline constexpr bool kHoldsOneOf<Variant> = true;
template <template <class...> class H>
using HoldsOneOf = std::enable_if_t<kHoldsOneOf<H>>;

template <class V, class = void>
struct variant_size;
template <template <class...> class H, class... Ts>
struct variant_size<H<Ts...>, HoldsOneOf<H>> : std::integral_constant<std::size_t, sizeof...(Ts)> {};
template <class V>
inline constexpr std::size_t variant_size_v = variant_size<std::remove_cv_t<V>>::value;

template <std::size_t I, class V, class = void>
struct variant_alternative;
template <std::size_t I, template <class...> class H, class... Ts>
struct variant_alternative<I, H<Ts...>, HoldsOneOf<H>> : variant_detail::At<I, Ts...> {};
template <std::size_t I, class V>
using variant_alternative_t = typename variant_alternative<I, std::remove_cv_t<V>>::type;

template <std::size_t I, template <class...> class H, class... Ts, class = HoldsOneOf<H>>
auto* get_if(H<Ts...>* v) noexcept {
  return v->template get_if<I>();
}
template <std::size_t I, template <class...> class H, class... Ts, class = HoldsOneOf<H>>
const auto* get_if(const H<Ts...>* v) noexcept {
  return v->template get_if<I>();
}
template <class T, template <class...> class H, class... Ts, class = HoldsOneOf<H>>
T* get_if(H<Ts...>* v) noexcept {
  return v->template get_if<variant_detail::index_of<T, Ts...>()>();
}
template <class T, template <class...> class H, class... Ts, class = HoldsOneOf<H>>
const T* get_if(const H<Ts...>* v) noexcept {
  return v->template get_if<variant_detail::index_of<T, Ts...>()>();
}

template <class T, template <class...> class H, class... Ts, class = HoldsOneOf<H>>
bool holds_alternative(const H<Ts...>& v) noexcept {
  return v.index() == variant_detail::index_of<T, Ts...>();
}

// The index is tested rather than the pointer that get_if returns: after a
// test of the index by the caller, the compiler folds this one away.
template <std::size_t I, template <class...> class H, class... Ts, class = HoldsOneOf<H>>
auto& get(H<Ts...>& v) {
  if (v.index() != I) variant_detail::throw_bad_access();
  return *v.template unchecked_get<I>();
}
template <std::size_t I, template <class...> class H, class... Ts, class = HoldsOneOf<H>>
const auto& get(const H<Ts...>& v) {
  if (v.index() != I) variant_detail::throw_bad_access();
  return *v.template unchecked_get<I>();
}
template <std::size_t I, template <class...> class H, class... Ts, class = HoldsOneOf<H>>
auto&& get(H<Ts...>&& v) {
  return std::move(get<I>(v));
}
template <class T, template <class...> class H, class... Ts, class = HoldsOneOf<H>>
T& get(H<Ts...>& v) {
  return get<variant_detail::index_of<T, Ts...>()>(v);
}
template <class T, template <class...> class H, class... Ts, class = HoldsOneOf<H>>
const T& get(const H<Ts...>& v) {
  return get<variant_detail::index_of<T, Ts...>()>(v);
}
template <class T, template <class...> class H, class... Ts, class = HoldsOneOf<H>>
T&& get(H<Ts...>&& v) {
  return std::move(get<variant_detail::index_of<T, Ts...>()>(v));
}

namespace variant_detail {
template <class F, class V, std::size_t... I>
void visit(F& f, V& v, std::index_sequence<I...>) {
  (void)((v.index() == I ? (f(*get_if<I>(&v)), true) : false) || ...);
}
}  // namespace variant_detail

// Calls `f` with the alternative that `v` holds; `f` returns nothing.
template <class F, class V>
void visit(F&& f, V& v) {
  variant_detail::visit(f, v, std::make_index_sequence<variant_size_v<V>>{});
}

}  // namespace corvane
