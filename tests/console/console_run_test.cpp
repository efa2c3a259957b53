// SPDX-License-Identifier: MIT
// Generation, the reference sort, the single run and one stress pass, with the console swapped
// for string streams.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <regex>
#include <tuple>

#include "admission/memory_rule.hpp"
#include "console/runs.hpp"
#include "console_capture.hpp"
#include "quorlith/sort_engine.hpp"
#include "record/generation.hpp"
#include "record/reference_sort.hpp"
#include "record_sets.hpp"

namespace {

bool in_generated_ranges(const data_item& item) {
  return item.key >= 1 && item.key <= 100 && item.value >= 1 && item.value <= 255;
}

TEST(init, empty_array_with_zero_draws_announces_and_fills) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    console_capture console;
    std::vector<data_item> items;
    std::size_t N = 0;
    init(items, {20, 30}, N);
    EXPECT_GE(N, 20u);
    EXPECT_LE(N, 30u);
    EXPECT_EQ(items.size(), N);
    EXPECT_EQ(console.output(), " (array size = " + std::to_string(N) + ")...\n");
    EXPECT_TRUE(std::cout.flags() & std::ios_base::fixed) << "fixed notation stays set";
    EXPECT_EQ(std::cout.precision(), 4);
  }
}

TEST(init, given_count_and_non_empty_arrays) {
  const data_item old1{100, 255};
  const data_item old2{1, 1};
  struct init_case {
    const char* name;
    std::vector<data_item> before;
    std::size_t N;
    std::string output;
    std::size_t size_after;
  } cases[] = {
      {"empty array, N = 7", {}, 7, " (array size = 7)...\n", 7},
      {"non-empty array, N = 0: nothing at all", {old1, old2}, 0, "", 2},
      {"non-empty array, N = 3: appended quietly", {old1, old2}, 3, "", 5},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    console_capture console;
    std::vector<data_item> items = c.before;
    std::size_t N = c.N;
    init(items, {10'000'000, 100'000'000}, N);
    EXPECT_EQ(N, c.N);
    EXPECT_EQ(console.output(), c.output);
    ASSERT_EQ(items.size(), c.size_after);
    EXPECT_TRUE(std::equal(c.before.begin(), c.before.end(), items.begin())) << "old items stay";
    EXPECT_TRUE(std::all_of(items.begin() + static_cast<std::ptrdiff_t>(c.before.size()),
                            items.end(), in_generated_ranges));
  }
}

TEST(init, items_cover_exactly_the_key_and_value_ranges) {
  console_capture console;
  std::vector<data_item> items;
  std::size_t N = 200'000;
  init(items, {1, 1}, N);
  ASSERT_EQ(items.size(), N);
  EXPECT_TRUE(std::all_of(items.begin(), items.end(), in_generated_ranges));
  const auto [min_key, max_key] = std::minmax_element(items.begin(), items.end(), comp_key{});
  const auto [min_value, max_value] = std::minmax_element(items.begin(), items.end(), comp_value{});
  EXPECT_EQ(min_key->key, 1);
  EXPECT_EQ(max_key->key, 100);
  EXPECT_EQ(min_value->value, 1);
  EXPECT_EQ(max_value->value, 255);
}

