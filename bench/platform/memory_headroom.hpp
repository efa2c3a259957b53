// SPDX-License-Identifier: MIT
// What the process may still take under each kind of limit, read from the machine and the
// process (memory_headroom_posix.cpp, memory_headroom_windows.cpp).
#pragma once

#include <cstddef>
#include <limits>

// A headroom where no limit applies.
constexpr std::size_t no_memory_limit = std::numeric_limits<std::size_t>::max();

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
