// SPDX-License-Identifier: MIT
// Quorlith's sort engine: a task-parallel three-way quicksort on OpenMP and a key-then-value sort
// built on it. Header only; needs the standard library and the compiler's OpenMP support. This is
// the one header to include. The folder sort_engine/ beside it holds the public headers, one
// concern each; sort_engine/detail/ holds the helpers, which may change without notice.
//
// The entry for a project of your own, in namespace quorlith:
//
//   quorlith::sort(first, last), quorlith::sort(first, last, comp),
//   quorlith::sort(first, last, comp, threads)
//     Sorts [first, last) in place by comp (default: operator<) on a team of `threads` threads
//     (0, the default: the runtime's default team). Worst case O(n log n) comparisons on every
//     input (each step partitions around the median of a sample; past 2 log2(n) steps heap sort
//     finishes the range); extra memory O(log n) stack and the team's threads; not stable; the
//     arrangement depends only on the input and comp, never on the team; a range below 8,192
//     elements or a team of one is sorted on the calling thread; the first exception a
//     comparison, copy or move throws reaches the caller with the range a permutation of its
//     elements. Requirements on iterators and comparators as below; elements need only move
//     construction and move assignment: those that cannot be copied are sorted by their places
//     (n indices of extra memory) and then moved once each. Measured against std::sort
//     on seven input shapes: docs/performance.md.
//
//   quorlith::sort_by_key_then_value(first, last, comp_key, comp_value[, threads])
//     Sorts records by comp_key and, within equivalent keys, by comp_value, with the same
//     guarantees; every phase (key sort, scan, run sorts) on one team of `threads` threads, with
//     no change of team shape between them. Not stable: records equivalent under both
//     comparators may change places (in the same way on every team).
//
// The names the program's design fixes, in namespace internal (sort_engine/program_names.hpp:
// using-declarations of their definitions in quorlith::detail, where the engine's helpers live,
// one namespace per concern, and may change without notice). quorlith/sort.hpp alone declares
// the entries and nothing outside namespace quorlith:
//
//   parallel_sort(first, last, comp)
//     Sorts the half-open range [first, last) in place, on a parallel region of 12 threads, and
//     returns when it is sorted; a range of fewer than 4,096 elements is sorted on the calling
//     thread, with no region. Equivalent elements may end in any order, but the arrangement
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
//   avoid_libomp_faults()
//     Keeps a program on LLVM's OpenMP runtime clear of three faults of that runtime; changes
//     nothing on GCC's. The engine never calls it: including the headers changes nothing.
//
//   shared_steps
//     The partition steps of the last parallel_sort that its team shared (ranges of more than
//     a million elements, when at least three processors and threads are free); the same kind of
//     diagnostic, reset with sort_depth.
//
// What the arguments must provide (parallel_sort and parallel_stable_sort check the first two at
// compile time):
//   - Iterators: random access; the range lies in one array, and nothing else reads or writes it
//     while a sort runs.
//   - Elements: copy construction and copy assignment (swaps are made of them). Trivially
//     copyable elements of 1, 2, 4 or 8 bytes in contiguous storage (pointers, std::vector
//     iterators) take faster, branch-free loops that leave the same arrangement.
//   - Comparators: strict weak orderings, taken by value; every task works with its own copy,
//     so copies must be usable at once from several threads. A comparator must have no side
//     effects: the branch-free loops make both comparisons of a step where the straight loop
//     makes the second only when the first is false. Under a comparator that is no strict weak
//     ordering (<=, random or inconsistent answers) the call still ends and the range still holds
//     a permutation of its elements, in no particular order.
//
// Before adopting it, know that:
//   - "Stable" in parallel_stable_sort means key, then value: items equivalent under both
//     comparators may change places. It is not std::stable_sort's guarantee.
//   - Every sort region asks for 12 threads whatever the machine: on 2 cores they share the two,
//     and on 64 cores the key sort uses 12 of them. With libgomp and a default team of another
//     size, each change between a 12-thread region and a default-team one costs milliseconds.
//   - The first element of every range is its pivot: ranges with few distinct values are cheap,
//     but reversed and organ-pipe ranges of distinct elements take quadratic time, and sorted ones
//     far more than n log n. Measured with 64-bit values (GCC 12 -O3, 15 cores): reversed 10^5
//     4.3 s and 2*10^5 16-28 s; organ-pipe 2*10^5 4.3 s; sorted 10^5 60 ms and 10^6 1.1-1.6 s,
//     where std::sort takes about 2 ms. No input overflows a stack.
//   - Team threads need stacks of at least 64 KB (min_thread_stack_bytes; OMP_STACKSIZE).
//   - GCC and clang with OpenMP (libgomp or libomp), C++17 or later. On libomp call
//     avoid_libomp_faults() before the first parallel region; see openmp_runtime.hpp.
//   - An exception thrown by a comparator or an element's copy, on any thread, reaches the
//     caller of parallel_sort or parallel_stable_sort: the first one is rethrown once every
//     thread has stopped, the rest of the work is dropped, and the range holds a permutation of
//     its elements, given a copy construction or assignment that changes nothing when it throws
//     (where an element's moves may throw, its exchanges are three copies that put the held
//     element back when one fails). Copying a comparator must
//     not throw. qsort3w, run in the caller's own region, cannot carry it: there it ends the
//     program.
#pragma once

// What a user calls; the focused headers that these include hold the engine's helpers.
#include "sort.hpp"                       // quorlith::sort, quorlith::sort_by_key_then_value
#include "sort_engine/program_names.hpp"  // the program's names in namespace internal
#include "sort_engine/version.hpp"        // QUORLITH_SORT_ENGINE_VERSION
