// Equality and readable printing of records, for test assertions only.
#pragma once

#include <ostream>

#include "data_item.hpp"

inline bool operator==(const data_item& a, const data_item& b) {
  return a.key == b.key && a.value == b.value;
}

inline void PrintTo(const data_item& item, std::ostream* os) {
  *os << "(" << item.key << " " << item.value << ")";
}
