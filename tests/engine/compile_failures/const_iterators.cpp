// SPDX-License-Identifier: MIT
// Must not compile: the engine sorts in place.
#include <functional>
#include <quorlith/sort_engine.hpp>
#include <vector>

int main() {
  const std::vector<int> v = {3, 1, 2};
  internal::parallel_sort(v.begin(), v.end(), std::less<int>{});
}
