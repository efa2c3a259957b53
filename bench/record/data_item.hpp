// SPDX-License-Identifier: MIT
// The record that the program sorts, its two orderings, the order test and the item print form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// One record: sorted by key, and by value within equal keys.
struct data_item {
  std::uint16_t key;
  std::uint16_t value;
};
static_assert(sizeof(data_item) == 4, "a record is exactly two 16-bit fields");

// The inclusive range that generated keys or values are drawn from.
struct field_range {
  int low;
  int high;
};
constexpr field_range generated_keys{1, 100};
constexpr field_range generated_values{1, 255};

// Strict less-than on the key alone.
struct comp_key {
  bool operator()(const data_item& a, const data_item& b) const { return a.key < b.key; }
};

// Strict less-than on the value alone.
struct comp_value {
  bool operator()(const data_item& a, const data_item& b) const { return a.value < b.value; }
};

// True when items stand in key-then-value order; otherwise stores the index of the first
// offending pair's first item in pos. Works on its own copy of the array.
bool verify_sorted(std::vector<data_item> items, std::size_t& pos);

// How many times each item occurs in an array: a count for every item that generation can draw
// (keys 1 to 100, values 1 to 255), and the rest, which no generated array holds, one by one.
struct item_counts {
  std::vector<std::size_t> generated;                         // at key * 256 + value
  std::vector<std::pair<std::uint32_t, std::size_t>> others;  // (key << 16 | value, count), sorted
};

// Counts the items of items: one pass, and a sort of the few that generation cannot draw.
item_counts count_items(const std::vector<data_item>& items);

// The first item, in key-then-value order, that occurs a different number of times in a and b:
// the item, its count in a and its count in b. Returns false when every count agrees.
bool first_count_difference(const item_counts& a, const item_counts& b, data_item& item,
                            std::size_t& in_a, std::size_t& in_b);

// The index of the first position where a and b hold different items, or the length of the
// shorter one where that is all they differ in; a.size() when they are equal.
std::size_t first_difference(const std::vector<data_item>& a, const std::vector<data_item>& b);
