// SPDX-License-Identifier: MIT
// operator< on 64-bit values that counts its calls: for tests that bound a sort's comparisons.
#pragma once

#include <cstdint>

// Counts into *calls, which the test owns; copies share it, so use it on one thread only.
struct counting_less {
  std::int64_t* calls;
  bool operator()(std::uint64_t a, std::uint64_t b) const {
    ++*calls;
    return a < b;
  }
};
