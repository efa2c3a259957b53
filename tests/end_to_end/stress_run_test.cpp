// SPDX-License-Identifier: MIT
// The stress test end to end: passes through a pipe and on a terminal, its colours, its stops
// and a process limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "program_run.hpp"

namespace {

using namespace end_to_end;

TEST(stress_test, one_pass_through_a_pipe_then_stopped) {
  child_options options;
  options.input = "y\n";
  options.environment = {small_team};
  options.stop_when = one_pass_done;
  const child_result result = run_child(program, options);
  EXPECT_TRUE(result.killed_by(SIGTERM));
  std::smatch pass;
  ASSERT_TRUE(std::regex_search(result.out, pass, std::regex(greeting_pattern + passed_pass)))
      << result.out;
  // The first pass arrives alone, while the second is still being made: each pass is flushed as
  // it ends. Without that, nothing would arrive until the pipe's buffer had filled with passes.
  EXPECT_TRUE(std::regex_match(result.out, std::regex(greeting_pattern + passed_pass)))
      << result.out;
  EXPECT_EQ(result.out.find('\033'), std::string::npos) << "no colour codes into a pipe";
}

// Under a process limit every pass is written whole or refused before it generates: at 200 MB no
// drawn size fits; at 1 GB the small ones do (then the test stops after the first pass) and the
// large ones do not. Before the memory rule counted the copies and the growth, passes under 1 GB
// broke off after their std::sort time.
TEST(stress_test, under_a_process_limit_passes_are_whole_or_refused_before_they_start) {
#ifdef QUORLITH_SANITIZE
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  const std::string refused_start =
      "generating an array of objects \\(array size = (\\d+)\\)\\.\\.\\.\n";
  for (const rlim_t megabytes : {200, 1024}) {
    SCOPED_TRACE(testing::Message() << megabytes << " MB");
    child_options options;
    options.input = "y\n";
    options.environment = {small_team};
    options.address_space_limit = megabytes << 20;
    options.stop_when = one_pass_done;
    const child_result result = run_child(program, options);
    std::smatch refused;
    if (result.exited_with(1)) {
      ASSERT_TRUE(
          std::regex_match(result.out, refused,
                           std::regex(greeting_pattern + "(" + passed_pass + ")*" + refused_start)))
          << result.out;
      EXPECT_EQ(result.err, "quorlith: not enough memory for " + refused[refused.size() - 1].str() +
                                " items\n");
    } else {
      EXPECT_NE(megabytes, 200u) << "no pass fits 200 MB";
      EXPECT_TRUE(result.killed_by(SIGTERM)) << result.wait_status;
      EXPECT_TRUE(std::regex_match(result.out, std::regex(greeting_pattern + passed_pass)))
          << result.out;
    }
  }
}

TEST(stress_test, colour_codes_on_a_terminal) {
  child_options options;
  options.input = "y\n";
  options.on_terminal = true;
  options.environment = {small_team, {"TERM", "xterm"}, {"NO_COLOR", ""}};
  options.stop_when = one_pass_done;
  const child_result result = run_child(program, options);
  EXPECT_TRUE(result.killed_by(SIGTERM));
  // The verdict colour is set just before the parallel half of the timing line, and the stop
  // resets the terminal's colour as the very last output.
  EXPECT_TRUE(std::regex_match(result.out,
                               std::regex(greeting_pattern + passed_pass + "[^\033]*\033\\[0m")))
      << testing::PrintToString(result.out);
  const std::string timing = " ms \033[0m<--> (internal::parallel_sort): ";
  EXPECT_NE(result.out.find(timing), std::string::npos);
}

// A stop that the program was started with ignored stays ignored, even where the program resets
// the terminal's colour on the other stops; it survives the stop and ends only by SIGKILL.
TEST(stress_test, a_stop_ignored_at_start_stays_ignored_on_a_terminal) {
  for (const int ignored : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(ignored));
    child_options options;
    options.input = "y\n";
    options.on_terminal = true;
    options.environment = {small_team, {"TERM", "xterm"}, {"NO_COLOR", ""}};
    options.ignored_signals = {ignored};
    options.stop_when = [](const std::string& out) {
      return out.find("(array size") != std::string::npos;
    };
    options.stop_signal = ignored;
    options.second_stop_signal = SIGKILL;
    const child_result result = run_child(program, options);
    EXPECT_TRUE(result.killed_by(SIGKILL)) << result.wait_status;
  }
}

TEST(stress_test, no_colour_on_a_terminal_that_declines_it) {
  const std::vector<std::pair<std::string, std::string>> declines[] = {
      {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, {{"TERM", "dumb"}, {"NO_COLOR", ""}}};
  for (const auto& environment : declines) {
    child_options options;
    options.input = "y\n";
    options.on_terminal = true;
    options.environment = environment;
    options.environment.push_back(small_team);
    options.stop_when = [](const std::string& out) {
      return out.find("<-->") != std::string::npos;
    };
    const child_result result = run_child(program, options);
    EXPECT_TRUE(result.killed_by(SIGTERM));
    EXPECT_NE(result.out.find("<-->"), std::string::npos);
    EXPECT_EQ(result.out.find('\033'), std::string::npos) << testing::PrintToString(result.out);
  }
}

}  // namespace
