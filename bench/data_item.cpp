/*
 * Checks that items stand in key-then-value order and prints them; the index that a failed check
 * leaves in pos is where the failure report starts its listing.
 */
#include "data_item.hpp"

#include <iostream>

bool verify_sorted(std::vector<data_item> items, std::size_t& pos) {
  // Written as i + 1 < size(), since size() - 1 would wrap around for an empty array.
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

void print_items(std::vector<data_item>::const_iterator first,
                 std::vector<data_item>::const_iterator last) {
  for (; first != last; ++first) {
    std::cout << "(" << first->key << " " << first->value << ") ";
  }
  std::cout << "\n\n";
}

void report_failure(const std::vector<data_item>& items, std::size_t pos) {
  std::cout << "failed at pos: " << pos << "\n";
  std::cin.get();  // the pause: exactly one character, and none at the end of the input
  print_items(items.begin() + static_cast<std::ptrdiff_t>(pos), items.end());
}