// The items held at a run's peak: the capacity that doubling from one item ends at, the storage
// that the last growth left behind or the copies made afterwards, whichever is larger.
TEST(init, run_peak_counts_growth_and_copies) {
  struct peak_case {
    std::size_t size, capacity, count, copies;
    double items;
  };
  const peak_case cases[] = {
      {0, 0, 0, 1, 0},   // nothing appended, nothing held
      {0, 0, 1, 1, 2},   // capacity 1 and one copy
      {0, 0, 5, 1, 13},  // grows 4 -> 8: 8 + max(4, 5)
      {0, 0, 8, 2, 24},  // 8 + two copies of 8
      {0, 0, 9, 1, 25},  // grows 8 -> 16: 16 + max(8, 9)
      {0, 0, 9, 0, 24},  // no copy: the growth's own peak, 16 + 8
      {3, 4, 1, 1, 8},   // fits the capacity it has: 4 + a copy of 4
      {3, 4, 2, 1, 13},  // grows 4 -> 8: 8 + 5
      {0, 0, 10'000'000, 1, 16'777'216.0 + 10'000'000},
      {0, 0, 10'000'000, 2, 16'777'216.0 + 20'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.size << " + " << c.count << " items, " << c.copies << " copies");
    EXPECT_EQ(run_peak_item_bytes(c.size, c.capacity, c.count, c.copies), c.items * 4);
  }
  EXPECT_GT(run_peak_item_bytes(0, 0, 18446744073709551611u, 1), 1e20) << "no wrap-around";
}

// Items land in the order in which threads take the lock, and each holding draws a key and then
// its value, so whatever the team and however its threads wait, the array is the one that a
// single thread draws from the same engine: no item lost, doubled or torn, the key drawn first.
// Teams far larger than the machine's cores make the waiting threads poll and sleep.
TEST(init, any_team_draws_what_one_thread_draws) {
  constexpr unsigned seed = 1234;
  constexpr std::size_t count = 300'000;
  std::vector<data_item> expected = {{7, 7}};  // items already there stay in front
  std::mt19937 replay(seed);
  std::uniform_int_distribution<int> key(1, 100), value(1, 255);
  for (std::size_t i = 0; i < count; ++i) {
    data_item item{};
    item.key = static_cast<std::uint16_t>(key(replay));
    item.value = static_cast<std::uint16_t>(value(replay));
    expected.push_back(item);
  }
  const int default_team = omp_get_max_threads();
  for (const int team : {1, 2, 15, 64}) {
    SCOPED_TRACE(testing::Message() << team << " threads");
    omp_set_num_threads(team);
    std::vector<data_item> items = {{7, 7}};
    std::mt19937 engine(seed);
    EXPECT_TRUE(append_drawn_items(items, count, engine));
    EXPECT_EQ(items, expected);
  }
  omp_set_num_threads(default_team);
}

TEST(init, two_calls_draw_independent_data) {
  console_capture console;
  std::vector<data_item> first, second;
  std::size_t n1 = 1000, n2 = 1000;
  init(first, {1, 1}, n1);
  init(second, {1, 1}, n2);
  EXPECT_FALSE(first == second);
}

TEST(reference_sort, equals_key_then_value_order) {
  std::mt19937 rng(3);
  std::vector<data_item> random_items(50'000);
  for (auto& e : random_items)
    e = {static_cast<std::uint16_t>(rng() % 100 + 1), static_cast<std::uint16_t>(rng() % 4 + 1)};
  std::vector<data_item> one_key(300);
  for (auto& e : one_key) e = {9, static_cast<std::uint16_t>(rng())};
  std::vector<data_item> distinct_keys(300);
  for (std::size_t i = 0; i < distinct_keys.size(); ++i)
    distinct_keys[i] = {static_cast<std::uint16_t>(300 - i), static_cast<std::uint16_t>(rng())};
  const std::vector<std::vector<data_item>> inputs = {
      {}, {{4, 2}}, random_items, one_key, distinct_keys, sorted_by_key_then_value(random_items)};
  for (const auto& input : inputs) {
    auto actual = input;
    reference_sort(actual.begin(), actual.end(), comp_key{}, comp_value{});
    EXPECT_EQ(actual, sorted_by_key_then_value(input));
    auto parallel = input;
    internal::parallel_stable_sort(parallel.begin(), parallel.end(), comp_key{}, comp_value{});
    EXPECT_EQ(actual, parallel);
  }
}

TEST(fold_answer, only_y_and_n_in_either_case) {
  const std::pair<char, int> cases[] = {{'y', 'Y'},
                                        {'Y', 'Y'},
                                        {'n', 'N'},
                                        {'N', 'N'},
                                        {'x', 'X'},
                                        {'?', '?' & ~0x20},
                                        {'1', '1' & ~0x20},
                                        {0, 0},
                                        {static_cast<char>(0xD9), -39},
                                        {static_cast<char>(0xF9), -39}};
  for (const auto& [answer, folded] : cases) {
    EXPECT_EQ(fold_answer(answer), folded) << static_cast<int>(answer);
  }
}

TEST(elapsed_ms, whole_milliseconds_with_the_fraction_dropped) {
  const auto start = std::chrono::steady_clock::now();
  using std::chrono::microseconds;
  EXPECT_EQ(elapsed_ms(start, start), 0);
  EXPECT_EQ(elapsed_ms(start, start + microseconds(999)), 0);
  EXPECT_EQ(elapsed_ms(start, start + microseconds(2'000'999)), 2000);
}

TEST(stress_figures, arithmetic_table) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct figures_case {
    std::int64_t reference_ms, parallel_ms;
    double time_diff, ratio, factor;
  } cases[] = {
      {2000, 500, 1500, -75, 4},
      {500, 1000, 500, 100, 0.5},
      {700, 700, 0, 0, 1},
      {0, 40, 40, inf, 0},    // reference time 0: infinite ratio, factor 0
      {40, 0, 40, -100, inf}  // parallel time 0: infinitely faster
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reference_ms << " vs " << c.parallel_ms);
    const stress_figures f = compute_stress_figures(c.reference_ms, c.parallel_ms);
    EXPECT_DOUBLE_EQ(f.time_diff, c.time_diff);
    EXPECT_EQ(f.ratio, c.ratio);
    EXPECT_DOUBLE_EQ(f.factor, c.factor);
  }
  const stress_figures both_zero = compute_stress_figures(0, 0);
  EXPECT_EQ(both_zero.time_diff, 0);
  EXPECT_TRUE(std::isnan(both_zero.ratio));
  EXPECT_TRUE(std::isnan(both_zero.factor));
}

