// SPDX-License-Identifier: MIT
// The samplesort's base case, the sequential sort under its buckets: an introsort (quicksort on
// medians, heap sort past its depth limit, insertion sort on short ranges) for elements whose
// moves cannot throw. It moves elements only by swaps and by one guarded insertion, so that a
// comparison that throws leaves the range a permutation of its elements.
#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

#include "../common/checks.hpp"
#include "../common/heap_sort.hpp"
#include "../common/medians.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace base_case {

// Whether the samplesort and this sort take elements of type T: their moves and swaps must not
// throw, since they move elements out of the range and back.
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

// Partitions [first, last), last - first >= 3, around the element at first: returns the place p
// the pivot ends at, with nothing in [first, p) ordered after it and nothing in (p, last)
// ordered before it. Both scans stop at elements equivalent to the pivot, so ranges of equal
// elements split in the middle. Bounded scans: a comparator that is no strict weak order cannot
// drive them out of the range.
template <class RandomIt, class Compare>
RandomIt partition_around_first(RandomIt first, RandomIt last, Compare& comp) {
  RandomIt i = first + 1;
  RandomIt j = last - 1;
  for (;;) {
    while (i <= j && comp(*i, *first)) ++i;
    while (i <= j && comp(*first, *j)) --j;
    if (!(i < j)) break;
    std::iter_swap(i, j);
    ++i;
    --j;
  }
  if (j != first) std::iter_swap(first, j);
  return j;
}

// Sorts [first, last) by introsort within depth_left quicksort steps on any one path, then heap
// sort; ranges of insertion_sort_elements elements or fewer by insertion. O(n log n) comparisons on
// every input given depth_left = 2 log2(n). Deterministic. Assumes moves_cannot_throw.
template <class RandomIt, class Compare>
void introsort(RandomIt first, RandomIt last, Compare& comp, int depth_left) {
  while (last - first > tunables::insertion_sort_elements) {
    if (depth_left-- == 0) {
      heap_sort::sort(first, last, comp);
      return;
    }
    if (last - first >= tunables::introsort_ninther_from_elements) {
      medians::ninther_to_front(first, last, comp);
    } else {
      medians::of_three_to(first, first + 1, first + (last - first) / 2, last - 1, comp);
    }
    const RandomIt pivot = partition_around_first(first, last, comp);
    QUORLITH_DEBUG_ASSERT(!(pivot < first) && pivot < last);
    // The smaller part first, by recursion, the larger one by the loop: O(log n) stack.
    if (pivot - first < last - pivot) {
      introsort(first, pivot, comp, depth_left);
      first = pivot + 1;
    } else {
      introsort(pivot + 1, last, comp, depth_left);
      last = pivot;
    }
  }
  insertion_sort(first, last, comp);
}

// Sorts [first, last) on the calling thread with introsort's depth limit of 2 log2(n).
template <class RandomIt, class Compare>
void sort(RandomIt first, RandomIt last, Compare& comp) {
  introsort(first, last, comp, heap_sort::depth_limit(last - first));
}

}  // namespace base_case
}  // namespace detail
}  // namespace quorlith
