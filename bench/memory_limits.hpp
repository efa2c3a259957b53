// SPDX-License-Identifier: MIT
// The memory rule: what a run will hold at its peak, and what the process may still take under
// each kind of limit. Defined in memory_rule.cpp (the rule), stack_settings.cpp (the runtimes'
// thread stacks), cgroup_reader.cpp (control groups) and memory_limits_posix.cpp or
// memory_limits_windows.cpp (the machine's and the process's own readings).
#pragma once

#include <cstddef>
#include <limits>
#include <string>

// A headroom where no limit applies.
constexpr std::size_t no_memory_limit = std::numeric_limits<std::size_t>::max();

// True when a run that appends N items to an array of the given size and capacity, and then holds
// copies_alongside full copies of it, fits every limit together with the stacks and runtime data
// of the threads that the run will start (against resident limits, the pages those threads touch
// and what the process adds beside them as it runs).
bool run_fits_memory(std::size_t size, std::size_t capacity, std::size_t N,
                     std::size_t copies_alongside);

// What new_threads more threads with stacks of stack_bytes add to a run, in bytes: resident, the
// pages they touch and what the process adds beside them as it runs; reserved, their stacks and
// the runtime's data for each, as address space and private data.
struct thread_memory {
  double resident;
  double reserved;
};
thread_memory thread_memory_needs(std::size_t new_threads, std::size_t stack_bytes);

// Bytes of items held at the peak of a run that appends N items to an array of the given size and
// capacity, growing it by doubling, and then holds copies_alongside full copies of it. A double,
// so that absurd counts compare as too large instead of wrapping.
double run_peak_item_bytes(std::size_t size, std::size_t capacity, std::size_t N,
                           std::size_t copies_alongside);

// Threads that a run will have alive at its peak under the current OpenMP settings: the kept
// threads of the default team or the 12-thread sort team, whichever is larger, and the nested sort
// teams of the run loop when its team is of one thread or nesting is allowed (twice: those of the
// runs being sorted and those of the runs just sorted, whose threads may still be ending).
std::size_t run_peak_threads();

// Bytes of physical memory of the machine.
std::size_t physical_memory_bytes();

// Bytes that the process may still take under each kind of limit, no_memory_limit where none
// applies: resident memory (the physical memory, and a control group's memory limit less what the
// group uses), address space (RLIMIT_AS less the process's size) and data (RLIMIT_DATA less its
// data).
// unreadable is the errno of a limit's file that could not be read for now (the process ran out
// of file descriptors or memory), 0 when every file that exists was read.
struct memory_headroom {
  std::size_t resident;
  std::size_t address_space;
  std::size_t data;
  int unreadable;
};
memory_headroom memory_headroom_now();

// Under an address-space or data limit, makes every thread allocate from one shared heap. By
// default each thread that allocates reserves a heap of its own (64 MB of address space with
// glibc), which fills such a limit with reservations before the arrays get theirs. The program's
// threads allocate only under a lock, so sharing one heap costs them nothing.
void share_one_heap_under_limits();

// The room that control groups leave: the least of limit less usage over the group named in
// self_cgroup (the text of /proc/self/cgroup) and its ancestors, under the cgroup file system
// mounted at root, where usage leaves out the page cache that the kernel would reclaim.
// no_memory_limit when no group limits memory or none can be read. When a file could not be read
// for now (out of file descriptors or memory), its errno goes to unreadable.
std::size_t cgroup_memory_headroom(const std::string& root, const std::string& self_cgroup,
                                   int* unreadable = nullptr);

// Bytes of stack that the OpenMP runtime gives each thread it starts: what its settings ask for,
// or else the platform's default (default_thread_stack_bytes).
std::size_t thread_stack_bytes();
std::size_t default_thread_stack_bytes();

// Threads that the process runs now, the calling one included.
std::size_t running_threads();
