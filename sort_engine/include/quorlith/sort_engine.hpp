// SPDX-License-Identifier: MIT
// Quorlith's sort engine: a parallel samplesort and a parallel merge sort for other projects,
// and the program's own task-parallel three-way quicksort with the key-then-value sort built on
// it. Header only; needs the standard library and the compiler's OpenMP support (GCC or clang,
// libgomp or libomp, C++17 or later). This is the one header to include. Each name is described,
// with what it guarantees and assumes, in the one comment above its definition:
//
//   For a project of your own (quorlith/sort.hpp, which may also be included alone):
//     quorlith::sort, quorlith::stable_sort, quorlith::sort_by_key,
//     quorlith::sort_by_key_then_value, quorlith::nth_element,
//     quorlith::partial_sort                                   sort.hpp
//
//   The program's own names, in namespace internal (sort_engine/program_names.hpp):
//     parallel_sort, qsort3w                                   sort_engine/quicksort.hpp
//     parallel_stable_sort                                     sort_engine/key_then_value_sort.hpp
//     sort_depth                                               sort_engine/counters.hpp
//
//   What a program around those may read or call, in namespace quorlith:
//     shared_steps                                             sort_engine/counters.hpp
//     sort_team_size, min_thread_stack_bytes                   sort_engine/team.hpp
//     avoid_libomp_faults, libomp_fault_report                 sort_engine/openmp_runtime.hpp
//
// What every entry asks of its arguments:
//   - Iterators: random access; the range lies in one array, and nothing else reads or writes it
//     while a sort runs. Misuses fail to compile with a message of the engine's own.
//   - Elements: move construction and assignment (quorlith::), copies as well (internal::).
//   - Comparators: strict weak orderings without side effects, taken by value; every thread works
//     with its own copy, so copies must be usable at once from several threads, and copying one
//     must not throw. Under a comparator that is no strict weak ordering a call still ends, with
//     the range a permutation of its elements in no particular order (at a cost that
//     quicksort.hpp states).
//   - Threads: stacks of at least min_thread_stack_bytes (64 KB; OMP_STACKSIZE).
//
// The headers below quorlith/sort_engine/detail/ are helpers that may change without notice.
#pragma once

// What a user calls; the focused headers that these include hold the engine's helpers.
#include "sort.hpp"                       // quorlith::sort, quorlith::stable_sort and the rest
#include "sort_engine/program_names.hpp"  // the program's names in namespace internal
#include "sort_engine/version.hpp"        // QUORLITH_SORT_ENGINE_VERSION
