// SPDX-License-Identifier: MIT
// Must compile without a warning under -Wconversion: thread counts of any integral type, as a
// caller has them at hand (std::thread::hardware_concurrency() is unsigned).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <quorlith/sort.hpp>
#include <thread>
#include <vector>

int main() {
  std::vector<int> v = {3, 1, 2};
  quorlith::sort(v.begin(), v.end(), std::less<>{}, std::thread::hardware_concurrency());
  quorlith::sort(v.begin(), v.end(), std::greater<>{}, std::size_t{4});
  quorlith::sort(v.begin(), v.end(), std::uint8_t{2});
  quorlith::sort(v.begin(), v.end(), std::int64_t{-1});
  quorlith::sort_by_key_then_value(v.begin(), v.end(), std::less<>{}, std::less<>{},
                                   std::thread::hardware_concurrency());
  return v.front() == 1 ? 0 : 1;
}
