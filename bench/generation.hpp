// SPDX-License-Identifier: MIT
// Random data sets for one sort run: draw the size, announce it, admit the run, generate.
#pragma once

#include <cstddef>
#include <random>
#include <utility>
#include <vector>

#include "admission.hpp"  // admit_run and the refusals
#include "data_item.hpp"

// Bounds of a drawn array size, both inclusive; they must lie below 2^31.
using size_range = std::pair<std::size_t, std::size_t>;

// Appends N random items (keys 1 to 100, values 1 to 255) to items. When items is empty, an N of 0
// is first replaced by a size drawn from range, and the size is announced on std::cout, which is
// left in fixed notation with precision 4. Then the run is admitted (admit_run, which ends the
// program when it cannot go ahead), with copies_alongside full copies that the caller makes of
// the array afterwards (the single run's verification copy; the stress test makes two); then
// the items are generated.
void init(std::vector<data_item>& items, size_range range, std::size_t& N,
          std::size_t copies_alongside = 1);

// The generation loop of init: appends N items drawn from item_engine, each item's key and then
// its value drawn and the item appended under one holding of a lock, from a static loop on the
// default team. Items land in the order in which threads take the lock, so the array equals the
// one that a single thread draws from the same engine. Returns false, with fewer items appended,
// when the array could not grow.
bool append_drawn_items(std::vector<data_item>& items, std::size_t N, std::mt19937& item_engine);
