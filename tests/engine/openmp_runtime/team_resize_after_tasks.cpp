// SPDX-License-Identifier: MIT
// The smallest program that meets libomp's hot-team fault, with no sort in it: a 12-thread region
// whose master creates tasks, then a region of another size with a work-sharing loop, over and
// over. The rounds alternate the default team with a 4-thread team, so that the team both grows
// and shrinks on any machine. It applies the engine's way round (avoid_libomp_faults) first; run it
// with KMP_HOT_TEAMS_MAX_LEVEL=1 (libomp's default) to see the fault. Prints the sum it counted and
// returns 0 when the sum is right. The fault needs cores to show: on 15 it hits most runs of 2,000
// rounds, on two none of 500, where every round of 12 threads takes about 11 ms instead of 0.1. So
// the rounds, unless given, shrink with fewer than eight processors, and the work stays within its
// test's time on any machine.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "quorlith/sort_engine/program_names.hpp"

namespace {

// Before main: clang starts the runtime on entry to a function that holds a parallel region.
[[maybe_unused]] const quorlith::libomp_fault_report faults_avoided =
    quorlith::avoid_libomp_faults();

std::atomic<long> leaves{0};

// Creates a binary tree of 2^depth tasks below the calling task and waits for it.
void spawn(int depth) {
  if (depth == 0) {
    ++leaves;
    return;
  }
#pragma omp task untied
  spawn(depth - 1);
#pragma omp task untied
  spawn(depth - 1);
#pragma omp taskwait
}

// A region of the given size (0: the default team) with a static loop of 100 iterations.
void loop_region(int threads, std::atomic<long>& sum) {
  const int team = threads > 0 ? threads : omp_get_max_threads();
#pragma omp parallel num_threads(team)
  {
#pragma omp for schedule(static)
    for (int k = 0; k < 100; ++k) sum += k;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds_wanted = argc > 1 ? std::atoi(argv[1]) : 250 * std::min(8, omp_get_num_procs());
  // A loaded machine makes every region wait for its threads' turns (beside 5 runnable threads a
  // core a round took 18 ms here; five runs of 2,000 such rounds passed CTest's 300 s): past 45 s
  // a run stops once it has made a tenth of its rounds, so that five runs stay within the limit.
  const auto start = std::chrono::steady_clock::now();
  const auto budget = std::chrono::seconds(45);
  std::atomic<long> sum{0};
  int rounds = 0;
  for (; rounds < rounds_wanted; ++rounds) {
    if (rounds >= rounds_wanted / 10 && std::chrono::steady_clock::now() - start > budget) break;
    const int round = rounds;
#pragma omp parallel num_threads(12)
    {
#pragma omp master
      spawn(6);
    }
    loop_region(round % 2 == 0 ? 0 : 4, sum);
  }
  const long expected_leaves = 64L * rounds;
  const long expected_sum = 4950L * rounds;
  std::printf("%d of %d rounds, %ld tasks, loop sum %ld\n", rounds, rounds_wanted, leaves.load(),
              sum.load());
  return leaves == expected_leaves && sum == expected_sum ? 0 : 1;
}
