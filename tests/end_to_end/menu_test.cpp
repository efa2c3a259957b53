// SPDX-License-Identifier: MIT
// The start-up question: which answers start which run, and which end the program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "child_process.hpp"
#include "program_run.hpp"

namespace {

using namespace end_to_end;

TEST(menu, answers_other_than_yes_or_no_end_at_once) {
  for (const std::string input : {"x\n", "?\n", "1\n", "\xD9\n", "\xF9\n", "", "  \n\t\n"}) {
    SCOPED_TRACE(testing::PrintToString(input));
    const child_result result = run_with_input(input);
    EXPECT_TRUE(result.exited_with(0));
    EXPECT_EQ(result.out, greeting);
    EXPECT_EQ(result.err, "");
  }
}

TEST(menu, yes_after_white_space_starts_the_stress_test) {
  for (const std::string input : {"  \n\n\t y\n", "Y"}) {
    child_options options;
    options.input = input;
    options.on_terminal = true;  // line-buffered, so the first line shows without a whole pass
    options.environment = {small_team, {"TERM", "dumb"}};
    options.stop_when = [](const std::string& out) {
      return out.find("(array size") != std::string::npos;
    };
    const child_result result = run_child(program, options);
    EXPECT_TRUE(result.killed_by(SIGTERM));
    EXPECT_EQ(result.out.rfind(greeting + "generating an array of objects", 0), 0u) << result.out;
  }
}

}  // namespace