// Sorts correctly, then swaps the last two items: a sort known to fail at the last pair.
void sort_then_break_the_end(std::vector<data_item>::iterator first,
                             std::vector<data_item>::iterator last, comp_key, comp_value) {
  std::sort(first, last, [](const data_item& a, const data_item& b) {
    return std::tie(a.key, a.value) < std::tie(b.key, b.value);
  });
  *(last - 1) = {0, 0};  // lower than anything generated: the last pair always offends
}

#ifndef _WIN32  // the colour codes of the terminal layer
void engine_sort(std::vector<data_item>::iterator first, std::vector<data_item>::iterator last,
                 comp_key k, comp_value v) {
  internal::parallel_stable_sort(first, last, k, v);
}

const std::string red = "\033[91m";
const std::string normal = "\033[0m";

TEST(stress_pass, failed_pass_turns_red_until_the_next_verdict) {
  console_capture console("\nrest");
  const console_handle_t colour_terminal{true};
  run_stress_pass(sort_then_break_the_end, colour_terminal, {40, 40});
  EXPECT_EQ(console.unread(), "rest") << "the pause takes exactly the line end";
  run_stress_pass(engine_sort, colour_terminal, {40, 40});
  const std::string item = R"(\(\d+ \d+\) )";
  const std::regex expected(
      "generating an array of objects \\(array size = 40\\)\\.\\.\\.\n"
      "sorting an array\\.\\.\\. \\(sort type: array of objects\\)\n"
      "execution time \\(std::sort\\): \\d+ ms " +
      std::regex_replace(red, std::regex("\\["), "\\[") +
      "<--> \\(internal::parallel_sort\\): \\d+ ms \n"
      "verification: failed at pos: 38\n" +
      item +
      "\\(0 0\\) \n\n"
      "\n"
      // the next pass starts red and turns normal only at its own verdict
      "generating an array of objects \\(array size = 40\\)\\.\\.\\.\n"
      "sorting an array\\.\\.\\. \\(sort type: array of objects\\)\n"
      "execution time \\(std::sort\\): \\d+ ms \033\\[0m"
      "<--> \\(internal::parallel_sort\\): \\d+ ms \n"
      "verification: passed\\.\\.\\. \\[ time_diff: \\d+\\.\\d\\d ms \\(ratio: "
      "-?(nan|inf|-?\\d+\\.\\d\\d)% "
      "\\((-?nan|inf|\\d+\\.\\d\\d)x faster\\)\\) depth = \\d+ \\]\n"
      "\n");
  EXPECT_TRUE(std::regex_match(console.output(), expected)) << console.output();
}
#endif

