// SPDX-License-Identifier: MIT
// The sort that bounds both layers' worst case: heap sort, and the depth after which a quicksort
// hands a range to it.
#pragma once

#include <cstddef>

#include "elements.hpp"

namespace quorlith {
namespace detail {
namespace heap_sort {

// Sorts [first, last) by heap sort, in O(n log n) comparisons whatever the input; every move is
// an elements::exchange, so the range stays a permutation when a comparison or a copy throws.
// Deterministic: the arrangement depends only on the input.
template <class RandomIt, class Compare>
void sort(RandomIt first, RandomIt last, Compare& comp) {
  const std::ptrdiff_t n = last - first;
  // Moves the element at i down its subtree of the heap [first, first + size) to its place.
  auto sift_down = [&](std::ptrdiff_t i, std::ptrdiff_t size) {
    for (std::ptrdiff_t child = 2 * i + 1; child < size; child = 2 * i + 1) {
      if (child + 1 < size && comp(first[child], first[child + 1])) ++child;
      if (!comp(first[i], first[child])) return;
      elements::exchange(first + i, first + child);
      i = child;
    }
  };
  for (std::ptrdiff_t i = n / 2 - 1; i >= 0; --i) sift_down(i, n);
  for (std::ptrdiff_t end = n - 1; end > 0; --end) {
    elements::exchange(first, first + end);
    sift_down(0, end);
  }
}

// 2 floor(log2(n)): the quicksort steps that a range of n elements may take on any one path
// before heap sort finishes it, which keeps every input within O(n log n) comparisons.
inline int depth_limit(std::ptrdiff_t n) {
  int depth = 0;
  for (; n > 1; n /= 2) depth += 2;
  return depth;
}

}  // namespace heap_sort
}  // namespace detail
}  // namespace quorlith
