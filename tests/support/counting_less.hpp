// SPDX-License-Identifier: MIT
// operator< on 64-bit values that counts its calls: for tests that bound a sort's comparisons.
#pragma once

#include <atomic>
#include <cstdint>

// Counts into *calls, which the test owns; copies share it, on any number of threads (relaxed:
// the count is read once the sort has returned).
struct counting_less {
  std::atomic<std::int64_t>* calls;
  bool operator()(std::uint64_t a, std::uint64_t b) const {
    calls->fetch_add(1, std::memory_order_relaxed);
    return a < b;
  }
};
