// SPDX-License-Identifier: MIT
// Every number that shapes the engine's work, with its unit and the reason for its value. Counts
// of elements are plain counts of a range's elements and end in _elements; a name says whether
// the bound is "above" (more than), "from" (at least) or "below" (fewer than). Values that the
// code relies on are pinned by static_asserts beside them.
#pragma once

#include <cstddef>

#include "../team.hpp"  // sort_team_size, min_thread_stack_bytes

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

// quorlith::sort sorts a range of fewer elements than this on the calling thread. Below
// final_task_below_elements a team could only watch; just above it the first steps give a second
// thread little to take, and a region then costs more than it saves. This is the smallest size
// measured at which the default team was no slower than the calling thread with either runtime
// (compare_shapes' cut_off runs, docs/performance.md).
constexpr std::ptrdiff_t entry_team_from_elements = 8192;
static_assert(entry_team_from_elements >= final_task_below_elements);

// The sampled pivot (quorlith::sort's quicksort, where the samplesort has no buffer) is the
// median of three medians of three (Tukey's ninther) on a range of more than this many elements,
// and of three elements below; nine comparisons are nothing beside such a step, and the better
// pivot makes fewer steps on patterned inputs (organ pipes, sawtooth) before the depth limit takes
// over. Introsort, under the samplesort, takes the ninther from one element fewer on.
constexpr std::ptrdiff_t sampled_ninther_above_elements = 128;
constexpr std::ptrdiff_t introsort_ninther_from_elements = 128;

// --- quorlith::sort's samplesort (samplesort.hpp, small_sort.hpp) ---

// Most levels of the splitter tree: 2^7 - 1 = 127 splitters, 128 buckets and 127 equality
// buckets, so that a class fits one byte (255 classes). One level then reads and writes the data
// once for 7 bits of order, where one pivot gets one.
constexpr int samplesort_max_log_buckets = 7;
static_assert(2 * ((1 << samplesort_max_log_buckets) - 1) + 1 <= 255, "a class must fit a byte");

// Elements a bucket is meant to hold after a level: a level takes as many tree levels as make
// buckets of about this size (at most the maximum above). Small: the last level then leaves
// buckets that insertion sort finishes at once, which measured faster on random 64-bit values
// (GCC 12 -O3, one thread, 10^7) than buckets of 16 to 256 left to introsort's partitions,
// whose branches mispredict.
constexpr std::ptrdiff_t samplesort_bucket_elements = 8;

// Elements: a range of at most this many is sorted by introsort instead of a level; below it a
// level's sample and buffer pass cost more than the passes of quicksort they replace.
constexpr std::ptrdiff_t samplesort_level_above_elements = 128;
static_assert(samplesort_level_above_elements >= 2 * samplesort_bucket_elements);

// Bytes: a buffer this large or larger is aligned to huge_page_bytes and, on Linux, offered to
// transparent huge pages: its first touches then fault 2 MB at a time, and freeing it does not
// walk 4 KB pages one by one on the calling thread (at 10^7 64-bit values, 12 ms of 60).
constexpr std::size_t huge_buffer_bytes = std::size_t{4} << 20;
constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

// Samples drawn per bucket by a level of a range of about 2^log_n elements. More samples make
// the buckets more even: the largest of 128 buckets was 2.9 times the mean with 3 a bucket
// (300,000 values). Ranges of 2^20 elements or more, whose buckets the team takes from a work
// list, draw four times as many: their largest bucket is the last job to end, and sorting a
// sample of a few thousand is nothing beside them.
constexpr std::ptrdiff_t samplesort_oversampling(int log_n) {
  const std::ptrdiff_t per_bucket = log_n / 5 > 1 ? log_n / 5 : 1;
  return log_n >= 20 ? 4 * per_bucket : per_bucket;
}

// Elements: introsort finishes ranges of at most this many by insertion sort.
constexpr std::ptrdiff_t insertion_sort_elements = 16;

// Elements of a block of a level shared by the team: each block is classified and scattered by
// one thread, with a count of each class. Fixed by size, not by thread; the scatter is stable,
// so the arrangement is the same for any blocks anyway.
constexpr std::ptrdiff_t samplesort_block_elements = std::ptrdiff_t{1} << 16;

// A bucket of more than 1 / this of the team's range gets a level shared by the team, where one
// thread sorting it would leave the others idle at the end; smaller ones go to the work list.
constexpr std::ptrdiff_t samplesort_shared_bucket_share = 2;

// Elements per thread: the entry's team has at most one thread per this many elements, so a
// small range does not wake the whole machine.
constexpr std::ptrdiff_t entry_elements_per_thread = std::ptrdiff_t{1} << 15;

// Elements: quorlith::sort checks a range this long or longer for sorted or descending order on
// its team: one thread takes about 6 ms to pass 10^7 sorted 64-bit values, the team 1.8 ms
// (compare_shapes' peers rows, GCC 12 -O3, 15 cores).
constexpr std::ptrdiff_t shared_one_pass_from_elements = std::ptrdiff_t{1} << 20;

// Threads: the most that quorlith::sort's entries put in a team, whatever the caller asks. A
// team the system cannot start ends the process inside the runtime (libgomp: a fault or "out of
// memory", libomp: an abort), with nothing a caller could catch, so the request is capped before
// the region opens. Measured (GCC 12 -O3, 15 cores, 2*10^7 random 64-bit values, best of 3): 15,
// 30, 60, 120 and 256 threads took 104, 80, 80, 87 and 95 ms, and 256 threads of the default
// stacks started at once; past a few times the processors a team only adds stacks.
constexpr int max_entry_team = 256;

// Milliseconds that the threads of the program's entries (parallel_sort, parallel_stable_sort)
// spin on libomp before they sleep, where the caller's blocktime is longer (brief_waits.hpp).
// 20,000 parallel_stable_sorts of 2,000 records (clang 19 -O3, 15 cores; compare/region_soak,
// docs/data/wait-policy.txt), a sort: quiet 178 us at libomp's default of 200 ms, 157 us at 1,
// 995 us at 0 (every region then wakes sleeping threads); beside 4 busy loops a core 2.67 ms at
// 200, 0.91 ms at 1, 1.34 at 5, 2.29 at 20. quorlith::sort's entries keep the caller's: their
// teams grow with the range, and at 200,000 records they ran faster at 200 than at 1 beside the
// load.
constexpr int program_blocktime_ms = 1;

// Polls of a contended lock spaced by busy pauses (1, 2, 4, ... pauses) before a waiter yields
// its processor between polls (polling_lock.hpp): the key-then-value scan holds the lock for one
// append, well under the 1,023 pauses these add up to.
constexpr int lock_pausing_polls = 10;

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
