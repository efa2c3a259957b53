// SPDX-License-Identifier: MIT
// The stack that the OpenMP runtime gives each thread it starts (thread_stacks.cpp).
#pragma once

#include <cstddef>

// Bytes of stack that the OpenMP runtime gives each thread it starts: what its settings ask for,
// or else the platform's default (default_thread_stack_bytes).
std::size_t thread_stack_bytes();
std::size_t default_thread_stack_bytes();
