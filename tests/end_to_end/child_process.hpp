// SPDX-License-Identifier: MIT
// Runs a program as a child process with given standard input, on pipes or on a pseudo-terminal,
// and collects what it writes, optionally stopping it with a signal once its output shows enough.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct child_options {
  std::string input;  // written to its standard input, then closed
  // Holds the input back until stop_reading_when has closed the output, so that the child waits
  // on its answer while its reader goes away (no race with a child that writes everything first).
  bool input_after_reading_stops = false;
  std::vector<std::pair<std::string, std::string>> environment;  // set, or unset when empty
  bool on_terminal = false;                           // stdin, stdout and stderr on a pty
  std::function<bool(const std::string&)> stop_when;  // checked on the output so far
  int stop_signal = 15;                               // SIGTERM
  int second_stop_signal = 0;  // when set, sent a second after stop_signal, for a child that stays
  std::vector<int> ignored_signals;  // ignored when the child starts, as a shell's trap "" leaves
  // Guards against a hang, each followed by SIGKILL and a failed test: the whole run's limit,
  // and the time the child has to end once stop_signal is sent (its stop handler ends it at once)
  // or once its output is lost (closed from the start or by stop_reading_when: it notices at its
  // next write, at the latest at the end of a stress pass of 10^8 items, 13 s here with a team of
  // one and 30 s on two cores). Each counts the fair clock's seconds: what a quiet machine and an
  // unsanitised build would have given the child. A test that must see a slip sooner watches
  // what the child does (watch).
  std::chrono::seconds timeout{240};
  std::chrono::seconds ends_after_stop{10};
  std::chrono::seconds ends_after_output_lost{120};
  rlim_t address_space_limit = RLIM_INFINITY;
  rlim_t data_limit = RLIM_INFINITY;
  rlim_t open_files_limit = RLIM_INFINITY;  // ulimit -n
  bool stack_unlimited = false;             // ulimit -s unlimited
  rlim_t stack_limit = RLIM_INFINITY;       // ulimit -s, in bytes, when not unlimited
  bool stdout_closed = false;               // starts with no standard output at all
  std::string cgroup_procs;  // a control group's cgroup.procs file that the child joins first
  std::function<bool(const std::string&)>
      stop_reading_when;  // then close the read end, as `head` does
  // Called about every millisecond while the child runs, with its pid and its output so far (the
  // child may have ended already, not yet waited for).
  std::function<void(pid_t, const std::string&)> watch;
};

struct child_result {
  std::string out;  // standard output (on a pty: everything the terminal received)
  std::string err;  // standard error (empty on a pty)
  int wait_status = 0;
  bool timed_out = false;         // killed by a guard
  bool outlived_its_end = false;  // killed as it outlived its stop or its lost output
  bool exited_with(int code) const;
  bool killed_by(int signal_number) const;
};

// Starts path with no arguments and runs it to its end.
child_result run_child(const std::string& path, const child_options& options);
