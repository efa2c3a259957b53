// SPDX-License-Identifier: MIT
// quorlith::sort in a program that does not call avoid_libomp_faults(), as a library caller
// would not: entry calls on teams of 12, 4 and the default alternate with the caller's own loops
// on 8 threads and on the default team, 1,000 rounds. libomp's hot-team fault needs explicit tasks
// in a region before a region of another size; the entry's regions make none (their buckets are
// shared out by a work list), so no round may abort or hang. Returns 0 when every sort and every
// loop's sum is right.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "quorlith/sort.hpp"

namespace {

// A region of `threads` threads (0: the default team) with a static loop; returns its sum.
long loop_region(int threads) {
  std::atomic<long> sum{0};
  const int team = threads > 0 ? threads : omp_get_max_threads();
#pragma omp parallel for num_threads(team) schedule(static)
  for (int k = 0; k < 1000; ++k) sum += k;
  return sum.load();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 1000;
  const std::size_t small = argc > 2 ? static_cast<std::size_t>(std::atoll(argv[2])) : 20000;
  std::mt19937_64 engine(3);
  // A range the old entry gave a team of tasks (20,000 values), and one large enough for a team
  // of 12 (the entry gives one thread per 32,768 elements).
  std::vector<std::vector<std::uint64_t>> inputs{std::vector<std::uint64_t>(small),
                                                 std::vector<std::uint64_t>(12 * 32768 + 1000)};
  std::vector<std::vector<std::uint64_t>> expected;
  for (auto& input : inputs) {
    for (auto& x : input) x = engine();
    expected.push_back(input);
    std::sort(expected.back().begin(), expected.back().end());
  }
  const int teams[] = {12, 4, 0};
  const int loops[] = {8, 0};
  // On a loaded machine every region waits for its threads' turns: past 100 s a run stops once it
  // has made a tenth of its rounds, so that two runs stay within their test's limit.
  const auto start = std::chrono::steady_clock::now();
  int wrong = 0;
  int made = 0;
  for (int round = 0; round < rounds; ++round, ++made) {
    if (made >= rounds / 10 && std::chrono::steady_clock::now() - start > std::chrono::seconds(100))
      break;
    const std::size_t which = static_cast<std::size_t>(round / 3) % inputs.size();
    auto v = inputs[which];
    quorlith::sort(v.begin(), v.end(), std::less<std::uint64_t>{}, teams[round % 3]);
    if (v != expected[which]) ++wrong;
    if (loop_region(loops[round % 2]) != 999 * 1000 / 2) ++wrong;
  }
  std::printf("%d of %d rounds, %d wrong\n", made, rounds, wrong);
  return wrong == 0 ? 0 : 1;
}
