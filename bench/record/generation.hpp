// SPDX-License-Identifier: MIT
// Random data sets for one sort run: draw the size, generate the items.
#pragma once

#include <cstddef>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "data_item.hpp"

// Bounds of a drawn array size, both inclusive; they must lie below 2^31.
using size_range = std::pair<std::size_t, std::size_t>;

// Asked once the size is known and before anything is generated: whether the run of N more
// items for items goes ahead. The caller keeps its own verdict; init only acts on the answer.
using generation_gate = std::function<bool(const std::vector<data_item>& items, std::size_t N)>;

// A size drawn evenly from range, from a freshly seeded engine.
std::size_t draw_size(size_range range);

// Appends N random items (keys 1 to 100, values 1 to 255) to items. When a gate is given, it is
// asked first; a gate that says no leaves items as they were. The array grows as push_back grows
// it, doubling from one item, and growth_gate, when given, is asked before every growth after the
// first with the items still to append. Returns true when all N items were appended, false when
// a gate said no or the array could not grow (with fewer items appended). Writes nothing: the
// console's init announces the size (console/record_console.hpp).
bool generate_items(std::vector<data_item>& items, std::size_t N, const generation_gate& gate = {},
                    const generation_gate& growth_gate = {});

// The generation loop of generate_items: appends N items drawn from item_engine, each item's key
// and then its value drawn and the item appended under one holding of a lock, from a static loop on
// the default team. Items land in the order in which threads take the lock, so the array equals the
// one that a single thread draws from the same engine. Returns false, with fewer items appended,
// when the array could not grow.
bool append_drawn_items(std::vector<data_item>& items, std::size_t N, std::mt19937& item_engine);
