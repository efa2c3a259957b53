// SPDX-License-Identifier: MIT
// Quorlith's sort engine: a task-parallel three-way quicksort on OpenMP and a key-then-value sort
// built on it. Header only; needs the standard library and the compiler's OpenMP support. This is
// the one header to include; the folder sort_engine/ beside it holds one concern per header.
//
// The contract, in namespace internal:
//
//   parallel_sort(first, last, comp)
//     Sorts the half-open range [first, last) in place, on a parallel region of 12 threads, and
//     returns when it is sorted. Equivalent elements may end in any order, but the arrangement
//     depends only on the input: it is the same on any team. Resets sort_depth to 0, then counts
//     one partition step for every range of two or more elements. May be called from inside a
//     parallel region; its region's team then follows the runtime's nesting setting.
//
//   parallel_stable_sort(first, last, comp_key, comp_value)
//     Sorts [first, last) by comp_key and, within runs of equivalent keys, by comp_value. Call
//     from outside any parallel region. Leaves in sort_depth the count of whichever run sort
//     started last.
//
//   qsort3w(first, last, comp)
//     The recursive core on the inclusive range [first, last]; call from inside a parallel
//     region, and wait for its tasks at the region's end or an enclosing task group.
//
//   sort_depth
//     The atomic counter of partition steps, a diagnostic that nothing in the sort reads.
//
//   shared_steps
//     The partition steps of the last parallel_sort that its team shared (ranges of more than
//     a million elements, when at least three processors and threads are free); the same kind of
//     diagnostic, reset with sort_depth.
//
// What the arguments must provide:
//   - Iterators: random access; the range lies in one array, and nothing else reads or writes it
//     while a sort runs.
//   - Elements: copy construction and copy assignment (swaps are made of them). Trivially
//     copyable elements of 1, 2, 4 or 8 bytes in contiguous storage (pointers, std::vector
//     iterators) take faster, branch-free loops that leave the same arrangement.
//   - Comparators: strict weak orderings, taken by value; every task works with its own copy,
//     so copies must be usable at once from several threads. A comparator must have no side
//     effects: the branch-free loops make both comparisons of a step where the straight loop
//     makes the second only when the first is false.
//
// Takes the first element of every range as its pivot: ranges with few distinct values are cheap,
// already sorted ranges of distinct elements take quadratic time.
#pragma once

// What a user calls; the focused headers that these include hold the engine's helpers.
#include "sort_engine/key_then_value_sort.hpp"  // parallel_stable_sort
#include "sort_engine/openmp_runtime.hpp"       // avoid_libomp_faults
#include "sort_engine/quicksort.hpp"            // parallel_sort, qsort3w, the counters
#include "sort_engine/version.hpp"              // QUORLITH_SORT_ENGINE_VERSION
