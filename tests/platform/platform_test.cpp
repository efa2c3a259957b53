// SPDX-License-Identifier: MIT
// The console colour layer: the codes it writes, when it decides to write them, and the colour
// reset when the program is stopped by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <string>

#include "console_capture.hpp"
#include "fair_clock.hpp"
#include "platform/cgroup_reader.hpp"
#include "platform/console.hpp"
#include "platform/memory_headroom.hpp"
#include "platform/process_end.hpp"
#include "platform/thread_stacks.hpp"
#include "platform/thread_start.hpp"

namespace {

TEST(console_colour, attributes_become_ansi_codes_only_on_a_colour_terminal) {
  const struct {
    bool ansi;
    std::uint16_t attribute;
    std::string code;
  } cases[] = {
      {true, attribute_failure, "\033[91m"},
      {true, attribute_normal, "\033[0m"},
      {true, 4, "\033[31m"},   // red
      {true, 10, "\033[92m"},  // bright green
      {false, attribute_failure, ""},
      {false, attribute_normal, ""},
  };
  for (const auto& c : cases) {
    console_capture console;
    set_console_text_attribute(console_handle_t{c.ansi}, c.attribute);
    EXPECT_EQ(console.output(), c.code) << c.attribute;
  }
}

struct terminal_child {
  std::string output;
  int wait_status;
};

// Runs body in a child process whose standard output is a pseudo-terminal. A child that has not
// ended after 10 s (a stop handler that raises its signal for ever, say) is killed, and reported
// as killed by SIGKILL, which no test expects: the test fails in seconds instead of hanging.
terminal_child on_terminal(const std::function<int()>& body) {
  int master = -1;
  std::cout.flush();
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) _exit(body());
  terminal_child child{"", 0};
  fair_clock::stopwatch fair;  // ten seconds of a quiet machine's time, read at every poll
  char buffer[4096];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the child and its terminal are gone
      child.output.append(buffer, static_cast<std::size_t>(n));
    }
    if (fair.seconds() > 10) {
      kill(pid, SIGKILL);
      break;
    }
  }
  waitpid(pid, &child.wait_status, 0);
  close(master);
  return child;
}

TEST(console_colour, handle_asks_for_colour_only_where_the_terminal_wants_it) {
  const struct {
    const char* term;
    const char* no_colour;
    bool ansi;
  } cases[] = {
      {"xterm-256color", nullptr, true},
      {"xterm", "", true},  // an empty NO_COLOR does not count
      {"xterm", "1", false},
      {"dumb", nullptr, false},
  };
  for (const auto& c : cases) {
    const terminal_child child = on_terminal([&] {
      setenv("TERM", c.term, 1);
      if (c.no_colour)
        setenv("NO_COLOR", c.no_colour, 1);
      else
        unsetenv("NO_COLOR");
      return get_std_output_handle().ansi ? 1 : 0;
    });
    ASSERT_TRUE(WIFEXITED(child.wait_status));
    EXPECT_EQ(WEXITSTATUS(child.wait_status), c.ansi ? 1 : 0)
        << c.term << " " << (c.no_colour ? c.no_colour : "-");
  }
  if (!isatty(STDOUT_FILENO)) {  // as under CTest: a pipe never gets colour codes
    EXPECT_FALSE(get_std_output_handle().ansi);
  }
}

// Colour follows standard output, not standard input: `quorlith < answers` on a terminal keeps
// its colour, and `quorlith | less` started from one gets no escape codes.
TEST(console_colour, colour_follows_standard_output_whatever_standard_input_is) {
  const struct {
    const char* what;
    bool input_from_file;
    bool output_to_file;
    bool ansi;
  } cases[] = {
      {"answers from a file, output on the terminal", true, false, true},
      {"answers from the terminal, output to a file", false, true, false},
  };
  for (const auto& c : cases) {
    const terminal_child child = on_terminal([&] {
      setenv("TERM", "xterm", 1);
      unsetenv("NO_COLOR");
      const int null_device = open("/dev/null", O_RDWR);
      if (null_device < 0) return 2;
      if (c.input_from_file) dup2(null_device, STDIN_FILENO);
      if (c.output_to_file) dup2(null_device, STDOUT_FILENO);
      return get_std_output_handle().ansi ? 1 : 0;
    });
    ASSERT_TRUE(WIFEXITED(child.wait_status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(child.wait_status), c.ansi ? 1 : 0) << c.what;
  }
}

TEST(console_colour, a_stop_after_a_failure_resets_the_colour_and_keeps_the_signal) {
  for (const int stop : {SIGINT, SIGTERM, SIGHUP}) {
    const terminal_child child = on_terminal([stop] {
      setenv("TERM", "xterm", 1);
      unsetenv("NO_COLOR");
      const console_handle_t console = get_std_output_handle();
      set_console_text_attribute(console, attribute_failure);
      std::cout << "failed" << std::flush;
      raise(stop);
      return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(child.wait_status)) << stop;
    EXPECT_EQ(WTERMSIG(child.wait_status), stop);
    EXPECT_EQ(child.output, "\033[91mfailed\033[0m");
  }
}

TEST(physical_memory, is_known_and_plausible) {
  EXPECT_GE(physical_memory_bytes(), std::size_t{64} << 20);
}

// A scratch cgroup file system: each entry writes one file below a fresh directory.
class cgroup_tree : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorlith_cgroup_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(root_ + path).parent_path());
    std::ofstream(root_ + path) << text << "\n";
  }
  std::string root_;
};

