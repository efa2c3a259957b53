// SPDX-License-Identifier: MIT
// The single run end to end: its dialogue, its verdict and the print of the items, and the
// OpenMP settings it starts with.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "child_process.hpp"
#include "program_run.hpp"

namespace {

using namespace end_to_end;

TEST(single_run, count_and_answer_on_one_line) {
  const child_result result = run_with_input("n\n5 y\n");
  EXPECT_TRUE(result.exited_with(0));
  const std::regex expected(
      greeting_pattern +
      "Enter the number of data items N = generating an array of objects \\(array size = "
      "5\\)\\.\\.\\.\n"
      "sorting the array of objects in parallel\\.\\.\\.\n"
      "Execution Time: \\d+ ms depth = \\d+ \\(verification: passed\\.\\.\\.\\)\n"
      "Do you want to output the array \\[Y/N\\]\\?(" +
      item + "){5}\n\n");
  EXPECT_TRUE(std::regex_match(result.out, expected)) << result.out;
}

TEST(single_run, one_item_printed_on_request) {
  const child_result result = run_with_input("N\n1\ny\n");
  EXPECT_TRUE(result.exited_with(0));
  EXPECT_TRUE(std::regex_search(result.out, std::regex("\\(array size = 1\\)\\.\\.\\.\n")));
  EXPECT_TRUE(
      std::regex_search(result.out, std::regex("\\[Y/N\\]\\?\\((100|[1-9]\\d?) (\\d+)\\) \n\n$")))
      << result.out;
}

TEST(single_run, no_answer_prints_nothing_more) {
  for (const std::string input : {"n\n4\nn\n", "n\n4\n"}) {
    const child_result result = run_with_input(input);
    EXPECT_TRUE(result.exited_with(0));
    EXPECT_TRUE(
        ends_with(result.out, "(verification: passed...)\nDo you want to output the array [Y/N]?"))
        << result.out;
  }
}

// A failed read of N draws 10^7 to 10^8 items: the largest arrays the tests make.
TEST(single_run, failed_read_of_the_count_draws_a_size_and_never_waits) {
  for (const std::string input : {"n\nabc\ny\n", "no\n"}) {
    SCOPED_TRACE(input);
    const child_result result = run_with_input(input);
    EXPECT_TRUE(result.exited_with(0));
    std::smatch size;
    ASSERT_TRUE(
        std::regex_search(result.out, size, std::regex("\\(array size = (\\d+)\\)\\.\\.\\.\n")));
    const auto n = std::stoull(size[1]);
    EXPECT_GE(n, 10'000'000u);
    EXPECT_LE(n, 100'000'000u);
    EXPECT_TRUE(
        ends_with(result.out, "(verification: passed...)\nDo you want to output the array [Y/N]?"));
  }
}

// A partition step shared by the team keeps its tables on the stack of a team thread, so small
// thread stacks bound them: a run whose steps are shared ends with its verdict on 64 KB stacks.
TEST(single_run, shared_partition_steps_fit_small_thread_stacks) {
#ifdef QUORLITH_SANITIZE
  GTEST_SKIP() << "the sanitizers' frames are larger than the program's own";
#endif
  child_options options;
  options.input = "n\n10000000\nn\n";
  options.environment = {{"OMP_STACKSIZE", "64K"}};
  const child_result result = run_child(program, options);
  EXPECT_TRUE(result.exited_with(0)) << result.wait_status << result.err;
  EXPECT_NE(result.out.find("(verification: passed...)"), std::string::npos) << result.out;
}

// An OMP_NUM_THREADS that is no list of thread counts leaves the runtime's default team: libgomp
// warns and keeps it, and on libomp, which would misread such a setting as a negative or huge team
// and then abort or take all memory, the engine drops it with its own warning. A single run then
// ends with its verdict, under an address-space limit so that a runaway cannot take the machine.
// libgomp reads a number beyond int as a team of its own, whose threads no system can start: the
// program refuses it with its own line.
TEST(single_run, an_unreadable_thread_count_leaves_the_default_team) {
  const struct {
    std::string value;
    bool libgomp_reads_a_team;
  } cases[] = {{"banana", false}, {"-3", false}, {"abc", false},       {"3x", false},
               {"4,x", false},    {" ", false},  {"99999999999", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("OMP_NUM_THREADS=\"" + c.value + "\"");
    child_options options;
    options.input = "n\n1000\nn\n";
    options.environment = {{"OMP_NUM_THREADS", c.value}};
#ifndef QUORLITH_SANITIZE  // AddressSanitizer reserves more address space than any such limit
    options.address_space_limit = 2048ull << 20;
#endif
    const child_result result = run_child(program, options);
#ifdef QUORLITH_ON_LIBOMP
    EXPECT_EQ(result.err, "quorlith: OMP_NUM_THREADS=\"" + c.value +
                              "\" is not a list of thread counts; it is ignored\n");
#else
    if (c.libgomp_reads_a_team) {
      EXPECT_TRUE(result.exited_with(1)) << result.wait_status;
      EXPECT_NE(result.err.find("quorlith: cannot start the "), std::string::npos) << result.err;
      continue;
    }
    EXPECT_NE(result.err.find("libgomp: Invalid value for environment variable OMP_NUM_THREADS"),
              std::string::npos)
        << result.err;
#endif
    EXPECT_TRUE(result.exited_with(0)) << result.wait_status << result.err;
    EXPECT_NE(result.out.find("(verification: passed...)"), std::string::npos) << result.out;
  }
}

// libomp's older tasking modes break the sort's tasks (KMP_TASKING=0 crashed, 1 aborted with an
// assertion): the program drops a setting that libomp would read as either, with its own warning,
// and the run ends with its verdict. Other values libomp replaces with its default itself; libgomp
// reads none.
TEST(single_run, a_tasking_mode_that_breaks_the_sort_is_ignored) {
  const struct {
    std::string value;
    bool dropped;
  } cases[] = {{"0", true}, {"1", true}, {" 1 ", true}, {"00", true}, {"2", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("KMP_TASKING=\"" + c.value + "\"");
    child_options options;
    options.input = "n\n200000\nn\n";
    options.environment = {{"KMP_TASKING", c.value}};
    const child_result result = run_child(program, options);
    EXPECT_TRUE(result.exited_with(0)) << result.wait_status << result.err;
    EXPECT_NE(result.out.find("(verification: passed...)"), std::string::npos) << result.out;
#ifdef QUORLITH_ON_LIBOMP
    const bool warned = c.dropped;
#else
    const bool warned = false;
#endif
    EXPECT_EQ(result.err, warned ? "quorlith: KMP_TASKING=\"" + c.value +
                                       "\" selects a tasking mode that the sort cannot run in; "
                                       "it is ignored\n"
                                 : "");
  }
}

// On libomp the program keeps the runtime's hot teams off and makes the generation lock the
// runtime's test-and-set lock (its waiters poll it, so the default queuing lock's bookkeeping
// only slows each item), unless the user gave a setting that the runtime accepts: a value that
// it rejects, which it would replace with its own default, is no choice. The runtime reports
// what it uses. libgomp reads neither setting.
TEST(single_run, libomp_settings_of_the_program_yield_only_to_accepted_values) {
#ifndef QUORLITH_ON_LIBOMP
  GTEST_SKIP() << "libgomp reads no KMP_ settings";
#endif
  const struct {
    std::string lock_kind_given, hot_teams_given;
    std::string lock_kind, hot_teams;
  } cases[] = {
      {"", "", "tas", "0"},
      {"queuing", "1", "queuing", "1"},
      {"Ticket", " 2 ", "ticket", "2"},
      {"bogus", "x", "tas", "0"},
      {"tas9", "-1", "tas", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("KMP_LOCK_KIND=\"" + c.lock_kind_given + "\" KMP_HOT_TEAMS_MAX_LEVEL=\"" +
                 c.hot_teams_given + "\"");
    child_options options;
    options.input = "n\n1000\nn\n";
    options.environment = {{"KMP_LOCK_KIND", c.lock_kind_given},
                           {"KMP_HOT_TEAMS_MAX_LEVEL", c.hot_teams_given},
                           {"OMP_DISPLAY_ENV", "VERBOSE"}};
    const child_result result = run_child(program, options);
    EXPECT_TRUE(result.exited_with(0)) << result.wait_status << result.err;
    EXPECT_NE(result.err.find("KMP_LOCK_KIND='" + c.lock_kind + "'"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("KMP_HOT_TEAMS_MAX_LEVEL='" + c.hot_teams + "'"), std::string::npos)
        << result.err;
  }
}

}  // namespace
