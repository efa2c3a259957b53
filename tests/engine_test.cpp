// The engine against the sequential partition model: arrangement item for item and sort_depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "data_item.hpp"
#include "item_support.hpp"
#include "partition_model.hpp"
#include "quorlith/sort_engine.hpp"

namespace {

// The three element/comparator pairs that the program sorts, each with a random element source.
struct items_by_value {
  using element = data_item;
  using compare = comp_value;
  // Braces evaluate from left to right, so the two draws have a fixed order and one seed gives the
  // same items everywhere. A draw of 200 becomes 1 and a draw of 99 becomes 100. The second field
  // has at most 255 distinct values, so an input of 1000 items must repeat some of them.
  static element random(std::mt19937& rng) {
    return {static_cast<std::uint16_t>(rng() % 100 + 1),
            static_cast<std::uint16_t>(rng() % 255 + 1)};
  }
  // Only the second field varies. The cast keeps 16 bits, so the order holds for i up to 65,535;
  // the largest i used in these tests is 4099.
  static element ascending(std::size_t i) { return {1, static_cast<std::uint16_t>(i)}; }
};
struct items_by_key {
  using element = data_item;
  using compare = comp_key;
  // Items with equal first fields usually differ in the second, so an item-for-item comparison
  // also shows where the equal ones ended up.
  static element random(std::mt19937& rng) {
    return {static_cast<std::uint16_t>(rng() % 100 + 1),
            static_cast<std::uint16_t>(rng() % 255 + 1)};
  }
  static element ascending(std::size_t i) { return {static_cast<std::uint16_t>(i), 1}; }
};
struct offsets {
  using element = std::size_t;
  using compare = std::less<std::size_t>;
  static element random(std::mt19937& rng) {
    // The default range is the whole of std::size_t, so repeats are very unlikely here, unlike in
    // the two item sources. The sequence depends on the standard library, which does no harm
    // because both sides of a comparison start from the same vector.
    return std::uniform_int_distribution<std::size_t>()(rng);
  }
  static element ascending(std::size_t i) { return i; }
};

// Instance cannot be deduced through this alias, so calls to the helpers below have to name it, as
// in random_elements<TypeParam>(n, seed).
template <class Instance>
using vector_of = std::vector<typename Instance::element>;

template <class Instance>
vector_of<Instance> random_elements(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  vector_of<Instance> v(n);
  for (auto& e : v) e = Instance::random(rng);
  return v;
}

// Sorts a copy with parallel_sort and one with the model; both arrangements and counts must agree.
template <class Instance>
void expect_matches_model(const vector_of<Instance>& input) {
  auto expected = input;
  // The model sorts its copy in place and returns its step count, so one call yields both
  // reference results.
  const std::uint64_t expected_steps = model::quicksort(expected, typename Instance::compare{});
  auto actual = input;
  internal::sort_depth = 12345;  // parallel_sort must reset it
  internal::parallel_sort(actual.begin(), actual.end(), typename Instance::compare{});
  EXPECT_EQ(internal::sort_depth.load(), expected_steps);
  // This has to stop the helper on failure: the three-iterator std::mismatch below reads expected
  // for as many elements as actual has.
  ASSERT_EQ(actual.size(), expected.size());
  const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin());
  EXPECT_TRUE(mismatch.first == actual.end())
      << "first difference at index " << (mismatch.first - actual.begin());
  // Checked apart from the model, so that an order on which model and engine agree but which
  // breaks the comparator still fails.
  EXPECT_TRUE(std::is_sorted(actual.begin(), actual.end(), typename Instance::compare{}));
}

template <class Instance>
class parallel_sort_test : public ::testing::Test {};
using instances = ::testing::Types<items_by_value, items_by_key, offsets>;
// This must stand before the first TYPED_TEST of the suite. Each of those tests then runs once per
// instance, with the instance as TypeParam.
TYPED_TEST_SUITE(parallel_sort_test, instances);

