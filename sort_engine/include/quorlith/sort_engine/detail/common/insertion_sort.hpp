// SPDX-License-Identifier: MIT
// The guarded insertion sort that finishes short ranges in the library's sorts: stable, and a
// comparison that throws leaves the range a permutation of its elements.
#pragma once

#include <iterator>
#include <type_traits>
#include <utility>

namespace quorlith {
namespace detail {
namespace insertion {

// Whether the library's sorts take elements of type T as they are: their moves and swaps must
// not throw, since they move elements out of the range and back.
template <class T>
constexpr bool moves_cannot_throw =
    std::is_nothrow_move_constructible_v<T>&& std::is_nothrow_move_assignable_v<T>;

// Sorts [first, last) by insertion. An element lifted out of its place is put back into the
// hole when a comparison throws, so the range stays a permutation. Assumes moves_cannot_throw.
template <class RandomIt, class Compare>
void insertion_sort(RandomIt first, RandomIt last, Compare& comp) {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  if (last - first < 2) return;
  for (RandomIt i = first + 1; i != last; ++i) {
    if (!comp(*i, *(i - 1))) continue;
    T lifted(std::move(*i));
    RandomIt hole = i;
    try {
      do {
        *hole = std::move(*(hole - 1));
        --hole;
      } while (hole != first && comp(lifted, *(hole - 1)));
    } catch (...) {
      *hole = std::move(lifted);
      throw;
    }
    *hole = std::move(lifted);
  }
}

}  // namespace insertion
}  // namespace detail
}  // namespace quorlith
