// SPDX-License-Identifier: MIT
// The partition loops against the straight loop: the branch-free loop and the two halves that
// the team shares must leave Dijkstra's arrangement item for item, from any start and any cut.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hang_guard.hpp"
#include "partition_model.hpp"
#include "quorlith/sort_engine.hpp"
#include "record_sets.hpp"
#include "shared_partition_harness.hpp"
#include "sort_instances.hpp"

namespace {

using namespace sort_instances;

template <class Instance>
class partition_test : public ::testing::Test {};
using instances = ::testing::Types<items_by_value, items_by_key, offsets>;
TYPED_TEST_SUITE(partition_test, instances, );

// The branch-free partition must leave exactly what the straight loop leaves, from any start.
template <class Instance>
void expect_same_partition(const vector_of<Instance>& input) {
  typename Instance::compare comp;
  auto straight = input;
  auto branch_free = input;
  const auto pivot = input.front();
  const auto [s_lt, s_gt] = model::partition_step(straight, comp);
  auto b_lt = branch_free.begin(), b_i = branch_free.begin() + 1, b_gt = branch_free.end() - 1;
  quorlith::detail::sequential::partition_branch_free(branch_free.begin(), b_lt, b_i, b_gt, pivot,
                                                      comp);
  quorlith::detail::sequential::partition_straight(b_lt, b_i, b_gt, pivot, comp);
  EXPECT_EQ(b_lt - branch_free.begin(), s_lt);
  EXPECT_EQ(b_gt - branch_free.begin(), s_gt);
  EXPECT_TRUE(branch_free == straight);
}

TYPED_TEST(partition_test, branch_free_partition_leaves_the_straight_arrangement) {
  std::mt19937 rng(17);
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
      descending[i] = TypeParam::ascending(n - i);
    }
    expect_same_partition<TypeParam>(ascending);   // pivot below everything
    expect_same_partition<TypeParam>(descending);  // pivot above everything
    expect_same_partition<TypeParam>(vector_of<TypeParam>(n, TypeParam::ascending(4)));
  }
}

// The partition shared among tasks must leave exactly what the straight loop leaves, however the
// range is cut into pieces; it runs here on a team, so that the pieces really run at once. A
// slip in the shared loops can leave the team waiting, so the wait is bounded.
template <class Instance>
void expect_same_shared_partition(const vector_of<Instance>& input, std::ptrdiff_t pieces,
                                  std::ptrdiff_t thin) {
  typename Instance::compare comp;
  auto straight = input;
  const auto [s_lt, s_gt] = model::partition_step(straight, comp);
  const hang_guard guard(std::chrono::seconds(60), "a shared partition");
  const auto shared = harness::shared_partition(input, comp, pieces, thin, 4);
  EXPECT_TRUE(shared.went_ahead);
  EXPECT_EQ(shared.lt, s_lt);
  EXPECT_EQ(shared.gt, s_gt);
  EXPECT_TRUE(shared.items == straight);
}

