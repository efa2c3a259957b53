// SPDX-License-Identifier: MIT
// The item print form and the failure report, with the exact console text.
#include "console/record_console.hpp"

#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "console_capture.hpp"

namespace {

// Checks the exact bytes that print_items and report_failure send to std::cout, and how much of
// std::cin the report consumes. Each case builds its expected text first, then creates a
// console_capture, makes the call and compares what was captured. The capture has to exist before
// the call, since both functions use the global streams rather than a stream argument.
TEST(print_items, writes_each_item_then_two_line_feeds) {
  const std::vector<data_item> items = {{3, 17}, {3, 200}, {65535, 0}};
  struct print_case {
    std::size_t from;
    std::string text;
  } cases[] = {
      {0, "(3 17) (3 200) (65535 0) \n\n"},
      {2, "(65535 0) \n\n"},
      {3, "\n\n"},
  };
  for (const auto& c : cases) {
    console_capture console;
    std::cout << std::setiosflags(std::ios_base::fixed)
              << std::setprecision(2);  // as runs leave it
    // With from at 3, the range is empty and the two line feeds must still appear.
    print_items(items.begin() + static_cast<std::ptrdiff_t>(c.from), items.end());
    EXPECT_EQ(console.output(), c.text);
  }
}

// Every field width from one digit to five, across many of the blocks in which the text is
// written, against the stream's own formatting of each field.
TEST(print_items, long_arrays_match_the_streams_formatting) {
  std::vector<data_item> items;
  const std::uint16_t widths[] = {0, 7, 10, 99, 100, 999, 1000, 9999, 10000, 65535};
  // Over any ten consecutive rounds each key meets each value once, as the index shifts by one per
  // round: key 7 in round 0 takes widths[7], which is 9999. The 3000 rounds give 30000 items.
  for (int round = 0; round < 3000; ++round)
    for (const auto key : widths)
      items.push_back({key, widths[(static_cast<std::size_t>(round) + key) % std::size(widths)]});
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
  std::string left_unread;
  // Expected std::cin.fail() after the call: taking the last character, as with "x", leaves it
  // false, while reading from empty input sets it.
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
    EXPECT_EQ(std::cin.fail(), c.input_fails);
    // Must follow the fail() check, which would otherwise see the cleared state.
    std::cin.clear();
    EXPECT_EQ(console.unread(), c.left_unread);
  }
}

}  // namespace
