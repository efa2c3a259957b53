// SPDX-License-Identifier: MIT
// The merges of sorted runs: the cut of a stable merge at any place, inputs of a few long runs
// sorted by quorlith::sort into their stable order on every team (and inputs of more runs left
// to the samplesort), nearly sorted inputs whose outliers are sorted apart and merged back, in
// one arrangement on every team, and every element kept when a comparison throws at any point.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "owned_elements.hpp"
#include "quorlith/sort.hpp"

namespace {

namespace merging = quorlith::detail::merging;

// A key and where the item stood: equal keys tell a stable order from another.
struct item {
  std::uint32_t key;
  std::uint32_t origin;
  bool operator==(const item& other) const { return key == other.key && origin == other.origin; }
};
struct by_key {
  bool operator()(const item& a, const item& b) const { return a.key < b.key; }
};

// Runs made to be merged: ascending ones hold equal keys, descending ones are strict, and the
// runs' keys overlap, so that a merge that is not stable shows.
std::vector<item> shaped(const std::string& shape, std::uint32_t n) {
  std::vector<std::uint32_t> keys(n);
  const auto teeth = [&](std::uint32_t count) {
    const std::uint32_t tooth = (n + count - 1) / count;
    for (std::uint32_t i = 0; i < n; ++i) keys[i] = (i % tooth) / 2;
  };
  if (shape == "organ_pipe") {
    for (std::uint32_t i = 0; i < n; ++i) keys[i] = i < n / 2 ? i / 4 : n - i;
  } else if (shape == "down_then_up") {
    for (std::uint32_t i = 0; i < n; ++i) keys[i] = i < n / 3 ? n / 3 - i : (i - n / 3) / 3;
  } else if (shape == "sorted_then_sorted_tail") {
    for (std::uint32_t i = 0; i < n; ++i) keys[i] = i < n - 1000 ? i / 2 : (i * 7) % n / 2;
    std::sort(keys.end() - 1000, keys.end());
  } else if (shape == "teeth_3") {
    teeth(3);
  } else if (shape == "teeth_16") {
    teeth(16);
  } else if (shape == "teeth_17") {
    teeth(17);
  }
  std::vector<item> v(n);
  for (std::uint32_t i = 0; i < n; ++i) v[i] = {keys[i], i};
  return v;
}

// Every place k of the merge of two sorted ranges with equal keys within and across them: the
// count taken from the first is the stable merge's (std::merge takes the first's equal ones first).
TEST(merge_cut, is_the_stable_merges_at_every_place) {
  std::mt19937 engine(5);
  for (const auto& sizes : {std::pair<int, int>{0, 7}, {7, 0}, {1, 1}, {13, 29}, {64, 3}}) {
    std::vector<item> v;
    for (int i = 0; i < sizes.first + sizes.second; ++i) {
      v.push_back({static_cast<std::uint32_t>(engine() % 9), static_cast<std::uint32_t>(i)});
    }
    const auto mid = v.begin() + sizes.first;
    std::stable_sort(v.begin(), mid, by_key{});
    std::stable_sort(mid, v.end(), by_key{});
    std::vector<item> merged(v.size());
    std::merge(v.begin(), mid, mid, v.end(), merged.begin(), by_key{});
    by_key comp;
    const std::ptrdiff_t na = sizes.first;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(v.size());
    for (std::ptrdiff_t k = 0; k <= n; ++k) {
      const auto from_a = std::count_if(merged.begin(), merged.begin() + k, [&](const item& x) {
        return x.origin < static_cast<std::uint32_t>(na);
      });
      EXPECT_EQ(merging::taken_from_a(v.begin(), 0, na, na, n, k, comp), from_a)
          << "sizes " << sizes.first << "+" << sizes.second << ", place " << k;
    }
  }
}

struct runs_case {
  const char* shape;
  bool merged;  // at most merged_runs_at_most runs
};

// Long enough for quorlith::sort to look for runs, cut into several scan stretches.
constexpr std::uint32_t runs_n = (1u << 20) + 17;

class few_runs : public testing::TestWithParam<runs_case> {};

// An input of a few runs comes out in its stable order on every team, merged; one of more runs
// is sorted by the samplesort, not merged.
TEST_P(few_runs, are_merged_into_the_stable_order_on_every_team) {
  const runs_case& c = GetParam();
  const auto input = shaped(c.shape, runs_n);
  auto expected = input;
  std::stable_sort(expected.begin(), expected.end(), by_key{});
  for (const int team : {1, 2, 3, 7, 0}) {
    SCOPED_TRACE(testing::Message() << "team " << team);
    auto v = input;
    const auto merged_before = merging::ranges_merged.load();
    quorlith::sort(v, by_key{}, team);
    EXPECT_EQ(merging::ranges_merged.load() - merged_before, c.merged ? 1u : 0u);
    if (c.merged) {
      EXPECT_TRUE(v == expected) << "not the stable order";
    } else {
      ASSERT_TRUE(std::is_sorted(v.begin(), v.end(), by_key{}));
      std::sort(v.begin(), v.end(),
                [](const item& a, const item& b) { return a.origin < b.origin; });
      EXPECT_TRUE(v == input) << "items lost or doubled";
    }
  }
}

const runs_case runs_cases[] = {
    {"organ_pipe", true}, {"down_then_up", true}, {"sorted_then_sorted_tail", true},
    {"teeth_3", true},    {"teeth_16", true},     {"teeth_17", false},
};
INSTANTIATE_TEST_SUITE_P(shapes, few_runs, testing::ValuesIn(runs_cases),
                         [](const testing::TestParamInfo<runs_case>& info) {
                           return std::string(info.param.shape);
                         });

// `runs` teeth of values, every other one descending: 4 runs take two passes (the first builds
// the buffer), 5 take a pass that builds it and three that merge.
std::vector<std::uint64_t> teeth_values(std::uint64_t n, std::uint64_t runs) {
  std::vector<std::uint64_t> v;
  const std::uint64_t tooth = (n + runs - 1) / runs;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t place = i % tooth;
    const bool down = (i / tooth) % 2 == 1;
    v.push_back(down ? 3 * (tooth - place) : 2 * place);
  }
  return v;
}

