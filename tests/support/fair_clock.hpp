// SPDX-License-Identifier: MIT
// A clock for the tests' guards against hangs: it runs at the pace at which a quiet machine and an
// unsanitised build would have done the guarded work, so that a limit set for that work holds on
// a machine loaded by others and under the sanitizers alike, and only a hang reaches it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace fair_clock {

// How much slower the sanitizers make the tests' work: with AddressSanitizer,
// UndefinedBehaviorSanitizer and the engine's asserts, engine tests took 2 to 3 times the
// optimised build's time here (2.0x for the bad-comparator sorts, 2.8x for quorlith::sort's);
// 4 leaves room.
#if defined(__SANITIZE_ADDRESS__)
constexpr double sanitizer_slowdown = 4.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double sanitizer_slowdown = 4.0;
#else
constexpr double sanitizer_slowdown = 1.0;
#endif
#else
constexpr double sanitizer_slowdown = 1.0;
#endif

// The share of a core that a runnable thread gets now: cores over the runnable threads that the
// kernel counts in /proc/loadavg (this one among them), at most 1. Where that file is missing
// (Windows, Wine), a whole core.
inline double core_share_now() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return 1.0;
  double one_minute = 0;
  double five = 0;
  double fifteen = 0;
  long runnable = 0;
  long all = 0;
  const int read =
      std::fscanf(f, "%lf %lf %lf %ld/%ld", &one_minute, &five, &fifteen, &runnable, &all);
  std::fclose(f);
  const double cores = std::max(1u, std::thread::hardware_concurrency());
  if (read != 5 || runnable <= cores) return 1.0;
  return cores / static_cast<double>(runnable);
}

// Time measured in what the guarded work would have had of a quiet machine: each wall interval
// between two reads counts for the core share at its end, over the sanitizers' slowdown. Read it
// often (every 100 ms, say): the share is sampled at each read.
class stopwatch {
 public:
  using clock = std::chrono::steady_clock;

  stopwatch() : last_(clock::now()) {}

  // The fair seconds since construction, with the interval since the last read added.
  double seconds() {
    const clock::time_point now = clock::now();
    const double wall = std::chrono::duration<double>(now - last_).count();
    fair_ += wall * core_share_now() / sanitizer_slowdown;
    last_ = now;
    return fair_;
  }

 private:
  clock::time_point last_;
  double fair_ = 0;
};

}  // namespace fair_clock
