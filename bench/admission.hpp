// SPDX-License-Identifier: MIT
// Whether a run may go ahead, decided before anything is generated, and the program's refusals.
#pragma once

#include <cstddef>
#include <vector>

#include "data_item.hpp"

// Ends the program, with what was written kept and one line on std::cerr, unless a run that
// appends N items to items and then holds copies_alongside full copies of it can go ahead: the
// count fits an array (exit_for_range), the runtime gives threads the stack the sort needs
// (exit_for_stack), the run's threads can start (exit_for_threads), the memory limits can be
// read (exit_for_unreadable_limits) and the run's peak fits them (exit_for_memory): the grown
// array, the storage it leaves while it grows, the copies, and the stacks and runtime data of
// the threads that the run will start.
void admit_run(const std::vector<data_item>& items, std::size_t N, std::size_t copies_alongside);

// Ends the program with status 1 and a one-line message on std::cerr naming the item count.
[[noreturn]] void exit_for_memory(std::size_t count);

// The same for a count that no array can hold on any machine (a negative number read as unsigned
// wraps to such a count, and one beyond 2^64 - 1 reads as 2^64 - 1): the count is out of range.
[[noreturn]] void exit_for_range(std::size_t count);

// The same when a memory limit's file could not be read for now (error, an errno: the process is
// out of file descriptors or memory), so that the rule cannot tell whether the run fits.
[[noreturn]] void exit_for_unreadable_limits(int error);

// The same when count threads that the run needs cannot be started (error, an errno).
[[noreturn]] void exit_for_threads(std::size_t count, int error);

// The same for a thread stack of the given bytes, smaller than internal::min_thread_stack_bytes:
// the sort's team threads would overflow it.
[[noreturn]] void exit_for_stack(std::size_t bytes);
