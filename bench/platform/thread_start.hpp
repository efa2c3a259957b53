// SPDX-License-Identifier: MIT
// Whether the threads that a run will start can be started at all, asked before the OpenMP
// runtime tries: a thread that the runtime cannot create ends the program with the runtime's own
// line (libgomp) or an abort that loses buffered output (libomp).
#pragma once

#include <cstddef>

// Threads that the process runs now, the calling one included.
std::size_t running_threads();

// Whether count more threads exceed the system's thread limit or the user's (ulimit -u), so that
// starting them is not even tried: trying millions would take the machine with them.
bool threads_beyond_limits(std::size_t count);

// Starts count threads with stacks of stack_bytes, all alive at once, then ends them. Returns 0
// when all started, else the errno of the first that did not. Always 0 where threads cannot be
// made this way (Windows, whose runtime starts its threads with its own stacks).
int threads_cannot_start(std::size_t count, std::size_t stack_bytes);

// The most threads the system lets exist at all (/proc/sys/kernel/threads-max), 0 when unknown.
std::size_t system_thread_limit();

// A default team beyond system_thread_limit() that the user asked for, which libomp would not
// survive reading (it aborts, out of heap); 0 when none was. Set while the program's static
// objects are made, before the runtime starts, and refused by admit_run.
extern std::size_t unstartable_team_requested;
