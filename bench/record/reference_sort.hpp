// SPDX-License-Identifier: MIT
// The sequential baseline: std::sort by key, then std::sort by value within each run of equal keys.
#pragma once

#include <algorithm>

// Sorts [first, last) into key-then-value order on the calling thread; an empty range is left as it
// is.
template <class RandomIt, class KeyCompare, class ValueCompare>
void reference_sort(RandomIt first, RandomIt last, KeyCompare comp_key, ValueCompare comp_value) {
  if (first == last) return;
  std::sort(first, last, comp_key);
  RandomIt run_start = first;
  for (RandomIt p = first + 1; p < last; ++p) {
    if (comp_key(*p, *(p - 1)) || comp_key(*(p - 1), *p)) {
      std::sort(run_start, p, comp_value);
      run_start = p;
    }
  }
  std::sort(run_start, last, comp_value);
}
