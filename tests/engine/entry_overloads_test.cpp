// SPDX-License-Identifier: MIT
// The entries' overloads: whole ranges of every kind a caller has (containers, arrays, a view of
// its own) and the sort by an extracted key, each against std::sort as the oracle, on teams 1, 2,
// 3 and the default.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input_shapes.hpp"
#include "quorlith/sort.hpp"

namespace {

const int every_team[] = {1, 2, 3, 0};

// A view of a caller's own: begin and end, nothing else.
struct span_of {
  std::uint64_t* first;
  std::uint64_t* last;
  std::uint64_t* begin() const { return first; }
  std::uint64_t* end() const { return last; }
};

// Each kind of range, each argument list, the same result as std::sort.
TEST(quorlith_sort_ranges, sorts_whole_ranges_of_every_kind) {
  const auto input = input_shapes::values("random", 300000, 31);
  auto ascending = input;
  std::sort(ascending.begin(), ascending.end());
  auto descending = ascending;
  std::reverse(descending.begin(), descending.end());
  for (const int team : every_team) {
    SCOPED_TRACE(testing::Message() << "team " << team);
    auto v = input;
    quorlith::sort(v, team);
    EXPECT_EQ(v, ascending) << "vector, a team";
    v = input;
    quorlith::sort(v, std::greater<>{}, team);
    EXPECT_EQ(v, descending) << "vector, a comparator and a team";
    std::deque<std::uint64_t> d(input.begin(), input.end());
    quorlith::sort(d, std::less<>{}, team);
    EXPECT_TRUE(std::equal(d.begin(), d.end(), ascending.begin(), ascending.end())) << "deque";
    v = input;
    quorlith::sort(span_of{v.data(), v.data() + v.size()}, std::greater<>{}, team);
    EXPECT_EQ(v, descending) << "a view, passed as a temporary";
  }
  auto v = input;
  quorlith::sort(v);
  EXPECT_EQ(v, ascending) << "vector alone";
  std::array<std::uint64_t, 5> a{5, 3, 4, 1, 2};
  quorlith::sort(a, std::greater<>{});
  EXPECT_EQ(a, (std::array<std::uint64_t, 5>{5, 4, 3, 2, 1}));
  std::uint64_t c_array[4] = {9, 7, 8, 6};
  quorlith::sort(c_array);
  EXPECT_TRUE(std::is_sorted(std::begin(c_array), std::end(c_array)));
  quorlith::sort(c_array, c_array + 2,
                 std::greater<>{});  // two pointers are iterators, not a range
  EXPECT_EQ(c_array[0], 7u);
  EXPECT_EQ(c_array[2], 8u);
}

struct member_record {
  std::uint64_t key;
  std::uint32_t id;
};

// By an extracted key: the keys in std::sort's order and every record kept, on every team in the
// same arrangement; a key that allocates (a string) and elements that can only be moved too.
TEST(quorlith_sort_by_key, orders_by_the_key_and_keeps_every_element) {
  const auto keys = input_shapes::values("few_distinct", 200000, 32);
  std::vector<member_record> input;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    input.push_back({keys[i], static_cast<std::uint32_t>(i)});
  }
  auto sorted_keys = keys;
  std::sort(sorted_keys.begin(), sorted_keys.end());
  std::vector<std::uint32_t> first_ids;
  for (const int team : every_team) {
    SCOPED_TRACE(testing::Message() << "team " << team);
    auto v = input;
    quorlith::sort_by_key(
        v.begin(), v.end(), [](const member_record& r) { return r.key; }, team);
    std::vector<std::uint64_t> got_keys;
    std::vector<std::uint32_t> ids;
    for (const auto& r : v) {
      got_keys.push_back(r.key);
      ids.push_back(r.id);
    }
    EXPECT_EQ(got_keys, sorted_keys);
    if (first_ids.empty()) {
      first_ids = ids;
      std::sort(ids.begin(), ids.end());
      for (std::uint32_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], i) << "records lost";
    } else {
      EXPECT_EQ(ids, first_ids) << "another arrangement than team 1's";
    }
  }
  auto by_text = input;
  quorlith::sort_by_key(
      by_text, [](const member_record& r) { return std::to_string(r.key); }, 3);
  EXPECT_TRUE(std::is_sorted(by_text.begin(), by_text.end(),
                             [](const member_record& a, const member_record& b) {
                               return std::to_string(a.key) < std::to_string(b.key);
                             }));
  std::vector<std::unique_ptr<std::uint64_t>> owned;
  for (const auto k : keys) owned.push_back(std::make_unique<std::uint64_t>(k));
  quorlith::sort_by_key(owned, [](const std::unique_ptr<std::uint64_t>& p) { return *p; });
  std::vector<std::uint64_t> owned_keys;
  for (const auto& p : owned) owned_keys.push_back(*p);
  EXPECT_EQ(owned_keys, sorted_keys);
}

// The key-then-value entry over a whole range gives what it gives over its iterators.
TEST(quorlith_sort_ranges, sorts_records_by_key_then_value_over_a_range) {
  const auto keys = input_shapes::values("random", 100000, 33);
  std::vector<member_record> input;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    input.push_back({keys[i] % 50, static_cast<std::uint32_t>(keys[i] >> 40)});
  }
  const auto by_key = [](const member_record& a, const member_record& b) { return a.key < b.key; };
  const auto by_id = [](const member_record& a, const member_record& b) { return a.id < b.id; };
  auto over_iterators = input;
  quorlith::sort_by_key_then_value(over_iterators.begin(), over_iterators.end(), by_key, by_id, 3);
  auto over_range = input;
  quorlith::sort_by_key_then_value(over_range, by_key, by_id, 3);
  for (std::size_t i = 0; i < input.size(); ++i) {
    ASSERT_EQ(over_range[i].key, over_iterators[i].key);
    ASSERT_EQ(over_range[i].id, over_iterators[i].id);
  }
  EXPECT_TRUE(std::is_sorted(over_range.begin(), over_range.end(),
                             [](const member_record& a, const member_record& b) {
                               return a.key != b.key ? a.key < b.key : a.id < b.id;
                             }));
}

}  // namespace
