// SPDX-License-Identifier: MIT
// quorlith::sort: the engine's quicksort with the guarantees of the sorts a team would otherwise
// pick: O(n log n) comparisons on every input, a team of the caller's size, a default comparator.
#pragma once

#include <omp.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <vector>

#include "sort_engine/detail/by_order.hpp"
#include "sort_engine/detail/recursion.hpp"
#include "sort_engine/detail/requirements.hpp"
#include "sort_engine/detail/tunables.hpp"
#include "sort_engine/key_then_value_sort.hpp"

namespace quorlith {

// Sorts [first, last) in place by comp on a team of `threads` threads (0 or less: the default
// team, omp_get_max_threads()), with the engine's partition loops, shared steps and tasks. A
// range found sorted, or strictly descending, in one pass is left or reversed. Each step
// partitions around the median of a sample, and a range still unsorted after 2 log2(n) steps
// is finished by heap sort, so every input takes O(n log n) comparisons. A range shorter than
// 8,192 elements, or a team of one, is sorted on the calling thread with no region. Equivalent
// elements may end in any order, but the arrangement depends only on the input and comp, never
// on the team. May be called inside a parallel region (its region then follows the runtime's
// nesting setting). The first exception that a comparison, a copy or a move throws is rethrown
// once the team has stopped, with the range a permutation of its elements (given element
// operations that change nothing when they throw). Elements that cannot be copied are sorted by
// their places (n indices of extra memory) and then moved once each. sort_depth and shared_steps
// count this call's steps as they count parallel_sort's.
template <class RandomIt, class Compare>
void sort(RandomIt first, RandomIt last, Compare comp, int threads) {
  static_assert(detail::requirements::check_movable_sortable<RandomIt>());
  using element = typename std::iterator_traits<RandomIt>::value_type;
  if constexpr (detail::by_order::sorted_by_places<element>) {
    detail::by_order::sort_through_places(first, last, [&](auto places_first, auto places_last) {
      quorlith::sort(places_first, places_last,
                     detail::by_order::places_compare<RandomIt, Compare>{first, comp}, threads);
    });
  } else {
    if (detail::recursion::finished_in_one_pass(first, last, comp)) return;
    int team = threads > 0 ? threads : omp_get_max_threads();
    if (last - first < detail::tunables::entry_team_range) team = 1;  // on the calling thread
    detail::recursion::sort_by_sampled_pivots(first, last, comp, team);
  }
}

// quorlith::sort on the default team.
template <class RandomIt, class Compare>
void sort(RandomIt first, RandomIt last, Compare comp) {
  quorlith::sort(first, last, comp, 0);
}

// quorlith::sort by operator<, on the default team.
template <class RandomIt>
void sort(RandomIt first, RandomIt last) {
  quorlith::sort(first, last, std::less<typename std::iterator_traits<RandomIt>::value_type>{}, 0);
}

// Sorts [first, last) of records by comp_key and, within equivalent keys, by comp_value, every
// phase on a team of `threads` threads (0 or less: the default team): the key sort and the sort
// of the run bounds as quorlith::sort, the scan for key changes, and the loop over the runs, each
// run sorted as quorlith::sort sorts on one thread. O(n log n) comparisons on every input; no
// change of team shape between the phases. Items equivalent under both comparators may end in
// any order (the name claims no stability), in the same order on every team. May be called
// inside a parallel region; exceptions and elements that cannot be copied as for quorlith::sort.
template <class RandomIt, class KeyCompare, class ValueCompare>
void sort_by_key_then_value(RandomIt first, RandomIt last, KeyCompare comp_key,
                            ValueCompare comp_value, int threads = 0) {
  static_assert(detail::requirements::check_movable_sortable<RandomIt>());
  if (!(first < last)) return;
  using element = typename std::iterator_traits<RandomIt>::value_type;
  if constexpr (detail::by_order::sorted_by_places<element>) {
    detail::by_order::sort_through_places(first, last, [&](auto places_first, auto places_last) {
      quorlith::sort_by_key_then_value(
          places_first, places_last,
          detail::by_order::places_compare<RandomIt, KeyCompare>{first, comp_key},
          detail::by_order::places_compare<RandomIt, ValueCompare>{first, comp_value}, threads);
    });
  } else {
    const int team = threads > 0 ? threads : omp_get_max_threads();
    quorlith::sort(first, last, comp_key, team);
    const std::vector<std::size_t> run_bounds =
        detail::key_then_value::find_run_bounds(first, last, comp_key, team);
    detail::key_then_value::sort_runs(first, run_bounds, comp_value, team);
  }
}

}  // namespace quorlith
