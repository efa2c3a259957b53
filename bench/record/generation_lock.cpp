// SPDX-License-Identifier: MIT
#include "generation_lock.hpp"

#include <algorithm>
#include <thread>

#include "quorlith/sort_engine/detail/common/polling_lock.hpp"

using quorlith::detail::spin::pause_once;

void take_generation_lock(omp_lock_t& lock, generation_lock_waiters& waiters) {
  auto sleep = generation_lock_first_sleep;
  for (int poll = 0; !omp_test_lock(&lock); ++poll) {
    if (poll < generation_lock_pausing_polls) {
      for (int i = 0; i < (1 << poll); ++i) pause_once();
    } else {
      // The poll before the sleep is made under the waiters' mutex, which a waking thread takes
      // after its last release: either the poll finds the lock free, or the wake-up finds this
      // thread asleep.
      std::unique_lock<std::mutex> sleeping(waiters.mutex);
      if (omp_test_lock(&lock)) return;
      waiters.woken.wait_for(sleeping, sleep);
      sleep = std::min(sleep * 2, generation_lock_longest_sleep);
    }
  }
}

void wake_generation_lock_waiters(generation_lock_waiters& waiters) {
  { const std::lock_guard<std::mutex> after_the_last_poll(waiters.mutex); }
  waiters.woken.notify_all();
}
