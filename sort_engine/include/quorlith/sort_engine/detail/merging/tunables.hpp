// SPDX-License-Identifier: MIT
// The numbers that shape the merges of sorted runs (quorlith::sort's inputs of a few long runs,
// quorlith::stable_sort), with their units and reasons.
#pragma once

#include <cstddef>

namespace quorlith {
namespace detail {
namespace tunables {

// Runs: quorlith::sort merges an input of at most this many ascending or strictly descending
// runs instead of distributing it. Each pass of the merge moves every element once, as a level
// of the samplesort does, but compares each only once and touches memory in order; 16 runs
// take four passes and one more to build the buffer, against three levels and the base case.
constexpr std::ptrdiff_t merged_runs_at_most = 16;

// Elements: the scan for runs cuts a range into stretches of this many, which the team takes as
// it can; the runs found depend only on the range, never on who scanned which stretch.
constexpr std::ptrdiff_t run_scan_stretch_elements = std::ptrdiff_t{1} << 16;

// Neighbours: before it scans a range that held too many runs for nearly sorted, quorlith::sort
// compares this many pairs of neighbours spread over it, and goes on only if at most one in
// nearly_sorted_outliers_divisor descends (about half do in a random range).
constexpr std::ptrdiff_t nearly_sorted_sample_pairs = 1024;

// A range is sorted as nearly sorted if at most one element in this many lies outside the
// ascending subsequence its scan keeps: those outliers are sorted apart and merged with the rest
// in one pass, which costs less than a level of the samplesort while they are this few.
constexpr std::ptrdiff_t nearly_sorted_outliers_divisor = 16;

// Elements: the scan of a nearly sorted range keeps an element below the last it kept by lifting
// those kept before it that lie above it, if they are at most this many (large elements out of
// place, a few in a row); else it lifts the element. A lone large element costs one lift either
// way, and a few in a row would otherwise hold back all that follow.
constexpr std::ptrdiff_t nearly_sorted_lifts_at_most = 4;

// Pieces per thread that each pass of a merge on the team is cut into, at equal shares of its
// output: a few, so that threads that finish early take the last ones.
constexpr std::ptrdiff_t merge_pieces_per_thread = 4;

// Elements: quorlith::stable_sort sorts runs of at most this many by insertion before it merges
// them (a range this short entirely). Measured at 10^7 on 15 cores (GCC 12 -O3): normal doubles
// took 84.7, 86.1 and 67.5 ms with runs of 4, 8 and 16, a struct by a member 68.9, 68.0 and
// 50.5; only strings (10^6) were faster with short runs, 43.6 ms at 4 against 59.5 at 16.
constexpr std::ptrdiff_t stable_sort_run_elements = 16;

// Bytes: a thread merges its chunk's runs block by block while they hold at most this much, so
// that a block and its share of the buffer stay in the second-level cache through its passes;
// later passes stream the whole chunk.
constexpr std::ptrdiff_t stable_sort_block_bytes = std::ptrdiff_t{1} << 17;

}  // namespace tunables
}  // namespace detail
}  // namespace quorlith
