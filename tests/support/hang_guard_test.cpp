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
  fair_clock::stopwatch fair;
  const auto start = std::chrono::steady_clock::now();
  double share_seen = 1;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    share_seen = std::min(share_seen, fair_clock::core_share_now());
    fair.seconds();
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double counted = fair.seconds();
  stop = true;
  for (auto& t : load) t.join();
  EXPECT_LT(share_seen, 0.5) << "four busy threads a core left each thread " << share_seen;
  EXPECT_LT(counted, 0.75 * wall / fair_clock::sanitizer_slowdown)
      << "the clock counted " << counted << " s of " << wall << " s beside the load";
  EXPECT_GT(counted, 0.0);
}

TEST(fair_clock, a_core_share_is_a_fraction_of_one_core) {
  const double share = fair_clock::core_share_now();
  EXPECT_GT(share, 0.0);
  EXPECT_LE(share, 1.0);
}

}  // namespace
