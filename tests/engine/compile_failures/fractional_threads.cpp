// SPDX-License-Identifier: MIT
// Must not compile, with the entry's own message: a thread count that is not an integer.
#include <functional>
#include <quorlith/sort.hpp>
#include <vector>

int main() {
  std::vector<int> v = {3, 1, 2};
  quorlith::sort(v.begin(), v.end(), std::less<>{}, 2.5);
}
