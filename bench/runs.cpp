// SPDX-License-Identifier: MIT
// What the single run and the stress test share: the size range, the clock and the answers.
#include "runs.hpp"

#include <cmath>

size_range default_size_range() {
  return {static_cast<std::size_t>(std::pow(10.0, 7)), static_cast<std::size_t>(std::pow(10.0, 8))};
}

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::time_point end) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
}

int fold_answer(char answer) {
  return static_cast<int>(static_cast<signed char>(answer)) & ~0x20;
}
