// SPDX-License-Identifier: MIT
// A program whose output goes away: a reader that leaves, a closed standard output, a terminal
// that hangs up.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "child_process.hpp"
#include "program_run.hpp"

namespace {

using namespace end_to_end;

// Watches a stress test's resident memory for the start of a second pass, and kills the child
// when it sees one: a pass frees its arrays only as the next pass begins (a stress test that ends
// ends holding them), so a resident size that falls to a quarter of what the pass held means the
// program went on. A program that ignores its lost output then fails at once, not at a deadline.
struct second_pass_watch {
  bool seen = false;
  std::size_t peak_kb = 0;

  void operator()(pid_t pid, const std::string&) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string field;
    while (status >> field && field != "VmRSS:") status.ignore(1 << 20, '\n');
    std::size_t kb = 0;
    if (!(status >> kb) || kb == 0) return;  // ended, or a zombie
    peak_kb = std::max(peak_kb, kb);
    if (peak_kb > (32u << 10) && kb < peak_kb / 4 && !seen) {  // a pass holds 40 MB or more
      seen = true;
      kill(pid, SIGKILL);
    }
  }
};

TEST(lost_output, a_reader_that_goes_away_ends_the_program_by_sigpipe) {
  for (const std::string input : {"n\n5 y\n", "y\n"}) {
    SCOPED_TRACE(input);
    child_options options;
    options.input = input;
    options.environment = {small_team};
    options.stop_reading_when = greeting_read;  // as `quorlith | head -3` does
    options.input_after_reading_stops = true;   // so it is asked and waits when head goes
    const child_result result = run_child(program, options);
    EXPECT_TRUE(result.killed_by(SIGPIPE)) << result.wait_status;
    EXPECT_EQ(result.out.substr(0, result.out.find('?') + 1),
              greeting.substr(0, greeting.size() - 1))
        << "what was written arrived whole";
    EXPECT_EQ(result.err, "");
  }
}

TEST(lost_output, a_closed_standard_output_ends_with_one_line_on_stderr_and_status_1) {
  for (const std::string input : {"n\n5 y\n", "x\n", "y\n"}) {
    SCOPED_TRACE(input);
    child_options options;
    options.input = input;
    options.environment = {small_team};
    options.stdout_closed = true;
    auto second_pass = std::make_shared<second_pass_watch>();
    options.watch = [second_pass](pid_t pid, const std::string& out) { (*second_pass)(pid, out); };
    const child_result result = run_child(program, options);
    EXPECT_FALSE(second_pass->seen) << "it began another pass with no output";
    EXPECT_FALSE(result.outlived_its_end) << "it went on sorting with no output";
    EXPECT_TRUE(result.exited_with(1)) << result.wait_status;
    EXPECT_EQ(result.err, "quorlith: the output could not be written\n");
  }
}

// A terminal that hangs up while the program ignores SIGHUP (nohup, a shell's trap) fails every
// later write with EIO; the stress test must notice at the end of the pass, as with a closed
// output, and end with status 1 instead of sorting on unseen for ever. The terminal goes away
// while the first pass generates, so that the pass's own lines are the ones that fail.
TEST(lost_output, a_terminal_that_hangs_up_ends_the_stress_test_with_status_1) {
  child_options options;
  options.input = "y\n";
  options.environment = {small_team};
  options.on_terminal = true;
  options.ignored_signals = {SIGHUP};
  options.stop_reading_when = [](const std::string& out) {
    return out.find("(array size") != std::string::npos;  // then the terminal goes away
  };
  auto second_pass = std::make_shared<second_pass_watch>();
  options.watch = [second_pass](pid_t pid, const std::string& out) { (*second_pass)(pid, out); };
  const child_result result = run_child(program, options);
  EXPECT_FALSE(second_pass->seen) << "it began another pass after the hang-up";
  EXPECT_FALSE(result.outlived_its_end) << "it went on sorting after the hang-up";
  EXPECT_TRUE(result.exited_with(1)) << result.wait_status;
}

}  // namespace
