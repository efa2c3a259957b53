// SPDX-License-Identifier: MIT
#include "generation_lock.hpp"

#include <algorithm>
#include <thread>

namespace {

// One step of a busy wait that tells the processor that the thread spins.
inline void pause_once() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

void take_generation_lock(omp_lock_t& lock) {
  auto sleep = generation_lock_first_sleep;
  for (int poll = 0; !omp_test_lock(&lock); ++poll) {
    if (poll < generation_lock_pausing_polls) {
      for (int i = 0; i < (1 << poll); ++i) pause_once();
    } else {
      std::this_thread::sleep_for(sleep);
      sleep = std::min(sleep * 2, generation_lock_longest_sleep);
    }
  }
}
