// SPDX-License-Identifier: MIT
// The task-parallel three-way quicksort and the entry that runs it on a team.
#pragma once

#include <omp.h>

#include "counters.hpp"
#include "detail/common/brief_waits.hpp"
#include "detail/common/first_failure.hpp"
#include "detail/common/needs_openmp.hpp"
#include "detail/common/requirements.hpp"
#include "detail/quicksort/recursion.hpp"
#include "detail/quicksort/tunables.hpp"

namespace quorlith {
namespace detail {

// Sorts the inclusive range [first, last] in place; equivalent elements may end in any order.
// Call from inside a parallel region so that other threads can run its tasks. At or above the
// cut-off it returns sorted, having waited in a task group for every task it made; below it, it
// returns once its tasks exist, and the caller waits at a task synchronisation point (an
// enclosing task group or the region's closing barrier). With a comparator that carries a
// failure record (parallel_sort's), an exception thrown by a comparison or a swap is kept there
// and this call and every task it made stop early, leaving a permutation of the range; with any
// other comparator the exception leaves, and from inside a task that ends the program.
template <class RandomIt, class Compare>
void qsort3w(RandomIt first, RandomIt last, Compare comp) {
  // Inclusive at its edge, as its callers know it; half-open inside, as the rest of the engine.
  recursion::sort_by_rule(first, last + 1, comp, recursion::first_pivot{});
}

// Sorts the half-open range [first, last) in place on a region of sort_team_size threads and
// resets sort_depth and shared_steps first. Returns when the range is sorted and all its tasks
// have completed. Inside another parallel region the team follows the runtime's nesting setting.
// A range shorter than final_task_below_elements is sorted on the calling thread with no region:
// its first task would be final, so every step would run on the thread that opened the region while
// the rest of the team only waited (the steps and sort_depth are the same either way). If a
// comparison or a swap throws on any thread, the rest of the work is dropped and the first such
// exception is rethrown here once the team has stopped; the range then holds a permutation of
// its elements (given swaps that leave both elements as they were when they throw).
// Elements need copies; trivially copyable ones of 1, 2, 4 or 8 bytes in contiguous storage take
// branch-free loops that leave the same arrangement. Every region asks for 12 threads whatever
// the machine; with libgomp and a default team of another size, each change between such a
// region and a default-team one costs milliseconds. On libomp call avoid_libomp_faults() first;
// unless the environment sets a blocktime, the region's threads spin for at most a millisecond
// before they sleep (brief_waits.hpp).
// Slow inputs, measured with 64-bit values on 15 cores (GCC 12 -O3 unless named), all of which
// end (the smaller sizes of each are run by the engine_slow_input_tests target):
//   - reversed: 10^5 4.3 s, 2*10^5 16-28 s; organ pipe: 2*10^5 4.3 s (the first element is the
//     pivot, so each step peels one element);
//   - sorted: 10^5 60 ms, 10^6 1.1-1.6 s, where std::sort takes about 2 ms;
//   - a comparator that answers true for every pair: 10^5 2.1-2.3 s, 3*10^5 19-23 s (GCC and
//     clang 19; quadratic, so 3*10^6 takes about half an hour).
// No input overflows a stack.
template <class RandomIt, class Compare>
void parallel_sort(RandomIt first, RandomIt last, Compare comp) {
  static_assert(requirements::check_sortable<RandomIt>());
  const brief_waits::scope waits;
  recursion::sort_on_team(first, last, comp, tunables::min_sharing_threads);
}

}  // namespace detail
}  // namespace quorlith
