// SPDX-License-Identifier: MIT
// The samplesort's base case, the sequential sort under its buckets: an introsort (quicksort on
// medians, heap sort past its depth limit, insertion sort on short ranges) for elements whose
// moves cannot throw. It moves elements only by swaps and by one guarded insertion, so that a
// comparison that throws leaves the range a permutation of its elements.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>

#include "../common/checks.hpp"
#include "../common/heap_sort.hpp"
#include "../common/insertion_sort.hpp"
#include "../common/medians.hpp"
#include "tunables.hpp"

// Whether the processor's one-lane minimum and maximum (x86-64's SSE2) order the network's pairs
// of doubles and floats.
#if defined(__SSE2__) || defined(_M_X64)
#define QUORLITH_MIN_MAX_PAIRS 1
#include <emmintrin.h>
#else
#define QUORLITH_MIN_MAX_PAIRS 0
#endif

namespace quorlith {
namespace detail {
namespace base_case {

using insertion::insertion_sort;
using insertion::moves_cannot_throw;

// The compare-exchanges of Batcher's odd-even merge sort of 16 places, in order: 63 pairs (i, j),
// i < j, after which any 16 values stand sorted. Cut to its first m places (the pairs within
// them) it sorts m values: the places cut off act as values larger than all, which no pair moves.
struct network_of_16 {
  static constexpr int size = 16;
  static constexpr int pairs = 63;
  std::array<std::array<int, 2>, pairs> pair{};
  int count = 0;
  constexpr void merge(int lo, int n, int r) {
    const int step = 2 * r;
    if (step < n) {
      merge(lo, n, step);
      merge(lo + r, n, step);
      for (int i = lo + r; i + r < lo + n; i += step)
        pair[static_cast<std::size_t>(count++)] = {i, i + r};
    } else {
      pair[static_cast<std::size_t>(count++)] = {lo, lo + r};
    }
  }
  constexpr void sort(int lo, int hi) {  // the places [lo, hi]
    if (hi - lo >= 1) {
      const int mid = lo + (hi - lo) / 2;
      sort(lo, mid);
      sort(mid + 1, hi);
      merge(lo, hi - lo + 1, 1);
    }
  }
  constexpr network_of_16() { sort(0, size - 1); }
};
inline constexpr network_of_16 batcher_16{};
static_assert(batcher_16.count == network_of_16::pairs);

// Whether the pairs of the network over T under Compare are put in order by the processor's
// minimum and maximum of one lane (x86-64's SSE2): doubles and floats by std::less or
// std::greater. GCC 12 branches on a select of doubles, which mispredicts on every other pair.
#if QUORLITH_MIN_MAX_PAIRS
template <class T, class Compare>
constexpr bool orders_by_min_max = std::conjunction_v<
    std::disjunction<std::is_same<T, double>, std::is_same<T, float>>,
    std::disjunction<std::is_same<Compare, std::less<T>>, std::is_same<Compare, std::greater<T>>>>;
#else
template <class T, class Compare>
constexpr bool orders_by_min_max = false;
#endif

// Whether short ranges of T under Compare are sorted by the network: values whose pairs are put
// in order without branches. Measured, a sort of 10^7 on one thread by the network against
// insertion sort (-O3, best of 3): 64-bit integers 225 against 244 ms with GCC 12 and 226 against
// 243 with clang 19; normal doubles 250 against 295 with clang but 396 against 283 with GCC,
// which branches on each pair, until its pairs took minsd and maxsd: 128 pieces of 78,125 normal
// doubles, 212-223 ms against 252-273 by insertion (GCC 12 -O3, one thread); a 16-byte struct by
// a member 400 against 295 on both.
template <class T, class Compare>
constexpr bool sorts_by_network = std::is_integral_v<T> || orders_by_min_max<T, Compare>
#if defined(__clang__)
                                  || std::is_floating_point_v<T>
#endif
    ;

#if QUORLITH_MIN_MAX_PAIRS
// Puts x and y in ascending order as `y < x ? swap : keep` would: both lanes take the same
// comparison (minsd's and maxsd's operands are ordered for it), so that a NaN or a signed zero
// leaves x and y as they were, never a copy of one of them.
inline void order_pair(double& x, double& y) {
  const __m128d vx = _mm_load_sd(&x);
  const __m128d vy = _mm_load_sd(&y);
  _mm_store_sd(&x, _mm_min_sd(vy, vx));
  _mm_store_sd(&y, _mm_max_sd(vx, vy));
}
inline void order_pair(float& x, float& y) {
  const __m128 vx = _mm_load_ss(&x);
  const __m128 vy = _mm_load_ss(&y);
  _mm_store_ss(&x, _mm_min_ss(vy, vx));
  _mm_store_ss(&y, _mm_max_ss(vx, vy));
}
#endif

// Puts the places x and y in order by comp: comp(y, x) swaps them. Compares before it writes, so
// a comparison that throws leaves both as they were.
template <class T, class Compare>
void compare_exchange(T& x, T& y, Compare& comp) {
#if QUORLITH_MIN_MAX_PAIRS
  if constexpr (orders_by_min_max<T, Compare>) {
    if constexpr (std::is_same_v<Compare, std::less<T>>) {
      order_pair(x, y);
    } else {
      order_pair(y, x);
    }
    return;
  }
#endif
  const bool swap = comp(y, x);
  const T lower = swap ? y : x;
  const T upper = swap ? x : y;
  x = lower;
  y = upper;
}

// Sorts [first, first + m), m <= 16, by the network's pairs within m. A comparison that throws
// leaves a permutation (see compare_exchange).
template <class RandomIt, class Compare>
void network_sort(RandomIt first, std::ptrdiff_t m, Compare& comp) {
  for (const auto& p : batcher_16.pair) {
    if (p[1] >= m) continue;
    compare_exchange(first[p[0]], first[p[1]], comp);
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

// Puts the pivot of a step over [first, last), last - first >= 3, at first: the ninther of a long
// range, the median of three of a shorter one.
template <class RandomIt, class Compare>
void choose_pivot(RandomIt first, RandomIt last, Compare& comp) {
  if (last - first >= tunables::introsort_ninther_from_elements) {
    medians::ninther_to_front(first, last, comp);
  } else {
    medians::of_three_to(first, first + 1, first + (last - first) / 2, last - 1, comp);
  }
}

// Sorts a range of at most insertion_sort_elements: by the network where sorts_by_network holds,
// by insertion otherwise.
template <class RandomIt, class Compare>
void sort_short(RandomIt first, RandomIt last, Compare& comp) {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  if constexpr (sorts_by_network<T, Compare>) {
    static_assert(tunables::insertion_sort_elements <= network_of_16::size);
    network_sort(first, last - first, comp);
  } else {
    insertion_sort(first, last, comp);
  }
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
    choose_pivot(first, last, comp);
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
  sort_short(first, last, comp);
}

// Moves to nth the element that the sorted range would hold there, with no element of
// [first, nth) ordered after it and none of (nth, last) before it: introsort's steps, each on the
// side that holds nth only, within depth_left steps, then heap sort of what is left. O(n)
// comparisons expected, O(n log n) at worst given depth_left = 2 log2(n). Deterministic. Assumes
// moves_cannot_throw and nth in [first, last).
template <class RandomIt, class Compare>
void introselect(RandomIt first, RandomIt nth, RandomIt last, Compare& comp, int depth_left) {
  while (last - first > tunables::insertion_sort_elements) {
    if (depth_left-- == 0) {
      heap_sort::sort(first, last, comp);
      return;
    }
    choose_pivot(first, last, comp);
    const RandomIt pivot = partition_around_first(first, last, comp);
    if (pivot == nth) return;
    if (nth < pivot) {
      last = pivot;
    } else {
      first = pivot + 1;
    }
  }
  sort_short(first, last, comp);
}

// Sorts [first, last) on the calling thread with introsort's depth limit of 2 log2(n).
template <class RandomIt, class Compare>
void sort(RandomIt first, RandomIt last, Compare& comp) {
  introsort(first, last, comp, heap_sort::depth_limit(last - first));
}

}  // namespace base_case
}  // namespace detail
}  // namespace quorlith
