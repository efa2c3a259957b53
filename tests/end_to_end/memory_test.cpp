// SPDX-License-Identifier: MIT
// The admission of a run end to end: memory, address-space, stack and thread limits, and a
// memory cgroup, each refusing with its reason or letting through a run that then ends whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "memory_cgroup.hpp"
#include "program_run.hpp"

namespace {

using namespace end_to_end;

// A single run of count items under a memory limit ended either refused with the program's
// message before anything was generated, or with its verdict; notes which of the two.
void expect_refused_or_verdict(const child_result& result, const std::string& count, bool& some_ran,
                               bool& some_refused) {
  if (result.exited_with(1)) {
    some_refused = true;
    EXPECT_EQ(result.err, "quorlith: not enough memory for " + count + " items\n");
    EXPECT_TRUE(ends_with(result.out, "(array size = " + count + ")...\n")) << result.out;
  } else {
    some_ran = true;
    EXPECT_TRUE(result.exited_with(0)) << result.wait_status << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("(verification: passed...)"), std::string::npos) << result.out;
  }
}

// A count is refused after it is announced and before anything is generated, with status 1: out
// of range when no array could hold it (a negative number wraps, one beyond 2^64 - 1 reads as
// 2^64 - 1), for want of memory when this machine cannot.
TEST(memory, a_count_beyond_the_machine_ends_with_a_message_and_status_1) {
  const std::string largest = "18446744073709551615";
  const std::string out_of_range = " is out of range\n";
  const struct {
    std::string typed;
    std::string read_as;
    std::string message_end;
  } refusals[] = {
      {"18446744073709551611", "18446744073709551611", out_of_range},
      {"-5", "18446744073709551611", out_of_range},
      {"-1", largest, out_of_range},
      {"18446744073709551616", largest, out_of_range},  // 2^64
      {std::string(115, '9'), largest, out_of_range},
      {"4611686018427387904", "4611686018427387904", out_of_range},  // 2^62: 2^64 bytes of items
      {"1000000000000000", "1000000000000000", " items\n"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.typed);
    const child_result result = run_with_input("n\n" + refusal.typed + "\n");
    EXPECT_TRUE(result.exited_with(1));
    const std::string message =
        refusal.message_end == out_of_range
            ? "quorlith: the item count " + refusal.read_as + out_of_range
            : "quorlith: not enough memory for " + refusal.read_as + " items\n";
    EXPECT_EQ(result.err, message);
    EXPECT_TRUE(ends_with(
        result.out, "generating an array of objects (array size = " + refusal.read_as + ")...\n"));
  }
}

TEST(memory, an_allocation_failure_while_generating_ends_the_same_way) {
#ifdef QUORLITH_SANITIZE
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  child_options options;
  options.input = "n\n150000000\n";  // 600 MB of items, and the vector grows by doubling
  options.environment = {small_team};
  options.address_space_limit = 1024ull << 20;
  const child_result result = run_child(program, options);
  EXPECT_TRUE(result.exited_with(1)) << result.wait_status;
  EXPECT_EQ(result.err, "quorlith: not enough memory for 150000000 items\n");
}

