// Equality, readable printing and the reference order of records, for test assertions only.
#pragma once

#include <algorithm>
#include <ostream>
#include <tuple>
#include <vector>

#include "data_item.hpp"

inline bool operator==(const data_item& a, const data_item& b) {
  return a.key == b.key && a.value == b.value;
}

inline void PrintTo(const data_item& item, std::ostream* os) {
  *os << "(" << item.key << " " << item.value << ")";
}

// The lexicographic (key, value) order that every key-then-value sort must reach.
inline std::vector<data_item> sorted_by_key_then_value(std::vector<data_item> v) {
  std::sort(v.begin(), v.end(), [](const data_item& a, const data_item& b) {
    return std::tie(a.key, a.value) < std::tie(b.key, b.value);
  });
  return v;
}
