// SPDX-License-Identifier: MIT
// Every number that shapes the work of the program's task quicksort, with its unit and the reason
// for its value. Counts of elements are plain counts of a range's elements and end in _elements;
// a name says whether the bound is "above" (more than), "from" (at least) or "below" (fewer
// than). Values that the code relies on are pinned by static_asserts beside them.
#pragma once

#include <cstddef>

#include "../../team.hpp"  // sort_team_size, min_thread_stack_bytes

namespace quorlith {
namespace detail {
namespace tunables {

// --- Task structure (fixed by the engine's contract, not tuned) ---

// A range of more than this many elements splits into two awaited tasks; a shorter one leaves one
// task behind and is not waited for.
constexpr std::ptrdiff_t wait_above_elements = 1'000'000;

// Elements: a step whose larger part holds more than this share of d, its elements less one, hands
// only the smaller part to a task and partitions the larger one next on the same thread. Every
// task's range is then at most three quarters of the step that made it, so tasks run inside one
// another nest at most log(n) / log(4/3) frames deep: 24 for 10^9 elements above the cut-off,
// where threads wait in task groups. Balanced steps keep their two tasks, which start the two
// parts at once.
constexpr std::ptrdiff_t lopsided_share_of(std::ptrdiff_t d) {
  return d / 4 * 3;
}

// A task made for a range of fewer elements than this is final, so the tasks that its steps make
// are included tasks, run at once on its thread. They are the same steps in the same order on
// each range, so neither the arrangement nor sort_depth changes; what goes is a trip through the
// team's task queue for every step of a few elements, which costs more than such a step does.
// A whole call on a shorter range makes only such tasks, so parallel_sort runs it on the calling
// thread and opens no region.
constexpr std::ptrdiff_t final_task_below_elements = 4096;

// --- The sampled pivot (quorlith::sort's rule before its samplesort; compare_shapes runs it) ---

// The sampled pivot is the median of three medians of three (Tukey's ninther) on a range of more
// than this many elements, and of three elements below; nine comparisons are nothing beside such a
// step, and the better pivot makes fewer steps on patterned inputs (organ pipes, sawtooth) before
// the depth limit takes over.
constexpr std::ptrdiff_t sampled_ninther_above_elements = 128;

// --- Choice of the sequential partition loop ---

// A step of more than this many elements may take the branch-free loop; shorter ones are
// partitioned by branches alone, since the look at a sample and the branch-free loop's set-up cost
// more than the mispredictions they avoid.
constexpr std::ptrdiff_t branch_free_above_elements = 256;

// Elements sampled, evenly spaced, to judge whether the pivot splits its range evenly.
constexpr std::ptrdiff_t balance_samples = 16;

// Samples: the pivot counts as splitting evenly when none of less, equivalent and greater takes
// more than balance_samples - balance_slack - 1 of them, i.e. when at least balance_slack + 1
// samples fall outside the largest class; branches would then mispredict often.
constexpr std::ptrdiff_t balance_slack = 3;
static_assert(balance_slack >= 0 && balance_slack < balance_samples);
static_assert(branch_free_above_elements >= balance_samples,
              "each sample must be a distinct element");

// Elements: the branch-free step loads the element two places ahead of i and the one below gt,
// a step before it needs them. This is tied to the loop, not tunable.
constexpr std::ptrdiff_t branch_free_lookahead = 2;

// Unexamined elements ([i, gt], gt - i + 1 of them) below which the branch-free loop hands over to
// the straight one: i + lookahead must not pass gt - 1, so that every load of a step reads an
// unexamined element.
constexpr std::ptrdiff_t branch_free_margin_elements = branch_free_lookahead + 2;
static_assert(branch_free_margin_elements == 4, "the step loads exactly two ahead from each end");

// --- Partition steps shared by the team ---

// A step of more than this many elements is shared by the team, when enough threads help. Kept
// equal to the task cut-off: smaller steps are run by one of many tasks at once, so the team is
// already busy with them.
constexpr std::ptrdiff_t shared_step_above_elements = wait_above_elements;

// Threads: a step is shared only when at least this many processors are available and this many
// threads take part in its first count; with fewer, the extra passes cost more than they save.
constexpr int min_sharing_threads = 3;

// Pieces into which the shared greater half cuts its range: several for each thread of a sort
// team, so that threads that finish early take more, and few enough to count on the stack.
constexpr std::ptrdiff_t shared_partition_pieces = 256;
static_assert(shared_partition_pieces >= sort_team_size);

// Left elements that the branch-free pairing classifies at a time (a stack array of this size).
constexpr std::ptrdiff_t pairing_block_elements = 64;

// Bytes: the shared loops take a line for writing this far ahead of their stores (see
// prefetch_for_write). Four lines: nearer, a store still waits; farther (1 KB and 4 KB were
// tried) the descending streams ran slower again.
constexpr std::ptrdiff_t write_prefetch_bytes = 256;

// Bytes of a cache line on the processors measured; a stream asks for each line once.
constexpr std::ptrdiff_t cache_line_bytes = 64;
static_assert(write_prefetch_bytes % cache_line_bytes == 0);

// The same two in elements of type T: a stream asks for a line every elements_per_line places.
template <class T>
constexpr std::ptrdiff_t elements_per_line = sizeof(T) < cache_line_bytes
                                                 ? cache_line_bytes /
                                                       static_cast<std::ptrdiff_t>(sizeof(T))
                                                 : 1;
template <class T>
constexpr std::ptrdiff_t write_prefetch_elements = write_prefetch_bytes /
                                                   static_cast<std::ptrdiff_t>(sizeof(T));

// A shared step's tables live on the stack of whichever team thread runs the step, and a thread
// waiting at a task group may run another step on top of it: the lesser half's rank counts and
// strip ends of two rounds and the greater half's counts before it are sized by the figures
// below, and must fit the smallest stack with room for the frames around them (the
// static_assert after them).

// Pieces over which the shared lesser half counts lesser elements, so that the rank of any place
// takes one scan of at most half a piece. Every level asks the rank of each strip's end, so with
// few pieces those scans read more than the level moves do (docs/engine-design.md); the pieces
// are many, their counts kept in 32 bits within groups of rank_group so that the table stays
// small on the stack.
constexpr std::ptrdiff_t rank_pieces = 4096;
constexpr std::ptrdiff_t rank_group = 16;
static_assert(rank_pieces % rank_group == 0);

// Strips into which the shared lesser half cuts each round: two for each thread of a sort team,
// so that threads that finish early take more. Strips never write each other's places.
constexpr std::ptrdiff_t lesser_strips = 2 * sort_team_size;

// Levels that one round of the shared lesser half covers, and the most rounds it runs; levels
// below them are left to the sequential loop. Their product bounds the stack arrays: the ends of
// two rounds are kept, (lesser_strips + 1) * (levels_per_round + 1) places each.
constexpr std::ptrdiff_t levels_per_round = 16;
constexpr std::ptrdiff_t max_rounds = 128;

// Elements: a level of the lesser half narrower than this is not worth its strips' rank
// searches; the levels below it, a few tens of thousands of elements for the program's data,
// run on one thread while the first round's ends are found.
constexpr std::ptrdiff_t thin_level_elements = 1024;

// Bytes of the shared halves' stack tables, as shared_lesser_half.hpp and shared_greater_half.hpp
// declare them; a quarter of the smallest stack stays for the frames around them.
constexpr std::size_t lesser_half_table_bytes =
    (rank_pieces / rank_group + 1) * sizeof(std::ptrdiff_t) + (rank_pieces + 1) * 4 +
    2 * (lesser_strips + 1) * (levels_per_round + 1) * sizeof(std::ptrdiff_t) +
    (max_rounds + 1) * sizeof(std::ptrdiff_t);
constexpr std::size_t greater_half_table_bytes =
    5 * (shared_partition_pieces + 1) * sizeof(std::ptrdiff_t) +
    (pairing_block_elements + 1) * sizeof(std::ptrdiff_t);
static_assert(lesser_half_table_bytes + greater_half_table_bytes <= min_thread_stack_bytes / 4 * 3,
              "a shared step's tables must fit the smallest thread stack");

}  // namespace tunables
}  // namespace detail
}  // namespace quorlith
