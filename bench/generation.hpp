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
// left in fixed notation with precision 4. Ends the program when the items cannot be held.
void init(std::vector<data_item>& items, size_range range, std::size_t& N);

// Ends the program with status 1 and a one-line message on std::cerr naming the item count.
[[noreturn]] void exit_for_memory(std::size_t count);
