// SPDX-License-Identifier: MIT
#include "admission.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "memory_rule.hpp"
#include "platform/memory_headroom.hpp"
#include "platform/process_end.hpp"
#include "platform/thread_stacks.hpp"
#include "platform/thread_start.hpp"
#include "quorlith/sort_engine/program_names.hpp"

namespace {

// The needs of a run from now on: its peak, less the array that the process already holds, which
// the headroom already counts as taken (its spare capacity, untouched, is reserved address space
// and will be touched only by items that the peak counts).
run_needs needs_from_now(const std::vector<data_item>& items, std::size_t N,
                         std::size_t copies_alongside) {
  run_needs needs = compute_run_needs(items.size(), items.capacity(), N, copies_alongside);
  needs.item_bytes -=
      static_cast<double>(items.capacity()) * static_cast<double>(sizeof(data_item));
  return needs;
}

}  // namespace

run_verdict admit_run(const std::vector<data_item>& items, std::size_t N,
                      std::size_t copies_alongside) {
  if (N > items.max_size() - items.size()) return {refusal::count_out_of_range, N, 0};
  if (const std::size_t main_stack = main_thread_stack_bytes(); main_stack < min_main_stack_bytes)
    return {refusal::main_stack_too_small, main_stack, 0};
  const std::size_t stack_bytes = thread_stack_bytes();
  if (stack_bytes < quorlith::min_thread_stack_bytes)
    return {refusal::stack_too_small, stack_bytes, 0};
  if (unstartable_team_requested != 0)  // the calling thread is one of the team
    return {refusal::threads, unstartable_team_requested - 1, EAGAIN};
  const run_needs needs = needs_from_now(items, N, copies_alongside);
  if (threads_beyond_limits(needs.new_threads))
    return {refusal::threads, needs.new_threads, EAGAIN};
  share_one_heap_under_limits();  // before the first thread allocates
  // A limit that cannot be read would let a run through that the limit then kills unannounced.
  const memory_headroom room = memory_headroom_now();
  if (room.unreadable != 0) return {refusal::unreadable_limits, 0, room.unreadable};
  if (!needs_fit(needs, room)) return {refusal::memory, N, 0};
  // What the rule admits the system may still refuse (a pids cgroup, huge stacks): the threads
  // are started once here, where a failure has the program's own words, and not in the runtime.
  if (const int error = threads_cannot_start(needs.new_threads, stack_bytes); error != 0)
    return {refusal::threads, needs.new_threads, error};
  return {refusal::none, 0, 0};
}

bool rest_of_run_fits(const std::vector<data_item>& items, std::size_t N,
                      std::size_t copies_alongside, bool sort_to_come) {
  const memory_headroom room = memory_headroom_now();
  if (room.unreadable != 0) return true;
  run_needs needs = needs_from_now(items, N, copies_alongside);
  if (!sort_to_come) needs.threads = thread_memory_needs(0, thread_stack_bytes());
  // Only resident memory is shared with other processes; the address-space and data limits are
  // the process's own, and admit_run counted its whole peak against them. (The threads that its
  // check started have left their stacks in the C library's cache, which the process's size now
  // counts and the sort's threads will reuse.)
  return needs.item_bytes + needs.threads.resident <= static_cast<double>(room.resident);
}

void end_refused_run(const run_verdict& verdict) {
  std::cout.flush();  // keep what the run has written so far ahead of the message
  std::cerr << "quorlith: ";
  switch (verdict.reason) {
    case refusal::count_out_of_range:
      std::cerr << "the item count " << verdict.figure << " is out of range\n";
      break;
    case refusal::stack_too_small:
      std::cerr << "a thread stack of " << verdict.figure << " bytes is too small; the sort needs "
                << quorlith::min_thread_stack_bytes << "\n";
      break;
    case refusal::main_stack_too_small:
      std::cerr << "the main thread's stack of " << verdict.figure
                << " bytes (ulimit -s) is too small; the program needs " << min_main_stack_bytes
                << "\n";
      break;
    case refusal::threads:
      std::cerr << "cannot start the " << verdict.figure << " threads that the run needs ("
                << std::strerror(verdict.error) << ")\n";
      break;
    case refusal::unreadable_limits:
      std::cerr << "cannot read the memory limits (" << std::strerror(verdict.error)
                << "); nothing is generated\n";
      break;
    case refusal::memory:
    case refusal::none:  // not a refusal; reported as the memory it most likely lacked
      std::cerr << "not enough memory for " << verdict.figure << " items\n";
      break;
  }
  end_process(1);
}