// The thread stack that the memory rule counts is the one the OpenMP runtime really gives its
// workers: for every form of OMP_STACKSIZE the runtimes accept (no suffix for kilobytes, B, K, M
// and G in either case, with blanks), which both read alike, and for the runtimes' own settings,
// GOMP_STACKSIZE and libomp's KMP_STACKSIZE, alone and together, which each runtime ranks in its
// own order. libomp adds about a kilobyte of its own to each stack.
TEST(memory, the_counted_thread_stack_is_the_one_the_runtime_gives) {
  constexpr std::size_t any = 0;  // what the runtime in use gives
  const struct {
    std::vector<std::pair<std::string, std::string>> settings;
    std::size_t bytes;
  } cases[] = {
      {{{"OMP_STACKSIZE", "2048"}}, 2u << 20},
      {{{"OMP_STACKSIZE", "2048K"}}, 2u << 20},
      {{{"OMP_STACKSIZE", "2048 k"}}, 2u << 20},
      {{{"OMP_STACKSIZE", "2M"}}, 2u << 20},
      {{{"OMP_STACKSIZE", " 3 M"}}, 3u << 20},
      {{{"OMP_STACKSIZE", "4194304B"}}, 4u << 20},
      {{{"OMP_STACKSIZE", "4194304 b"}}, 4u << 20},
      {{{"OMP_STACKSIZE", "1G"}}, 1u << 30},
      {{{"OMP_STACKSIZE", "5m"}}, 5u << 20},
      {{{"GOMP_STACKSIZE", "4096"}}, 4u << 20},
      {{{"GOMP_STACKSIZE", "3M"}, {"OMP_STACKSIZE", "2M"}}, any},
      {{{"KMP_STACKSIZE", "6291456"}}, any},
      {{{"KMP_STACKSIZE", "6M"}, {"GOMP_STACKSIZE", "3M"}, {"OMP_STACKSIZE", "2M"}}, any},
      // Values that a runtime rejects, clamps or falls back from: libgomp gives the default to a
      // size below the C library's minimum and reads GOMP_STACKSIZE when OMP_STACKSIZE is
      // invalid; libomp raises a size below its minimum to 16 KB.
      {{{"OMP_STACKSIZE", "0"}}, any},
      {{{"OMP_STACKSIZE", "0K"}}, any},
      {{{"OMP_STACKSIZE", "00M"}}, any},
      {{{"GOMP_STACKSIZE", "0"}}, any},
      {{{"KMP_STACKSIZE", "0"}}, any},
      {{{"OMP_STACKSIZE", "8K"}}, any},
      {{{"OMP_STACKSIZE", " "}, {"GOMP_STACKSIZE", "16k"}}, 16u << 10},
      {{{"OMP_STACKSIZE", "12Q"}}, any},
      {{{"OMP_STACKSIZE", "-1"}}, any},
  };
  for (const auto& c : cases) {
    testing::Message settings;
    for (const auto& [name, value] : c.settings) settings << name << "=\"" << value << "\" ";
    SCOPED_TRACE(settings);
    child_options options;
    options.environment = {{"OMP_STACKSIZE", ""}, {"GOMP_STACKSIZE", ""}, {"KMP_STACKSIZE", ""}};
    for (const auto& setting : c.settings) options.environment.push_back(setting);
    const child_result result = run_child(STACK_SIZE_PROBE_PATH, options);
    ASSERT_TRUE(result.exited_with(0)) << result.wait_status << result.err;
    std::size_t counted = 0;
    std::size_t real = 0;
    std::istringstream(result.out) >> counted >> real;
    if (c.bytes != any) {
      EXPECT_EQ(counted, c.bytes);
    }
    EXPECT_GE(real, counted);
    EXPECT_LE(real, counted + (64u << 10));
  }
}

// A thread stack smaller than the sort needs, in any of the runtimes' settings, is refused with a
// message before anything is generated; the team threads would otherwise overflow it and the
// program die of SIGSEGV without a word.
TEST(memory, a_thread_stack_too_small_for_the_sort_is_refused) {
  const struct {
    std::pair<std::string, std::string> setting;
    std::string bytes;
  } cases[] = {{{"OMP_STACKSIZE", "16K"}, "16384"},
               {{"OMP_STACKSIZE", "63 k"}, "64512"},
               {{"OMP_STACKSIZE", "32768B"}, "32768"},
#ifdef QUORLITH_ON_LIBOMP
               {{"KMP_STACKSIZE", "16384"}, "16384"},
#endif
               {{"GOMP_STACKSIZE", "32"}, "32768"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.first + "=" + c.setting.second);
    child_options options;
    options.input = "n\n10000000\nn\n";
    options.environment = {
        {"OMP_STACKSIZE", ""}, {"GOMP_STACKSIZE", ""}, {"KMP_STACKSIZE", ""}, c.setting};
    const child_result result = run_child(program, options);
    EXPECT_TRUE(result.exited_with(1)) << result.wait_status;
    EXPECT_EQ(result.err, "quorlith: a thread stack of " + c.bytes +
                              " bytes is too small; the sort needs 65536\n");
    EXPECT_TRUE(ends_with(result.out, "(array size = 10000000)...\n")) << result.out;
  }
}

