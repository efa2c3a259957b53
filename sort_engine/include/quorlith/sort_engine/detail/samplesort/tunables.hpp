// SPDX-License-Identifier: MIT
// Every number that shapes the work of quorlith::sort's samplesort and its entries, with its unit
// and the reason for its value. Names as in the quicksort's tunables: counts of elements end in
// _elements, and say whether the bound is "above", "from" or "below".
#pragma once

#include <cstddef>

namespace quorlith {
namespace detail {
namespace tunables {

// --- The entries: the team and the first pass ---

// quorlith::sort sorts a range of fewer elements than this on the calling thread: a team's region
// then costs more than it saves. This is the smallest size measured at which the default team
// was no slower than the calling thread with either runtime (compare_shapes' cut_off runs,
// docs/performance.md).
constexpr std::ptrdiff_t entry_team_from_elements = 8192;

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

// --- A level: the splitter tree, the buckets, the small pieces' buffer ---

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

// Samples drawn per bucket by a level of a range of about 2^log_n elements. More samples make
// the buckets more even: the largest of 128 buckets was 2.9 times the mean with 3 a bucket
// (300,000 values). Ranges of 2^20 elements or more, whose buckets the team takes from a work
// list, draw four times as many: their largest bucket is the last job to end, and sorting a
// sample of a few thousand is nothing beside them.
constexpr std::ptrdiff_t samplesort_oversampling(int log_n) {
  const std::ptrdiff_t per_bucket = log_n / 5 > 1 ? log_n / 5 : 1;
  return log_n >= 20 ? 4 * per_bucket : per_bucket;
}

// --- The levels in place: blocks, stripes and their buffers ---

// Elements: a piece of more than this many is distributed in place, by blocks; a smaller one is
// scattered through its thread's buffer of this many elements and class bytes (256 KB of 64-bit
// values per thread), whose page faults are taken once and which a piece of this size keeps in
// the caches, where the block bookkeeping would cost more than it saves. A piece of this path is
// sorted on one thread, so no larger than entry_elements_per_thread: a range that the entry
// gives two threads is distributed in place, on both.
constexpr std::ptrdiff_t samplesort_in_place_above_elements = std::ptrdiff_t{1} << 15;
static_assert(samplesort_in_place_above_elements <= entry_elements_per_thread);

// Elements a stripe of a level in place is meant to hold: a piece has one stripe per this many
// elements, at most samplesort_max_stripes, so that a team takes stripes as it can and the last
// stripes of a level end close together. Fixed by the piece's size, never by the team.
constexpr std::ptrdiff_t samplesort_stripe_elements = std::ptrdiff_t{1} << 16;

// Stripes: the most a level has. Each stripe holds a buffer block per class until the margins are
// filled; 129 stripes of 128 blocks of 2 KB are 34 MB, 4 % of 10^8 64-bit values.
constexpr std::ptrdiff_t samplesort_max_stripes = 128;

// Bytes: the most a block holds (2 KB, 256 64-bit values): large enough that moving one costs
// little beside its bookkeeping, small enough that a stripe's buffers stay in the second-level
// cache while it is classified.
constexpr std::ptrdiff_t samplesort_block_bytes = 2048;

// A level's buffers hold at most 1 / this of its piece: blocks are made smaller (powers of two)
// until they do. The elements left in buffers are moved once more, into the margins, so this
// also bounds that extra pass to a quarter of the piece at worst and an eighth on average. A
// sixteenth made blocks of 32 64-bit values at 10^7, whose permutation took 5.7 ms of a 30 ms sort
// on 15 threads (GCC 12 -O3), against 2.1 ms for blocks of 128 and a sort of 23 ms.
constexpr std::ptrdiff_t samplesort_buffer_share = 4;

// Elements classified at once by a stripe before they move: the walk down the splitter tree
// runs over a chunk without interruption; 256 class bytes fit the stack.
constexpr std::ptrdiff_t samplesort_chunk_elements = 256;

// Chunks per thread that a level's slots are cut into for the permutation of its blocks, which
// threads take one at a time: enough that the last ones end together; how they are cut changes
// who moves a block, never where it goes.
constexpr std::ptrdiff_t samplesort_move_chunks = 16;

// --- The team's work list ---

// A bucket of more than 1 / (this * team) of the team's range gets a level shared by the team,
// where one thread sorting it would hold the others up at the end; smaller ones go to the work
// list. Splitters leave buckets far below it; digits of keys that share their high bits (doubles
// of a narrow range) leave a few large ones, which one thread each took 195 ms to sort at 10^7
// on 15 threads where the team took 28 ms (GCC 12 -O3).
constexpr std::ptrdiff_t samplesort_shared_bucket_share = 2;

// Pauses a thread spins at a group's barrier before it yields its core at each further look: a
// few microseconds, beside levels of milliseconds, so that a group's threads go on at once when
// they have cores and a team larger than the machine still moves on when they have not.
constexpr int samplesort_group_spins = 2000;

// --- The base case: introsort under the buckets ---

// Elements: introsort finishes ranges of at most this many by insertion sort, or, for the types
// that base_case::sorts_by_network names, by a sorting network of 16 places cut to the range.
constexpr std::ptrdiff_t insertion_sort_elements = 16;

// Elements: introsort takes its pivot as the ninther of a range this long or longer, and as the
// median of three below; nine comparisons are nothing beside such a step, and the better pivot
// makes fewer steps on patterned inputs before the depth limit takes over.
constexpr std::ptrdiff_t introsort_ninther_from_elements = 128;
static_assert(introsort_ninther_from_elements > insertion_sort_elements);

}  // namespace tunables
}  // namespace detail
}  // namespace quorlith
