// SPDX-License-Identifier: MIT
// The memory rule: what a run will hold at its peak, and whether that fits the headroom
// (memory_rule.cpp).
#pragma once

#include <cstddef>

#include "platform/memory_headroom.hpp"

// What new_threads more threads with stacks of stack_bytes add to a run, in bytes: resident, the
// pages they touch and what the process adds beside them as it runs; reserved, their stacks and
// the runtime's data for each, as address space and private data.
struct thread_memory {
  double resident;
  double reserved;
};
thread_memory thread_memory_needs(std::size_t new_threads, std::size_t stack_bytes);

// Bytes of items held at the peak of a run that appends N items to an array of the given size and
// capacity, growing it by doubling, and then holds copies_alongside full copies of it. A double,
// so that absurd counts compare as too large instead of wrapping.
double run_peak_item_bytes(std::size_t size, std::size_t capacity, std::size_t N,
                           std::size_t copies_alongside);

// Threads that a run will have alive at its peak under the current OpenMP settings: the kept
// threads of the default team or the 12-thread sort team, whichever is larger, and, where the run
// loop's team is larger than one thread and nesting is allowed, its nested sort teams (twice:
// those of the runs being sorted and those of the runs just sorted, whose threads may still be
// ending).
std::size_t run_peak_threads();

// What a run will need at its peak: the bytes of its items and the threads it starts beside
// those that run now, with their memory. Computed once per run, by compute_run_needs.
struct run_needs {
  double item_bytes;
  std::size_t new_threads;
  thread_memory threads;
};

// The needs of a run that appends N items to an array of the given size and capacity and then
// holds copies_alongside full copies of it, under the current OpenMP settings and thread stacks.
run_needs compute_run_needs(std::size_t size, std::size_t capacity, std::size_t N,
                            std::size_t copies_alongside);

// True when needs fit every limit of room: against resident limits the items and the pages the
// threads touch, against address space and data the items and the threads' reservations.
bool needs_fit(const run_needs& needs, const memory_headroom& room);
