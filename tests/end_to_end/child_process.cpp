// SPDX-License-Identifier: MIT
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>

#include "fair_clock.hpp"

bool child_result::exited_with(int code) const {
  return !timed_out && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == code;
}

bool child_result::killed_by(int signal_number) const {
  return !timed_out && WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal_number;
}

namespace {

[[noreturn]] void exec_child(const std::string& path, const child_options& options) {
  signal(SIGPIPE, SIG_DFL);  // the test ignores it; the program must meet the default
  // Only the standard streams go with it: descriptors that CTest or the test left open would
  // count against a limit of open files, as a user's shell does not leave them.
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  for (const auto& [name, value] : options.environment) {
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  for (const int signal_number : options.ignored_signals) signal(signal_number, SIG_IGN);
  if (options.address_space_limit != RLIM_INFINITY) {
    const rlimit limit{options.address_space_limit, options.address_space_limit};
    setrlimit(RLIMIT_AS, &limit);
  }
  if (options.data_limit != RLIM_INFINITY) {
    const rlimit limit{options.data_limit, options.data_limit};
    setrlimit(RLIMIT_DATA, &limit);
  }
  if (options.stack_unlimited) {
    const rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_STACK, &limit);
  } else if (options.stack_limit != RLIM_INFINITY) {
    const rlimit limit{options.stack_limit, options.stack_limit};
    setrlimit(RLIMIT_STACK, &limit);
  }
  if (options.open_files_limit != RLIM_INFINITY) {
    const rlimit limit{options.open_files_limit, options.open_files_limit};
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (!options.cgroup_procs.empty()) {
    const int procs = open(options.cgroup_procs.c_str(), O_WRONLY);
    const std::string pid = std::to_string(getpid());
    if (procs < 0 || write(procs, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size()))
      _exit(126);
    close(procs);
  }
  execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// Appends what fd has ready; false once it is closed (EIO on a pty whose child has gone).
bool drain(int fd, std::string& into) {
  char buffer[65536];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

child_result run_child(const std::string& path, const child_options& options) {
  child_result result;
  int in_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  pid_t pid = -1;
  if (options.on_terminal) {
    // Line input with ^D as its end, but no echo and no "\n" to "\r\n": the program's raw bytes.
    termios mode{};
    mode.c_cflag = CS8 | CREAD;
    mode.c_lflag = ICANON | ISIG;
    mode.c_cc[VEOF] = 4;
    mode.c_cc[VINTR] = 3;
    mode.c_cc[VMIN] = 1;
    cfsetspeed(&mode, B38400);
    int master = -1;
    pid = forkpty(&master, nullptr, &mode, nullptr);
    if (pid == 0) exec_child(path, options);
    in_fd = out_fd = master;
  } else {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      if (options.stdout_closed) close(STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      exec_child(path, options);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_fd = in[1];
    out_fd = out[0];
    err_fd = err[0];
  }

  signal(SIGPIPE, SIG_IGN);  // a child that ends without reading its input must not stop the test
  bool input_sent = false;
  const auto send_input = [&] {
    input_sent = true;
    if (!options.input.empty() && write(in_fd, options.input.data(), options.input.size()) < 0) {
      // the child may have ended already; what it wrote still counts
    }
    if (options.on_terminal) {
      const char end_of_input = 4;  // ^D at the start of a line: the terminal's end of input
      if (write(in_fd, &end_of_input, 1) < 0) {
      }
    } else {
      close(in_fd);
    }
  };
  // A pty's one descriptor closes with the output, so only pipes can hold the input back.
  const bool input_held =
      options.input_after_reading_stops && options.stop_reading_when && !options.on_terminal;
  if (!input_held) send_input();

  using clock = std::chrono::steady_clock;
  // The limits count the time a quiet machine would have given the child, read at every poll.
  fair_clock::stopwatch fair;
  const auto deadline = static_cast<double>(options.timeout.count());
  // Once the child has been stopped or has lost its output, it has only so long left to end.
  auto end_deadline = std::numeric_limits<double>::infinity();
  const auto expect_end_within = [&](std::chrono::seconds allowed) {
    end_deadline = std::min(end_deadline, fair.seconds() + static_cast<double>(allowed.count()));
  };
  if (options.stdout_closed) expect_end_within(options.ends_after_output_lost);
  const auto overdue = [&] {
    const double now = fair.seconds();
    if (now <= deadline && now <= end_deadline) return false;
    result.outlived_its_end = now > end_deadline;
    kill(pid, SIGKILL);
    result.timed_out = true;
    return true;
  };
  bool out_open = true;
  bool err_open = err_fd >= 0;
  bool stop_sent = false;
  bool second_stop_sent = false;
  clock::time_point stop_time;
  while (out_open || err_open) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    if (!out_open) fds[0].fd = -1;
    if (!err_open) fds[1].fd = -1;
    poll(fds, 2, options.watch ? 1 : 100);
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
      out_open = drain(out_fd, result.out);
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
      err_open = drain(err_fd, result.err);
    if (out_open && options.stop_reading_when && options.stop_reading_when(result.out)) {
      close(out_fd);
      out_fd = -1;
      out_open = false;
      expect_end_within(options.ends_after_output_lost);
      if (input_held) send_input();
    }
    if (options.watch) options.watch(pid, result.out);
    if (!stop_sent && options.stop_when && options.stop_when(result.out)) {
      kill(pid, options.stop_signal);
      stop_sent = true;
      stop_time = clock::now();
      expect_end_within(options.ends_after_stop);
    }
    if (stop_sent && !second_stop_sent && options.second_stop_signal != 0 &&
        clock::now() > stop_time + std::chrono::seconds(1)) {
      kill(pid, options.second_stop_signal);
      second_stop_sent = true;
    }
    if (overdue()) break;
  }
  // A child whose output is gone must still end by the deadlines.
  while (!result.timed_out && waitpid(pid, &result.wait_status, WNOHANG) == 0) {
    if (overdue()) break;
    if (options.watch) options.watch(pid, result.out);
    usleep(options.watch ? 1'000 : 20'000);
  }
  if (result.timed_out) waitpid(pid, &result.wait_status, 0);
  if (!input_sent) close(in_fd);
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  return result;
}