// The main thread runs the engine's steps as the master of every sort team and the program's own
// frames below them: a main stack (ulimit -s) too small for both is refused in the program's words
// before anything is generated, and the smallest one accepted prints and verifies, in a single
// run and in a stress pass. Thread stacks are given apart, so that only the main one is small.
// The smallest stack tried is 32 KB: at 16 KB the dynamic loader itself now and then runs out of
// stack while it maps the C library, before any of the program runs (3 of 200 starts, SIGSEGV in
// ld.so, with the stack's random offset; none of 200 from 20 KB up).
TEST(memory, the_main_thread_stack_is_refused_when_too_small_and_enough_when_accepted) {
#ifdef QUORLITH_SANITIZE
  GTEST_SKIP() << "the sanitizers' frames are larger than the program's own";
#endif
  for (const rlim_t kb : {rlim_t{32}, rlim_t{64}, rlim_t{95}}) {
    SCOPED_TRACE(std::to_string(kb) + " KB");
    child_options options;
    options.input = "n\n10000000\nn\n";
    options.environment = {{"OMP_STACKSIZE", "1M"}};
    options.stack_limit = kb << 10;
    const child_result result = run_child(program, options);
    EXPECT_TRUE(result.exited_with(1)) << result.wait_status;
    EXPECT_EQ(result.err, "quorlith: the main thread's stack of " + std::to_string(kb << 10) +
                              " bytes (ulimit -s) is too small; the program needs 98304\n");
    EXPECT_TRUE(ends_with(result.out, "(array size = 10000000)...\n")) << result.out;
  }
  child_options single;
  single.input = "n\n10000000\ny\n";
  single.environment = {{"OMP_STACKSIZE", "1M"}};
  single.stack_limit = 96 << 10;
  const child_result printed = run_child(program, single);
  EXPECT_TRUE(printed.exited_with(0)) << printed.wait_status << printed.err;
  EXPECT_NE(printed.out.find("(verification: passed...)"), std::string::npos);
  EXPECT_TRUE(ends_with(printed.out, ") \n\n")) << "the whole array is printed";

  child_options stress = single;
  stress.input = "y\n";
  stress.stop_when = [](const std::string& out) {
    return out.find("verification: passed") != std::string::npos;
  };
  const child_result passed = run_child(program, stress);
  EXPECT_TRUE(passed.killed_by(15)) << passed.wait_status << passed.err;
  EXPECT_NE(passed.out.find("verification: passed"), std::string::npos) << passed.out;
}

