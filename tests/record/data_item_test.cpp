// SPDX-License-Identifier: MIT
// The order test, the item print form and the failure report, with the exact console text.
#include "record/data_item.hpp"

#include <gtest/gtest.h>

#include <iomanip>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "console_capture.hpp"

namespace {

// Checks the helpers that judge a sort's result and write it to the console: the census, the first
// difference, the order test, the two comparators, the item print and the failure report. Most
// tests walk a table of rows, with SCOPED_TRACE naming the row in any failure. Output arguments
// are preset to values no row expects from a write, so a missing or unwanted write shows. The
// printing tests share std::cout and std::cin with the whole process, so each capture is scoped to
// one row or one test and puts the streams back when it ends.
struct verify_case {
  const char* name;
  std::vector<data_item> items;
  bool sorted;
  std::size_t pos;  // expected pos afterwards; the caller's preset 77 when untouched
};

// The census of an array against another: what the order test cannot see.
TEST(item_counts, the_first_item_whose_count_differs) {
  // The last three fields are compared only in rows where differ is true; in the others they are
  // fillers.
  struct census_case {
    const char* name;
    std::vector<data_item> a;
    std::vector<data_item> b;
    bool differ;
    // Where two items differ in count, the rows expect the one with the lower key, then the lower
    // value: {1, 1} twice against once is reported, not {2, 9} once against twice.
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
    // No row expects a count of 99, so a count left unwritten fails the comparison below.
    std::size_t in_a = 99;
    std::size_t in_b = 99;
    // A wrong verdict ends the whole test here, since the item and counts would then have nothing
    // to be compared with.
    ASSERT_EQ(first_count_difference(count_items(c.a), count_items(c.b), item, in_a, in_b),
              c.differ);
    if (!c.differ) continue;
    EXPECT_EQ(item.key, c.item.key);
    EXPECT_EQ(item.value, c.item.value);
    EXPECT_EQ(in_a, c.in_a);
    EXPECT_EQ(in_b, c.in_b);
  }
}

TEST(first_difference, index_of_the_first_item_that_differs) {
  const std::vector<data_item> base = {{1, 1}, {2, 2}, {3, 3}};
  // A result equal to the length means that no item differs, here 3 for three items.
  EXPECT_EQ(first_difference(base, base), 3u);
  EXPECT_EQ(first_difference(base, {{1, 1}, {2, 3}, {3, 3}}), 1u) << "the value differs";
  EXPECT_EQ(first_difference(base, {{1, 1}, {2, 2}, {4, 3}}), 2u) << "the key differs";
  // A strict prefix gives the shorter length: items 0 and 1 agree, and index 2 exists only in the
  // longer array.
  EXPECT_EQ(first_difference(base, {{1, 1}, {2, 2}}), 2u) << "the shorter one ends";
  EXPECT_EQ(first_difference({}, {}), 0u);
}

TEST(verify_sorted, table) {
  // An expected pos is the index of the left item of the offending pair: in {5, 1}, {5, 2}, {4, 3}
  // the fall is between items 1 and 2, so pos is 1.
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
    // Reset for each row, so that a pos written for an earlier row cannot pass for this one's.
    std::size_t pos = 77;
    EXPECT_EQ(verify_sorted(c.items, pos), c.sorted);
    EXPECT_EQ(pos, c.pos);
  }
}

TEST(comparators, strict_on_their_own_field) {
  // The two fields run in opposite directions, 3 < 4 but 9 > 1, so a comparator that read the
  // wrong field would give the opposite answer.
  const data_item a{3, 9};
  const data_item b{4, 1};
  EXPECT_TRUE(comp_key{}(a, b));
  EXPECT_FALSE(comp_key{}(b, a));
  EXPECT_TRUE(comp_value{}(b, a));
  EXPECT_FALSE(comp_value{}(a, b));
  // An item must not come before itself: standard sorts require a strict order, and a comparator
  // written with <= would fail here.
  EXPECT_FALSE(comp_key{}(a, a));
  EXPECT_FALSE(comp_value{}(a, a));
  EXPECT_FALSE(comp_key{}(data_item{3, 1}, data_item{3, 2})) << "the key ignores the value";
  EXPECT_FALSE(comp_value{}(data_item{1, 3}, data_item{2, 3})) << "the value ignores the key";
  // Read as a signed 16-bit number, 65535 would be -1 and come before 1.
  EXPECT_TRUE(comp_key{}(data_item{1, 0}, data_item{65535, 0})) << "compared as unsigned";
}

