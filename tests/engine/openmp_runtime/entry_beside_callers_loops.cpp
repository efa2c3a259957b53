// SPDX-License-Identifier: MIT
// The entries of quorlith/sort.hpp in a program that does not call avoid_libomp_faults(), as a
// library caller would not: every path of them (the samplesort on one thread's range and on a
// team's, the merge of a few runs, stable_sort, nth_element, partial_sort and
// sort_by_key_then_value), in turn, on teams of 12, 4 and the default, alternate with the
// caller's own loops on 8 threads and on the default team, 1,000 rounds. libomp's hot-team fault
// needs explicit tasks in a region before a region of another size; the entries' regions make
// none (their buckets are shared out by a work list), so no round may abort or hang. Returns 0
// when every sort and every loop's sum is right.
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
  // Two runs long enough to be merged: up to the middle, then down.
  std::vector<std::uint64_t> organ_pipe((1 << 20) + 10);
  for (std::size_t i = 0; i < organ_pipe.size(); ++i) {
    organ_pipe[i] = i < organ_pipe.size() / 2 ? 2 * i : 2 * (organ_pipe.size() - i) + 1;
  }
  auto organ_pipe_sorted = organ_pipe;
  std::sort(organ_pipe_sorted.begin(), organ_pipe_sorted.end());
  const auto& medium = inputs[1];
  const auto& medium_sorted = expected[1];
  const auto high = [](std::uint64_t x) { return x >> 32; };
  const auto by_high = [&](std::uint64_t a, std::uint64_t b) {
    return high(a) % 1000 < high(b) % 1000;
  };
  const auto by_low = [](std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
  };
  // The stable order by_high gives: equal keys in the order of their places.
  std::vector<std::size_t> places(medium.size());
  for (std::size_t i = 0; i < places.size(); ++i) places[i] = i;
  std::sort(places.begin(), places.end(), [&](std::size_t a, std::size_t b) {
    return by_high(medium[a], medium[b]) || (!by_high(medium[b], medium[a]) && a < b);
  });
  std::vector<std::uint64_t> medium_stable;
  for (const std::size_t i : places) medium_stable.push_back(medium[i]);
  const int teams[] = {12, 4, 0};
  const int loops[] = {8, 0};
  constexpr int paths = 7;
  // On a loaded machine every region waits for its threads' turns: past 100 s a run stops once it
  // has made a tenth of its rounds, so that two runs stay within their test's limit.
  const auto start = std::chrono::steady_clock::now();
  int wrong = 0;
  int made = 0;
  for (int round = 0; round < rounds; ++round, ++made) {
    if (made >= rounds / 10 && std::chrono::steady_clock::now() - start > std::chrono::seconds(100))
      break;
    const int team = teams[round % 3];
    const std::size_t middle = medium.size() / 2;
    switch (round % paths) {
      case 0:
      case 1: {  // the samplesort: a range one thread takes, then one a team shares
        const auto which = static_cast<std::size_t>(round % paths);
        auto v = inputs[which];
        quorlith::sort(v.begin(), v.end(), std::less<std::uint64_t>{}, team);
        if (v != expected[which]) ++wrong;
        break;
      }
      case 2: {  // two runs, merged
        auto v = organ_pipe;
        quorlith::sort(v.begin(), v.end(), team);
        if (v != organ_pipe_sorted) ++wrong;
        break;
      }
      case 3: {
        auto v = medium;
        quorlith::stable_sort(v.begin(), v.end(), by_high, team);
        if (v != medium_stable) ++wrong;
        break;
      }
      case 4: {
        auto v = medium;
        quorlith::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(middle), v.end(),
                              team);
        if (v[middle] != medium_sorted[middle]) ++wrong;
        break;
      }
      case 5: {
        auto v = medium;
        quorlith::partial_sort(v.begin(), v.begin() + 1000, v.end(), team);
        if (!std::equal(v.begin(), v.begin() + 1000, medium_sorted.begin())) ++wrong;
        break;
      }
      default: {
        auto v = medium;
        quorlith::sort_by_key_then_value(v.begin(), v.end(), by_high, by_low, team);
        for (std::size_t i = 1; i < v.size(); ++i) {
          if (by_high(v[i], v[i - 1]) || (!by_high(v[i - 1], v[i]) && by_low(v[i], v[i - 1]))) {
            ++wrong;
            break;
          }
        }
      }
    }
    if (loop_region(loops[round % 2]) != 999 * 1000 / 2) ++wrong;
  }
  std::printf("%d of %d rounds, %d wrong\n", made, rounds, wrong);
  return wrong == 0 ? 0 : 1;
}