// The threads of a running program's sort, sampled from /proc while it sorts, against the rule's
// count for the same settings: the rule must count every thread the run really starts, and, where
// no nested team comes and goes between samples, no more than those (it refuses runs that fit).
TEST(memory, the_counted_threads_are_the_ones_a_run_starts) {
  const struct {
    const char* label;
    std::vector<std::pair<std::string, std::string>> environment;
    bool nested;  // nested teams start and end between samples: the rule bounds them from above
  } settings[] = {
      {"default team", {{"OMP_NUM_THREADS", ""}, {"OMP_MAX_ACTIVE_LEVELS", ""}}, false},
      {"team of one", {{"OMP_NUM_THREADS", "1"}, {"OMP_MAX_ACTIVE_LEVELS", ""}}, false},
      {"team of two", {{"OMP_NUM_THREADS", "2"}, {"OMP_MAX_ACTIVE_LEVELS", ""}}, false},
      {"team of three, nested", {{"OMP_NUM_THREADS", "3"}, {"OMP_MAX_ACTIVE_LEVELS", "2"}}, true},
  };
  for (const auto& setting : settings) {
    SCOPED_TRACE(setting.label);
    child_options probe;
    probe.environment = setting.environment;
    const child_result counted = run_child(THREAD_RULE_PROBE_PATH, probe);
    ASSERT_TRUE(counted.exited_with(0)) << counted.wait_status << counted.err;
    std::size_t rule = 0;
    std::istringstream(counted.out) >> rule;

    child_options options;
    options.input = "n\n10000000\nn\n";
    options.environment = setting.environment;
    options.on_terminal = true;  // its lines arrive as they are written
    std::size_t seen = 0;
    options.watch = [&seen](pid_t pid, const std::string& out) {
      if (out.find("sorting the array of objects in parallel...") == std::string::npos) return;
      std::ifstream status("/proc/" + std::to_string(pid) + "/status");
      std::string field;
      while (status >> field && field != "Threads:") status.ignore(1 << 20, '\n');
      std::size_t threads = 0;
      if (status >> threads) seen = std::max(seen, threads);
    };
    const child_result result = run_child(program, options);
    ASSERT_TRUE(result.exited_with(0)) << result.wait_status << result.err;
    EXPECT_NE(result.out.find("(verification: passed...)"), std::string::npos) << result.out;
    EXPECT_GE(rule, seen);
    if (setting.nested) {
      EXPECT_GT(seen, 12u) << "no nested sort team was seen";
    } else {
      EXPECT_EQ(rule, seen);
    }
  }
}

// Threads that the system will not start are refused in the program's words before anything is
// generated, with what was written kept: a team beyond any limit, and stacks no process can map.
// Otherwise libgomp ends the program with its own line, and libomp aborts and loses the output.
TEST(memory, threads_that_cannot_start_are_refused_before_generating) {
  const struct {
    std::vector<std::pair<std::string, std::string>> settings;
    std::string threads;
  } cases[] = {
      {{{"OMP_NUM_THREADS", "2147483647"}}, "2147483646"},
      {{{"OMP_NUM_THREADS", "100000000"}}, "99999999"},
      {{{"OMP_NUM_THREADS", "4"}, {"OMP_STACKSIZE", "1000G"}}, ""},
  };
  for (const auto& c : cases) {
    testing::Message settings;
    for (const auto& [name, value] : c.settings) settings << name << "=\"" << value << "\" ";
    SCOPED_TRACE(settings);
    child_options options;
    options.input = "n\n1000\nn\n";
    options.environment = c.settings;
    const child_result result = run_child(program, options);
    EXPECT_TRUE(result.exited_with(1)) << result.wait_status << result.err;
    const std::string refusal = "quorlith: cannot start the " + c.threads;
    EXPECT_NE(result.err.find(refusal), std::string::npos) << result.err;
    EXPECT_TRUE(ends_with(result.out, "(array size = 1000)...\n")) << result.out;
  }
}

// Under `ulimit -s unlimited` libomp gives its threads 64 MB stacks (glibc, and so libgomp, 2 MB):
// the rule counts the stacks the runtime really gives, so under `ulimit -v 800000` a run that
// libomp's threads would not fit is refused in the program's words instead of aborting in the
// runtime ("OMP: Error #34"), and libgomp's fits and runs. The default team is set to the 15
// threads of the machine where the abort was found: on two cores libomp's threads fit.
TEST(memory, an_unlimited_stack_counts_the_threads_stacks_the_runtime_gives) {
#ifdef QUORLITH_SANITIZE
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  child_options options;
  options.input = "n\n1000000\nn\n";
  options.environment = {{"OMP_NUM_THREADS", "15"},
                         {"OMP_STACKSIZE", ""},
                         {"KMP_STACKSIZE", ""},
                         {"GOMP_STACKSIZE", ""}};
  options.stack_unlimited = true;
  options.address_space_limit = 800000ull << 10;
  const child_result result = run_child(program, options);
#ifdef QUORLITH_ON_LIBOMP
  EXPECT_TRUE(result.exited_with(1)) << result.wait_status << result.err;
  EXPECT_EQ(result.err, "quorlith: not enough memory for 1000000 items\n");
#else
  EXPECT_TRUE(result.exited_with(0)) << result.wait_status << result.err;
  EXPECT_NE(result.out.find("(verification: passed...)"), std::string::npos) << result.out;
#endif
}

