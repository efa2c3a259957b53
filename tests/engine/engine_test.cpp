// SPDX-License-Identifier: MIT
// The engine against the sequential partition model: arrangement item for item and sort_depth.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "forced_sharing.hpp"
#include "hang_guard.hpp"
#include "partition_model.hpp"
#include "quorlith/sort_engine.hpp"
#include "record/data_item.hpp"
#include "record_sets.hpp"
#include "sort_instances.hpp"

namespace {

using namespace sort_instances;

// Sorts a copy with parallel_sort and one with the model; both arrangements and counts must agree.
template <class Instance>
void expect_matches_model(const vector_of<Instance>& input) {
  auto expected = input;
  const std::uint64_t expected_steps = model::quicksort(expected, typename Instance::compare{});
  auto actual = input;
  internal::sort_depth = 12345;  // parallel_sort must reset it
  internal::parallel_sort(actual.begin(), actual.end(), typename Instance::compare{});
  EXPECT_EQ(internal::sort_depth.load(), expected_steps);
  ASSERT_EQ(actual.size(), expected.size());
  const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin());
  EXPECT_TRUE(mismatch.first == actual.end())
      << "first difference at index " << (mismatch.first - actual.begin());
  EXPECT_TRUE(std::is_sorted(actual.begin(), actual.end(), typename Instance::compare{}));
}

template <class Instance>
class parallel_sort_test : public ::testing::Test {};
using instances = ::testing::Types<items_by_value, items_by_key, offsets>;
TYPED_TEST_SUITE(parallel_sort_test, instances, );

TYPED_TEST(parallel_sort_test, small_edge_cases_match_model) {
  using E = typename TypeParam::element;
  const E low = TypeParam::ascending(3);
  const E high = TypeParam::ascending(7);
  const std::vector<std::tuple<std::string, vector_of<TypeParam>>> cases = {
      {"empty", {}},
      {"one element", {high}},
      {"two in order", {low, high}},
      {"two reversed", {high, low}},
      {"all equivalent", vector_of<TypeParam>(50, low)},
      {"descending",
       {TypeParam::ascending(5), TypeParam::ascending(4), TypeParam::ascending(3),
        TypeParam::ascending(2), TypeParam::ascending(1)}},
  };
  for (const auto& [name, input] : cases) {
    SCOPED_TRACE(name);
    expect_matches_model<TypeParam>(input);
  }
}

TYPED_TEST(parallel_sort_test, edge_case_depths) {
  const auto low = TypeParam::ascending(3);
  const auto high = TypeParam::ascending(7);
  const std::vector<std::tuple<std::string, vector_of<TypeParam>, std::uint64_t>> cases = {
      {"empty", {}, 0},
      {"one element", {high}, 0},
      {"two in order", {low, high}, 1},
      {"two reversed", {high, low}, 1},  // the one-element lower part does not count
      {"all equivalent", vector_of<TypeParam>(50, low), 1},
  };
  for (auto [name, input, depth] : cases) {
    SCOPED_TRACE(name);
    internal::parallel_sort(input.begin(), input.end(), typename TypeParam::compare{});
    EXPECT_EQ(internal::sort_depth.load(), depth);
  }
}

