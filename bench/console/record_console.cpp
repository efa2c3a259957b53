// SPDX-License-Identifier: MIT
#include "record_console.hpp"

#include <iomanip>
#include <iostream>

bool init(std::vector<data_item>& items, size_range range, std::size_t& N,
          const generation_gate& gate, const generation_gate& growth_gate) {
  if (items.empty()) {
    if (N == 0) N = draw_size(range);
    std::cout << std::setiosflags(std::ios_base::fixed) << std::setprecision(4)
              << " (array size = " << N << ")..."
              << "\n";
  }
  return generate_items(items, N, gate, growth_gate);
}

namespace {

// Writes the decimal digits of n at out and returns the end; n has at most five digits.
char* write_decimal(char* out, unsigned n) {
  char digits[5];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

}  // namespace

void print_items(std::vector<data_item>::const_iterator first,
                 std::vector<data_item>::const_iterator last) {
  // The same text as "(" << key << " " << value << ") " per item, formatted by hand into a block
  // that goes to std::cout in one write: a stream insertion per field took 1 s for 10^7 items.
  constexpr std::size_t item_text_max = 14;  // "(65535 65535) "
  // On the heap: the main thread's stack may be as small as the program accepts.
  std::vector<char> buffer(1 << 16);
  char* const block = buffer.data();
  char* end = block;
  for (; first != last; ++first) {
    *end++ = '(';
    end = write_decimal(end, first->key);
    *end++ = ' ';
    end = write_decimal(end, first->value);
    *end++ = ')';
    *end++ = ' ';
    if (static_cast<std::size_t>(block + buffer.size() - end) < item_text_max) {
      std::cout.write(block, end - block);
      end = block;
    }
  }
  std::cout.write(block, end - block);
  std::cout << "\n\n";
}

void report_failure(const std::vector<data_item>& items, std::size_t pos) {
  std::cout << "failed at pos: " << pos << "\n";
  std::cin.get();  // the pause: exactly one character, and none at the end of the input
  print_items(items.begin() + static_cast<std::ptrdiff_t>(pos), items.end());
}