// Out of file descriptors (ulimit -n 4: one beside the standard streams) the program cannot read
// its memory limits; it must refuse the run with its reason, not guess that nothing limits it and
// be killed by a cgroup without a word.
TEST(memory, limits_that_cannot_be_read_refuse_the_run_with_the_reason) {
#ifdef QUORLITH_SANITIZE
  // UndefinedBehaviorSanitizer checks a virtual call by probing memory through a pipe; with no
  // file descriptor free it takes every stream call for a bad object and halts the program.
  GTEST_SKIP() << "UndefinedBehaviorSanitizer needs free file descriptors for its vptr check";
#endif
  child_options options;
  options.input = "n\n1000\nn\n";
  options.open_files_limit = 4;
  const child_result result = run_child(program, options);
  EXPECT_TRUE(result.exited_with(1)) << result.wait_status << result.err;
  EXPECT_EQ(
      result.err,
      "quorlith: cannot read the memory limits (Too many open files); nothing is generated\n");
  EXPECT_TRUE(ends_with(result.out, "(array size = 1000)...\n")) << result.out;
}

// Under an address-space or a data limit (ulimit -v, ulimit -d), every single run either is refused
// with the program's message before anything is generated or runs to its verdict, whatever the
// team: the rule counts the array, its growth, the verification copy and the stacks of every
// thread the run starts, nested sort teams included. Each team setting sees both outcomes, so the
// rule neither refuses everything nor lets a run through that the runtime then cannot start.
TEST(memory, under_a_process_limit_only_runs_that_fit_go_ahead) {
#ifdef QUORLITH_SANITIZE
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  struct team_setting {
    const char* label;
    std::vector<std::pair<std::string, std::string>> environment;
    std::size_t limit_bytes;
  };
  // Allowed nesting makes every sort of a key run a nested team of 12 for each thread of the run
  // loop; those need a higher limit to run at all.
  const std::vector<team_setting> settings = {
      {"default team", {{"OMP_NUM_THREADS", ""}, {"OMP_MAX_ACTIVE_LEVELS", ""}}, 200ull << 20},
      {"team of two", {{"OMP_NUM_THREADS", "2"}, {"OMP_MAX_ACTIVE_LEVELS", ""}}, 200ull << 20},
      {"team of one", {small_team, {"OMP_MAX_ACTIVE_LEVELS", ""}}, 200ull << 20},
      {"team of three, nested",
       {{"OMP_NUM_THREADS", "3"}, {"OMP_MAX_ACTIVE_LEVELS", "2"}},
       900ull << 20},
  };
  for (const team_setting& setting : settings) {
    for (const bool address_space : {true, false}) {
      bool some_ran = false;
      bool some_refused = false;
      for (const std::string count : {"10000", "1000000", "3000000", "10000000", "30000000"}) {
        SCOPED_TRACE(std::string(setting.label) +
                     (address_space ? ", ulimit -v, " : ", ulimit -d, ") + count + " items");
        child_options options;
        options.input = "n\n" + count + "\nn\n";
        options.environment = setting.environment;
        (address_space ? options.address_space_limit : options.data_limit) = setting.limit_bytes;
        expect_refused_or_verdict(run_child(program, options), count, some_ran, some_refused);
      }
      EXPECT_TRUE(some_ran) << setting.label;
      EXPECT_TRUE(some_refused) << setting.label;
    }
  }
}

