// SPDX-License-Identifier: MIT
// The recursion of the task-parallel quicksort: one partition step, the hand-on of its two parts
// to tasks, and the team that parallel_sort opens for it.
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "../../counters.hpp"
#include "../common/checks.hpp"
#include "../common/elements.hpp"
#include "../common/first_failure.hpp"
#include "../common/heap_sort.hpp"
#include "../common/medians.hpp"
#include "../common/one_pass.hpp"
#include "sequential_partition.hpp"
#include "shared_greater_half.hpp"
#include "shared_lesser_half.hpp"
#include "sort_context.hpp"
#include "step_probe.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {

namespace recursion {

// The pivot rule of a sort. parallel_sort's takes every range's first element as it stands and
// partitions down to single elements.
struct first_pivot {
  // Whether the rule finishes the range [first, last) itself instead of a step.
  template <class RandomIt, class Compare>
  bool finished_by_rule(RandomIt, RandomIt, Compare&) const {
    return false;
  }
  template <class RandomIt, class Compare>
  void bring_pivot_to_front(RandomIt, RandomIt, Compare&) const {}
  // The rule for the parts of a step.
  first_pivot below() const { return *this; }
};

// one_pass::sorted_or_reversed, resetting the counters as a sort does when it finishes.
template <class RandomIt, class Compare>
bool finished_in_one_pass(RandomIt first, RandomIt last, Compare& comp) {
  if (!one_pass::sorted_or_reversed(first, last, comp)) return false;
  sort_depth.store(0, std::memory_order_relaxed);
  shared_steps.store(0, std::memory_order_relaxed);
  return true;
}

// The sampled rule, quorlith::sort's before its samplesort (compare_shapes' cut-off rows run it
// still): the median of a sample (three elements, or the median of three such medians on a range
// of more than tunables::sampled_ninther_above_elements) goes to the front, so that the step
// partitions around it unchanged; past depth_left steps a range is finished by heap sort. With
// depth_left = 2 log2(n) no input takes more than O(n log n) comparisons.
struct sampled_pivot {
  int depth_left;

  template <class RandomIt, class Compare>
  bool finished_by_rule(RandomIt first, RandomIt last, Compare& comp) const {
    if (depth_left > 0) return false;
    heap_sort::sort(first, last, comp);
    return true;
  }
  template <class RandomIt, class Compare>
  void bring_pivot_to_front(RandomIt first, RandomIt last, Compare& comp) const {
    const RandomIt back = last - 1;
    const auto d = back - first;
    RandomIt chosen = first + d / 2;
    if (last - first > tunables::sampled_ninther_above_elements) {
      chosen = medians::ninther(first, back, comp);
    } else if (d >= 2) {
      chosen = medians::of_three(first, chosen, back, comp);
    }
    if (chosen != first) elements::exchange(first, chosen);
  }
  sampled_pivot below() const { return {depth_left - 1}; }
};

template <class RandomIt, class Compare, class PivotRule>
void sort_by_rule(RandomIt first, RandomIt last, Compare comp, PivotRule rule);

// Partition steps counted on this thread inside a final task and not yet added to sort_depth.
// Every thread adding 1 to one shared counter at every step made that cache line the sort's
// hottest spot; a final task's included tasks run at once on its thread, so its steps can be
// added up there and added to sort_depth once, when the outermost of them ends.
struct final_task_steps {
  bool open = false;
  std::uint64_t steps = 0;
};
inline thread_local final_task_steps steps_on_this_thread;

// Counts the steps of one partition_and_hand_on call: on the thread's final-task tally when one
// is open, otherwise on its own frame (a frame that is not in a final task may move to another
// thread at a task scheduling point, so it cannot use the thread's tally), added to sort_depth
// once when the frame ends.
class step_counter {
 public:
  step_counter() : on_thread_(steps_on_this_thread.open) {}
  step_counter(const step_counter&) = delete;
  step_counter& operator=(const step_counter&) = delete;
  ~step_counter() {
    if (!on_thread_ && steps_ != 0) sort_depth.fetch_add(steps_, std::memory_order_relaxed);
  }
  void count_step() {
    if (on_thread_) {
      ++steps_on_this_thread.steps;
    } else {
      ++steps_;
    }
  }

