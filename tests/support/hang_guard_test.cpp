// SPDX-License-Identifier: MIT
// The guards that the tests put around work that may hang: they must fire on a hang, and their
// clock must slow down on a loaded machine instead of failing work that is merely kept waiting.
#include "hang_guard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "fair_clock.hpp"

namespace {

TEST(hang_guard, ends_a_process_whose_work_hangs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const hang_guard guard(std::chrono::seconds(1), "a wait for nothing");
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      },
      testing::ExitedWithCode(1), "a wait for nothing did not finish within 1 s");
}

TEST(hang_guard, lets_work_that_ends_in_time_go_on) {
  {
    const hang_guard guard(std::chrono::seconds(60), "a short wait");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  SUCCEED() << "the process is still here";
}

// Samples the core share every 100 ms for about `seconds` while a fair clock runs; returns the
// clock's count, with the wall time and the least and most share seen.
struct fair_sample {
  double counted;
  double wall;
  double least_share;
  double most_share;
};
fair_sample sample_fair_clock(double seconds) {
  fair_clock::stopwatch fair;
  const auto start = std::chrono::steady_clock::now();
  fair_sample s{0, 0, 1, 0};
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
         seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double share = fair_clock::core_share_now();
    s.least_share = std::min(s.least_share, share);
    s.most_share = std::max(s.most_share, share);
    fair.seconds();
  }
  s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.counted = fair.seconds();
  return s;
}

// The clock counts the wall time at the core share it samples, over the sanitizers' slowdown:
// between the least and the most share seen (a little room for the moments between its own
// reads and the test's), so that it runs neither faster nor slower than the machine allows.
void expect_counted_at_the_share_seen(const fair_sample& s) {
  const double scale = s.wall / fair_clock::sanitizer_slowdown;
  EXPECT_GT(s.counted, 0.8 * s.least_share * scale)
      << "the clock counted " << s.counted << " s of " << s.wall << " s, the share at least "
      << s.least_share << ": it runs too slowly, and a hang guard would wait too long";
  EXPECT_LT(s.counted, 1.2 * s.most_share * scale)
      << "the clock counted " << s.counted << " s of " << s.wall << " s, the share at most "
      << s.most_share << ": it runs too fast";
}

// Four busy threads per core: every thread of the machine gets about a quarter of a core, and
// the clock must count about a quarter of the wall time (at most the whole of it on any machine).
TEST(fair_clock, runs_slower_beside_a_load) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  for (unsigned k = 0; k < 4 * cores; ++k) {
    load.emplace_back([&stop] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  const fair_sample s = sample_fair_clock(2.0);
  stop = true;
  for (auto& t : load) t.join();
  EXPECT_LT(s.least_share, 0.5) << "four busy threads a core left each thread " << s.least_share;
  EXPECT_LT(s.counted, 0.75 * s.wall / fair_clock::sanitizer_slowdown)
      << "the clock counted " << s.counted << " s of " << s.wall << " s beside the load";
  expect_counted_at_the_share_seen(s);
}

// Without a load of the test's own, the same bounds from both sides: on a quiet machine about the
// wall time (over the sanitizers' slowdown), on a busy one the share the others leave.
TEST(fair_clock, counts_the_wall_time_at_the_core_share) {
  expect_counted_at_the_share_seen(sample_fair_clock(1.0));
}

TEST(fair_clock, a_core_share_is_a_fraction_of_one_core) {
  const double share = fair_clock::core_share_now();
  EXPECT_GT(share, 0.0);
  EXPECT_LE(share, 1.0);
}

}  // namespace
