// SPDX-License-Identifier: MIT
// Must not compile: the engine copies elements (its pivots are copies).
#include <memory>
#include <quorlith/sort_engine.hpp>
#include <vector>

int main() {
  std::vector<std::unique_ptr<int>> v;
  internal::parallel_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return *a < *b; });
}
