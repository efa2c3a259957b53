// SPDX-License-Identifier: MIT
// Must not compile, with the entry's own message: std::vector<bool>'s iterators yield proxies,
// not references to elements.
#include <quorlith/sort.hpp>
#include <vector>

int main() {
  std::vector<bool> v = {true, false, true};
  quorlith::sort(v.begin(), v.end());
}
