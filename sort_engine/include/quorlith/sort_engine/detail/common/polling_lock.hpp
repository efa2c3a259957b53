// SPDX-License-Identifier: MIT
// Taking an OpenMP lock by polling it. libomp's default lock queues its waiters and hands the
// lock to each in turn, so a team that contends for a lock held for a few nanoseconds at a time
// moves at the pace of the slowest waiter's wake-up (200,000 key changes took 119-163 s on 15
// threads, against 0.27 s on libgomp). A waiter that polls with omp_test_lock takes the lock
// only when it finds it free, so the holder mostly takes it again at once, on either runtime.
#pragma once

#include <omp.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "spin.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace polling_lock {

// Polls that yielded the processor, over every call: a diagnostic for the benchmark's rows
// (compare_sorts), where a waiter that stopped yielding would show only as lost speed on a
// loaded machine. Added to only past the pausing polls, when the lock is already contended.
inline std::atomic<std::uint64_t> yields{0};

// Takes lock as omp_set_lock does: polls it, first after pauses that double, then yielding the
// processor between polls, so that a waiter on a loaded machine leaves its core to the holder.
inline void take(omp_lock_t& lock) {
  for (int poll = 0; !omp_test_lock(&lock); ++poll) {
    if (poll < tunables::lock_pausing_polls) {
      for (int i = 0; i < (1 << poll); ++i) spin::pause_once();
    } else {
      yields.fetch_add(1, std::memory_order_relaxed);
      std::this_thread::yield();
    }
  }
}

}  // namespace polling_lock
}  // namespace detail
}  // namespace quorlith
