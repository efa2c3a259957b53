// SPDX-License-Identifier: MIT
// Inputs made of a few long runs (organ pipes, sawtooths of few teeth, a sorted array with a
// sorted tail appended): one pass on the team finds the runs, and if there are few, the strictly
// descending ones are reversed and all are merged, stably, through a buffer.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "../common/checks.hpp"
#include "../common/first_failure.hpp"
#include "merge_passes.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace merging {

// Ranges that sort_by_runs merged, over every call: a diagnostic for the tests and the
// benchmark, which cannot otherwise see the path taken. Added to once per such range.
inline std::atomic<std::uint64_t> ranges_merged{0};

// A run of a range: [begin, end), ascending (no element ordered before the one ahead of it) or
// strictly descending.
struct run {
  std::ptrdiff_t begin;
  std::ptrdiff_t end;
  bool descending;
};

// Appends the runs of [lo, hi) found from lo on, each as long as it goes within the stretch, and
// counts each after the stretch's first in `extra`; stops once extra shows more than `limit`
// runs in the whole range.
template <class RandomIt, class Compare>
void runs_of_stretch(RandomIt first, std::ptrdiff_t lo, std::ptrdiff_t hi, Compare& comp,
                     std::ptrdiff_t limit, std::vector<run>& found,
                     std::atomic<std::ptrdiff_t>& extra) {
  for (std::ptrdiff_t p = lo; p < hi;) {
    if (!found.empty() && extra.fetch_add(1, std::memory_order_relaxed) + 1 >= limit) return;
    std::ptrdiff_t q = p + 1;
    const bool descending = q < hi && comp(first[q], first[p]);
    if (descending) {
      while (q < hi && comp(first[q], first[q - 1])) ++q;
    } else {
      while (q < hi && !comp(first[q], first[q - 1])) ++q;
    }
    found.push_back({p, q, descending});
    p = q;
  }
}

// Returns the runs of [first, first + n), each stretch's runs joined to the next stretch's where
// they go on across the bound, or nothing if there are more than `limit`. The stretches are fixed
// by n, so the runs depend only on the range. The first exception a comparison throws is rethrown
// with the range unchanged.
template <class RandomIt, class Compare>
std::vector<run> find_runs(RandomIt first, std::ptrdiff_t n, Compare& comp, int team,
                           std::ptrdiff_t limit) {
  const std::ptrdiff_t stretch = tunables::run_scan_stretch_elements;
  const std::ptrdiff_t stretches = (n + stretch - 1) / stretch;
  std::vector<std::vector<run>> found(static_cast<std::size_t>(stretches));
  std::atomic<std::ptrdiff_t> extra{0};
  first_failure::record failures;
#pragma omp parallel for num_threads(team) schedule(dynamic, 1) firstprivate(comp) \
    shared(found, extra, failures)
  for (std::ptrdiff_t s = 0; s < stretches; ++s) {
    failures.run([&] {
      if (extra.load(std::memory_order_relaxed) + 1 > limit) return;
      runs_of_stretch(first, s * stretch, std::min(n, (s + 1) * stretch), comp, limit,
                      found[static_cast<std::size_t>(s)], extra);
    });
  }
  failures.rethrow_if_failed();
  if (extra.load() + 1 > limit) return {};

  std::vector<run> runs;
  for (const auto& in_stretch : found) {
    for (const run& r : in_stretch) {
      if (!runs.empty()) {
        run& last = runs.back();
        const bool goes_on_down =
            last.descending && r.descending && comp(first[r.begin], first[r.begin - 1]);
        const bool goes_on_up =
            !last.descending && !r.descending && !comp(first[r.begin], first[r.begin - 1]);
        if (goes_on_down || goes_on_up) {
          last.end = r.end;
          continue;
        }
      }
      runs.push_back(r);
    }
  }
  QUORLITH_DEBUG_ASSERT(!runs.empty() && runs.front().begin == 0 && runs.back().end == n);
  return static_cast<std::ptrdiff_t>(runs.size()) <= limit ? runs : std::vector<run>{};
}

// Reverses every descending run of `runs` in place, the team sharing the exchanges.
template <class RandomIt>
void reverse_descending(RandomIt first, const std::vector<run>& runs, int team) {
  std::vector<run> down;
  std::vector<std::ptrdiff_t> starts{0};  // of each descending run's exchanges, in order
  for (const run& r : runs) {
    if (!r.descending) continue;
    down.push_back(r);
    starts.push_back(starts.back() + (r.end - r.begin) / 2);
  }
  const std::ptrdiff_t exchanges = starts.back();
  const std::ptrdiff_t chunk = tunables::run_scan_stretch_elements;
#pragma omp parallel for num_threads(team) schedule(dynamic, 1) shared(down, starts)
  for (std::ptrdiff_t lo = 0; lo < exchanges; lo += chunk) {
    const std::ptrdiff_t hi = std::min(exchanges, lo + chunk);
    auto k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), lo) -
                                      starts.begin() - 1);
    for (std::ptrdiff_t e = lo; e < hi; ++k) {  // the chunk's stretch of each run in turn
      const std::ptrdiff_t stop = std::min(hi, starts[k + 1]);
      RandomIt front = first + down[k].begin + (e - starts[k]);
      RandomIt back = first + down[k].end - 1 - (e - starts[k]);
      for (; e < stop; ++e) std::iter_swap(front++, back--);
    }
  }
}

// Sorts [first, first + n) by merging its runs if it has at most `limit` of them and the
// buffer can be had; returns whether it did. The result is the stable sort of the range: equal
// elements keep their order (a strictly descending run has none), whoever merged what. The
// first exception a comparison throws is rethrown with the range a permutation of its elements.
// Assumes moves that cannot throw.
template <class RandomIt, class Compare>
bool sort_by_runs(RandomIt first, std::ptrdiff_t n, Compare& comp, int team, std::ptrdiff_t limit) {
  const std::vector<run> runs = find_runs(first, n, comp, team, limit);
  if (runs.empty()) return false;
  if (runs.size() == 1) {
    reverse_descending(first, runs, team);
    return true;
  }
  merge_passes<RandomIt> merges(first, n);
  if (!merges.available()) return false;
  merges.prepare(static_cast<std::ptrdiff_t>(runs.size()), team);
  reverse_descending(first, runs, team);
  std::vector<std::ptrdiff_t> bounds;
  for (const run& r : runs) bounds.push_back(r.begin);
  bounds.push_back(n);
  std::vector<std::ptrdiff_t> whole{0, n};  // a pass over it moves every element, unmerged
  if (passes_for(static_cast<std::ptrdiff_t>(runs.size())) % 2 == 1) {
    merges.pass(whole, comp, team);
  }
  while (bounds.size() > 2) merges.pass(bounds, comp, team);
  ranges_merged.fetch_add(1, std::memory_order_relaxed);
  QUORLITH_DEBUG_ASSERT(std::is_sorted(first, first + n, comp));
  return true;
}

}  // namespace merging
}  // namespace detail
}  // namespace quorlith