 private:
  bool on_thread_;
  std::uint64_t steps_ = 0;
};

// Opens the thread's final-task tally for the length of a final task's range, and adds it to
// sort_depth when that range is done (or has thrown). A range inside an open tally adds to it.
class final_task_tally {
 public:
  final_task_tally() : opened_(!steps_on_this_thread.open && omp_in_final()) {
    if (opened_) steps_on_this_thread.open = true;
  }
  final_task_tally(const final_task_tally&) = delete;
  final_task_tally& operator=(const final_task_tally&) = delete;
  ~final_task_tally() {
    if (!opened_) return;
    sort_depth.fetch_add(steps_on_this_thread.steps, std::memory_order_relaxed);
    steps_on_this_thread = final_task_steps{};
  }

 private:
  bool opened_;
};

// Partitions [first, last), d = last - first - 1 >= 1, around pivot, a copy of the element at
// first: on return [first, lt) orders before the pivot, [lt, gt] is equivalent to it and
// (gt, last) orders after it, arranged exactly as Dijkstra's straight loop leaves them.
// A step of more than shared_step_above_elements is shared by the team when at least
// sharing_threads processors are available and sharing_threads threads take part in its first
// count; otherwise one loop runs on this thread. Returns true when the step was shared.
template <class RandomIt, class T, class Compare>
bool partition_step(RandomIt first, RandomIt last, const T& pivot, Compare& comp, RandomIt& lt,
                    RandomIt& gt, int sharing_threads = tunables::min_sharing_threads) {
  const auto d = last - first - 1;
  lt = first;
  RandomIt i = first + 1;
  gt = last - 1;
  if (last - first > tunables::shared_step_above_elements &&
      omp_get_num_threads() >= std::min(sharing_threads, 2) &&
      omp_get_num_procs() >= sharing_threads &&
      shared_step::partition_greater_shared(
          first, last, pivot, comp, tunables::shared_partition_pieces, sharing_threads, gt)) {
    // The greater elements went up in shares on the team's threads; the lesser ones settle the
    // same way. Together the two halves leave what the straight loop leaves.
    lt = shared_step::partition_lesser_shared(first, gt + 1, pivot, comp,
                                              tunables::thin_level_elements, sharing_threads);
    shared_steps.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  // The branch-free loop is faster where the pivot splits the range evenly and branches would
  // mispredict; both loops leave the same arrangement.
  if constexpr (elements::branch_free_eligible<RandomIt>) {
    if (last - first > tunables::branch_free_above_elements &&
        sequential::pivot_splits_evenly(first, d, pivot, comp)) {
      sequential::partition_branch_free(first, lt, i, gt, pivot, comp);
    }
  }
  sequential::partition_straight(lt, i, gt, pivot, comp);
  return false;
}

// Partitions [first, last) and hands its two parts on as qsort3w's tasks:
// above the cut-off one task each, awaited by the caller's task group, below it one task for
// both. Where a step leaves one part larger than lopsided_share of its range, only the smaller
// part goes to a task and the larger one is partitioned next in this frame. Each step depends
// only on its own range, so this order changes neither the arrangement nor sort_depth, and it
// bounds the nesting: a task's range is at most lopsided_share of the step that made it, so
// frames that run inside one another on a thread's stack (a task run at once where it is made,
// or by a thread that waits) are at most log(n) / log(1 / lopsided_share) deep, where a chain of
// lopsided steps (a sorted range peels one element a step) would nest one frame a step.
// The pivot rule decides each step's pivot and may finish a range itself; its parts get the rule
// below it.
template <class RandomIt, class Compare, class PivotRule>
void partition_and_hand_on(RandomIt first, RandomIt last, Compare& comp, PivotRule rule) {
  using element = typename std::iterator_traits<RandomIt>::value_type;
  step_counter steps;
  while (last - first > 1 && !sort_context::sort_failed(comp)) {
    if (rule.finished_by_rule(first, last, comp)) return;
    rule.bring_pivot_to_front(first, last, comp);
    const PivotRule next = rule.below();
    steps.count_step();
    const auto d = last - first - 1;
    const element pivot = *first;
    RandomIt lt;
    RandomIt gt;
    {
      probe::scope watched(probe::work::step, first, last - first);
      watched.shared(
          partition_step(first, last, pivot, comp, lt, gt, sort_context::sharing_threads_of(comp)));
    }
    QUORLITH_DEBUG_ASSERT(!(lt < first) && lt <= gt && gt < last);
    // The lower part is [first, lt), the upper one [gt + 1, last); a part of one element needs
    // no step.
    const auto lower_size = lt - first;
    const auto upper_size = last - (gt + 1);
    if (std::max(lower_size, upper_size) <= tunables::lopsided_share_of(d)) {
      if (last - first > tunables::wait_above_elements) {
#pragma omp task untied final(lower_size < tunables::final_task_below_elements) \
    firstprivate(first, lt, lower_size, comp, next)
        if (lower_size > 1) sort_by_rule(first, lt, comp, next);
#pragma omp task untied final(upper_size < tunables::final_task_below_elements) \
    firstprivate(gt, last, upper_size, comp, next)
        if (upper_size > 1) sort_by_rule(gt + 1, last, comp, next);
      } else {
#pragma omp task untied final(last - first < tunables::final_task_below_elements) \
    firstprivate(first, lt, gt, last, lower_size, upper_size, comp, next)
        {
          if (lower_size > 1) sort_by_rule(first, lt, comp, next);
          if (upper_size > 1) sort_by_rule(gt + 1, last, comp, next);
        }
      }
      return;
    }
    if (lower_size < upper_size) {
      if (lower_size > 1) {
#pragma omp task untied final(lower_size < tunables::final_task_below_elements) \
    firstprivate(first, lt, comp, next)
        sort_by_rule(first, lt, comp, next);
      }
      first = gt + 1;
    } else {
      if (upper_size > 1) {
#pragma omp task untied final(upper_size < tunables::final_task_below_elements) \
    firstprivate(gt, last, comp, next)
        sort_by_rule(gt + 1, last, comp, next);
      }
      last = lt;
    }
    rule = next;
  }
}

// qsort3w under a pivot rule: sorts [first, last), waiting in a task group for the tasks it
// makes at or above the cut-off (see qsort3w).
template <class RandomIt, class Compare, class PivotRule>
void sort_by_rule(RandomIt first, RandomIt last, Compare comp, PivotRule rule) {
  if (last - first < 2 || sort_context::sort_failed(comp)) return;
  auto partition = [&] { partition_and_hand_on(first, last, comp, rule); };
  if (last - first < tunables::final_task_below_elements) {  // a final task's range, or inside one
    [[maybe_unused]] const probe::scope watched(probe::work::final_task, first, last - first);
    const final_task_tally tally;
    sort_context::run_guarded(comp, partition);
    return;
  }
  if (last - first > tunables::wait_above_elements) {
#pragma omp taskgroup
    sort_context::run_guarded(comp, partition);
  } else {
    sort_context::run_guarded(comp, partition);
  }
}

// parallel_sort, with the threads that a step needs to be shared given: parallel_sort passes
// min_sharing_threads; a test may pass 1, so that a machine too small or too busy for a team still
// shares its big steps. The figure travels with the comparator's copies, so concurrent sorts
// never see each other's.
// quorlith::sort gives its own team size and pivot rule; a team of one sorts on the calling
// thread, as a short range does.
template <class RandomIt, class Compare, class PivotRule = first_pivot>
void sort_on_team(RandomIt first, RandomIt last, Compare comp, int sharing_threads,
                  int team = sort_team_size, PivotRule rule = {}) {
  sort_depth.store(0, std::memory_order_relaxed);
  shared_steps.store(0, std::memory_order_relaxed);
  if (!(first < last)) return;
  first_failure::record failures;
  const sort_context::context<Compare> guarded{comp, &failures, sharing_threads};
  if (last - first < tunables::final_task_below_elements || team == 1) {
    // A final task is not itself included, only the tasks made inside it are, and inside a
    // caller's region the ones qsort3w makes could otherwise run after this returns, with
    // guarded pointing at a frame that is gone. An undeferred (if(0)) final task runs here, now,
    // and makes every task below it an included one.
#pragma omp task if (0) final(1) shared(first, last, guarded, rule)
    sort_by_rule(first, last, guarded, rule);
  } else {
#pragma omp parallel num_threads(team) shared(first, last, guarded, rule)
    {
#pragma omp master
      sort_by_rule(first, last, guarded, rule);
    }  // the closing barrier runs every task that the sort left behind
  }
  failures.rethrow_if_failed();
}

// The recursion on [first, last) under the sampled rule, with no cut-off of its own: sampled
// pivots and a depth limit of 2 log2(n), on a team of team threads (one: the calling thread).
// Resets sort_depth and shared_steps and makes tasks, as parallel_sort does; no entry calls it.
template <class RandomIt, class Compare>
void sort_by_sampled_pivots(RandomIt first, RandomIt last, Compare comp, int team) {
  sort_on_team(first, last, comp, tunables::min_sharing_threads, team,
               sampled_pivot{heap_sort::depth_limit(last - first)});
}

}  // namespace recursion

}  // namespace detail
}  // namespace quorlith
