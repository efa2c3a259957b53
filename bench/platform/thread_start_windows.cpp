// SPDX-License-Identifier: MIT
#include "thread_start.hpp"

bool threads_beyond_limits(std::size_t) {
  return false;
}

int threads_cannot_start(std::size_t, std::size_t) {
  return 0;
}

std::size_t unstartable_team_requested = 0;

std::size_t system_thread_limit() {
  return 0;
}

std::size_t running_threads() {
  return 1;  // not counted here; every thread the runs need is counted as new
}
