// SPDX-License-Identifier: MIT
// A soak of the engine as the program drives it: thousands of key-then-value sorts of several
// sizes, each after a generation-like region of the default team. On LLVM's OpenMP runtime this
// alternation of 12-thread task regions with default-team loops is what once crashed or hung; a
// sort that hangs fails by its guard, with the sort's number.
#include <gtest/gtest.h>
#include <omp.h>

#include <chrono>
#include <cstddef>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "hang_guard.hpp"
#include "quorlith/sort_engine.hpp"
#include "record/data_item.hpp"
#include "record_sets.hpp"

namespace {

// Fills items with program-like records on the default team, one seeded engine per iteration
// block, as the generation loop spreads its draws.
void fill_on_default_team(std::vector<data_item>& items, unsigned seed) {
  const auto n = static_cast<std::ptrdiff_t>(items.size());
#pragma omp parallel shared(items, n, seed)
  {
    std::mt19937 rng(seed + static_cast<unsigned>(omp_get_thread_num()));
#pragma omp for schedule(static)
    for (std::ptrdiff_t i = 0; i < n; ++i)
      items[static_cast<std::size_t>(i)] = program_like_item(rng);
  }
}

// The soak's rounds come in slices, each a test of its own, so that a run shows its progress
// slice by slice (and may run the slices side by side); every round is the same as in one test.
constexpr int soak_slices = 4;

class engine_soak : public testing::TestWithParam<int> {};

TEST_P(engine_soak, thousands_of_sorts_alternating_with_default_team_regions) {
  // Sizes below and above the task cut-off and the sharing threshold; one in a hundred is large.
  // Below 4,096 items a sort opens no region of its own, so the sizes from 4,096 up are the ones
  // whose key sorts alternate 12-thread regions with the default team's.
  constexpr std::size_t sizes[] = {1, 2, 100, 2000, 4096, 30000};
  constexpr std::size_t size_count = std::size(sizes);
  constexpr std::size_t large = 1'500'000;
  // On a default team of one thread the run loop opens no region, so each of a sort's up to 100
  // run sorts of 4,096 items or more opens a 12-thread region of its own: a sort there costs many
  // times the regions, and fewer sorts keep the soak's work (and its time) near that of the other
  // settings.
  const int sorts = omp_get_max_threads() == 1 ? 1000 : 4000;
  const int first_round = sorts * GetParam() / soak_slices;
  const int end_round = sorts * (GetParam() + 1) / soak_slices;
  // The work is sized for a quiet machine; where the sanitizers, two cores or a busy machine make
  // each sort slower, a slice stops after its time, having made at least a tenth of its sorts,
  // so that it ends well within its CTest limit of 600 s.
  const auto soak_end = std::chrono::steady_clock::now() + std::chrono::seconds(240 / soak_slices);
  const int at_least = first_round + (end_round - first_round) / 10;
  std::vector<data_item> items;
  for (int round = first_round;
       round < end_round && (round < at_least || std::chrono::steady_clock::now() < soak_end);
       ++round) {
    items.resize(round % 100 == 99 ? large : sizes[static_cast<std::size_t>(round) % size_count]);
    fill_on_default_team(items, static_cast<unsigned>(round));
    const std::vector<data_item> expected = sorted_by_key_then_value(items);
    {
      const hang_guard guard(std::chrono::seconds(60), "sort " + std::to_string(round));
      internal::parallel_stable_sort(items.begin(), items.end(), comp_key{}, comp_value{});
    }
    ASSERT_EQ(items, expected) << "sort " << round << " of " << items.size() << " items";
  }
}

INSTANTIATE_TEST_SUITE_P(slices, engine_soak, testing::Range(0, soak_slices));

}  // namespace
