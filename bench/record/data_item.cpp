// SPDX-License-Identifier: MIT
#include "data_item.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

bool verify_sorted(std::vector<data_item> items, std::size_t& pos) {
  // Adding 1 to i, not taking 1 from the unsigned size, keeps an empty array from wrapping round;
  // arrays of no or one item pass.
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    const data_item& a = items[i];
    const data_item& b = items[i + 1];
    if (a.key > b.key || (a.key == b.key && a.value > b.value)) {
      pos = i;
      return false;
    }
  }
  return true;
}

item_counts count_items(const std::vector<data_item>& items) {
  constexpr std::size_t values_per_key = 256;
  item_counts counts;
  // Indexed by key itself, so key 0's row stays unused: 101 * 256 = 25856 slots, the last for key
  // 100, value 255.
  counts.generated.assign((generated_keys.high + 1) * values_per_key, 0);
  std::vector<std::uint32_t> others;
  for (const data_item& item : items) {
    if (item.key >= generated_keys.low && item.key <= generated_keys.high &&
        item.value >= generated_values.low && item.value <= generated_values.high) {
      ++counts.generated[item.key * values_per_key + item.value];
    } else {
      // With the key in the high half, plain integer order is key-then-value order: key 2, value 3
      // packs to 131075.
      others.push_back(std::uint32_t{item.key} << 16 | item.value);
    }
  }
  std::sort(others.begin(), others.end());
  // Sorting has put equal items side by side, so comparing with the last entry is enough to find a
  // new one.
  for (const std::uint32_t other : others) {
    if (counts.others.empty() || counts.others.back().first != other) {
      counts.others.emplace_back(other, 0);
    }
    ++counts.others.back().second;
  }
  return counts;
}

bool first_count_difference(const item_counts& a, const item_counts& b, data_item& item,
                            std::size_t& in_a, std::size_t& in_b) {
  // Every item as key << 16 | value with its two counts, in ascending order: the generated ones
  // from their table, the others merged in from both lists.
  std::vector<std::pair<std::uint32_t, std::pair<std::size_t, std::size_t>>> differing;
  // One index serves both tables, which count_items makes the same size.
  for (std::size_t at = 0; at < a.generated.size(); ++at) {
    if (a.generated[at] != b.generated[at]) {
      const auto key = static_cast<std::uint32_t>(at / 256);
      const auto value = static_cast<std::uint32_t>(at % 256);
      differing.push_back({key << 16 | value, {a.generated[at], b.generated[at]}});
      break;  // the table is in key-then-value order: later entries come after this one
    }
  }
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.others.size() || j < b.others.size()) {
    // Equal heads set both flags, so that both lists advance together; an item that one list lacks
    // counts as 0 there. The end tests come first to keep the indexing in range.
    const bool take_a =
        j == b.others.size() || (i < a.others.size() && a.others[i].first <= b.others[j].first);
    const bool take_b =
        i == a.others.size() || (j < b.others.size() && b.others[j].first <= a.others[i].first);
    const std::uint32_t at = take_a ? a.others[i].first : b.others[j].first;
    const std::size_t count_a = take_a ? a.others[i++].second : 0;
    const std::size_t count_b = take_b ? b.others[j++].second : 0;
    if (count_a != count_b) {
      differing.push_back({at, {count_a, count_b}});
      break;
    }
  }
  if (differing.empty()) return false;
  // At most two candidates are left, one from the tables and one from the lists. Pairs compare by
  // packed item first: key 2, value 0 (131072) from the lists beats key 3, value 10 (196618) from
  // the tables.
  const auto first = *std::min_element(differing.begin(), differing.end());
  item = {static_cast<std::uint16_t>(first.first >> 16), static_cast<std::uint16_t>(first.first)};
  in_a = first.second.first;
  in_b = first.second.second;
  return true;
}

std::size_t first_difference(const std::vector<data_item>& a, const std::vector<data_item>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i].key != b[i].key || a[i].value != b[i].value) return i;
  }
  // A result of a.size() alone does not prove equality: 3 items that begin an array of 5 also give
  // 3.
  return a.size() == b.size() ? a.size() : common;
}
