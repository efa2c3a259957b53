// SPDX-License-Identifier: MIT
// Whether a run may go ahead, decided before anything is generated, and the program's refusals
// (admission.cpp). The decision is returned; the run that asked prints it and ends.
#pragma once

#include <cstddef>
#include <vector>

#include "quorlith/sort_engine/program_names.hpp"
#include "record/data_item.hpp"

// Bytes of stack that the main thread needs: it runs the engine's steps as the master of every sort
// team, so it needs what a team thread needs, and room for the program's own frames below them
// (the menu, the run, the console's streams). With no such rule a single run of 10^7 items with
// its print, and stress passes, crashed under ulimit -s 32 on both runtimes and now and then
// under 40 with libomp; none crashed from 48 up, and every one passed at 96.
constexpr std::size_t min_main_stack_bytes = quorlith::min_thread_stack_bytes + (32 << 10);

// Why a run cannot go ahead, or none when it can.
enum class refusal {
  none,
  count_out_of_range,    // no array can hold the count on any machine
  stack_too_small,       // the runtime's thread stack is below quorlith::min_thread_stack_bytes
  main_stack_too_small,  // the main thread's stack is below min_main_stack_bytes
  threads,               // the run's threads cannot be started
  unreadable_limits,     // a memory limit's file could not be read for now
  memory,                // the run's peak does not fit the memory limits
};

// The verdict on one run, with what its refusal names: the item count, the thread stack's bytes
// or the threads' count (figure), and the errno of a failure to read or to start (error).
struct run_verdict {
  refusal reason;
  std::size_t figure;
  int error;

  bool admitted() const { return reason == refusal::none; }
};

// Decides whether a run that appends N items to items and then holds copies_alongside full copies
// of it can go ahead: the count fits an array, the runtime gives threads the stack the sort needs,
// the run's threads can start, the memory limits can be read and the run's peak fits them (the
// grown array, the storage it leaves while it grows, the copies, and the stacks and runtime data
// of the threads that the run will start). Starts those threads once to see that they can.
run_verdict admit_run(const std::vector<data_item>& items, std::size_t N,
                      std::size_t copies_alongside);

// Whether the rest of an admitted run still fits the resident memory that it may take: appending
// N more items to items and then holding copies_alongside full copies of it, and, while the sort
// is still to come, the threads it starts, beside what the process holds now. Asked again before
// each large allocation of the run (a growth of the array, a copy), since other processes under
// the same limit (a memory control group, the machine) may have taken memory since the run was
// admitted. Limits that cannot be read now let the run go on, as they were read then.
bool rest_of_run_fits(const std::vector<data_item>& items, std::size_t N,
                      std::size_t copies_alongside, bool sort_to_come);

// The verdict of a run of N items whose arrays could not be allocated.
inline run_verdict out_of_memory(std::size_t N) {
  return {refusal::memory, N, 0};
}

// Ends the program for a refused run: what was written so far is kept, the refusal goes to
// std::cerr as one line in the program's words, and the status is 1. Assumes !verdict.admitted().
[[noreturn]] void end_refused_run(const run_verdict& verdict);
