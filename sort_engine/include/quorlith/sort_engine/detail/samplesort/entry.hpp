// SPDX-License-Identifier: MIT
// The phases behind quorlith::sort and quorlith::sort_by_key_then_value: the choice of team and
// algorithm for a range, the lock-free scan for runs of equal keys, and the sort of the runs.
#pragma once

#if defined(_OPENMP)
#include <omp.h>
#else
// Built without OpenMP the entries sort on the calling thread and this header's pragmas are
// ignored on purpose; a system header's warnings are not shown, so none is shown for them.
#pragma GCC system_header
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <numeric>
#include <type_traits>
#include <vector>

#include "../common/by_order.hpp"
#include "../common/checks.hpp"
#include "../common/first_failure.hpp"
#include "../common/heap_sort.hpp"
#include "../common/one_pass.hpp"
#include "../common/team_limits.hpp"
#include "../merging/nearly_sorted.hpp"
#include "../merging/runs.hpp"
#include "../merging/stable_sort.hpp"
#include "base_case.hpp"
#include "select.hpp"
#include "sort_in_place.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace entry {

// Ranges (or runs) that the samplesort could not have memory for and introsort finished on the
// calling thread, over every call: a diagnostic for the tests, which cannot otherwise see the
// fallback taken. Added to once per such range.
inline std::atomic<std::uint64_t> memory_fallbacks{0};

// The team for a range of n elements when the caller asks for `threads` (0 or less: the
// default team): at most omp_get_thread_limit(), tunables::max_entry_team and one thread per
// entry_elements_per_thread elements; one below entry_team_from_elements.
inline int team_for(std::ptrdiff_t n, int threads) {
  std::ptrdiff_t team = threads > 0 ? threads : team_limits::default_team();
  team = std::min<std::ptrdiff_t>(team, team_limits::thread_limit());
  team = std::min<std::ptrdiff_t>(team, tunables::max_entry_team);
  team = std::min<std::ptrdiff_t>(team, n / tunables::entry_elements_per_thread);
  if (n < tunables::entry_team_from_elements) team = 1;
  return static_cast<int>(std::max<std::ptrdiff_t>(team, 1));
}

// The steps of quorlith::sort on one range of elements whose moves cannot throw, once its team is
// chosen: a long range (unless on one thread with `scratch`) of at most merged_runs_at_most
// runs is merged through a buffer of n, if one can be had, and one nearly sorted has its few
// outliers sorted apart and merged back; a shorter one is left or reversed if it is sorted or
// strictly descending; then the base case for a short range and the samplesort for a long one
// (with `scratch`, if given). Where an allocation throws std::bad_alloc (the range
// then a permutation), the range is sorted in place by the base case on the calling thread:
// O(n log n), no memory, but an arrangement of its own.
template <class RandomIt, class Compare>
void sort_movable(RandomIt first, RandomIt last, Compare& comp, int team,
                  samplesort::thread_scratch<RandomIt>* scratch = nullptr) {
  const std::ptrdiff_t n = last - first;
  try {
    if (scratch == nullptr && n >= tunables::shared_one_pass_from_elements) {
      if (merging::sort_by_runs(first, n, comp, team, tunables::merged_runs_at_most)) return;
      const auto sort_outliers = [&](auto outliers_first, auto outliers_last) {
        sort_movable(outliers_first, outliers_last, comp,
                     team_for(outliers_last - outliers_first, team));
      };
      if (merging::sort_nearly_sorted(first, n, comp, team, sort_outliers)) return;
    } else if (one_pass::sorted_or_reversed(first, last, comp)) {
      return;
    }
    if (n <= tunables::samplesort_level_above_elements) {
      base_case::sort(first, last, comp);
      return;
    }
    samplesort::sort_range(first, samplesort::piece::whole(n), comp, team, scratch);
  } catch (const std::bad_alloc&) {
    memory_fallbacks.fetch_add(1, std::memory_order_relaxed);
    base_case::sort(first, last, comp);
  }
}

// quorlith::sort's body (see there). Elements whose moves cannot throw go to the samplesort;
// the rest are sorted through their places, whose moves cannot throw, and then moved once each.
template <class RandomIt, class Compare>
void sort_elements(RandomIt first, RandomIt last, Compare comp, int threads) {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  const std::ptrdiff_t n = last - first;
  if (n < 2) return;
  if constexpr (base_case::moves_cannot_throw<T>) {
    sort_movable(first, last, comp, team_for(n, threads));
  } else {
    by_order::sort_through_places(first, last, [&](auto places_first, auto places_last) {
      sort_elements(places_first, places_last,
                    by_order::places_compare<RandomIt, Compare>{first, comp}, threads);
    });
  }
}