TEST(stress_pass, no_colour_codes_without_a_terminal_and_end_of_input_does_not_stop_it) {
  console_capture console("");
  const console_handle_t plain{};  // no terminal; on Windows, no console handle
  run_stress_pass(sort_then_break_the_end, plain, {30, 30});
  run_stress_pass(sort_then_break_the_end, plain, {30, 30});
  const std::string out = console.output();
  EXPECT_EQ(out.find('\033'), std::string::npos);
  EXPECT_TRUE(std::cin.fail());
  const std::string report = "verification: failed at pos: 28\n";
  const auto first = out.find(report);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(out.find(report, first + 1), std::string::npos) << "the second pass reports too";
  EXPECT_EQ(std::cout.precision(), 4) << "a failed pass leaves the timing line's precision";
}

// A sort whose result is in order but holds one item twice and another not at all: the order
// test passes it, the comparison with the reference sort must not.
void sort_then_double_an_item(std::vector<data_item>::iterator first,
                              std::vector<data_item>::iterator last, comp_key k, comp_value v) {
  reference_sort(first, last, k, v);
  auto at = first + (last - first) / 2;
  while (at + 1 < last && at->key == (at + 1)->key && at->value == (at + 1)->value) ++at;
  if (at + 1 < last) *(at + 1) = *at;  // still in order: the next item is at least as large
}

TEST(stress_pass, a_result_in_order_that_lost_an_item_fails_at_the_first_difference) {
  console_capture console("");
  run_stress_pass(sort_then_double_an_item, console_handle_t{}, {40, 40});
  const std::regex expected(
      "generating an array of objects \\(array size = 40\\)\\.\\.\\.\n"
      "sorting an array\\.\\.\\. \\(sort type: array of objects\\)\n"
      "execution time \\(std::sort\\): \\d+ ms <--> \\(internal::parallel_sort\\): \\d+ ms \n"
      "verification: failed at pos: (2[1-9]|3[0-9])\n(\\(\\d+ \\d+\\) )+\n\n\n");
  EXPECT_TRUE(std::regex_match(console.output(), expected)) << console.output();
}

// The single run's verdict: the order first, then the census of the items against the
// generated ones, which names the first item whose count differs.
TEST(report_verification, order_then_the_items_themselves) {
  const std::vector<data_item> generated = {{1, 5}, {1, 7}, {2, 3}, {2, 3}};
  struct verdict_case {
    const char* name;
    std::vector<data_item> sorted;
    std::string output;
  } cases[] = {
      {"the same items in order", {{1, 5}, {1, 7}, {2, 3}, {2, 3}}, "(verification: passed...)\n"},
      {"in order but an item doubled over another",
       {{1, 5}, {1, 5}, {2, 3}, {2, 3}},
       "(verification: failed: the sorted array holds 2 of the item (1 5), the generated one "
       "1)\n"},
      {"out of order",
       {{1, 7}, {1, 5}, {2, 3}, {2, 3}},
       "(verification: failed at pos: 0\n(1 7) (1 5) (2 3) (2 3) \n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    console_capture console("");
    report_verification(c.sorted, count_items(generated));
    EXPECT_EQ(console.output(), c.output);
  }
}

TEST(run_demo, reads_the_count_and_the_answer_from_one_line) {
  console_capture console("6 y\n");
  run_demo();
  const std::regex expected(
      "Enter the number of data items N = generating an array of objects \\(array size = "
      "6\\)\\.\\.\\.\n"
      "sorting the array of objects in parallel\\.\\.\\.\n"
      "Execution Time: \\d+ ms depth = \\d+ \\(verification: passed\\.\\.\\.\\)\n"
      "Do you want to output the array \\[Y/N\\]\\?(\\(\\d+ \\d+\\) ){6}\n\n");
  const std::string out = console.output();
  ASSERT_TRUE(std::regex_match(out, expected)) << out;
  // The printed array is in key-then-value order.
  std::vector<data_item> printed;
  const std::regex item(R"(\((\d+) (\d+)\) )");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), item); it != std::sregex_iterator();
       ++it) {
    printed.push_back({static_cast<std::uint16_t>(std::stoi((*it)[1])),
                       static_cast<std::uint16_t>(std::stoi((*it)[2]))});
  }
  EXPECT_EQ(printed, sorted_by_key_then_value(printed));
}

TEST(run_demo, any_answer_but_yes_prints_nothing_more) {
  for (const char* input : {"3\nn\n", "3\nx\n", "3\n"}) {
    console_capture console(input);
    run_demo();
    const std::string out = console.output();
    const std::string tail = "passed...)\nDo you want to output the array [Y/N]?";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  }
}

}  // namespace
