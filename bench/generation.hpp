// SPDX-License-Identifier: MIT
// Random data sets for one sort run.
#pragma once

#include <cstddef>
#include <random>
#include <utility>
#include <vector>

#include "data_item.hpp"

// Bounds of a drawn array size, both inclusive; they must lie below 2^31.
using size_range = std::pair<std::size_t, std::size_t>;

// Appends N random items (keys 1 to 100, values 1 to 255) to items. When items is empty, an N of 0
// is first replaced by a size drawn from range, and the size is announced on std::cout, which is
// left in fixed notation with precision 4. Before generating, ends the program (exit_for_range)
// when no array could ever hold N more items, (exit_for_stack) when the OpenMP settings give
// threads less stack than the sort needs, and (exit_for_memory) when the run's peak would not
// fit what the process may use: the grown array, the storage it leaves while it grows,
// copies_alongside full copies that the caller makes of it afterwards (the single run's
// verification copy; the stress test makes two) and the stacks and runtime data of the threads
// that the run will start.
void init(std::vector<data_item>& items, size_range range, std::size_t& N,
          std::size_t copies_alongside = 1);

// The generation loop of init: appends N items drawn from item_engine, each item's key and then
// its value drawn and the item appended under one holding of a lock, from a static loop on the
// default team. Items land in the order in which threads take the lock, so the array equals the
// one that a single thread draws from the same engine. Returns false, with fewer items appended,
// when the array could not grow.
bool append_drawn_items(std::vector<data_item>& items, std::size_t N, std::mt19937& item_engine);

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
