// SPDX-License-Identifier: MIT
// parallel_sort with its big steps shared whatever the machine: a step of more than a million
// elements is then shared by however many threads join its first count, where parallel_sort
// would want at least min_sharing_threads.
#pragma once

#include "quorlith/sort_engine.hpp"

// Sorts [first, last) as parallel_sort does; when forced, every big step is shared even on a
// machine too small or too busy for a team to form.
template <class RandomIt, class Compare>
void parallel_sort_sharing(bool forced, RandomIt first, RandomIt last, Compare comp) {
  quorlith::detail::recursion::sort_on_team(
      first, last, comp, forced ? 1 : quorlith::detail::tunables::min_sharing_threads);
}
