// SPDX-License-Identifier: MIT
// Sorting elements that can only be moved: the engine sorts their places (indices, which it can
// copy and carry in its branch-free loops), and the elements then move once each to where the
// sorted places say, instead of being exchanged step after step.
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

// True for elements that the entries sort by their places: those that cannot be copied.
template <class T>
constexpr bool sorted_by_places = !std::is_copy_constructible_v<T> || !std::is_copy_assignable_v<T>;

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

// Moves the elements of the range at first so that place k receives the element that was at
// order[k]; order, a permutation of 0..n-1, is consumed (each place is marked done as it is
// filled). Follows each cycle of the permutation with one element held aside, so every element
// moves once, and each cycle once more for the held one. Where a move throws (and, as assumed of
// every element operation, changes nothing when it does), the held element goes back into the one
// place that holds none, so the range stays a permutation of its elements; the exception leaves.
template <class RandomIt>
void place_by_order(RandomIt first, std::vector<std::size_t>& order) {
  using element = typename std::iterator_traits<RandomIt>::value_type;
  const auto at = [first](std::size_t k) { return first + static_cast<std::ptrdiff_t>(k); };
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    element held(std::move(*at(start)));
    std::size_t hole = start;  // the place whose element has left
    try {
      while (order[hole] != start) {
        const std::size_t from = order[hole];
        *at(hole) = std::move(*at(from));
        order[hole] = hole;
        hole = from;
      }
    } catch (...) {
      *at(hole) = std::move(held);
      throw;
    }
    *at(hole) = std::move(held);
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