// quorlith::nth_element's body (see there). Elements whose moves may throw are selected through
// their places.
template <class RandomIt, class Compare>
void nth_elements(RandomIt first, RandomIt nth, RandomIt last, Compare comp, int threads) {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  const std::ptrdiff_t n = last - first;
  if (n < 2 || nth == last) return;
  if constexpr (base_case::moves_cannot_throw<T>) {
    try {
      samplesort::select_range(first, n, nth - first, comp, team_for(n, threads));
    } catch (const std::bad_alloc&) {
      memory_fallbacks.fetch_add(1, std::memory_order_relaxed);
      base_case::introselect(first, nth, last, comp, heap_sort::depth_limit(n));
    }
  } else {
    by_order::sort_through_places(first, last, [&](auto places_first, auto places_last) {
      nth_elements(places_first, places_first + (nth - first), places_last,
                   by_order::places_compare<RandomIt, Compare>{first, comp}, threads);
    });
  }
}

// quorlith::partial_sort's body (see there): the selection at middle, then a sort of what is
// before it.
template <class RandomIt, class Compare>
void partial_sort_elements(RandomIt first, RandomIt middle, RandomIt last, Compare comp,
                           int threads) {
  if (middle == first) return;
  if (middle != last) nth_elements(first, middle, last, comp, threads);
  sort_elements(first, middle, comp, threads);
}

// Whether comp orders T so that equivalent elements are identical: integers, enumerations and
// pointers by std::less or std::greater. Any sort of such a range is its stable sort.
template <class T, class Compare>
constexpr bool equivalent_means_identical =
    (std::is_integral_v<T> || std::is_enum_v<T> ||
     std::is_pointer_v<T>)&&(std::is_same_v<Compare, std::less<T>> ||
                             std::is_same_v<Compare, std::less<>> ||
                             std::is_same_v<Compare, std::greater<T>> ||
                             std::is_same_v<Compare, std::greater<>>);

// quorlith::stable_sort's body (see there). Elements whose moves cannot throw are merged; the
// rest are sorted through their places, stably, and then moved once each.
template <class RandomIt, class Compare>
void stable_sort_elements(RandomIt first, RandomIt last, Compare comp, int threads) {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  const std::ptrdiff_t n = last - first;
  if (n < 2) return;
  if constexpr (equivalent_means_identical<T, Compare>) {
    sort_elements(first, last, comp, threads);
  } else if constexpr (base_case::moves_cannot_throw<T>) {
    merging::stable_sort_movable(first, last, comp, team_for(n, threads));
  } else {
    by_order::sort_through_places(first, last, [&](auto places_first, auto places_last) {
      stable_sort_elements(places_first, places_last,
                           by_order::places_compare<RandomIt, Compare>{first, comp}, threads);
    });
  }
}

// Returns 0, every offset p of [first, last) whose key is not equivalent to the one before it,
// and n, in ascending order: run k is [b(k), b(k+1)). The team's threads each scan one stretch
// and keep its bounds; the stretches are joined in order, so no lock is taken and nothing is
// sorted. The first exception a comparison or an append throws is rethrown once the team is done.
template <class RandomIt, class KeyCompare>
std::vector<std::size_t> key_run_bounds(RandomIt first, RandomIt last, KeyCompare comp_key,
                                        int team) {
  const std::ptrdiff_t n = last - first;
  const std::ptrdiff_t stretches = team;
  std::vector<std::vector<std::size_t>> found(static_cast<std::size_t>(stretches));
  first_failure::record failures;
#pragma omp parallel for num_threads(team) schedule(static, 1) firstprivate(comp_key) \
    shared(first, n, stretches, found, failures)
  for (std::ptrdiff_t s = 0; s < stretches; ++s) {
    failures.run([&] {
      const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(1, n * s / stretches);
      const std::ptrdiff_t hi = n * (s + 1) / stretches;
      auto& bounds = found[static_cast<std::size_t>(s)];
      for (std::ptrdiff_t p = lo; p < hi && !failures.failed(); ++p) {
        if (comp_key(first[p - 1], first[p]) || comp_key(first[p], first[p - 1])) {
          bounds.push_back(static_cast<std::size_t>(p));
        }
      }
    });
  }
  failures.rethrow_if_failed();
  std::vector<std::size_t> run_bounds{0};
  for (const auto& bounds : found)
    run_bounds.insert(run_bounds.end(), bounds.begin(), bounds.end());
  run_bounds.push_back(static_cast<std::size_t>(n));
  QUORLITH_DEBUG_ASSERT(std::is_sorted(run_bounds.begin(), run_bounds.end()));
  return run_bounds;
}

