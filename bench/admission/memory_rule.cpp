// SPDX-License-Identifier: MIT
// The memory rule: what a run holds at its peak, and whether that fits every limit.
#include "memory_rule.hpp"

#include <omp.h>

#include <algorithm>

#include "platform/thread_stacks.hpp"
#include "platform/thread_start.hpp"
#include "quorlith/sort_engine/program_names.hpp"
#include "record/data_item.hpp"

namespace {

// Heap that the OpenMP runtime keeps for each thread beside its stack: libomp 19 holds about
// 1.1 MB a thread (task deques, allocator pools), libgomp far less. Rounded up, as the rule may
// only err towards refusing.
constexpr double runtime_bytes_per_thread = 2 << 20;

// Resident memory that each thread the run starts adds, and that the process adds beside its
// items and threads as the run goes (the runtime's start, the allocators' heaps): in a memory
// cgroup 170 to 280 KB a thread and up to 2.5 MB beside them were measured, on libgomp and
// libomp. Rounded up, as the rule may only err towards refusing: a cgroup kills a process that
// grows past its limit, with no message and no verdict.
constexpr double resident_bytes_per_thread = 512 << 10;
constexpr double resident_bytes_beside_threads = 4 << 20;

}  // namespace

thread_memory thread_memory_needs(std::size_t new_threads, std::size_t stack_bytes) {
  const auto threads = static_cast<double>(new_threads);
  // Threads are reserved address space and private data, but only their touched pages are
  // resident.
  return {threads * resident_bytes_per_thread + resident_bytes_beside_threads,
          threads * (static_cast<double>(stack_bytes) + runtime_bytes_per_thread)};
}

run_needs compute_run_needs(std::size_t size, std::size_t capacity, std::size_t N,
                            std::size_t copies_alongside) {
  const std::size_t running = running_threads();
  const std::size_t peak_threads = run_peak_threads();
  const std::size_t new_threads = peak_threads > running ? peak_threads - running : 0;
  return {run_peak_item_bytes(size, capacity, N, copies_alongside), new_threads,
          thread_memory_needs(new_threads, thread_stack_bytes())};
}

bool needs_fit(const run_needs& needs, const memory_headroom& room) {
  return needs.item_bytes + needs.threads.resident <= static_cast<double>(room.resident) &&
         needs.item_bytes + needs.threads.reserved <= static_cast<double>(room.address_space) &&
         needs.item_bytes + needs.threads.reserved <= static_cast<double>(room.data);
}

double run_peak_item_bytes(std::size_t size, std::size_t capacity, std::size_t N,
                           std::size_t copies_alongside) {
  const double total = static_cast<double>(size) + static_cast<double>(N);
  double grown = static_cast<double>(capacity);
  double left_behind = 0;  // the storage that the last growth moved away from
  while (grown < total) {  // std::vector doubles its capacity, starting from one item
    left_behind = grown;
    grown = grown == 0 ? 1 : 2 * grown;
  }
  const double peak_items =
      grown + std::max(left_behind, total * static_cast<double>(copies_alongside));
  return peak_items * static_cast<double>(sizeof(data_item));
}

std::size_t run_peak_threads() {
  const auto default_team = static_cast<std::size_t>(omp_get_max_threads());
  const auto sort_team = static_cast<std::size_t>(quorlith::sort_team_size);
  // The runtime keeps the threads of its largest top-level team alive for later regions. The
  // sorts of the key runs open sort regions from inside a default-team region only when that team
  // is larger than one thread (a team of one sorts its runs on the calling thread, each run's
  // region an outermost one on the kept threads), and those regions start teams of their own only
  // when nesting is allowed, once for each thread of the run loop. Such a team's threads end after
  // its region, and may still hold their stacks while the next run's team starts: both are
  // counted.
  const bool nested_sort_teams = default_team > 1 && omp_get_max_active_levels() > 1;
  const std::size_t nested_threads = nested_sort_teams ? 2 * default_team * (sort_team - 1) : 0;
  const std::size_t peak = std::max(default_team, sort_team) + nested_threads;
  return std::min(peak, static_cast<std::size_t>(omp_get_thread_limit()));
}
