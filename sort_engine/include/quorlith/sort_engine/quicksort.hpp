// The task-parallel three-way quicksort and the entry that runs it on a team.
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "debug_assert.hpp"
#include "element_view.hpp"
#include "openmp_runtime.hpp"
#include "sequential_partition.hpp"
#include "shared_greater_half.hpp"
#include "shared_lesser_half.hpp"
#include "tunables.hpp"

namespace internal {

// Partition steps counted since the last reset by parallel_sort. Diagnostic only: many tasks add
// to it at once and concurrent sorts reset it, so it is atomic and nothing in the sort reads it.
inline std::atomic<std::uint64_t> sort_depth{0};

// Partition steps that the team shared since the same reset; diagnostic like sort_depth, so that
// a caller can see which path its sort took.
inline std::atomic<std::uint64_t> shared_steps{0};

// Partitions the inclusive range [first, last], d = last - first >= 1, around pivot, a copy of
// the element at first: on return [first, lt) orders before the pivot, [lt, gt] is equivalent to
// it and (gt, last] orders after it, arranged exactly as Dijkstra's straight loop leaves them.
// A step with d >= min_shared_step is shared by the team when at least min_threads processors
// are available and min_threads threads take part in its first count; otherwise one loop runs on
// this thread. Returns true when the step was shared.
template <class RandomIt, class T, class Compare>
bool partition_step(RandomIt first, RandomIt last, const T& pivot, Compare& comp, RandomIt& lt,
                    RandomIt& gt, std::ptrdiff_t min_threads = min_sharing_threads) {
  const auto d = last - first;
  lt = first;
  RandomIt i = first + 1;
  gt = last;
  if (d >= min_shared_step && omp_get_num_threads() >= std::min<std::ptrdiff_t>(min_threads, 2) &&
      omp_get_num_procs() >= min_threads &&
      partition_greater_shared(first, last, pivot, comp, shared_partition_pieces, min_threads,
                               gt)) {
    // The greater elements went up in shares on the team's threads; the lesser ones settle the
    // same way. Together the two halves leave what the straight loop leaves.
    lt = partition_lesser_shared(first, gt, pivot, comp, thin_level, min_threads);
    shared_steps.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  // The branch-free loop is faster where the pivot splits the range evenly and branches would
  // mispredict; both loops leave the same arrangement.
  if constexpr (branch_free_eligible<RandomIt>) {
    if (d >= branch_free_min_range && pivot_splits_evenly(first, d, pivot, comp)) {
      partition_branch_free(first, lt, i, gt, pivot, comp);
    }
  }
  partition_straight(lt, i, gt, pivot, comp);
  return false;
}

// Sorts the inclusive range [first, last] in place; equivalent elements may end in any order.
// Call from inside a parallel region so that other threads can run its tasks. Above the cut-off it
// returns sorted; below it, it returns once its task exists, and the caller waits at a task
// synchronisation point (an enclosing task group or the region's closing barrier).
template <class RandomIt, class Compare>
void qsort3w(RandomIt first, RandomIt last, Compare comp) {
  if (!(first < last)) return;
  sort_depth.fetch_add(1, std::memory_order_relaxed);
  const auto d = last - first;

  using element = typename std::iterator_traits<RandomIt>::value_type;
  const element pivot = *first;
  RandomIt lt;
  RandomIt gt;
  partition_step(first, last, pivot, comp, lt, gt);
  QUORLITH_DEBUG_ASSERT(!(lt < first) && lt <= gt && !(last < gt));
  const bool has_left = first < lt;  // some element moved into the lower block
  const bool has_right = gt < last;  // some element moved into the upper block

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
// resets sort_depth and shared_steps first. Returns when the range is sorted and all its tasks
// have completed. Inside another parallel region the team follows the runtime's nesting setting.
template <class RandomIt, class Compare>
void parallel_sort(RandomIt first, RandomIt last, Compare comp) {
  sort_depth.store(0, std::memory_order_relaxed);
  shared_steps.store(0, std::memory_order_relaxed);
  if (!(first < last)) return;  // last - 1 would name no element
#pragma omp parallel num_threads(sort_team_size) shared(first, last, comp)
  {
#pragma omp master
    qsort3w(first, last - 1, comp);
  }  // the closing barrier runs every task that qsort3w left behind
}

}  // namespace internal
