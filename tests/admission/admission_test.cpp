// SPDX-License-Identifier: MIT
// Admission in-process: the memory rule's arithmetic (each limit against what it limits, the
// threads at a run's peak, the allowance for each thread against what threads really take) and
// each refusal with its own reason.
#include "admission/admission.hpp"

#include <gtest/gtest.h>
#include <omp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "admission/memory_rule.hpp"
#include "platform/memory_headroom.hpp"
#include "platform/thread_stacks.hpp"
#include "quorlith/sort_engine/program_names.hpp"

namespace {

// The rule's arithmetic, without a child run: each limit is checked against what it limits, the
// items with the threads' touched pages against the resident limit, the items with the threads'
// reservations against both the address-space and the data limit, each alone.
TEST(memory_rule, each_limit_is_checked_against_what_it_limits) {
  const run_needs needs{1000.0, 4, {100.0, 5000.0}};
  const std::size_t plenty = std::size_t{1} << 40;
  const struct {
    const char* what;
    memory_headroom room;
    bool fits;
  } cases[] = {
      {"every limit wide", {plenty, plenty, plenty, 0}, true},
      {"resident just enough", {1100, plenty, plenty, 0}, true},
      {"resident one byte short", {1099, plenty, plenty, 0}, false},
      {"address space just enough", {plenty, 6000, plenty, 0}, true},
      {"address space one byte short", {plenty, 5999, plenty, 0}, false},
      {"data just enough", {plenty, plenty, 6000, 0}, true},
      {"data one byte short", {plenty, plenty, 5999, 0}, false},
      {"resident counts touched pages, not reservations", {1100, 6000, 6000, 0}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(needs_fit(needs, c.room), c.fits) << c.what;
}

// The threads at a run's peak: the larger of the default team and the 12-thread sort team, and
// with nesting allowed and a run loop of more than one thread, the nested sort teams twice over
// (those sorting and those just ending), capped by the thread limit.
TEST(memory_rule, nested_sort_teams_are_counted_twice) {
  const int default_team = omp_get_max_threads();
  const int levels = omp_get_max_active_levels();
  const std::size_t sort_team = static_cast<std::size_t>(quorlith::sort_team_size);
  const std::size_t limit = static_cast<std::size_t>(omp_get_thread_limit());
  omp_set_num_threads(4);
  omp_set_max_active_levels(1);
  EXPECT_EQ(run_peak_threads(), std::min(sort_team, limit)) << "no nesting";
  omp_set_max_active_levels(2);
  EXPECT_EQ(run_peak_threads(), std::min(sort_team + 2 * 4 * (sort_team - 1), limit))
      << "a run loop of 4 threads, each with its sort team, twice";
  omp_set_num_threads(1);
  EXPECT_EQ(run_peak_threads(), std::min(sort_team, limit)) << "a run loop of one thread";
  omp_set_num_threads(20);
  EXPECT_EQ(run_peak_threads(), std::min(20 + 2 * 20 * (sort_team - 1), limit));
  omp_set_num_threads(default_team);
  omp_set_max_active_levels(levels);
}

// Every refusal ends the run with its own reason, in one line on standard error and status 1:
// none may be reported as another (a lack of memory, say, where threads could not start).
TEST(admission, each_refusal_is_reported_with_its_own_reason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    run_verdict verdict;
    const char* message;
  } cases[] = {
      {{refusal::count_out_of_range, 123, 0}, "^quorlith: the item count 123 is out of range\n$"},
      {{refusal::stack_too_small, 4096, 0}, "^quorlith: a thread stack of 4096 bytes is too small"},
      {{refusal::main_stack_too_small, 8192, 0},
       "^quorlith: the main thread's stack of 8192 bytes"},
      {{refusal::threads, 77, EAGAIN}, "^quorlith: cannot start the 77 threads that the run needs"},
      {{refusal::unreadable_limits, 0, ENOENT}, "^quorlith: cannot read the memory limits"},
      {{refusal::memory, 99, 0}, "^quorlith: not enough memory for 99 items\n$"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(end_refused_run(c.verdict), testing::ExitedWithCode(1), c.message) << c.message;
  }
}

// What the rule allows for each thread a run starts must cover what such threads really take:
// a child starts 128 OpenMP threads at once under a limit of address space, each touching most of
// the stack a team thread may need, and measures its resident and reserved growth with all of
// them alive.
TEST(memory_limits, the_allowance_for_threads_covers_what_they_take) {
#ifdef QUORLITH_SANITIZE
  GTEST_SKIP() << "AddressSanitizer gives every thread shadow and fake stacks of its own";
#endif
  constexpr int threads = 128;
  int figures[2];
  ASSERT_EQ(pipe(figures), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    double sent[2] = {0, 0};
    const auto status_bytes = [](const char* name) {
      std::ifstream status("/proc/self/status");
      std::string line;
      while (std::getline(status, line))
        if (line.rfind(name, 0) == 0)
          return std::strtod(line.c_str() + std::strlen(name), nullptr) * 1024;
      return 0.0;
    };
    // As the program runs under a limit of address space: every thread allocates from one heap
    // (glibc would reserve 64 MB of address space for each thread's own, as libomp's threads
    // allocate), which the rule's allowance assumes.
    const rlimit generous{std::uint64_t{256} << 30, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &generous);
    share_one_heap_under_limits();
    const double resident_before = status_bytes("VmRSS:");
    const double size_before = status_bytes("VmSize:");
#pragma omp parallel num_threads(threads)
    {
      volatile char frames[48 << 10];  // most of the 64 KB that a team thread may need
      for (std::size_t k = 0; k < sizeof frames; k += 512) frames[k] = 1;
#pragma omp barrier
#pragma omp master
      {
        sent[0] = status_bytes("VmRSS:") - resident_before;
        sent[1] = status_bytes("VmSize:") - size_before;
      }
#pragma omp barrier
    }
    const bool written = ::write(figures[1], sent, sizeof sent) == sizeof sent;
    _exit(written ? 0 : 1);
  }
  close(figures[1]);
  double received[2] = {0, 0};
  const bool read_all = read(figures[0], received, sizeof received) == sizeof received;
  close(figures[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(read_all && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Against what the threads add, without what the rule allows beside them.
  const thread_memory allowed = thread_memory_needs(threads - 1, thread_stack_bytes());
  const thread_memory beside = thread_memory_needs(0, thread_stack_bytes());
  EXPECT_GE(allowed.resident - beside.resident, received[0])
      << "resident growth of " << threads << " threads";
  EXPECT_GE(allowed.reserved - beside.reserved, received[1])
      << "address-space growth of " << threads << " threads";
}

}  // namespace