TYPED_TEST(partition_test, shared_partition_leaves_the_straight_arrangement) {
  std::mt19937 rng(23);
  for (const std::size_t n : {1u, 2u, 3u, 5u, 17u, 64u, 65u, 130u, 1000u, 4099u}) {
    vector_of<TypeParam> few(n);  // three distinct elements: many equal steps
    for (auto& e : few) e = TypeParam::ascending(1 + rng() % 3);
    vector_of<TypeParam> ascending(n), descending(n), valley(n);
    for (std::size_t i = 0; i < n; ++i) {
      ascending[i] = TypeParam::ascending(i + 1);
      descending[i] = TypeParam::ascending(n - i);
      valley[i] = TypeParam::ascending(i < n / 2 ? n - i : i);  // greater ones gather at the ends
    }
    valley.front() = TypeParam::ascending(n / 2 + 1);
    const std::vector<std::tuple<std::string, vector_of<TypeParam>>> cases = {
        {"random", random_elements<TypeParam>(n, static_cast<unsigned>(n))},
        {"three values", few},
        {"pivot below everything", ascending},
        {"pivot above everything", descending},
        {"greater ones at both ends", valley},
        {"all equivalent", vector_of<TypeParam>(n, TypeParam::ascending(4))},
    };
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
TYPED_TEST(partition_test, shared_partition_without_helpers_falls_back) {
  typename TypeParam::compare comp;
  const auto input = random_elements<TypeParam>(5000, 31);
  const auto pivot = input.front();
  auto untouched = input;
  auto gt = untouched.end() - 1;
  EXPECT_FALSE(quorlith::detail::shared_step::partition_greater_shared(
      untouched.begin(), untouched.end(), pivot, comp, 64, 1000, gt));
  EXPECT_TRUE(untouched == input);
  EXPECT_TRUE(gt == untouched.end() - 1);

  auto straight = input;
  const auto s_lt = model::partition_step(straight, comp).first;
  auto shared = input;
  ASSERT_TRUE(quorlith::detail::shared_step::partition_greater_shared(shared.begin(), shared.end(),
                                                                      pivot, comp, 64, 1, gt));
  const auto lt = quorlith::detail::shared_step::partition_lesser_shared(shared.begin(), gt + 1,
                                                                         pivot, comp, 1, 1000);
  EXPECT_EQ(lt - shared.begin(), s_lt);
  EXPECT_TRUE(shared == straight);
}

// A step is shared exactly above shared_step_above_elements: a step of that many elements runs on
// one thread, one of a single element more is shared (forced here by asking for one helping thread,
// so that the choice does not hang on the machine's load), and both leave the straight loop's
// arrangement. Large on purpose: the threshold is a million elements.
TYPED_TEST(partition_test, a_step_is_shared_exactly_from_the_threshold_on) {
  typename TypeParam::compare comp;
  for (const std::ptrdiff_t n : {quorlith::detail::tunables::shared_step_above_elements,
                                 quorlith::detail::tunables::shared_step_above_elements + 1}) {
    SCOPED_TRACE(n);
    const auto input = random_elements<TypeParam>(static_cast<std::size_t>(n), 5);
    auto straight = input;
    const auto [s_lt, s_gt] = model::partition_step(straight, comp);
    auto stepped = input;
    const auto pivot = input.front();
    auto lt = stepped.begin(), gt = stepped.end() - 1;
    bool shared = false;
    const hang_guard guard(std::chrono::seconds(60), "a partition step at the threshold");
#pragma omp parallel num_threads(4) shared(stepped, lt, gt, pivot, comp, shared)
#pragma omp master
    shared = quorlith::detail::recursion::partition_step(stepped.begin(), stepped.end(), pivot,
                                                         comp, lt, gt, 1);
    EXPECT_EQ(shared, n > quorlith::detail::tunables::shared_step_above_elements);
    EXPECT_EQ(lt - stepped.begin(), s_lt);
    EXPECT_EQ(gt - stepped.begin(), s_gt);
    EXPECT_TRUE(stepped == straight);
  }
}

// The shared halves with an element that only copies and compares take the straight pairing,
// and must still leave the straight loop's arrangement.
TEST(shared_partition, element_with_only_copies_and_a_comparator) {
  only_copyable_less comp;
  for (const std::size_t n : {2u, 65u, 4099u, 20'000u}) {
    for (const auto& split :
         {std::pair<std::ptrdiff_t, std::ptrdiff_t>{1, 1}, {7, 5}, {256, 100}}) {
      // Plain copies: OpenMP clauses cannot name structured bindings.
      const std::ptrdiff_t pieces = split.first;
      const std::ptrdiff_t thin = split.second;
      SCOPED_TRACE(testing::Message() << n << " elements, " << pieces << " pieces, thin " << thin);
      const auto input = random_elements<minimal_elements>(n, static_cast<unsigned>(n));
      auto straight = input;
      const auto [s_lt, s_gt] = model::partition_step(straight, comp);
      auto shared = input;
      auto lt = shared.begin(), gt = shared.end() - 1;
      const only_copyable pivot = input.front();
      const hang_guard guard(std::chrono::seconds(60), "a shared partition of copies");
#pragma omp parallel num_threads(4) shared(shared, lt, gt, pivot, comp, pieces, thin)
#pragma omp master
      {
        quorlith::detail::shared_step::partition_greater_shared(shared.begin(), shared.end(), pivot,
                                                                comp, pieces, 1, gt);
        lt = quorlith::detail::shared_step::partition_lesser_shared(shared.begin(), gt + 1, pivot,
                                                                    comp, thin, 1);
      }
      EXPECT_EQ(lt - shared.begin(), s_lt);
      EXPECT_EQ(gt - shared.begin(), s_gt);
      EXPECT_TRUE(same_arrangement<minimal_elements>(shared, straight));
    }
  }
}

#ifdef QUORLITH_ENGINE_ASSERTS
// With the engine's checks on, a share whose bounds promise more greater elements than its left
// range holds stops at the broken invariant instead of reading past the range.
TEST(engine_checks_death_test, a_pairing_share_with_wrong_counts_stops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<std::size_t> values = {5, 1, 1, 1, 9, 9, 1, 1};  // no greater one in [1, 4)
  std::less<std::size_t> comp;
  const std::size_t pivot = 5;
  EXPECT_DEATH(quorlith::detail::shared_step::pair_share_branch_free(values.begin(), pivot, comp, 1,
                                                                     4, 7, 5),
               "engine invariant broken");
}
#endif

}  // namespace