TYPED_TEST(parallel_sort_test, random_data_matches_model) {
  for (const std::size_t n : {3u, 17u, 1000u, 100'000u}) {
    SCOPED_TRACE(n);
    expect_matches_model<TypeParam>(random_elements<TypeParam>(n, 7 + static_cast<unsigned>(n)));
  }
}

// Large on purpose: the ranges on either side of the cut-off take the two task structures.
TYPED_TEST(parallel_sort_test, ranges_around_the_cutoff_match_model) {
  const auto cutoff = static_cast<std::size_t>(quorlith::detail::tunables::wait_above_elements);
  for (const std::size_t n : {cutoff, cutoff + 1, cutoff + 2}) {
    SCOPED_TRACE(n);
    expect_matches_model<TypeParam>(random_elements<TypeParam>(n, 99));
  }
}

// Ranges above the sharing threshold, sorted whole: their top steps are shared by the team, and
// must still leave the model's arrangement item for item, on shapes where a slip in either shared
// half moves an element: the program's data, three values, greater elements gathered at both ends
// (pivot 50 of 1 to 100), and all equivalent (nothing to pair). Whether a step was shared is
// observed (shared_steps): a machine with too few processors, or too busy for helpers to join,
// shares nothing, and then the sharing is forced, so that the shared path is tested on every
// run. A shared loop that hangs fails here by the guard.
TYPED_TEST(parallel_sort_test, shared_steps_leave_the_models_arrangement) {
  const auto n =
      static_cast<std::size_t>(quorlith::detail::tunables::shared_step_above_elements) + 5000;
  std::mt19937 rng(61);
  auto key_like = [&rng](int low, int high) {
    return TypeParam::ascending(std::uniform_int_distribution<int>(low, high)(rng));
  };
  vector_of<TypeParam> three(n), both_ends(n);
  for (auto& e : three) e = key_like(1, 3);
  for (std::size_t i = 0; i < n; ++i)
    both_ends[i] = i < n / 10 || i >= n - n / 10 ? key_like(51, 100) : key_like(1, 100);
  both_ends.front() = TypeParam::ascending(50);
  const std::vector<std::tuple<std::string, vector_of<TypeParam>>> cases = {
      {"program data", random_elements<TypeParam>(n, 62)},
      {"three values", three},
      {"greater ones at both ends", both_ends},
      {"all equivalent", vector_of<TypeParam>(n, TypeParam::ascending(4))},
  };
  std::string never_shared;
  for (const auto& [name, input] : cases) {
    SCOPED_TRACE(name);
    auto expected = input;
    const std::uint64_t expected_steps = model::quicksort(expected, typename TypeParam::compare{});
    std::uint64_t shared = 0;
    for (int attempt = 0; attempt < 4 && shared == 0; ++attempt) {
      const bool forced =
          attempt > 0 || omp_get_num_procs() < quorlith::detail::tunables::min_sharing_threads;
      auto actual = input;
      {
        const hang_guard guard(std::chrono::seconds(60), "parallel_sort of " + name);
        parallel_sort_sharing(forced, actual.begin(), actual.end(), typename TypeParam::compare{});
      }
      shared = quorlith::shared_steps.load();
      ASSERT_EQ(internal::sort_depth.load(), expected_steps);
      const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin());
      ASSERT_TRUE(mismatch.first == actual.end())
          << "first difference at index " << (mismatch.first - actual.begin());
    }
    if (shared == 0) never_shared += " " + name + ";";
  }
  EXPECT_EQ(never_shared, "") << "no step was shared, even forced, of:" << never_shared;
}

