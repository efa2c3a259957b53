// SPDX-License-Identifier: MIT
// An allocation that fails while the generation grows its array: the loop must stop drawing and
// report it, and init must end the run with the memory refusal, not return a partial array with
// status 0. The memory rule refuses every run that would not fit before generation starts, so
// only a seam reaches this path: this executable replaces the global operator new with one that
// fails, while armed, for blocks of a given size and larger.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <vector>

#include "console/runs.hpp"
#include "console_capture.hpp"
#include "hang_guard.hpp"
#include "quorlith/sort_engine.hpp"
#include "record/generation.hpp"

namespace {

std::atomic<std::size_t> failing_size{0};  // 0: allocations succeed

}  // namespace

void* operator new(std::size_t size) {
  const std::size_t limit = failing_size.load(std::memory_order_relaxed);
  if (limit != 0 && size >= limit) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

namespace {

// Arms the failing allocator for the life of the object.
struct failing_allocations {
  explicit failing_allocations(std::size_t from_bytes) { failing_size = from_bytes; }
  ~failing_allocations() { failing_size = 0; }
};

TEST(generation, an_array_that_cannot_grow_stops_the_loop_and_says_so) {
  for (const int team : {1, 4}) {
    SCOPED_TRACE(testing::Message() << team << " threads");
    omp_set_num_threads(team);
    std::vector<data_item> items;
    std::mt19937 engine(3);
    bool appended = true;
    {
      const failing_allocations failing(std::size_t{1} << 20);  // from 262,144 items up
      // A loop that kept its lock after the failure would leave the other threads waiting.
      const hang_guard guard(std::chrono::seconds(10), "generation after a failed allocation");
      appended = append_drawn_items(items, 1'000'000, engine);
    }
    EXPECT_FALSE(appended);
    EXPECT_LT(items.size(), 1'000'000u);
    EXPECT_LE(items.size(), std::size_t{1} << 18) << "nothing is appended after the failure";
  }
}

// Generation only reports the failure; the run that asked for the array ends the program.
TEST(generation, init_reports_an_array_that_cannot_grow) {
  std::vector<data_item> items;
  std::size_t N = 1'000'000;
  bool generated = true;
  {
    const failing_allocations failing(std::size_t{1} << 20);
    const hang_guard guard(std::chrono::seconds(10), "init after a failed allocation");
    generated = init(items, {1, 1}, N);
  }
  EXPECT_FALSE(generated);
  EXPECT_LT(items.size(), N);
}

TEST(generation, a_run_whose_array_cannot_grow_ends_with_the_memory_refusal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::vector<data_item> items;
        std::size_t N = 1'000'000;
        const failing_allocations failing(std::size_t{1} << 20);
        generate_for_run(items, {1, 1}, N, 1);
      },
      testing::ExitedWithCode(1), "quorlith: not enough memory for 1000000 items");
}

// The scan for key changes records each bound under a lock: an append that fails must let the
// lock go, so that the other threads finish and the bad_alloc reaches the caller, where a held
// lock would leave the team waiting for it forever.
TEST(key_then_value, an_append_that_fails_in_the_scan_reaches_the_caller) {
  omp_set_num_threads(4);
  std::vector<int> keys(1'000'000);
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<int>(i);  // every one a bound
  bool thrown = false;
  {
    const failing_allocations failing(std::size_t{1} << 20);  // from 131,072 bounds up
    const hang_guard guard(std::chrono::seconds(10), "the scan after a failed append");
    try {
      quorlith::detail::key_then_value::find_run_bounds(keys.begin(), keys.end(), std::less<int>{});
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
  }
  EXPECT_TRUE(thrown);
}

}  // namespace
