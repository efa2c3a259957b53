// SPDX-License-Identifier: MIT
// region_soak: many small key-then-value sorts in a row, as a caller that sorts in a loop makes
// them, each on a team of its own. Their time is mostly the regions' start and end, so it shows
// what the OpenMP runtime's wait policy costs (its threads spin or sleep between regions) on a
// quiet machine and beside a load. Prints one line per entry: the whole time and a sort's.
//   region_soak [--sorts=R] [--size=N] [--team=T]   (20,000 sorts of 2,000 records, 12 threads)
#include <omp.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <vector>

#include "options.hpp"
#include "quorlith/sort_engine.hpp"
#include "record/data_item.hpp"
#include "record_sets.hpp"

namespace {

// Sorts R copies of one array of the program's kind of records by sort, and prints the time.
template <class Sort>
void soak(const char* entry, const std::vector<data_item>& input, long sorts, int team, Sort sort) {
  std::vector<data_item> items;
  const auto start = std::chrono::steady_clock::now();
  for (long r = 0; r < sorts; ++r) {
    items = input;
    sort(items, team);
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-32s team %2d, %ld sorts of %zu: %9.1f ms, %8.1f us a sort\n", entry, team, sorts,
              input.size(), ms, 1000 * ms / static_cast<double>(sorts));
}

}  // namespace

int main(int argc, char** argv) {
  options_program = "region_soak";
  const std::vector<std::int64_t> sorts = counts_of(argc, argv, "sorts");
  const std::vector<std::int64_t> sizes = counts_of(argc, argv, "size");
  const std::vector<std::int64_t> teams = counts_of(argc, argv, "team");
  if (argc > 1) {
    std::cerr << "usage: region_soak [--sorts=R] [--size=N] [--team=T]\n";
    return 2;
  }
  const long sorts_wanted = sorts.empty() ? 20'000 : static_cast<long>(sorts.back());
  const auto size = static_cast<std::size_t>(sizes.empty() ? 2'000 : sizes.back());
  const int team = teams.empty() ? 12 : static_cast<int>(teams.back());
  const std::vector<data_item> input = uniform_records(size, 7);
  soak("internal::parallel_stable_sort", input, sorts_wanted, team,
       [](std::vector<data_item>& v, int t) {
         omp_set_num_threads(t);
         internal::parallel_stable_sort(v.begin(), v.end(), comp_key{}, comp_value{});
       });
  soak("quorlith::sort_by_key_then_value", input, sorts_wanted, team,
       [](std::vector<data_item>& v, int t) {
         quorlith::sort_by_key_then_value(v.begin(), v.end(), comp_key{}, comp_value{}, t);
       });
  return 0;
}
