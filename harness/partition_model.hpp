// SPDX-License-Identifier: MIT
// A sequential model of the engine's quicksort: the same partition rule, applied depth first with
// an explicit stack. Since every partition step depends only on its own range, the engine must
// leave exactly this arrangement, after exactly this many partition steps, on any team.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace model {

// One partition step on the inclusive range a[lo, hi] around a copy of a[lo]. Returns
// {below_end, above_start}: a[lo, below_end) order before the pivot, a[below_end, above_start]
// are equivalent to it and a(above_start, hi] order after it.
template <class T, class Compare>
std::pair<std::ptrdiff_t, std::ptrdiff_t> partition_step(std::vector<T>& a, std::ptrdiff_t lo,
                                                         std::ptrdiff_t hi, Compare comp) {
  const T pivot = a[lo];
  std::ptrdiff_t below_end = lo;
  std::ptrdiff_t next = lo + 1;
  std::ptrdiff_t above_start = hi;
  while (next <= above_start) {
    if (comp(a[next], pivot)) {
      std::swap(a[below_end++], a[next++]);
    } else if (comp(pivot, a[next])) {
      std::swap(a[next], a[above_start--]);
    } else {
      ++next;
    }
  }
  return {below_end, above_start};
}

// One partition step over the whole non-empty vector.
template <class T, class Compare>
std::pair<std::ptrdiff_t, std::ptrdiff_t> partition_step(std::vector<T>& a, Compare comp) {
  return partition_step(a, 0, static_cast<std::ptrdiff_t>(a.size()) - 1, comp);
}

// Sorts the whole vector as the engine would and returns the number of partition steps.
template <class T, class Compare>
std::uint64_t quicksort(std::vector<T>& a, Compare comp) {
  std::uint64_t steps = 0;
  std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> pending;  // inclusive [lo, hi]
  if (!a.empty()) pending.emplace_back(0, static_cast<std::ptrdiff_t>(a.size()) - 1);
  while (!pending.empty()) {
    const auto [lo, hi] = pending.back();
    pending.pop_back();
    if (lo >= hi) continue;
    ++steps;
    const auto [below_end, above_start] = partition_step(a, lo, hi, comp);
    pending.emplace_back(above_start + 1, hi);
    pending.emplace_back(lo, below_end - 1);
  }
  return steps;
}

}  // namespace model
