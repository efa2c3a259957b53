// Random data sets for one sort run.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "data_item.hpp"

// Bounds of a drawn array size, both inclusive; they must lie below 2^31.
using size_range = std::pair<std::size_t, std::size_t>;

// Appends N random items (keys 1 to 100, values 1 to 255) to items. When items is empty, an N of 0
// is first replaced by a size drawn from range, and the size is announced on std::cout, which is
// left in fixed notation with precision 4. Before generating, ends the program (exit_for_range)
// when no array could ever hold N more items, and (exit_for_memory) when the run's peak would not
// fit what the process may use: the grown array, the storage it leaves while it grows,
// copies_alongside full copies that the caller makes of it afterwards (the single run's
// verification copy; the stress test makes two) and the stacks and runtime data of the threads
// that the run will start.
void init(std::vector<data_item>& items, size_range range, std::size_t& N,
          std::size_t copies_alongside = 1);

// Bytes of items held at the peak of a run that appends N items to an array of the given size and
// capacity, growing it by doubling, and then holds copies_alongside full copies of it. A double,
// so that absurd counts compare as too large instead of wrapping.
double run_peak_item_bytes(std::size_t size, std::size_t capacity, std::size_t N,
                           std::size_t copies_alongside);

// Threads that a run will have alive at its peak under the current OpenMP settings: the kept
// threads of the default team or the 12-thread sort team, whichever is larger, and the nested sort
// teams of the run loop when its team is of one thread or nesting is allowed (twice: those of the
// runs being sorted and those of the runs just sorted, whose threads may still be ending).
std::size_t run_peak_threads();

// Ends the program with status 1 and a one-line message on std::cerr naming the item count.
[[noreturn]] void exit_for_memory(std::size_t count);

// The same for a count that no array can hold on any machine (a negative number read as unsigned
// wraps to such a count, and one beyond 2^64 - 1 reads as 2^64 - 1): the count is out of range.
[[noreturn]] void exit_for_range(std::size_t count);
