// SPDX-License-Identifier: MIT
// Who does a level's work: one thread alone, or the whole team of the region it is called in.
// The level is written once over these two; the team's kind shares each loop among its threads
// and runs each step of one thread as a single, whose barrier publishes what the step wrote.
#pragma once

#if !defined(_OPENMP)
// Built without OpenMP the entries sort on the calling thread and this header's pragmas are
// ignored on purpose; a system header's warnings are not shown, so none is shown for them.
#pragma GCC system_header
#endif

#include <cstddef>

#include "../common/team_limits.hpp"

namespace quorlith {
namespace detail {
namespace samplesort {

// The calling thread does everything, in order.
struct one_thread {
  static int threads() { return 1; }
  static int thread() { return 0; }
  template <class Step>
  static void single(Step&& step) {
    step();
  }
  template <class Body>
  static void for_each(std::ptrdiff_t count, Body&& body) {
    for (std::ptrdiff_t i = 0; i < count; ++i) body(i);
  }
};

// Every thread of the enclosing region calls each member, in the same order: loops are shared,
// steps run on one thread, and each ends at a barrier.
struct whole_team {
  static int threads() { return team_limits::team_size(); }
  static int thread() { return team_limits::thread_number(); }
  template <class Step>
  static void single(Step&& step) {
#pragma omp single
    step();
  }
  template <class Body>
  static void for_each(std::ptrdiff_t count, Body&& body) {
#pragma omp for schedule(dynamic, 1)
    for (std::ptrdiff_t i = 0; i < count; ++i) body(i);
  }
};

}  // namespace samplesort
}  // namespace detail
}  // namespace quorlith