// In a memory control group, every single run either is refused before it generates or ends with
// its verdict: a group kills a process that grows past its limit, with no message. The group's
// usage before the run shows neither the pages that the run's threads will touch nor what the
// process adds beside them, so the rule counts those too; without them a run of 4,194,304 items
// (32 MiB of items at its peak) was admitted in a 34 MiB group and then killed.
TEST(memory, in_a_memory_cgroup_only_runs_that_fit_go_ahead) {
#ifdef QUORLITH_SANITIZE
  GTEST_SKIP() << "the sanitizers' shadow memory is resident beside the program's own";
#endif
  const struct {
    const char* label;
    std::pair<std::string, std::string> team;
  } settings[] = {{"default team", {"OMP_NUM_THREADS", ""}},
                  {"team of two", {"OMP_NUM_THREADS", "2"}},
                  {"team of one", small_team}};
  for (const auto& setting : settings) {
    bool some_ran = false;
    bool some_refused = false;
    for (const std::string count : {"1000", "2097152", "3000000", "4194304", "8000000"}) {
      SCOPED_TRACE(std::string(setting.label) + ", 34 MiB, " + count + " items");
      const memory_cgroup group(34u << 20);
      if (!group.made())
        GTEST_SKIP() << "no memory control group can be made here: " << group.why_not();
      child_options options;
      options.input = "n\n" + count + "\nn\n";
      options.environment = {setting.team};
      options.cgroup_procs = group.procs();
      expect_refused_or_verdict(run_child(program, options), count, some_ran, some_refused);
    }
    EXPECT_TRUE(some_ran) << setting.label;
    EXPECT_TRUE(some_refused) << setting.label;
  }
}

// Memory shared with another process: a run admitted into a memory control group, whose room a
// second process then takes while the run generates, ends at its next allocation (a growth of the
// array, its verification copy) with the program's refusal, where the group would kill it. The
// same run alone in the group ends with its verdict; the other process keeps what it took.
TEST(memory, a_run_whose_room_another_process_takes_ends_with_a_refusal) {
#ifdef QUORLITH_SANITIZE
  GTEST_SKIP() << "the sanitizers' shadow memory is resident beside the program's own";
#endif
  const std::string count = "16000000";  // 125 MiB at its peak, with its threads 135 MiB
  const std::string refusal = "quorlith: not enough memory for " + count + " items\n";
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "another process takes 120 MiB" : "alone");
    const memory_cgroup group(200u << 20);
    if (!group.made())
      GTEST_SKIP() << "no memory control group can be made here: " << group.why_not();
    const std::string release = testing::TempDir() + "memory_hog_release";
    std::remove(release.c_str());

    std::promise<void> admitted;
    child_result hog;
    std::thread other;
    if (shared) {
      other = std::thread([&, started = admitted.get_future()]() mutable {
        started.wait();
        child_options options;
        options.environment = {{"HOG_BYTES", std::to_string(120u << 20)},
                               {"HOG_DELAY_MS", "20"},
                               {"HOG_RELEASE_FILE", release}};
        options.cgroup_procs = group.procs();
        options.timeout = std::chrono::seconds(90);  // a guard: it holds until released
        hog = run_child(MEMORY_HOG_PATH, options);
      });
    }
    child_options options;
    options.input = "n\n" + count + "\nn\n";
    options.environment = {small_team};
    options.on_terminal = true;  // the size's line arrives as it is written, before admission
    options.cgroup_procs = group.procs();
    bool announced = false;
    options.watch = [&](pid_t, const std::string& out) {
      if (!announced && out.find("(array size = " + count + ")...") != std::string::npos) {
        announced = true;
        admitted.set_value();
      }
    };
    const child_result run = run_child(program, options);
    std::ofstream(release).put('\n');
    if (!announced) admitted.set_value();  // the other process then ends at once
    if (other.joinable()) other.join();
    std::remove(release.c_str());

    EXPECT_TRUE(announced) << run.out;
    if (shared) {
      EXPECT_TRUE(run.exited_with(1)) << run.wait_status << run.out;
      EXPECT_TRUE(ends_with(run.out, refusal)) << run.out;
      EXPECT_TRUE(hog.exited_with(0)) << hog.wait_status << hog.err;
      EXPECT_EQ(hog.out, "held\n");
    } else {
      EXPECT_TRUE(run.exited_with(0)) << run.wait_status << run.out;
      EXPECT_NE(run.out.find("(verification: passed...)"), std::string::npos) << run.out;
    }
  }
}

}  // namespace
