// SPDX-License-Identifier: MIT
// The stacks of the threads that a run uses: those that the OpenMP runtime starts, and the main
// thread's own (thread_stacks.cpp).
#pragma once

#include <cstddef>

// Bytes of stack that the OpenMP runtime gives each thread it starts: what its settings ask for,
// or else the platform's default (default_thread_stack_bytes).
std::size_t thread_stack_bytes();
std::size_t default_thread_stack_bytes();

// Bytes of stack that the main thread may grow to (ulimit -s; on Windows, what the executable
// reserves), or SIZE_MAX where nothing limits it.
std::size_t main_thread_stack_bytes();