// Non-contiguous storage takes the straight loop only, and must still match the model.
TEST(parallel_sort, deque_matches_model) {
  const auto input = random_elements<items_by_key>(20'000, 8);
  auto expected = input;
  const std::uint64_t steps = model::quicksort(expected, comp_key{});
  std::deque<data_item> actual(input.begin(), input.end());
  internal::parallel_sort(actual.begin(), actual.end(), comp_key{});
  EXPECT_EQ(internal::sort_depth.load(), steps);
  EXPECT_TRUE(std::equal(actual.begin(), actual.end(), expected.begin(), expected.end()));
}

// The straight path asks nothing of an element but copies and the comparator; it must reach the
// model's arrangement with the model's count, on both task structures of the cut-off.
TEST(parallel_sort, element_with_only_copies_and_a_comparator_matches_model) {
  const auto cutoff = static_cast<std::size_t>(quorlith::detail::tunables::wait_above_elements);
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{1000},
                              std::size_t{50'000}, cutoff + 2}) {
    SCOPED_TRACE(n);
    const auto input = random_elements<minimal_elements>(n, 41);
    auto expected = input;
    const std::uint64_t steps = model::quicksort(expected, only_copyable_less{});
    auto actual = input;
    internal::parallel_sort(actual.begin(), actual.end(), only_copyable_less{});
    EXPECT_EQ(internal::sort_depth.load(), steps);
    EXPECT_TRUE(same_arrangement<minimal_elements>(actual, expected));
  }
}

TEST(parallel_sort, second_call_counts_from_zero) {
  std::vector<std::size_t> first = {5, 4, 3, 2, 1};
  std::vector<std::size_t> second = {2, 1};
  internal::parallel_sort(first.begin(), first.end(), std::less<std::size_t>{});
  EXPECT_EQ(internal::sort_depth.load(), 4u);  // a reversed run peels one element per step
  internal::parallel_sort(second.begin(), second.end(), std::less<std::size_t>{});
  EXPECT_EQ(internal::sort_depth.load(), 1u);
}

TEST(parallel_sort, nested_call_gives_the_same_result) {
  const auto input = random_elements<items_by_key>(50'000, 3);
  auto outside = input;
  internal::parallel_sort(outside.begin(), outside.end(), comp_key{});
  auto nested = input;
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    internal::parallel_sort(nested.begin(), nested.end(), comp_key{});
  }
  EXPECT_TRUE(std::equal(outside.begin(), outside.end(), nested.begin()));
}

// A range too short for a task that is not final is sorted where the caller is, without a region
// of its own, at the outermost level and inside a caller's region; from final_task_below_elements
// on the sort opens its region. Each comparison notes the deepest level of regions it was made in.
TEST(parallel_sort, opens_a_region_from_the_final_task_range_on) {
  struct level_noting_less {
    std::atomic<int>* deepest;
    bool operator()(std::size_t a, std::size_t b) const {
      int seen = deepest->load(std::memory_order_relaxed);
      while (seen < omp_get_level() && !deepest->compare_exchange_weak(seen, omp_get_level())) {
      }
      return a < b;
    }
  };
  for (const std::ptrdiff_t n : {quorlith::detail::tunables::final_task_below_elements - 1,
                                 quorlith::detail::tunables::final_task_below_elements}) {
    const int region_levels = n < quorlith::detail::tunables::final_task_below_elements ? 0 : 1;
    std::vector<std::size_t> shuffled(static_cast<std::size_t>(n));
    std::iota(shuffled.begin(), shuffled.end(), std::size_t{0});
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937{7});
    for (const bool in_callers_region : {false, true}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " in_callers_region=" << in_callers_region);
      std::atomic<int> deepest{-1};
      auto v = shuffled;
      const level_noting_less less{&deepest};
      if (in_callers_region) {
#pragma omp parallel num_threads(2)
        {
#pragma omp single
          internal::parallel_sort(v.begin(), v.end(), less);
        }
      } else {
        internal::parallel_sort(v.begin(), v.end(), less);
      }
      EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
      EXPECT_EQ(deepest.load(), int{in_callers_region} + region_levels);
    }
  }
}

// A range that opens no region of its own is sorted by the time the call returns, also inside a
// caller's region, where tasks left behind would run only at a later scheduling point (and use
// the returned call's frame). Each thread of the caller's team checks its own range at once.
TEST(parallel_sort, a_short_range_is_sorted_when_the_call_returns_inside_a_region) {
  const auto n =
      static_cast<std::size_t>(quorlith::detail::tunables::final_task_below_elements - 1);
  for (const int team : {1, 2, 4}) {
    SCOPED_TRACE(testing::Message() << "team=" << team);
    std::atomic<int> unsorted_on_return{0};
#pragma omp parallel num_threads(team)
    {
      std::vector<std::size_t> v(n);
      std::iota(v.begin(), v.end(), std::size_t{0});
      std::shuffle(v.begin(), v.end(), std::mt19937{static_cast<unsigned>(omp_get_thread_num())});
      internal::parallel_sort(v.begin(), v.end(), std::less<std::size_t>{});
      if (!std::is_sorted(v.begin(), v.end())) unsorted_on_return.fetch_add(1);
    }
    EXPECT_EQ(unsorted_on_return.load(), 0);
  }
}

TEST(qsort3w, one_element_or_empty_range_leaves_depth_alone) {
  std::vector<std::size_t> one = {9};
  internal::sort_depth = 42;
  internal::qsort3w(one.begin(), one.begin(), std::less<std::size_t>{});  // one element
  internal::qsort3w(one.end(), one.begin(), std::less<std::size_t>{});    // first past last
  EXPECT_EQ(internal::sort_depth.load(), 42u);
  EXPECT_EQ(one[0], 9u);
}

std::vector<data_item> stable_sorted(std::vector<data_item> v) {
  internal::parallel_stable_sort(v.begin(), v.end(), comp_key{}, comp_value{});
  return v;
}

TEST(parallel_stable_sort, equals_lexicographic_order_on_random_inputs) {
  for (const std::size_t n : {1u, 2u, 10u, 1000u, 300'000u}) {
    for (const unsigned seed : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " seed=" << seed);
      const auto input = random_elements<items_by_key>(n, seed);
      EXPECT_EQ(stable_sorted(input), sorted_by_key_then_value(input));
    }
  }
}

