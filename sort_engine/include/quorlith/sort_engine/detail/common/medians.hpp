// SPDX-License-Identifier: MIT
// Pivot samples: the median of three elements, and Tukey's ninther (the median of three such
// medians), as both layers' quicksorts take them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>

namespace quorlith {
namespace detail {
namespace medians {

// Returns the place of the median of the elements at a, b and c (by comp), with at most three
// comparisons; moves nothing.
template <class RandomIt, class Compare>
RandomIt of_three(RandomIt a, RandomIt b, RandomIt c, Compare& comp) {
  if (comp(*b, *a)) std::swap(a, b);
  if (comp(*c, *b)) b = comp(*c, *a) ? a : c;
  return b;
}

// Swaps the median of the elements at a, b and c to target (by std::iter_swap, so it assumes
// swaps that cannot throw mid-way).
template <class RandomIt, class Compare>
void of_three_to(RandomIt target, RandomIt a, RandomIt b, RandomIt c, Compare& comp) {
  const RandomIt median = of_three(a, b, c, comp);
  if (median != target) std::iter_swap(target, median);
}

// Returns the place of the ninther of [first, back]: the median of the medians of three triples
// spread e = d / 8 apart around first, the middle and back (d = back - first); moves nothing.
template <class RandomIt, class Compare>
RandomIt ninther(RandomIt first, RandomIt back, Compare& comp) {
  const auto d = back - first;
  const auto e = d / 8;
  const RandomIt middle = first + d / 2;
  return of_three(of_three(first, first + e, first + 2 * e, comp),
                  of_three(middle - e, middle, middle + e, comp),
                  of_three(back - 2 * e, back - e, back, comp), comp);
}

// Swaps the ninther of [first, last) to first, n = last - first >= 16: the medians of the triples
// spread e = n / 8 apart go to first + 1, the middle and last - 1, and their median to first.
// Moves elements on the way; a different arrangement from ninther's, each kept by its sort.
template <class RandomIt, class Compare>
void ninther_to_front(RandomIt first, RandomIt last, Compare& comp) {
  const auto n = last - first;
  const auto e = n / 8;
  const RandomIt middle = first + n / 2;
  of_three_to(first + 1, first + 1, first + e, first + 2 * e, comp);
  of_three_to(middle, middle - e, middle, middle + e, comp);
  of_three_to(last - 1, last - 2 * e, last - e, last - 1, comp);
  of_three_to(first, first + 1, middle, last - 1, comp);
}

}  // namespace medians
}  // namespace detail
}  // namespace quorlith
