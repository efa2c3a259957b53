// SPDX-License-Identifier: MIT
// The record as the console shows it: the generation line's size remark, the item print form and
// the report after a failed order test. The record library beneath writes nothing.
#pragma once

#include <cstddef>
#include <vector>

#include "record/data_item.hpp"
#include "record/generation.hpp"

// Appends N random items to items (generate_items). When items is empty, an N of 0 is first
// replaced by a size drawn from range, and the size is announced on std::cout, which is left in
// fixed notation with precision 4; the gates are then asked as generate_items asks them. Returns
// what generate_items returns.
bool init(std::vector<data_item>& items, size_range range, std::size_t& N,
          const generation_gate& gate = {}, const generation_gate& growth_gate = {});

// Writes "(key value) " for each item of [first, last) on one line, then two line feeds.
void print_items(std::vector<data_item>::const_iterator first,
                 std::vector<data_item>::const_iterator last);

// Reports a failed order test at pos: the position, a pause for one character from std::cin,
// then the items from pos to the end. Assumes pos < items.size(), as verify_sorted leaves it.
void report_failure(const std::vector<data_item>& items, std::size_t pos);
