// SPDX-License-Identifier: MIT
// An allocation that fails while the generation grows its array: the loop must stop drawing and
// report it, and init must end the run with the memory refusal, not return a partial array with
// status 0. The memory rule refuses every run that would not fit before generation starts, so
// only a seam reaches this path: this executable replaces the global operator new with one that
// fails, while armed, for blocks of a given size and larger.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "console_capture.hpp"
#include "program/runs.hpp"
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

}  // namespace
