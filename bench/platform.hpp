// SPDX-License-Identifier: MIT
// The platform layer: everything the program asks of the operating system, by concern.
//   console.hpp        text colour and stops (console_windows.cpp, console_posix.cpp)
//   memory_limits.hpp  the memory rule and the limits it reads (memory_rule.cpp,
//                      stack_settings.cpp, cgroup_reader.cpp, and memory_limits_windows.cpp or
//                      memory_limits_posix.cpp)
//   thread_start.hpp   whether a run's threads can start (thread_start_posix.cpp,
//                      thread_start_windows.cpp)
//   process_end.hpp    how the process ends (process_end.cpp)
// Only these files know the operating system. The engine knows one thing of the OpenMP runtime
// besides: openmp_settings.cpp settles libomp's settings before the runtime starts.
#pragma once

#include "console.hpp"
#include "memory_limits.hpp"
#include "process_end.hpp"
#include "thread_start.hpp"