TEST(parallel_stable_sort, full_16_bit_fields_and_structured_inputs) {
  std::mt19937 rng(11);
  std::vector<data_item> wide(1000);  // nearly all keys distinct: a run per item
  for (auto& e : wide) e = {static_cast<std::uint16_t>(rng()), static_cast<std::uint16_t>(rng())};
  std::vector<data_item> keys_sorted(5000);
  for (std::size_t i = 0; i < keys_sorted.size(); ++i)
    keys_sorted[i] = {static_cast<std::uint16_t>(i / 50), static_cast<std::uint16_t>(rng() % 7)};
  std::vector<data_item> distinct_keys(600);
  for (std::size_t i = 0; i < distinct_keys.size(); ++i)
    distinct_keys[i] = {static_cast<std::uint16_t>((i * 7919) % 600), 4};
  for (const auto* input : {&wide, &keys_sorted, &distinct_keys}) {
    EXPECT_EQ(stable_sorted(*input), sorted_by_key_then_value(*input));
  }
  EXPECT_EQ(stable_sorted({{3, 5}, {3, 3}}), (std::vector<data_item>{{3, 3}, {3, 5}}));
}

TEST(parallel_stable_sort, depth_rules) {
  std::vector<data_item> empty;
  internal::sort_depth = 42;
  internal::parallel_stable_sort(empty.begin(), empty.end(), comp_key{}, comp_value{});
  EXPECT_EQ(internal::sort_depth.load(), 42u) << "an empty range touches nothing";

  std::vector<data_item> single = {{7, 9}};
  internal::parallel_stable_sort(single.begin(), single.end(), comp_key{}, comp_value{});
  EXPECT_EQ(internal::sort_depth.load(), 0u) << "the last run sort holds one item";
  EXPECT_EQ(single, (std::vector<data_item>{{7, 9}}));

  // One run: the key sort moves nothing, so the depth is the model's count for the value sort.
  std::vector<data_item> one_run(20'000);
  std::mt19937 rng(5);
  for (auto& e : one_run) e = {42, draw_field(rng, generated_values)};
  auto model_sorted = one_run;
  const std::uint64_t value_steps = model::quicksort(model_sorted, comp_value{});
  internal::parallel_stable_sort(one_run.begin(), one_run.end(), comp_key{}, comp_value{});
  EXPECT_EQ(internal::sort_depth.load(), value_steps);
  EXPECT_EQ(one_run, model_sorted);
}

}  // namespace

namespace {

// Which OMP_NUM_THREADS values libomp reads as meant, so that avoid_libomp_faults keeps them: a
// list of counts from 0 to INT_MAX, blanks around each allowed. 2^31 - 1 is still a count, and
// one more is not.
TEST(openmp_runtime, thread_count_lists_as_libomp_reads_them) {
  const struct {
    const char* text;
    bool is_list;
  } cases[] = {
      {"4", true},   {" 4 ", true},        {"4,2", true},         {"4 , 2", true},
      {"0", true},   {"2147483647", true}, {"2147483648", false}, {"99999999999", false},
      {"", false},   {" ", false},         {"-3", false},         {"3x", false},
      {"4,", false}, {",4", false},        {"4,,2", false},       {"banana", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quorlith::detail::openmp_runtime::is_thread_count_list(c.text), c.is_list)
        << "\"" << c.text << "\"";
  }
}

// parallel_sort resets both counters before it sorts, so that they speak of the last sort alone:
// a range too small to share leaves shared_steps at 0 whatever it held.
TEST(parallel_sort, resets_the_shared_steps_counter) {
  std::vector<std::size_t> v = {5, 3, 9, 1};
  auto modelled = v;
  const std::uint64_t steps = model::quicksort(modelled, std::less<std::size_t>{});
  quorlith::shared_steps = 777;
  internal::sort_depth = 777;
  internal::parallel_sort(v.begin(), v.end(), std::less<std::size_t>{});
  EXPECT_EQ(quorlith::shared_steps.load(), 0u);
  EXPECT_EQ(internal::sort_depth.load(), steps);
  std::vector<std::size_t> empty;
  quorlith::shared_steps = 777;
  internal::parallel_sort(empty.begin(), empty.end(), std::less<std::size_t>{});
  EXPECT_EQ(quorlith::shared_steps.load(), 0u) << "an empty range resets it too";
}

}  // namespace
