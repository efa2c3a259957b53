// SPDX-License-Identifier: MIT
// The inputs that the contract names slow (quicksort.hpp, key_then_value_sort.hpp) still end, and
// within the work their cause allows: a first-element pivot peels one element a step, so no
// input takes more than n^2 comparisons; distinct keys make a run of every record. The bound is
// on the comparisons, not on the wall time, so a loaded machine or a sanitizer cannot fail it; the
// hang guard is only a backstop for a sort that never ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "hang_guard.hpp"
#include "input_shapes.hpp"
#include "quorlith/sort_engine.hpp"

namespace {

struct counted {
  std::atomic<std::int64_t>* calls;
  bool always_true;
  bool operator()(std::uint64_t a, std::uint64_t b) const {
    calls->fetch_add(1, std::memory_order_relaxed);
    return always_true || a < b;
  }
};

struct slow_case {
  const char* shape;
  std::size_t n;
  bool always_true;
};

TEST(slow_inputs, parallel_sort_ends_on_each_within_n_squared_comparisons) {
  const slow_case cases[] = {
      {"reversed", 10000, false},
      {"organ_pipe", 10000, false},
      {"sorted", 20000, false},
      {"random", 10000, true},  // a comparator that answers true for every pair
  };
  for (const slow_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shape << ", " << c.n << " elements"
                                    << (c.always_true ? ", always true" : ""));
    auto v = input_shapes::values(c.shape, c.n, 1);
    auto before = v;
    std::atomic<std::int64_t> calls{0};
    {
      const hang_guard guard(std::chrono::seconds(900), std::string("parallel_sort of ") + c.shape);
      internal::parallel_sort(v.begin(), v.end(), counted{&calls, c.always_true});
    }
    const auto n = static_cast<std::int64_t>(c.n);
    EXPECT_LE(calls.load(), n * n) << "more work than one element peeled a step";
    EXPECT_GT(static_cast<double>(calls.load()), 8 * static_cast<double>(n) * std::log2(n))
        << "not the slow case the contract names: it took n log n";
    std::sort(before.begin(), before.end());
    if (!c.always_true) {
      EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    }
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, before) << "elements lost or doubled";
  }
}

// Distinct keys: a run bound at every place, appended in lock order and sorted by the
// first-element pivot; quorlith::sort_by_key_then_value finds the same runs without a lock.
TEST(slow_inputs, parallel_stable_sort_ends_on_distinct_keys) {
  struct record {
    std::uint32_t key;
    std::uint32_t value;
  };
  const std::size_t n = 200000;
  std::vector<record> v(n);
  std::mt19937 engine(3);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(engine() % 7u)};
  std::shuffle(v.begin(), v.end(), engine);
  auto same = v;
  const auto by_key = [](const record& a, const record& b) { return a.key < b.key; };
  const auto by_value = [](const record& a, const record& b) { return a.value < b.value; };
  {
    const hang_guard guard(std::chrono::seconds(900), "parallel_stable_sort of distinct keys");
    internal::parallel_stable_sort(v.begin(), v.end(), by_key, by_value);
    quorlith::sort_by_key_then_value(same.begin(), same.end(), by_key, by_value);
  }
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(v[i].key, i);
    ASSERT_EQ(same[i].key, i);
  }
}

}  // namespace
