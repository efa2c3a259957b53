// SPDX-License-Identifier: MIT
// The records, their orders, the order test and the census.
#include "record/data_item.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

// One row of the verify_sorted table. For an unsorted row, pos is the index of the left item of
// the first offending pair: {5, 1}, {5, 2}, {4, 3} fails between items 1 and 2, so it gives 1.
struct verify_case {
  const char* name;
  std::vector<data_item> items;
  bool sorted;
  std::size_t pos;  // expected pos afterwards; the caller's preset 77 when untouched
};

// The census of an array against another: what the order test cannot see.
TEST(item_counts, the_first_item_whose_count_differs) {
  // When differ is true, item is the lowest by key, then value, among those whose counts differ,
  // whatever their place in the arrays. With {9, 4}, {3, 4} against {3, 4}, {3, 4} both items
  // differ, and {3, 4} is expected with counts 1 and 2.
  struct census_case {
    const char* name;
    std::vector<data_item> a;
    std::vector<data_item> b;
    bool differ;
    data_item item;
    std::size_t in_a;
    std::size_t in_b;
  } cases[] = {
      {"the same items in another order",
       {{5, 1}, {3, 2}, {5, 1}},
       {{3, 2}, {5, 1}, {5, 1}},
       false,
       {},
       0,
       0},
      {"an item doubled over another",
       {{1, 1}, {1, 1}, {2, 9}},
       {{1, 1}, {2, 9}, {2, 9}},
       true,
       {1, 1},
       2,
       1},
      {"an item lost", {{4, 4}}, {{4, 4}, {100, 255}}, true, {100, 255}, 0, 1},
      {"items that generation never draws",
       {{0, 0}, {7, 7}},
       {{65535, 65535}, {7, 7}},
       true,
       {0, 0},
       1,
       0},
      {"a drawn item before one never drawn",
       {{0, 3}, {2, 2}},
       {{0, 3}, {2, 3}},
       true,
       {2, 2},
       1,
       0},
      {"both empty", {}, {}, false, {}, 0, 0},
      // Two items that share one half of their pair are still two items: a census grouped by
      // the key alone, or the value alone, takes a lost item and a doubled one for a permutation.
      {"a drawn value doubled over another of its key",
       {{3, 4}, {3, 4}},
       {{3, 4}, {3, 5}},
       true,
       {3, 4},
       2,
       1},
      {"a drawn key doubled over another of its value",
       {{9, 4}, {3, 4}},
       {{3, 4}, {3, 4}},
       true,
       {3, 4},
       1,
       2},
      {"a never drawn value doubled over another of its key",
       {{0, 3}, {0, 3}},
       {{0, 3}, {0, 5}},
       true,
       {0, 3},
       2,
       1},
      {"a never drawn key doubled over another of its value",
       {{200, 0}, {0, 0}},
       {{0, 0}, {0, 0}},
       true,
       {0, 0},
       1,
       2},
      {"an item never drawn, three times against once",
       {{0, 7}, {0, 7}, {0, 7}},
       {{0, 7}},
       true,
       {0, 7},
       3,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    data_item item{};
    // No row expects a count of 99, so a count left unwritten when a difference is reported fails
    // the checks below.
    std::size_t in_a = 99;
    std::size_t in_b = 99;
    // A wrong verdict ends the whole test here, because the item and counts compared below mean
    // something only when the verdict is right.
    ASSERT_EQ(first_count_difference(count_items(c.a), count_items(c.b), item, in_a, in_b),
              c.differ);
    // The item and counts in a row without a difference are fillers, not expectations.
    if (!c.differ) continue;
    EXPECT_EQ(item.key, c.item.key);
    EXPECT_EQ(item.value, c.item.value);
    EXPECT_EQ(in_a, c.in_a);
    EXPECT_EQ(in_b, c.in_b);
  }
}

// Equal arrays give their common size, and an array that is a prefix of the other gives the
// shorter size. A caller must therefore know both sizes before it reads the result as equality.
TEST(first_difference, index_of_the_first_item_that_differs) {
  const std::vector<data_item> base = {{1, 1}, {2, 2}, {3, 3}};
  EXPECT_EQ(first_difference(base, base), 3u);
  EXPECT_EQ(first_difference(base, {{1, 1}, {2, 3}, {3, 3}}), 1u) << "the value differs";
  EXPECT_EQ(first_difference(base, {{1, 1}, {2, 2}, {4, 3}}), 2u) << "the key differs";
  EXPECT_EQ(first_difference(base, {{1, 1}, {2, 2}}), 2u) << "the shorter one ends";
  EXPECT_EQ(first_difference({}, {}), 0u);
}

TEST(verify_sorted, table) {
  const verify_case cases[] = {
      {"empty", {}, true, 77},
      {"one item", {{5, 5}}, true, 77},
      {"equal in both fields", {{2, 8}, {2, 8}}, true, 77},
      {"key falls", {{5, 1}, {5, 2}, {4, 3}}, false, 1},
      {"value falls within a key", {{3, 7}, {3, 6}}, false, 0},
      {"value may fall where the key rises", {{3, 9}, {4, 1}}, true, 77},
      {"keys compare unsigned", {{1, 4}, {65535, 4}}, true, 77},
      {"values compare unsigned", {{6, 1}, {6, 65535}}, true, 77},
      {"only the last pair offends", {{1, 1}, {2, 2}, {3, 3}, {3, 2}}, false, 2},
      {"first offending pair wins", {{9, 1}, {8, 1}, {7, 1}}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The longest row has four items, so 77 is no valid index, and a write to pos on sorted input
    // shows up.
    std::size_t pos = 77;
    EXPECT_EQ(verify_sorted(c.items, pos), c.sorted);
    EXPECT_EQ(pos, c.pos);
  }
}

// The smaller key is paired with the larger value, so the two comparators must answer oppositely
// and one that reads the wrong field fails.
TEST(comparators, strict_on_their_own_field) {
  const data_item a{3, 9};
  const data_item b{4, 1};
  EXPECT_TRUE(comp_key{}(a, b));
  EXPECT_FALSE(comp_key{}(b, a));
  EXPECT_TRUE(comp_value{}(b, a));
  EXPECT_FALSE(comp_value{}(a, b));
  // std::sort needs a strict order: a comparator that used <= would return true here and break its
  // precondition.
  EXPECT_FALSE(comp_key{}(a, a));
  EXPECT_FALSE(comp_value{}(a, a));
  EXPECT_FALSE(comp_key{}(data_item{3, 1}, data_item{3, 2})) << "the key ignores the value";
  EXPECT_FALSE(comp_value{}(data_item{1, 3}, data_item{2, 3})) << "the value ignores the key";
  // Read as a signed 16-bit number, 65535 would be -1 and sort before 1.
  EXPECT_TRUE(comp_key{}(data_item{1, 0}, data_item{65535, 0})) << "compared as unsigned";
}

}  // namespace
