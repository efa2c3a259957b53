// SPDX-License-Identifier: MIT
// The one pass that both layers make before they sort: sorted ranges left, strictly descending
// ones reversed.
#pragma once

#include "elements.hpp"

namespace quorlith {
namespace detail {
namespace one_pass {

// Sorted and strictly descending ranges, which users sort often and which cost a quicksort every
// step in full, are recognised in one pass: a sorted one is left as it is, a strictly descending
// one is reversed (by exchanges). Returns whether the range is then sorted; the pass stops at the
// first pair that rules both out, so other inputs pay a few comparisons.
template <class RandomIt, class Compare>
bool sorted_or_reversed(RandomIt first, RandomIt last, Compare& comp) {
  if (last - first < 2) return false;
  RandomIt k = first + 1;
  while (k != last && !comp(*k, *(k - 1))) ++k;
  const bool sorted = k == last;
  bool descending = false;
  if (!sorted && k == first + 1) {
    while (k != last && comp(*k, *(k - 1))) ++k;
    descending = k == last;
  }
  if (!sorted && !descending) return false;
  if (descending) {
    for (RandomIt a = first, b = last - 1; a < b; ++a, --b) elements::exchange(a, b);
  }
  return true;
}

}  // namespace one_pass
}  // namespace detail
}  // namespace quorlith
