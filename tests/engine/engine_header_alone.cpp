// SPDX-License-Identifier: MIT
// Compiles the engine header first and alone: it must bring every include it needs.
#include "quorlith/sort_engine.hpp"

void sort_offsets_with_the_engine_alone(std::vector<std::size_t>& v) {
  internal::parallel_sort(v.begin(), v.end(), std::less<std::size_t>{});
}