TYPED_TEST(parallel_sort_test, small_edge_cases_match_model) {
  using E = typename TypeParam::element;
  const E low = TypeParam::ascending(3);
  const E high = TypeParam::ascending(7);
  // The 50 equivalent elements are also identical, so that case can only tell the step counts
  // apart, not the arrangements.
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

// The depths are written out as numbers, so this test does not rest on the model. For 50 equal
// elements one partition puts everything in the middle and leaves both sides empty, hence 1.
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
  // Taken by value because parallel_sort works in place and the cases are const.
  for (auto [name, input, depth] : cases) {
    SCOPED_TRACE(name);
    internal::parallel_sort(input.begin(), input.end(), typename TypeParam::compare{});
    EXPECT_EQ(internal::sort_depth.load(), depth);
  }
}

TYPED_TEST(parallel_sort_test, random_data_matches_model) {
  for (const std::size_t n : {3u, 17u, 1000u, 100'000u}) {
    SCOPED_TRACE(n);
    // The seed follows the size, so each size has its own sequence: 3 elements use seed 10, 1000
    // use seed 1007.
    expect_matches_model<TypeParam>(random_elements<TypeParam>(n, 7 + static_cast<unsigned>(n)));
  }
}

// Large on purpose: the ranges on either side of the cut-off take the two task structures.
TYPED_TEST(parallel_sort_test, ranges_around_the_cutoff_match_model) {
  // Read from the engine so that the sizes follow it if it is tuned. A range of cutoff + 1
  // elements has a distance of cutoff between its first and last element, so three neighbouring
  // sizes cover the boundary whether it is counted in elements or in distance.
  const auto cutoff = static_cast<std::size_t>(internal::wait_cutoff);
  for (const std::size_t n : {cutoff, cutoff + 1, cutoff + 2}) {
    SCOPED_TRACE(n);
    expect_matches_model<TypeParam>(random_elements<TypeParam>(n, 99));
  }
}

// The branch-free partition must leave exactly what the straight loop leaves, from any start.
template <class Instance>
void expect_same_partition(const vector_of<Instance>& input) {
  // The input must not be empty, since its front is the pivot and the last element is addressed as
  // end() - 1.
  typename Instance::compare comp;
  auto straight = input;
  auto branch_free = input;
  const auto pivot = input.front();
  // partition_step is given no pivot, so the two sides can agree only if it also takes the first
  // element. It rearranges straight in place and returns the two bounds as offsets.
  const auto [s_lt, s_gt] = model::partition_step(straight, comp);
  // The cursors start as in a three-way partition: nothing is known to be less yet, the pivot
  // alone is the equal part, and b_i to b_gt, both inclusive, is still unseen. With two elements
  // b_i and b_gt coincide.
  auto b_lt = branch_free.begin(), b_i = branch_free.begin() + 1, b_gt = branch_free.end() - 1;
  internal::partition_branch_free(branch_free.begin(), b_lt, b_i, b_gt, pivot, comp);
  // The straight loop carries on from the cursors that the branch-free one leaves, so the checks
  // below judge the two together. Swapping the calls would leave the branch-free loop nothing to
  // do.
  internal::partition_straight(b_lt, b_i, b_gt, pivot, comp);
  EXPECT_EQ(b_lt - branch_free.begin(), s_lt);
  EXPECT_EQ(b_gt - branch_free.begin(), s_gt);
  EXPECT_TRUE(branch_free == straight);
}

TYPED_TEST(parallel_sort_test, branch_free_partition_leaves_the_straight_arrangement) {
  std::mt19937 rng(17);
  // Each length is tried in turn, so a mistake that shows only at certain lengths cannot hide
  // between sampled sizes.
  for (std::size_t n = 2; n <= 130; ++n) {
    SCOPED_TRACE(n);
    auto random = random_elements<TypeParam>(n, static_cast<unsigned>(n));
    expect_same_partition<TypeParam>(random);
    vector_of<TypeParam> few(n);  // three distinct elements: many equal steps
    for (auto& e : few) e = TypeParam::ascending(1 + rng() % 3);
    expect_same_partition<TypeParam>(few);
    vector_of<TypeParam> ascending(n), descending(n);
    for (std::size_t i = 0; i < n; ++i) {
      ascending[i] = TypeParam::ascending(i + 1);
      // With n = 4 the two inputs are 1, 2, 3, 4 and 4, 3, 2, 1. As i stays below n, the unsigned
      // difference never falls below 1.
      descending[i] = TypeParam::ascending(n - i);
    }
    expect_same_partition<TypeParam>(ascending);   // pivot below everything
    expect_same_partition<TypeParam>(descending);  // pivot above everything
    expect_same_partition<TypeParam>(vector_of<TypeParam>(n, TypeParam::ascending(4)));
  }
}

// The partition shared among tasks must leave exactly what the straight loop leaves, however the
// range is cut into pieces; it runs here on a team, so that the pieces really run at once.
template <class Instance>
void expect_same_shared_partition(const vector_of<Instance>& input, std::ptrdiff_t pieces,
                                  std::ptrdiff_t thin) {
  typename Instance::compare comp;
  auto straight = input;
  const auto pivot = input.front();
  const auto [s_lt, s_gt] = model::partition_step(straight, comp);
  auto shared = input;
  auto lt = shared.begin(), gt = shared.end() - 1;
  // Written by the master thread inside the region and read after it. The other threads skip the
  // master block and wait at the end of the region, where they can run the tasks it creates.
  bool went_ahead = false;
#pragma omp parallel num_threads(4) shared(shared, lt, gt, pivot, comp, pieces, thin, went_ahead)
#pragma omp master
  {
    // One thread taking part is enough here, so that the shared halves always run to the end.
    went_ahead = internal::partition_greater_shared(shared.begin(), shared.end() - 1, pivot, comp,
                                                    pieces, 1, gt);
    // This must follow the greater half, whose gt is the inclusive end of the range that is
    // partitioned here.
    lt = internal::partition_lesser_shared(shared.begin(), gt, pivot, comp, thin, 1);
  }
  // A false result would mean that the greater half declined to run, and the comparison below
  // would then say nothing about it.
  EXPECT_TRUE(went_ahead);
  EXPECT_EQ(lt - shared.begin(), s_lt);
  EXPECT_EQ(gt - shared.begin(), s_gt);
  EXPECT_TRUE(shared == straight);
}

TYPED_TEST(parallel_sort_test, shared_partition_leaves_the_straight_arrangement) {
  std::mt19937 rng(23);
  // Several sizes are smaller than some piece counts below, such as 3 elements for 64 pieces, and
  // 4099 leaves a remainder of 3 when divided by 64 or by 256.
  for (const std::size_t n : {1u, 2u, 3u, 5u, 17u, 64u, 65u, 130u, 1000u, 4099u}) {
    vector_of<TypeParam> few(n);  // three distinct elements: many equal steps
    for (auto& e : few) e = TypeParam::ascending(1 + rng() % 3);
    vector_of<TypeParam> ascending(n), descending(n), valley(n);
    for (std::size_t i = 0; i < n; ++i) {
      ascending[i] = TypeParam::ascending(i + 1);
      descending[i] = TypeParam::ascending(n - i);
      valley[i] = TypeParam::ascending(i < n / 2 ? n - i : i);  // greater ones gather at the ends
    }
    // Otherwise the front would be the greatest element and the case would resemble the descending
    // one. With n = 8 the input is now 5, 7, 6, 5, 4, 5, 6, 7: pivot 5 has greater elements on
    // both sides and a single lesser one.
    valley.front() = TypeParam::ascending(n / 2 + 1);
    const std::vector<std::tuple<std::string, vector_of<TypeParam>>> cases = {
        {"random", random_elements<TypeParam>(n, static_cast<unsigned>(n))},
        {"three values", few},
        {"pivot below everything", ascending},
        {"pivot above everything", descending},
        {"greater ones at both ends", valley},
        {"all equivalent", vector_of<TypeParam>(n, TypeParam::ascending(4))},
    };
    // Six inputs meet seven pairs, so each size gives 42 runs. The last pair sets thin to 100,000,
    // wider than the largest input, so there the lesser half has no level to share out.
    for (const auto& [name, input] : cases) {
      // Pieces of the greater half, and the narrowest level that the lesser half shares out.
      for (const auto& [pieces, thin] : {std::pair<std::ptrdiff_t, std::ptrdiff_t>{1, 1},
                                         {2, 2},
                                         {3, 1},
                                         {7, 5},
                                         {64, 1},
                                         {64, 40},
                                         {256, 100'000}}) {
        SCOPED_TRACE(name + ", " + std::to_string(n) + " elements, " + std::to_string(pieces) +
                     " pieces, thin " + std::to_string(thin));
        expect_same_shared_partition<TypeParam>(input, pieces, thin);
      }
    }
  }
}

// Too few threads for the greater half: it must say so and leave the range as it found it, and
// the lesser half must still finish with the straight loop's arrangement.
TYPED_TEST(parallel_sort_test, shared_partition_without_helpers_falls_back) {
  typename TypeParam::compare comp;
  const auto input = random_elements<TypeParam>(5000, 31);
  const auto pivot = input.front();
  auto untouched = input;
  auto gt = untouched.end() - 1;
  // The call is made outside a parallel region and asks for 1000 threads, so it must decline. The
  // two checks after it confirm that neither the elements nor gt moved.
  EXPECT_FALSE(internal::partition_greater_shared(untouched.begin(), untouched.end() - 1, pivot,
                                                  comp, 64, 1000, gt));
  EXPECT_TRUE(untouched == input);
  EXPECT_TRUE(gt == untouched.end() - 1);

  auto straight = input;
  const auto s_lt = model::partition_step(straight, comp).first;
  auto shared = input;
  // A minimum of one thread is met by the caller alone. The test stops here on failure because the
  // next call needs the gt that this one sets.
  ASSERT_TRUE(
      internal::partition_greater_shared(shared.begin(), shared.end() - 1, pivot, comp, 64, 1, gt));
  // Now the lesser half is the one that asks for 1000 threads. It has no way to report a refusal,
  // so it must return the right bound by itself.
  const auto lt = internal::partition_lesser_shared(shared.begin(), gt, pivot, comp, 1, 1000);
  EXPECT_EQ(lt - shared.begin(), s_lt);
  EXPECT_TRUE(shared == straight);
}

// Non-contiguous storage takes the straight loop only, and must still match the model.
TEST(parallel_sort, deque_matches_model) {
  const auto input = random_elements<items_by_key>(20'000, 8);
  auto expected = input;
  const std::uint64_t steps = model::quicksort(expected, comp_key{});
  // Filled from the unsorted input, not from expected, which the model has already sorted.
  std::deque<data_item> actual(input.begin(), input.end());
  internal::parallel_sort(actual.begin(), actual.end(), comp_key{});
  EXPECT_EQ(internal::sort_depth.load(), steps);
  EXPECT_TRUE(std::equal(actual.begin(), actual.end(), expected.begin(), expected.end()));
}

TEST(parallel_sort, second_call_counts_from_zero) {
  std::vector<std::size_t> first = {5, 4, 3, 2, 1};
  std::vector<std::size_t> second = {2, 1};
  internal::parallel_sort(first.begin(), first.end(), std::less<std::size_t>{});
  EXPECT_EQ(internal::sort_depth.load(), 4u);  // a reversed run peels one element per step
  internal::parallel_sort(second.begin(), second.end(), std::less<std::size_t>{});
  // A count carried over from the first call would give 5 here.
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
    // Only one thread of the team may make this call; without the single construct both would sort
    // the same vector at once.
    internal::parallel_sort(nested.begin(), nested.end(), comp_key{});
  }
  EXPECT_TRUE(std::equal(outside.begin(), outside.end(), nested.begin()));
}

TEST(qsort3w, one_element_or_empty_range_leaves_depth_alone) {
  std::vector<std::size_t> one = {9};
  internal::sort_depth = 42;
  // The second argument is the last element itself, not one past it, so passing begin() twice
  // means a range of one.
  internal::qsort3w(one.begin(), one.begin(), std::less<std::size_t>{});  // one element
  internal::qsort3w(one.end(), one.begin(), std::less<std::size_t>{});    // first past last
  // Unlike parallel_sort, qsort3w must not reset the count: 0 here would mean a reset and 43 a
  // counted step.
  EXPECT_EQ(internal::sort_depth.load(), 42u);
  EXPECT_EQ(one[0], 9u);
}

// Takes the vector by value, so the caller's input stays unsorted for the reference, and a braced
// list can be passed directly.
std::vector<data_item> stable_sorted(std::vector<data_item> v) {
  internal::parallel_stable_sort(v.begin(), v.end(), comp_key{}, comp_value{});
  return v;
}

// Items that tie on both fields are identical, so the lexicographic order has exactly one result
// and std::sort can supply the reference although it is not stable.
TEST(parallel_stable_sort, equals_lexicographic_order_on_random_inputs) {
  // The source can make only 100 * 255 = 25,500 different items, so the input of 300,000 is
  // certain to hold duplicates.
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
  // The casts keep the low 16 bits, so the fields range from 0 to 65,535, beyond the small
  // positive numbers of the random source.
  for (auto& e : wide) e = {static_cast<std::uint16_t>(rng()), static_cast<std::uint16_t>(rng())};
  std::vector<data_item> keys_sorted(5000);
  // The keys are already in order, 100 runs of 50 items each. With seven possible values, every
  // run contains items that are equal in both fields.
  for (std::size_t i = 0; i < keys_sorted.size(); ++i)
    keys_sorted[i] = {static_cast<std::uint16_t>(i / 50), static_cast<std::uint16_t>(rng() % 7)};
  std::vector<data_item> distinct_keys(600);
  // 7919 and 600 share no factor, so the keys are a permutation of 0 to 599, starting 0, 119, 238.
  for (std::size_t i = 0; i < distinct_keys.size(); ++i)
    distinct_keys[i] = {static_cast<std::uint16_t>((i * 7919) % 600), 4};
  for (const auto* input : {&wide, &keys_sorted, &distinct_keys}) {
    EXPECT_EQ(stable_sorted(*input), sorted_by_key_then_value(*input));
  }
  // A stable sort by key alone would leave (3, 5) in front, so this passes only if the values are
  // ordered within the run as well.
  EXPECT_EQ(stable_sorted({{3, 5}, {3, 3}}), (std::vector<data_item>{{3, 3}, {3, 5}}));
}

TEST(parallel_stable_sort, depth_rules) {
  std::vector<data_item> empty;
  internal::sort_depth = 42;
  internal::parallel_stable_sort(empty.begin(), empty.end(), comp_key{}, comp_value{});
  EXPECT_EQ(internal::sort_depth.load(), 42u) << "an empty range touches nothing";

  std::vector<data_item> single = {{7, 9}};
  internal::parallel_stable_sort(single.begin(), single.end(), comp_key{}, comp_value{});
  // The 42 from above must be gone: a range with even one item sets the count afresh, while an
  // empty one leaves it.
  EXPECT_EQ(internal::sort_depth.load(), 0u) << "the last run sort holds one item";
  EXPECT_EQ(single, (std::vector<data_item>{{7, 9}}));

  // One run: the key sort moves nothing, so the depth is the model's count for the value sort.
  std::vector<data_item> one_run(20'000);
  std::mt19937 rng(5);
  for (auto& e : one_run) e = {42, static_cast<std::uint16_t>(rng() % 255 + 1)};
  // Copied before either sort, so that the model and the engine start from the same arrangement.
  auto model_sorted = one_run;
  const std::uint64_t value_steps = model::quicksort(model_sorted, comp_value{});
  internal::parallel_stable_sort(one_run.begin(), one_run.end(), comp_key{}, comp_value{});
  EXPECT_EQ(internal::sort_depth.load(), value_steps);
  EXPECT_EQ(one_run, model_sorted);
}

}  // namespace
