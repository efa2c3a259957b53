// SPDX-License-Identifier: MIT
// What the branch-free loops need from elements: which ranges qualify, and a raw view that loads
// and stores elements as plain unsigned integers, so that they can be chosen by masks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorlith {
namespace detail {
namespace elements {

// Unsigned integer of the same size as T, in which the branch-free loops carry elements.
template <class T>
using same_size_unsigned = std::conditional_t<
    sizeof(T) == 1, std::uint8_t,
    std::conditional_t<sizeof(T) == 2, std::uint16_t,
                       std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

// True for element types that can be carried as one plain unsigned integer.
template <class T>
constexpr bool fits_in_integer = std::is_trivially_copyable_v<T> &&
                                 (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 ||
                                  sizeof(T) == 8);

// True for iterators known to walk contiguous storage, which a raw view addresses through a plain
// pointer: pointers and std::vector iterators (std::vector<bool> has no such storage).
template <class RandomIt, class T = typename std::iterator_traits<RandomIt>::value_type>
constexpr bool walks_contiguous_storage =
    std::is_pointer_v<RandomIt> ||
    (!std::is_same_v<T, bool> &&
     (std::is_same_v<RandomIt, typename std::vector<T>::iterator> ||
      std::is_same_v<RandomIt, typename std::vector<T>::const_iterator>));

// The one test of whether a range may take the branch-free loops: contiguous storage of elements
// that fit an integer. Every other range takes the straight loops, which need only copies, swaps
// and the comparator.
template <class RandomIt>
constexpr bool branch_free_eligible =
    fits_in_integer<typename std::iterator_traits<RandomIt>::value_type>&&
        walks_contiguous_storage<RandomIt>;

// Returns a where mask is all ones and b where it is zero, without a branch. GCC reads the
// arithmetic form as a select and makes a conditional move of it. clang does too, but its x86
// cmov converter then makes branches of the branch-free loop's moves (the loop ran 2.1 times
// slower with clang 19, as slow as the straight one), unless the select is marked unpredictable.
template <class U>
[[gnu::always_inline]] inline U pick(std::ptrdiff_t mask, U a, U b) {
#if defined(__clang__)
  return __builtin_unpredictable(mask != 0) ? a : b;
#else
  return static_cast<U>(b ^ ((a ^ b) & static_cast<U>(mask)));
#endif
}

// Asks for the cache line that holds p in a state that a store can use at once. A shared step
// writes lines that other cores have just read (their count of the same range): a plain load
// leaves such a line shared, and each store then waits for the other copies to go, one line after
// the other (on a 15-core EPYC a pass that reads and writes its lines in order ran 3 to 5 times
// slower than on lines nobody else held). x86's PREFETCHW takes the line for writing ahead of
// the stores; older Intel processors run it as a no-op. Elsewhere the builtin's write hint.
template <class T>
[[gnu::always_inline]] inline void prefetch_for_write(const T* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetchw %0" : : "m"(*reinterpret_cast<const char*>(p)));
#else
  __builtin_prefetch(p, 1);
#endif
}

// All ones when flag is set, zero otherwise: the mask that pick takes.
[[gnu::always_inline]] inline std::ptrdiff_t mask_of(bool flag) {
  return -static_cast<std::ptrdiff_t>(flag);
}

// Exchanges the elements at a and b. Where the element's moves cannot throw this is
// std::iter_swap. Otherwise the exchange is made of three copies, each assumed to change nothing
// when it throws: the first two leave both places as they were, and when the last throws, the
// element held aside is put back at a, so that the range still holds exactly its elements. Only
// if that put-back throws as well is a's element lost (and b's held twice); the exception that
// leaves is the first one.
template <class RandomIt>
void exchange(RandomIt a, RandomIt b) {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  if constexpr (std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>) {
    std::iter_swap(a, b);
  } else {
    T held(std::as_const(*a));  // copies, not moves: a throwing move may leave its source changed
    *a = std::as_const(*b);
    try {
      *b = std::as_const(held);
    } catch (...) {
      *a = std::as_const(held);
      throw;
    }
  }
}

// A range of elements seen as integers of their size, addressed by offsets from its first
// element. Assumes a range for which branch_free_eligible holds.
template <class T>
struct raw_view {
  using bits = same_size_unsigned<T>;
  T* base;

  [[gnu::always_inline]] bits load(std::ptrdiff_t at) const {
    bits b;
    std::memcpy(&b, base + at, sizeof(T));
    return b;
  }
  [[gnu::always_inline]] void store(std::ptrdiff_t at, bits b) const {
    std::memcpy(base + at, &b, sizeof(T));
  }
  // The element whose bytes are b; like is any element, used only to construct the result.
  [[gnu::always_inline]] static T element(bits b, T like) {
    std::memcpy(&like, &b, sizeof(T));
    return like;
  }
};

// A raw view of the range that starts at first.
template <class RandomIt>
raw_view<typename std::iterator_traits<RandomIt>::value_type> raw_view_of(RandomIt first) {
  static_assert(branch_free_eligible<RandomIt>);
  return {&*first};
}

}  // namespace elements
}  // namespace detail
}  // namespace quorlith
