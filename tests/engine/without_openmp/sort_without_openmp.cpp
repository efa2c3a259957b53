// SPDX-License-Identifier: MIT
// A consumer built without OpenMP: <quorlith/sort.hpp> alone sorts on the calling thread, with the
// arrangement and the guarantees of a build with it. Exits 0 when every sort is right.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <quorlith/sort.hpp>
#include <random>
#include <vector>

#if defined(_OPENMP)
#error "this consumer is built without OpenMP"
#endif

int main() {
  std::mt19937_64 engine(5);
  std::vector<std::uint64_t> v(300000);
  for (auto& x : v) x = engine() % 100000;
  auto expected = v;
  std::sort(expected.begin(), expected.end());
  quorlith::sort(v.begin(), v.end(), 8);  // a team asked for: one thread is all there is
  bool right = v == expected;
  quorlith::sort(v, std::greater<>{});
  right = right && std::is_sorted(v.rbegin(), v.rend());

  struct record {
    std::uint16_t key, value;
  };
  std::vector<record> records(100000);
  for (auto& r : records) {
    r = {static_cast<std::uint16_t>(engine() % 100), static_cast<std::uint16_t>(engine() % 255)};
  }
  quorlith::sort_by_key_then_value(
      records, [](const record& a, const record& b) { return a.key < b.key; },
      [](const record& a, const record& b) { return a.value < b.value; });
  right =
      right && std::is_sorted(records.begin(), records.end(), [](const record& a, const record& b) {
        return a.key != b.key ? a.key < b.key : a.value < b.value;
      });

  std::vector<std::unique_ptr<int>> owned;
  for (int i = 0; i < 1000; ++i) owned.push_back(std::make_unique<int>((i * 7919) % 1000));
  quorlith::sort_by_key(owned, [](const std::unique_ptr<int>& p) { return *p; });
  for (int i = 0; i < 1000; ++i) right = right && *owned[static_cast<std::size_t>(i)] == i;

  std::printf("%s\n", right ? "sorted without OpenMP" : "WRONG");
  return right ? 0 : 1;
}
