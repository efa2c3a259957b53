// SPDX-License-Identifier: MIT
// The README's example: sorts numbers, then records by key and by value within each key.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <quorlith/sort_engine.hpp>
#include <vector>

// Sorts small inputs through four entry points, prints the records, and turns the checks on the
// results into the exit status, so that a wrong order fails the run as well as a failed build.
struct record {
  std::uint16_t key, value;
};

int main() {
  quorlith::avoid_libomp_faults();  // first, before any parallel region (see the README)

  std::vector<std::size_t> numbers = {9, 3, 7, 1, 8, 2};
  internal::parallel_sort(numbers.begin(), numbers.end(), std::less<std::size_t>{});
  std::vector<int> more = {4, 1, 3};
  quorlith::sort(more.begin(), more.end(), std::greater<int>{}, 2);  // 4 3 1, on a team of 2

  std::vector<record> records = {{2, 5}, {1, 9}, {2, 1}, {1, 3}};
  // Records with equal keys tie here and are left to by_value: {2, 5} and {2, 1} tie on 2, then 1
  // goes before 5.
  const auto by_key = [](const record& a, const record& b) { return a.key < b.key; };
  const auto by_value = [](const record& a, const record& b) { return a.value < b.value; };
  // Copied while still unsorted, so that both record sorts start from the same input and their
  // results can be compared.
  auto same_records = records;
  internal::parallel_stable_sort(records.begin(), records.end(), by_key, by_value);
  quorlith::sort_by_key_then_value(same_records.begin(), same_records.end(), by_key, by_value);

  for (const record& r : records)
    std::printf("(%d %d) ", r.key, r.value);  // (1 3) (1 9) (2 1) (2 5)
  std::printf("\nengine %d, %llu partition steps in the last sort\n", QUORLITH_SORT_ENGINE_VERSION,
              static_cast<unsigned long long>(internal::sort_depth.load()));
  // record has no operator==, hence the lambda. The four input values differ, so 3, 9, 1, 5 in
  // turn show which record stands where.
  const bool in_order =
      std::is_sorted(numbers.begin(), numbers.end()) && more == std::vector<int>{4, 3, 1} &&
      std::equal(
          records.begin(), records.end(), same_records.begin(),
          [](const record& a, const record& b) { return a.key == b.key && a.value == b.value; }) &&
      records[0].value == 3 && records[1].value == 9 && records[2].value == 1 &&
      records[3].value == 5;
  return in_order ? 0 : 1;
}