// Sorts every run [first + b(k), first + b(k+1)) by comp_value. Runs longer than a team's share
// are sorted one after another by quorlith::sort on the team; the others, largest first, from a
// work list on one region of the team, each on the thread that takes it. The first exception is
// rethrown once the team is done; runs not yet started by then are left as they are.
template <class RandomIt, class ValueCompare>
void sort_value_runs(RandomIt first, const std::vector<std::size_t>& run_bounds,
                     ValueCompare comp_value, int team) {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  const auto runs = run_bounds.size() - 1;
  const auto n = static_cast<std::ptrdiff_t>(run_bounds.back());
  const auto run_size = [&](std::size_t k) {
    return static_cast<std::ptrdiff_t>(run_bounds[k + 1] - run_bounds[k]);
  };
  const std::ptrdiff_t long_run =
      std::max<std::ptrdiff_t>(tunables::entry_team_from_elements,
                               n / std::max(1, team) / tunables::samplesort_shared_bucket_share);
  std::vector<std::size_t> work;
  std::ptrdiff_t longest_short = 0;
  for (std::size_t k = 0; k < runs; ++k) {
    const auto size = run_size(k);
    if (size < 2) continue;
    if (team > 1 && size > long_run) {
      const auto run_first = first + static_cast<std::ptrdiff_t>(run_bounds[k]);
      sort_movable(run_first, run_first + size, comp_value, team_for(size, team));
    } else {
      work.push_back(k);
      longest_short = std::max(longest_short, size);
    }
  }
  std::sort(work.begin(), work.end(), [&](std::size_t x, std::size_t y) {
    return run_size(x) != run_size(y) ? run_size(x) > run_size(y) : x < y;
  });

  // Each short run takes the steps of sort_movable on one thread, so that its arrangement is the
  // one a team would give it, with the thread's own scratch.
  static_assert(base_case::moves_cannot_throw<T>, "others are sorted through their places");
  first_failure::record failures;
  std::atomic<std::size_t> next{0};
  const auto sort_run = [&](std::size_t k, ValueCompare& comp,
                            samplesort::thread_scratch<RandomIt>& scratch) {
    const auto run_first = first + static_cast<std::ptrdiff_t>(run_bounds[k]);
    sort_movable(run_first, run_first + run_size(k), comp, 1, &scratch);
  };
  const int loop_team =
      static_cast<int>(std::min<std::ptrdiff_t>(team, static_cast<std::ptrdiff_t>(work.size())));
  if (loop_team <= 1) {
    samplesort::thread_scratch<RandomIt> scratch(longest_short);
    for (const std::size_t k : work) sort_run(k, comp_value, scratch);
  } else {
#pragma omp parallel num_threads(loop_team) firstprivate(comp_value) \
    shared(work, next, failures, sort_run)
    {
      samplesort::thread_scratch<RandomIt> scratch(longest_short);
      for (;;) {
        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= work.size() || failures.failed()) break;
        failures.run([&] { sort_run(work[i], comp_value, scratch); });
      }
    }
  }
  failures.rethrow_if_failed();
}

// quorlith::sort_by_key_then_value's body (see there).
template <class RandomIt, class KeyCompare, class ValueCompare>
void sort_records(RandomIt first, RandomIt last, KeyCompare comp_key, ValueCompare comp_value,
                  int threads) {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  const std::ptrdiff_t n = last - first;
  if (n < 2) return;
  if constexpr (!base_case::moves_cannot_throw<T>) {
    by_order::sort_through_places(first, last, [&](auto places_first, auto places_last) {
      sort_records(places_first, places_last,
                   by_order::places_compare<RandomIt, KeyCompare>{first, comp_key},
                   by_order::places_compare<RandomIt, ValueCompare>{first, comp_value}, threads);
    });
  } else {
    const int team = team_for(n, threads);
    sort_movable(first, last, comp_key, team);
    const std::vector<std::size_t> run_bounds = key_run_bounds(first, last, comp_key, team);
    sort_value_runs(first, run_bounds, comp_value, team);
  }
}

}  // namespace entry
}  // namespace detail
}  // namespace quorlith
