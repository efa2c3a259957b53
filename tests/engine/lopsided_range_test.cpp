// SPDX-License-Identifier: MIT
// Ranges whose every pivot is the least or the greatest element of its range: each partition step
// peels one element, so the steps form a chain as long as the range. Such ranges take quadratic
// time, which is the price of the first element as pivot, but they must never overflow a stack.
// A chain of steps over more than the task cut-off once nested one frame per step on the team's
// stacks, and 64 KB stacks overflowed after about 300 steps.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include "partition_model.hpp"
#include "quorlith/sort_engine.hpp"

namespace {

// Steps in the chain at the front of each range: more than overflowed 64 KB stacks (300 to 400),
// few enough that the quadratic work stays within seconds under the sanitizers on two cores.
constexpr int chain_steps = 500;
// Distinct elements after the chain.
constexpr std::ptrdiff_t tail_size = quorlith::detail::tunables::wait_above_elements + 1000;

// The distinct elements first .. first + count - 1 in a random order.
std::vector<int> shuffled(int first, std::ptrdiff_t count) {
  std::vector<int> elements(static_cast<std::size_t>(count));
  std::iota(elements.begin(), elements.end(), first);
  std::shuffle(elements.begin(), elements.end(), std::mt19937(5));
  return elements;
}

// The distinct elements first .. first + chain_steps - 1, ascending.
std::vector<int> ascending_from(int first) {
  std::vector<int> elements(chain_steps);
  std::iota(elements.begin(), elements.end(), first);
  return elements;
}

// A chain of steps followed by a tail of distinct elements that all order after the chain's, or
// all before them: every step of the chain spans more than the task cut-off.
struct lopsided_case {
  const char* name;
  std::vector<int> chain;
  std::vector<int> tail;
  bool greater;  // sorted with std::greater, not std::less
};

std::vector<lopsided_case> lopsided_cases() {
  const int tail_top = static_cast<int>(tail_size);
  std::vector<int> organ_pipe;  // 0 2 4 ... 5 3 1
  for (int e = 0; e < chain_steps; e += 2) organ_pipe.push_back(e);
  for (int e = chain_steps - 1; e > 0; e -= 2) organ_pipe.push_back(e);
  const std::vector<int> high_chain = ascending_from(tail_top);
  return {
      // Ascending elements sorted with std::greater, the fault as it was reported: every pivot
      // is the greatest under the comparator and the rest of the range moves below it.
      {"reversed_under_greater", ascending_from(0), shuffled(chain_steps, tail_size), true},
      {"reversed_under_less",
       {high_chain.rbegin(), high_chain.rend()},
       shuffled(0, tail_size),
       false},
      {"organ_pipe_under_greater", organ_pipe, shuffled(chain_steps, tail_size), true},
      {"sorted_under_less", ascending_from(0), shuffled(chain_steps, tail_size), false},
  };
}

TEST(parallel_sort, lopsided_ranges_leave_the_models_arrangement_without_overflowing) {
  for (const auto& c : lopsided_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<int> input = c.chain;
    input.insert(input.end(), c.tail.begin(), c.tail.end());
    std::vector<int> expected = input;
    std::vector<int> actual = input;
    std::uint64_t expected_steps = 0;
    if (c.greater) {
      expected_steps = model::quicksort(expected, std::greater<int>{});
      internal::parallel_sort(actual.begin(), actual.end(), std::greater<int>{});
    } else {
      expected_steps = model::quicksort(expected, std::less<int>{});
      internal::parallel_sort(actual.begin(), actual.end(), std::less<int>{});
    }
    EXPECT_EQ(internal::sort_depth.load(), expected_steps);
    EXPECT_TRUE(actual == expected) << "not the model's arrangement";
  }
}

}  // namespace