TEST_F(cgroup_tree, the_tightest_limit_of_the_group_and_its_ancestors_binds) {
  write("/a/memory.max", "1000");
  write("/a/memory.current", "400");
  write("/a/b/memory.max", "max");
  write("/a/b/memory.current", "300");
  EXPECT_EQ(cgroup_memory_headroom(root_, "0::/a/b\n"), 600u);
  write("/a/b/memory.max", "500");
  EXPECT_EQ(cgroup_memory_headroom(root_, "0::/a/b\n"), 200u);
  write("/a/b/memory.current", "900");
  EXPECT_EQ(cgroup_memory_headroom(root_, "0::/a/b\n"), 0u) << "used beyond its limit";
}

TEST_F(cgroup_tree, version_one_memory_controller_and_groups_without_limits) {
  write("/memory/job/memory.limit_in_bytes", "2048");
  write("/memory/job/memory.usage_in_bytes", "48");
  EXPECT_EQ(cgroup_memory_headroom(root_, "12:cpu,cpuacct:/job\n4:memory:/job\n"), 2000u);
  const auto none = std::numeric_limits<std::size_t>::max();
  EXPECT_EQ(cgroup_memory_headroom(root_, "12:cpu:/job\n"), none) << "no memory controller";
  EXPECT_EQ(cgroup_memory_headroom(root_, "0::/elsewhere\n"), none) << "no files: no limit";
  EXPECT_EQ(cgroup_memory_headroom(root_, ""), none);
}

// A v1 memory controller mounted together with others lives in a folder named for all of them;
// a group's page cache is usage that the kernel reclaims before it refuses memory; a limit whose
// usage cannot be read leaves all of it.
TEST_F(cgroup_tree, co_mounted_controllers_page_cache_and_missing_usage) {
  write("/cpu,memory/job/memory.limit_in_bytes", "2048");
  write("/cpu,memory/job/memory.usage_in_bytes", "48");
  EXPECT_EQ(cgroup_memory_headroom(root_, "7:cpu,memory:/job\n"), 2000u) << "co-mounted v1";

  write("/cache/memory.max", "1000");
  write("/cache/memory.current", "900");
  write("/cache/memory.stat", "anon 100\nfile 800\nactive_file 300\ninactive_file 500\n");
  EXPECT_EQ(cgroup_memory_headroom(root_, "0::/cache\n"), 900u) << "v2 cache is free";
  write("/memory/v1cache/memory.limit_in_bytes", "1000");
  write("/memory/v1cache/memory.usage_in_bytes", "900");
  write("/memory/v1cache/memory.stat",
        "cache 800\nactive_file 1\ninactive_file 1\ntotal_active_file 300\n"
        "total_inactive_file 500\n");
  EXPECT_EQ(cgroup_memory_headroom(root_, "4:memory:/v1cache\n"), 900u)
      << "v1 counts the subtree's cache in total_ fields";

  // memory.stat is read after memory.current: cache that grew in between may exceed the usage
  // read, and then the whole group is free, not a usage that wrapped round below zero.
  write("/grown_cache/memory.max", "1000");
  write("/grown_cache/memory.current", "300");
  write("/grown_cache/memory.stat", "anon 100\nactive_file 300\ninactive_file 500\n");
  EXPECT_EQ(cgroup_memory_headroom(root_, "0::/grown_cache\n"), 1000u);

  write("/nousage/memory.max", "700");
  EXPECT_EQ(cgroup_memory_headroom(root_, "0::/nousage\n"), 700u);
}

// Bytes of the calling process's address space (field 0) or data (field 5) from /proc/self/statm
// (pages), a file that the program itself never reads.
std::size_t own_statm_bytes(int field) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  for (int k = 0; k <= field; ++k) statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE));
}

// Under ulimit -v and ulimit -d the headroom is the limit less what the process holds, in bytes.
// A child maps 512 MB first (writable, so that it counts as data too), so that a size misread (kB
// taken for bytes, say) moves the headroom by far more than the few pages the readings may differ
// by. The child sends both figures through a pipe; the limit is set only there.
TEST(memory_limits, headroom_is_the_limit_less_the_process_size) {
  const struct {
    const char* name;
    int resource;
    int statm_field;
    std::size_t memory_headroom::*headroom;
  } cases[] = {{"address space", RLIMIT_AS, 0, &memory_headroom::address_space},
               {"data", RLIMIT_DATA, 5, &memory_headroom::data}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int figures[2];
    ASSERT_EQ(pipe(figures), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      constexpr std::size_t reserved = 512u << 20;
      void* reservation = mmap(nullptr, reserved, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      const std::size_t size = own_statm_bytes(c.statm_field);
      const std::size_t limit = size + (1024u << 20);
      const rlimit bound{limit, RLIM_INFINITY};
      std::uint64_t sent[3] = {0, 0, 0};
      if (reservation != MAP_FAILED && size >= reserved && setrlimit(c.resource, &bound) == 0) {
        sent[0] = memory_headroom_now().*c.headroom;
        sent[1] = limit - own_statm_bytes(c.statm_field);
        sent[2] = 1;
      }
      const bool written = ::write(figures[1], sent, sizeof sent) == sizeof sent;
      _exit(written ? 0 : 1);
    }
    close(figures[1]);
    std::uint64_t received[3] = {0, 0, 0};
    const bool read_all = read(figures[0], received, sizeof received) == sizeof received;
    close(figures[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(read_all && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(received[2], 1u) << "the child could not map, read its size or set its limit";
    const double headroom = static_cast<double>(received[0]);
    const double expected = static_cast<double>(received[1]);
    EXPECT_NEAR(headroom, expected, 16 << 20) << "limit less the process's real size";
  }
}

}  // namespace
