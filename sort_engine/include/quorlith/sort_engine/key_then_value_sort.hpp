// SPDX-License-Identifier: MIT
// The key-then-value sort: by key on a team, a parallel scan for the runs of equal keys, and a
// sort by value of every run.
#pragma once

#include <omp.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "detail/common/brief_waits.hpp"
#include "detail/common/checks.hpp"
#include "detail/common/first_failure.hpp"
#include "detail/common/needs_openmp.hpp"
#include "detail/common/polling_lock.hpp"
#include "detail/common/requirements.hpp"
#include "quicksort.hpp"

namespace quorlith {
namespace detail {

namespace key_then_value {

// Sorts [first, last) by comp_key with parallel_sort, inside a task as the key-then-value sort
// does. Outside a region the task runs at once; the taskwait makes that ordering a guarantee.
// What the sort throws is carried out of the task and rethrown here.
template <class RandomIt, class KeyCompare>
void sort_by_key(RandomIt first, RandomIt last, KeyCompare comp_key) {
  first_failure::record failures;
#pragma omp task untied firstprivate(first, last, comp_key) shared(failures)
  failures.run([&] { parallel_sort(first, last, comp_key); });
#pragma omp taskwait
  failures.rethrow_if_failed();
}

// Returns 0, every offset p of [first, last) whose key is not equivalent to the one before it,
// and last - first, in ascending order: run k is [b(k), b(k+1)). Assumes a non-empty range.
// The first exception that a comparison or an append throws is rethrown once the team is done;
// the offsets after it are not looked at.
template <class RandomIt, class KeyCompare>
std::vector<std::size_t> find_run_bounds(RandomIt first, RandomIt last, KeyCompare comp_key) {
  std::vector<std::size_t> run_bounds;
  omp_lock_t bounds_lock;
  omp_init_lock(&bounds_lock);
  run_bounds.push_back(0);
  const std::ptrdiff_t n = last - first;
  first_failure::record failures;
#pragma omp parallel num_threads(omp_get_max_threads()) \
    shared(first, n, comp_key, run_bounds, bounds_lock, failures)
  {
#pragma omp for schedule(static)
    for (std::ptrdiff_t p = 1; p < n; ++p) {
      if (failures.failed()) continue;
      failures.run([&] {
        if (comp_key(first[p], first[p - 1]) || comp_key(first[p - 1], first[p])) {
          polling_lock::take(bounds_lock);
          // kept here, so that the lock is let go whatever the append throws
          failures.run([&] { run_bounds.push_back(static_cast<std::size_t>(p)); });
          omp_unset_lock(&bounds_lock);
        }
      });
    }
  }
  omp_destroy_lock(&bounds_lock);
  failures.rethrow_if_failed();
  run_bounds.push_back(static_cast<std::size_t>(n));

  // Threads appended in the order they took the lock, so the offsets are sorted before use.
  parallel_sort(run_bounds.begin(), run_bounds.end(), std::less<std::size_t>{});
  return run_bounds;
}

// Sorts every run [first + b(k), first + b(k+1)) by comp_value, the runs spread over the default
// team; each run sort opens a nested region whose size follows the runtime's nesting setting.
// Where the default team is one thread the runs are sorted in order on the calling thread with
// no enclosing region: a region of one thread is not an active level, so each run's region gets
// the same team either way, but as a nested region it would be given freshly started threads
// every time, where an outermost one reuses the runtime's pool. The first exception that a run's
// sort throws is rethrown once the team is done; runs not yet started by then are left as they
// are.
template <class RandomIt, class ValueCompare>
void sort_runs(RandomIt first, const std::vector<std::size_t>& run_bounds,
               ValueCompare comp_value) {
  const auto run_count = static_cast<std::ptrdiff_t>(run_bounds.size()) - 1;
  first_failure::record failures;
  auto sort_run = [&](std::ptrdiff_t k) {
    if (failures.failed()) return;
    const auto run = static_cast<std::size_t>(k);
    const auto run_first = first + static_cast<std::ptrdiff_t>(run_bounds[run]);
    const auto run_last = first + static_cast<std::ptrdiff_t>(run_bounds[run + 1]);
    failures.run([&] { parallel_sort(run_first, run_last, comp_value); });
  };
  const int loop_team = omp_get_max_threads();
  if (loop_team == 1) {
    for (std::ptrdiff_t k = 0; k < run_count; ++k) sort_run(k);
  } else {
#pragma omp parallel num_threads(loop_team) shared(run_count, sort_run)
    {
#pragma omp for schedule(static)
      for (std::ptrdiff_t k = 0; k < run_count; ++k) sort_run(k);
    }
  }
  failures.rethrow_if_failed();
}

}  // namespace key_then_value

// Sorts [first, last) of records by key and, within equal keys, by value. Call from outside any
// parallel region. Leaves sort_depth at the count of the run sort that started last. The first
// exception that a comparator or a swap throws ends the sort and is rethrown here, with the range
// a permutation of its elements. "Stable" means key, then value: items equivalent under both
// comparators may change places; it is not std::stable_sort's guarantee. Slow input: distinct
// keys, where every place starts a run and the run bounds, appended in lock order, are sorted by
// parallel_sort's first-element pivot: 2*10^6 records took 1.0 s (GCC 12 -O3, 15 cores; 8.7-25 s
// with the lock taken by omp_set_lock on a loaded machine), against 22 ms for
// quorlith::sort_by_key_then_value (compare_shapes' distinct_keys rows). On libomp, unless the
// environment sets a blocktime, the threads of its regions spin for at most a millisecond before
// they sleep (brief_waits.hpp).
template <class RandomIt, class KeyCompare, class ValueCompare>
void parallel_stable_sort(RandomIt first, RandomIt last, KeyCompare comp_key,
                          ValueCompare comp_value) {
  static_assert(requirements::check_sortable<RandomIt>());
  if (!(first < last)) return;
  const brief_waits::scope waits;  // for the scan's and the run loop's regions too
  key_then_value::sort_by_key(first, last, comp_key);
  const std::vector<std::size_t> run_bounds =
      key_then_value::find_run_bounds(first, last, comp_key);
  QUORLITH_DEBUG_ASSERT(run_bounds.front() == 0 &&
                        run_bounds.back() == static_cast<std::size_t>(last - first));
  key_then_value::sort_runs(first, run_bounds, comp_value);
}

}  // namespace detail
}  // namespace quorlith