template <class Elements>
class merged_runs : public testing::Test {};
TYPED_TEST_SUITE(merged_runs, throw_test_elements, throw_test_element_names);

// A comparison that throws at any point of the merges (the scan, the cuts, every pass, either
// end of a part) leaves the range holding exactly its elements, on one thread and on a team.
TYPED_TEST(merged_runs, a_throw_at_any_point_keeps_every_element) {
  for (const std::uint64_t runs : {4, 5}) {
    for (const int team : {1, 3}) {
      SCOPED_TRACE(testing::Message() << runs << " runs, team " << team);
      const auto values = teeth_values(5000, runs);
      std::atomic<std::int64_t> calls{0};
      auto v = elements_of<TypeParam>(values);
      failing_less counting{&calls, -1};
      ASSERT_TRUE(merging::sort_by_runs(v.begin(), 5000, counting, team, 16));
      const std::int64_t total = calls.load();
      ASSERT_TRUE(std::is_sorted(v.begin(), v.end(), counting));
      expect_throws_keep_the_elements<TypeParam>(values, total, 97, 1, [&](auto& w, auto comp) {
        merging::sort_by_runs(w.begin(), 5000, comp, team, 16);
      });
    }
  }
}

// Nearly sorted inputs of runs_n items, keys ascending by twos with equal pairs, and some out of
// place: one in a hundred places swapped with another; a small key at the first place of every
// scan stretch; large keys at the last places of every stretch; large keys four in a row; large
// keys six in a row (too many to lift for the elements they hold back), and random keys.
std::vector<item> nearly_sorted(const std::string& shape) {
  const std::uint32_t n = runs_n;
  const auto stretch =
      static_cast<std::uint32_t>(quorlith::detail::tunables::run_scan_stretch_elements);
  std::vector<std::uint32_t> keys(n);
  for (std::uint32_t i = 0; i < n; ++i) keys[i] = i / 2 * 2;
  std::mt19937 engine(17);
  if (shape == "one_in_a_hundred_swapped") {
    for (std::uint32_t k = 0; k < n / 200; ++k) std::swap(keys[engine() % n], keys[engine() % n]);
  } else if (shape == "small_at_stretch_starts") {
    for (std::uint32_t lo = stretch; lo < n; lo += stretch) keys[lo] = lo / 2;
  } else if (shape == "large_at_stretch_ends") {
    for (std::uint32_t hi = stretch; hi < n; hi += stretch) keys[hi - 1] = keys[hi - 2] = hi * 3;
  } else if (shape == "large_four_in_a_row" || shape == "large_six_in_a_row") {
    const std::uint32_t row = shape == "large_four_in_a_row" ? 4 : 6;
    for (std::uint32_t at = 1000; at + row < n; at += 50000) {
      for (std::uint32_t k = 0; k < row; ++k) keys[at + k] = keys[at] + n / 2 + k;
    }
  } else if (shape == "random") {
    for (auto& key : keys) key = engine() % n;
  }
  std::vector<item> v(n);
  for (std::uint32_t i = 0; i < n; ++i) v[i] = {keys[i], i};
  return v;
}

