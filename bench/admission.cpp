// SPDX-License-Identifier: MIT
#include "admission.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "memory_limits.hpp"
#include "process_end.hpp"
#include "quorlith/sort_engine/team.hpp"
#include "thread_start.hpp"

void exit_for_memory(std::size_t count) {
  std::cout.flush();  // keep what the run has written so far ahead of the message
  std::cerr << "quorlith: not enough memory for " << count << " items\n";
  end_process(1);
}

void exit_for_range(std::size_t count) {
  std::cout.flush();
  std::cerr << "quorlith: the item count " << count << " is out of range\n";
  end_process(1);
}

void exit_for_unreadable_limits(int error) {
  std::cout.flush();
  std::cerr << "quorlith: cannot read the memory limits (" << std::strerror(error)
            << "); nothing is generated\n";
  end_process(1);
}

void exit_for_threads(std::size_t count, int error) {
  std::cout.flush();
  std::cerr << "quorlith: cannot start the " << count << " threads that the run needs ("
            << std::strerror(error) << ")\n";
  end_process(1);
}

void exit_for_stack(std::size_t bytes) {
  std::cout.flush();
  std::cerr << "quorlith: a thread stack of " << bytes << " bytes is too small; the sort needs "
            << internal::min_thread_stack_bytes << "\n";
  end_process(1);
}

void admit_run(const std::vector<data_item>& items, std::size_t N, std::size_t copies_alongside) {
  if (N > items.max_size() - items.size()) exit_for_range(N);
  if (thread_stack_bytes() < internal::min_thread_stack_bytes) exit_for_stack(thread_stack_bytes());
  if (unstartable_team_requested != 0)
    exit_for_threads(unstartable_team_requested - 1, EAGAIN);  // the calling thread is one
  const std::size_t running = running_threads();
  const std::size_t peak_threads = run_peak_threads();
  const std::size_t new_threads = peak_threads > running ? peak_threads - running : 0;
  if (threads_beyond_limits(new_threads)) exit_for_threads(new_threads, EAGAIN);
  share_one_heap_under_limits();  // before the first thread allocates
  // A limit that cannot be read would let a run through that the limit then kills unannounced.
  if (const int error = memory_headroom_now().unreadable; error != 0)
    exit_for_unreadable_limits(error);
  if (!run_fits_memory(items.size(), items.capacity(), N, copies_alongside)) exit_for_memory(N);
  // What the rule admits the system may still refuse (a pids cgroup, huge stacks): the threads
  // are started once here, where a failure has the program's own words, and not in the runtime.
  if (const int error = threads_cannot_start(new_threads, thread_stack_bytes()); error != 0)
    exit_for_threads(new_threads, error);
}
