// Task-parallel three-way quicksort and a key-then-value sort built on it, on OpenMP.
// Header only; needs nothing but the standard library and the compiler's OpenMP support.
#pragma once

#include <omp.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace internal {

// Partition steps counted since the last reset by parallel_sort. Diagnostic only: many tasks add
// to it at once and concurrent sorts reset it, so it is atomic and nothing in the sort reads it.
inline std::atomic<std::uint64_t> sort_depth{0};

// Ranges longer than this split into two awaited tasks; shorter ones leave one task behind.
constexpr std::ptrdiff_t wait_cutoff = 1'000'000;

// Threads requested for every sorting region, whatever the number of processors.
constexpr int sort_team_size = 12;

// Sorts the inclusive range [first, last] in place; equivalent elements may end in any order.
// Call from inside a parallel region so that other threads can run its tasks. Above the cut-off it
// returns sorted; below it, it returns once its task exists, and the caller waits at a task
// synchronisation point (an enclosing task group or the region's closing barrier).
template <class RandomIt, class Compare>
void qsort3w(RandomIt first, RandomIt last, Compare comp) {
  if (!(first < last)) return;
  sort_depth.fetch_add(1, std::memory_order_relaxed);
  const auto d = last - first;

  // Dijkstra partition around a copy of the first element: [first, lt) before the pivot,
  // [lt, gt] equivalent to it, (gt, last] after it.
  const auto pivot = *first;
  RandomIt lt = first;
  RandomIt i = first + 1;
  RandomIt gt = last;
  bool has_left = false;
  bool has_right = false;
  while (!(gt < i)) {
    if (comp(*i, pivot)) {
      std::iter_swap(lt, i);
      ++lt;
      ++i;
      has_left = true;
    } else if (comp(pivot, *i)) {
      std::iter_swap(i, gt);
      --gt;  // i stays: the element that came from gt is still unexamined
      has_right = true;
    } else {
      ++i;
    }
  }

  // The range tests run inside the tasks, so lt - 1 and gt + 1 are formed only for a real part.
  if (d >= wait_cutoff) {
#pragma omp taskgroup
    {
#pragma omp task untied firstprivate(first, lt, has_left, comp)
      if (lt - first > 0 && has_left) qsort3w(first, lt - 1, comp);
#pragma omp task untied firstprivate(gt, last, has_right, comp)
      if (last - gt > 0 && has_right) qsort3w(gt + 1, last, comp);
    }
  } else {
#pragma omp task untied firstprivate(first, lt, gt, last, has_left, has_right, comp)
    {
      if (lt - first > 0 && has_left) qsort3w(first, lt - 1, comp);
      if (last - gt > 0 && has_right) qsort3w(gt + 1, last, comp);
    }
  }
}

// Sorts the half-open range [first, last) in place on a region of sort_team_size threads and
// resets sort_depth first. Returns when the range is sorted and all its tasks have completed.
// Inside another parallel region the team follows the runtime's nesting setting.
template <class RandomIt, class Compare>
void parallel_sort(RandomIt first, RandomIt last, Compare comp) {
  sort_depth.store(0, std::memory_order_relaxed);
  if (!(first < last)) return;  // last - 1 would name no element
#pragma omp parallel num_threads(sort_team_size) shared(first, last, comp)
  {
#pragma omp master
    qsort3w(first, last - 1, comp);
  }  // the closing barrier runs every task that qsort3w left behind
}

// Sorts [first, last) by comp_key with parallel_sort, inside a task as the key-then-value sort
// does. Outside a region the task runs at once; the taskwait makes that ordering a guarantee.
template <class RandomIt, class KeyCompare>
void sort_by_key(RandomIt first, RandomIt last, KeyCompare comp_key) {
#pragma omp task untied firstprivate(first, last, comp_key)
  parallel_sort(first, last, comp_key);
#pragma omp taskwait
}

// Returns 0, every offset p of [first, last) whose key is not equivalent to the one before it,
// and last - first, in ascending order: run k is [b(k), b(k+1)). Assumes a non-empty range.
template <class RandomIt, class KeyCompare>
std::vector<std::size_t> find_run_bounds(RandomIt first, RandomIt last, KeyCompare comp_key) {
  std::vector<std::size_t> run_bounds;
  omp_lock_t bounds_lock;
  omp_init_lock(&bounds_lock);
  run_bounds.push_back(0);
  const std::ptrdiff_t n = last - first;
#pragma omp parallel shared(first, n, comp_key, run_bounds, bounds_lock)
  {
#pragma omp for schedule(static)
    for (std::ptrdiff_t p = 1; p < n; ++p) {
      if (comp_key(first[p], first[p - 1]) || comp_key(first[p - 1], first[p])) {
        omp_set_lock(&bounds_lock);
        run_bounds.push_back(static_cast<std::size_t>(p));
        omp_unset_lock(&bounds_lock);
      }
    }
  }
  omp_destroy_lock(&bounds_lock);
  run_bounds.push_back(static_cast<std::size_t>(n));

  // Threads appended in the order they took the lock, so the offsets are sorted before use.
  parallel_sort(run_bounds.begin(), run_bounds.end(), std::less<std::size_t>{});
  return run_bounds;
}

// Sorts every run [first + b(k), first + b(k+1)) by comp_value, the runs spread over the default
// team; each run sort opens a nested region whose size follows the runtime's nesting setting.
template <class RandomIt, class ValueCompare>
void sort_runs(RandomIt first, const std::vector<std::size_t>& run_bounds,
               ValueCompare comp_value) {
  const auto run_count = static_cast<std::ptrdiff_t>(run_bounds.size()) - 1;
#pragma omp parallel shared(first, comp_value, run_bounds, run_count)
  {
#pragma omp for schedule(static)
    for (std::ptrdiff_t k = 0; k < run_count; ++k) {
      const auto run_first = first + static_cast<std::ptrdiff_t>(run_bounds[k]);
      const auto run_last = first + static_cast<std::ptrdiff_t>(run_bounds[k + 1]);
      parallel_sort(run_first, run_last, comp_value);
    }
  }
}

// Sorts [first, last) of records by key and, within equal keys, by value. Call from outside any
// parallel region. Leaves sort_depth at the count of the run sort that started last.
template <class RandomIt, class KeyCompare, class ValueCompare>
void parallel_stable_sort(RandomIt first, RandomIt last, KeyCompare comp_key,
                          ValueCompare comp_value) {
  if (!(first < last)) return;
  sort_by_key(first, last, comp_key);
  const std::vector<std::size_t> run_bounds = find_run_bounds(first, last, comp_key);
  sort_runs(first, run_bounds, comp_value);
}

}  // namespace internal
