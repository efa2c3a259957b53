// SPDX-License-Identifier: MIT
// Sorting elements whose moves may throw: the engine sorts their places (indices, whose moves
// cannot throw and which it can carry in its branch-free loops), and the elements then move once
// each to where the sorted places say, instead of being exchanged step after step.
#pragma once

#include <cstddef>
#include <iterator>
#include <numeric>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorlith {
namespace detail {
namespace by_order {

// Orders places as comp orders the elements of the range at first that they name. Holds its own
// copy of comp, so that every task's copy of it holds one as the engine expects.
template <class RandomIt, class Compare>
struct places_compare {
  RandomIt first;
  Compare comp;
  bool operator()(std::size_t a, std::size_t b) {
    return comp(first[static_cast<std::ptrdiff_t>(a)], first[static_cast<std::ptrdiff_t>(b)]);
  }
};

// Gives to the element that from holds: a copy where the element can be copied (a copy leaves its
// source as it was even where it throws half way), a move otherwise.
template <class T>
void transfer(T& to, T& from) {
  if constexpr (std::is_copy_assignable_v<T>) {
    to = std::as_const(from);
  } else {
    to = std::move(from);
  }
}

// Moves the elements of the range at first so that place k receives the element that was at
// order[k]; order, a permutation of 0..n-1, is consumed (each place is marked done as it is
// filled). Follows each cycle of the permutation with one element held aside, so every element
// moves once, and each cycle once more for the held one. Every element operation is assumed to
// change nothing when it throws. Where a transfer throws, the held element goes back into the
// one place that holds none, by one more transfer, so the range stays a permutation of its
// elements and the exception leaves; that holds for the transfer that closes a cycle too. Only
// where the put-back throws as well is the held element lost (its place keeps the element that
// left it, now twice or moved from), and the put-back's exception leaves.
template <class RandomIt>
void place_by_order(RandomIt first, std::vector<std::size_t>& order) {
  using element = typename std::iterator_traits<RandomIt>::value_type;
  const auto at = [first](std::size_t k) { return first + static_cast<std::ptrdiff_t>(k); };
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    element held = [&]() -> element {
      if constexpr (std::is_copy_constructible_v<element>) {
        return element(std::as_const(*at(start)));
      } else {
        return element(std::move(*at(start)));
      }
    }();
    std::size_t hole = start;  // the place whose element has left
    try {
      while (order[hole] != start) {
        const std::size_t from = order[hole];
        transfer(*at(hole), *at(from));
        order[hole] = hole;
        hole = from;
      }
      transfer(*at(hole), held);
    } catch (...) {
      transfer(*at(hole), held);  // the put-back: once more, into the one place that holds none
      throw;
    }
    order[hole] = hole;
  }
}

// Sorts the range [first, last) through its places: sort_places(places_first, places_last) sorts
// the places 0..n-1 (by places_compare), then each element moves once to its own place.
template <class RandomIt, class SortPlaces>
void sort_through_places(RandomIt first, RandomIt last, const SortPlaces& sort_places) {
  std::vector<std::size_t> order(static_cast<std::size_t>(last - first));
  std::iota(order.begin(), order.end(), std::size_t{0});
  sort_places(order.begin(), order.end());
  place_by_order(first, order);
}

}  // namespace by_order
}  // namespace detail
}  // namespace quorlith