struct nearly_sorted_case {
  const char* shape;
  bool taken;  // sorted as nearly sorted, not by the samplesort
};

class nearly_sorted_inputs : public testing::TestWithParam<nearly_sorted_case> {};

// A nearly sorted input comes out sorted, every item kept, in the same arrangement on every team;
// one too far from sorted is left to the samplesort.
TEST_P(nearly_sorted_inputs, come_out_in_one_arrangement_on_every_team) {
  const nearly_sorted_case& c = GetParam();
  const auto input = nearly_sorted(c.shape);
  std::vector<item> first_arrangement;
  for (const int team : {1, 2, 3, 7, 0}) {
    SCOPED_TRACE(testing::Message() << "team " << team);
    auto v = input;
    const auto taken_before = merging::ranges_nearly_sorted.load();
    quorlith::sort(v, by_key{}, team);
    EXPECT_EQ(merging::ranges_nearly_sorted.load() - taken_before, c.taken ? 1u : 0u);
    ASSERT_TRUE(std::is_sorted(v.begin(), v.end(), by_key{}));
    if (first_arrangement.empty()) {
      first_arrangement = v;
    } else {
      EXPECT_TRUE(v == first_arrangement) << "another arrangement than team 1's";
    }
    std::sort(v.begin(), v.end(), [](const item& a, const item& b) { return a.origin < b.origin; });
    ASSERT_TRUE(v == input) << "items lost or doubled";
  }
}

const nearly_sorted_case nearly_sorted_cases[] = {
    {"one_in_a_hundred_swapped", true}, {"small_at_stretch_starts", true},
    {"large_at_stretch_ends", true},    {"large_four_in_a_row", true},
    {"large_six_in_a_row", false},      {"random", false},
};
INSTANTIATE_TEST_SUITE_P(shapes, nearly_sorted_inputs, testing::ValuesIn(nearly_sorted_cases),
                         [](const testing::TestParamInfo<nearly_sorted_case>& info) {
                           return std::string(info.param.shape);
                         });

template <class Elements>
class nearly_sorted_throws : public testing::Test {};
TYPED_TEST_SUITE(nearly_sorted_throws, throw_test_elements, throw_test_element_names);

// A comparison that throws at any point (the scan, the joins, the outliers' sort, the merge)
// leaves the range holding exactly its elements, on one thread and on a team. Stretches of 1024
// make a range of 20,000 one of several stretches.
TYPED_TEST(nearly_sorted_throws, a_throw_at_any_point_keeps_every_element) {
  constexpr std::ptrdiff_t n = 20000;
  constexpr std::ptrdiff_t stretch = 1024;
  std::vector<std::uint64_t> values(n);
  for (std::ptrdiff_t i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = 2 * i;
  std::mt19937 engine(23);
  for (int k = 0; k < 100; ++k) std::swap(values[engine() % n], values[engine() % n]);
  values[stretch] = 1;              // below its stretch's first kept: lifted by the join
  values[3 * stretch - 1] = 3 * n;  // above the next stretch's: lifted by the join
  for (const int team : {1, 3}) {
    SCOPED_TRACE(testing::Message() << "team " << team);
    std::atomic<std::int64_t> calls{0};
    auto v = elements_of<TypeParam>(values);
    failing_less counting{&calls, -1};
    const auto sort_outliers = [&](auto outliers_first, auto outliers_last) {
      quorlith::sort(outliers_first, outliers_last, counting, team);
    };
    ASSERT_TRUE(merging::sort_nearly_sorted(v.begin(), n, counting, team, sort_outliers, stretch));
    const std::int64_t total = calls.load();
    ASSERT_TRUE(std::is_sorted(v.begin(), v.end(), counting));
    expect_throws_keep_the_elements<TypeParam>(values, total, 97, 1, [&](auto& w, auto comp) {
      const auto sort_outliers_failing = [&](auto outliers_first, auto outliers_last) {
        quorlith::sort(outliers_first, outliers_last, comp, team);
      };
      merging::sort_nearly_sorted(w.begin(), n, comp, team, sort_outliers_failing, stretch);
    });
  }
}

}  // namespace
