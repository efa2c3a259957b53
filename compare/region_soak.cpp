// SPDX-License-Identifier: MIT
// region_soak: many small key-then-value sorts in a row, as a caller that sorts in a loop makes
// them, each on a team of its own. Their time is mostly the regions' start and end, so it shows
// what the OpenMP runtime's wait policy costs (its threads spin or sleep between regions) on a
// quiet machine and beside a load. Prints one line per entry: the whole time and a sort's.
//   region_soak [--sorts=R] [--size=N] [--team=T]   (20,000 sorts of 2,000 records, 12 threads)
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "quorlith/sort_engine.hpp"
#include "record/data_item.hpp"

namespace {

long option(int argc, char** argv, const char* name, long fallback) {
  const std::size_t length = std::strlen(name);
  for (int k = 1; k < argc; ++k) {
    if (std::strncmp(argv[k], name, length) == 0 && argv[k][length] == '=') {
      return std::strtol(argv[k] + length + 1, nullptr, 10);
    }
  }
  return fallback;
}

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
  const long sorts = option(argc, argv, "--sorts", 20'000);
  const long size = option(argc, argv, "--size", 2'000);
  const int team = static_cast<int>(option(argc, argv, "--team", 12));
  std::mt19937 rng(7);
  std::vector<data_item> input(static_cast<std::size_t>(size));
  for (data_item& item : input) {
    item.key = static_cast<std::uint16_t>(1 + rng() % 100);
    item.value = static_cast<std::uint16_t>(1 + rng() % 255);
  }
  soak("internal::parallel_stable_sort", input, sorts, team, [](std::vector<data_item>& v, int t) {
    omp_set_num_threads(t);
    internal::parallel_stable_sort(v.begin(), v.end(), comp_key{}, comp_value{});
  });
  soak("quorlith::sort_by_key_then_value", input, sorts, team,
       [](std::vector<data_item>& v, int t) {
         quorlith::sort_by_key_then_value(v.begin(), v.end(), comp_key{}, comp_value{}, t);
       });
  return 0;
}