TEST(print_items, writes_each_item_then_two_line_feeds) {
  const std::vector<data_item> items = {{3, 17}, {3, 200}, {65535, 0}};
  struct print_case {
    // Index of the first item printed; 3 is the array's length, an empty range that still writes
    // both line feeds.
    std::size_t from;
    std::string text;
  } cases[] = {
      {0, "(3 17) (3 200) (65535 0) \n\n"},
      {2, "(65535 0) \n\n"},
      {3, "\n\n"},
  };
  for (const auto& c : cases) {
    // Built before the stream's format is changed, because it saves the flags and precision that
    // its destructor restores.
    console_capture console;
    std::cout << std::setiosflags(std::ios_base::fixed)
              << std::setprecision(2);  // as runs leave it
    print_items(items.begin() + static_cast<std::ptrdiff_t>(c.from), items.end());
    EXPECT_EQ(console.output(), c.text);
  }
}

// Every field width from one digit to five, across many of the blocks in which the text is
// written, against the stream's own formatting of each field.
TEST(print_items, long_arrays_match_the_streams_formatting) {
  std::vector<data_item> items;
  const std::uint16_t widths[] = {0, 7, 10, 99, 100, 999, 1000, 9999, 10000, 65535};
  // Gives 30,000 items. The round shifts the value's index by one, so within ten rounds each key
  // meets each value: key 7 takes index 7 (9999) in round 0 and index 8 (10000) in round 1.
  for (int round = 0; round < 3000; ++round)
    for (const auto key : widths)
      items.push_back({key, widths[(static_cast<std::size_t>(round) + key) % std::size(widths)]});
  // A separate stream with default formatting, so the expected text does not pass through the code
  // under test.
  std::ostringstream expected;
  for (const auto& item : items) expected << "(" << item.key << " " << item.value << ") ";
  expected << "\n\n";
  console_capture console;
  print_items(items.begin(), items.end());
  EXPECT_EQ(console.output(), expected.str());
}

struct report_case {
  const char* name;
  std::vector<data_item> items;
  std::size_t pos;
  std::string input;
  std::string output;
  // What the report must leave in the input: of "abc\n" it takes only the "a", so "bc\n" remains
  // for the next reader.
  std::string left_unread;
  // True only for the empty input, where reading one character fails; the full text is still
  // expected.
  bool input_fails;
};

TEST(report_failure, table) {
  const report_case cases[] = {
      {"takes the line end left by the last answer",
       {{3, 7}, {3, 6}},
       0,
       "\ny\n",
       "failed at pos: 0\n(3 7) (3 6) \n\n",
       "y\n",
       false},
      {"takes exactly one character, not the line",
       {{1, 1}, {2, 2}, {9, 9}, {3, 3}},
       2,
       "abc\n",
       "failed at pos: 2\n(9 9) (3 3) \n\n",
       "bc\n",
       false},
      {"prints the tail from pos",
       {{5, 1}, {4, 1}, {6, 1}, {7, 1}},
       0,
       "x",
       "failed at pos: 0\n(5 1) (4 1) (6 1) (7 1) \n\n",
       "",
       false},
      {"end of input does not stop the report",
       {{2, 1}, {1, 1}},
       0,
       "",
       "failed at pos: 0\n(2 1) (1 1) \n\n",
       "",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    console_capture console(c.input);
    report_failure(c.items, c.pos);
    EXPECT_EQ(console.output(), c.output);
    // Must be read before the clear below, which wipes the failure state that this row is
    // checking.
    EXPECT_EQ(std::cin.fail(), c.input_fails);
    std::cin.clear();
    // Reads through the same buffer that std::cin was using, so characters taken by the report are
    // gone from it; the call itself drains the rest.
    EXPECT_EQ(console.unread(), c.left_unread);
  }
}

}  // namespace
