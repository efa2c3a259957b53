// SPDX-License-Identifier: MIT
#include "contenders.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#ifdef QUORLITH_HAVE_GNU_PARALLEL
#include <parallel/algorithm>
#endif
#ifdef QUORLITH_HAVE_TBB
#include <tbb/global_control.h>

#include <execution>
#endif
#ifdef QUORLITH_HAVE_BOOST_SORT
#include <boost/sort/sort.hpp>
#endif

#include "quorlith/sort_engine.hpp"
#include "record/data_item.hpp"
#include "record/reference_sort.hpp"
#include "record_sets.hpp"

namespace {

// The data set of a size, drawn once and kept for every contender.
const items& data_set(std::size_t n) {
  static std::map<std::size_t, items> cache;
  auto& set = cache[n];
  if (set.size() != n) set = uniform_records(n, data_seed);
  return set;
}

// The one ordering of the data set that every full sort must produce.
const items& expected_order(std::size_t n) {
  static std::map<std::size_t, items> cache;
  auto& sorted = cache[n];
  if (sorted.size() != n) {
    sorted = sorted_by_key_then_value(data_set(n));
  }
  return sorted;
}

// The counting sort over the 100 x 255 possible items: the lower bound for this data. Each
// thread counts a slice into its own table; the cells' starts follow, then each thread fills its
// share of the cells.
constexpr std::size_t cells_per_key = generated_values.high + 1;
constexpr std::size_t cell_count = (generated_keys.high + 1) * cells_per_key;

void counting_sort(iterator first, iterator last) {
  const auto n = last - first;
  const int threads = omp_get_max_threads();
  std::vector<std::array<std::size_t, cell_count>> counts(static_cast<std::size_t>(threads));
  std::vector<std::size_t> cell_start(cell_count + 1, 0);
#pragma omp parallel num_threads(threads)
  {
    auto& mine = counts[static_cast<std::size_t>(omp_get_thread_num())];
    mine.fill(0);
#pragma omp for schedule(static)
    for (std::ptrdiff_t i = 0; i < n; ++i) ++mine[first[i].key * cells_per_key + first[i].value];
#pragma omp single
    for (std::size_t cell = 0; cell < cell_count; ++cell) {
      std::size_t total = 0;
      for (const auto& table : counts) total += table[cell];
      cell_start[cell + 1] = cell_start[cell] + total;
    }
#pragma omp for schedule(static)
    for (std::size_t cell = 0; cell < cell_count; ++cell) {
      const data_item item{static_cast<std::uint16_t>(cell / cells_per_key),
                           static_cast<std::uint16_t>(cell % cells_per_key)};
      std::fill(first + static_cast<std::ptrdiff_t>(cell_start[cell]),
                first + static_cast<std::ptrdiff_t>(cell_start[cell + 1]), item);
    }
  }
}

const items& unsorted(std::size_t n) {
  return data_set(n);
}

// The data set sorted by key alone, as the engine's first phase leaves it.
const items& sorted_by_key(std::size_t n) {
  static std::map<std::size_t, items> cache;
  auto& set = cache[n];
  if (set.size() != n) {
    set = data_set(n);
    quorlith::detail::key_then_value::sort_by_key(set.begin(), set.end(), comp_key{});
  }
  return set;
}

bool in_expected_order(const items& result, std::size_t n) {
  const items& expected = expected_order(n);
  return result == expected;
}

std::vector<std::size_t> sequential_run_bounds(const items& v) {
  std::vector<std::size_t> bounds = {0};
  for (std::size_t p = 1; p < v.size(); ++p)
    if (v[p].key != v[p - 1].key) bounds.push_back(p);
  bounds.push_back(v.size());
  return bounds;
}

// One partition step by key over a whole array whose first item, the pivot, has the given key.
// The data set's keys are uniform in 1 to 100, so key 50 splits it evenly and key 3 does not.
constexpr std::uint16_t even_pivot_key = 50;
constexpr std::uint16_t skewed_pivot_key = 3;

const items& with_pivot(std::size_t n, std::uint16_t pivot_key) {
  static std::map<std::pair<std::size_t, std::uint16_t>, items> cache;
  auto& set = cache[{n, pivot_key}];
  if (set.size() != n) {
    set = data_set(n);
    set[0].key = pivot_key;
  }
  return set;
}

void partition_by_key(iterator first, iterator last, bool branch_free) {
  const data_item pivot = *first;
  comp_key comp;
  iterator lt = first;
  iterator i = first + 1;
  iterator gt = last - 1;
  if (branch_free)
    quorlith::detail::sequential::partition_branch_free(first, lt, i, gt, pivot, comp);
  quorlith::detail::sequential::partition_straight(lt, i, gt, pivot, comp);
}

// The straight loop's arrangement, which the branch-free loop must match item for item.
bool same_as_straight(const items& result, std::uint16_t pivot_key) {
  static std::map<std::pair<std::size_t, std::uint16_t>, items> cache;
  auto& expected = cache[{result.size(), pivot_key}];
  if (expected.size() != result.size()) {
    expected = with_pivot(result.size(), pivot_key);
    partition_by_key(expected.begin(), expected.end(), false);
  }
  return result == expected;
}

std::vector<contender> partition_loops() {
  std::vector<contender> list;
  for (const auto& [split, pivot_key] :
       {std::pair<std::string, std::uint16_t>{"even", even_pivot_key},
        {"skewed", skewed_pivot_key}}) {
    const std::string baseline = "partition_loop/straight/" + split;
    for (const bool branch_free : {false, true}) {
      const std::uint16_t key = pivot_key;
      list.push_back(
          {"partition_loop/" + std::string(branch_free ? "branch_free/" : "straight/") + split,
           [key](std::size_t n) -> const items& { return with_pivot(n, key); },
           [branch_free](iterator f, iterator l) { partition_by_key(f, l, branch_free); },
           [key](const items& r, std::size_t) { return same_as_straight(r, key); }, baseline,
           "x_straight"});
    }
  }
  return list;
}

// One partition step by key over the whole array, called as the quicksort calls it: by the
// master of a sort team, whose other threads wait at the region's end and run the step's helper
// tasks. With one_thread the step may not be shared (it asks for more helpers than any machine
// has), so it is the loop that one thread runs. The result must be the straight loop's.
void partition_step_on_team(iterator first, iterator last, bool one_thread) {
  const int sharing_threads = one_thread ? std::numeric_limits<int>::max()
                                         : quorlith::detail::tunables::min_sharing_threads;
#pragma omp parallel num_threads(quorlith::sort_team_size) shared(first, last, sharing_threads)
  {
#pragma omp master
    {
      const data_item pivot = *first;
      comp_key comp;
      iterator lt;
      iterator gt;
      quorlith::detail::recursion::partition_step(first, last, pivot, comp, lt, gt,
                                                  sharing_threads);
    }
  }
}

std::vector<contender> shared_steps() {
  std::vector<contender> list;
  const std::string baseline = "shared_step/one_thread/even";
  for (const bool one_thread : {true, false}) {
    list.push_back(
        {one_thread ? baseline : "shared_step/team/even",
         [](std::size_t n) -> const items& { return with_pivot(n, even_pivot_key); },
         [one_thread](iterator f, iterator l) { partition_step_on_team(f, l, one_thread); },
         [](const items& r, std::size_t) { return same_as_straight(r, even_pivot_key); }, baseline,
         "x_one_thread"});
  }
  return list;
}

// A full sort of the data set, checked against the one key-then-value order.
contender full_sort(std::string name, std::function<void(iterator, iterator)> sort) {
  return {std::move(name), unsorted, std::move(sort), in_expected_order};
}

}  // namespace

int current_threads = 1;

std::vector<contender> contenders(bool with_broken) {
  static std::vector<std::size_t> phase2_bounds;  // what the scan found, for its check
  static std::vector<std::size_t> phase3_bounds;  // the runs that the run sorts are given
  // A lambda, not the function's address, so that every peer inlines its comparisons.
  const auto by_pair = [](const data_item& a, const data_item& b) {
    return key_then_value_less(a, b);
  };
  std::vector<contender> list = {
      full_sort("engine/parallel_stable_sort",
                [](iterator f, iterator l) {
                  internal::parallel_stable_sort(f, l, comp_key{}, comp_value{});
                }),
      {"engine/phase1_key_sort", unsorted,
       [](iterator f, iterator l) {
         quorlith::detail::key_then_value::sort_by_key(f, l, comp_key{});
       },
       [](const items& r, std::size_t) { return std::is_sorted(r.begin(), r.end(), comp_key{}); }},
      {"engine/phase2_scan_and_bounds", sorted_by_key,
       [](iterator f, iterator l) {
         phase2_bounds = quorlith::detail::key_then_value::find_run_bounds(f, l, comp_key{});
       },
       [](const items& r, std::size_t) { return phase2_bounds == sequential_run_bounds(r); }},
      {"engine/phase3_run_sorts",
       [](std::size_t n) -> const items& {
         phase3_bounds = sequential_run_bounds(sorted_by_key(n));
         return sorted_by_key(n);
       },
       [](iterator f, iterator) {
         quorlith::detail::key_then_value::sort_runs(f, phase3_bounds, comp_value{});
       },
       in_expected_order},
      // The library entry on the same records: beside parallel_sort with the pair's order, and
      // (by key, then value) beside parallel_stable_sort, each on the default team.
      {"engine/parallel_sort", unsorted,
       [by_pair](iterator f, iterator l) { internal::parallel_sort(f, l, by_pair); },
       in_expected_order, "engine/parallel_sort", "x_parallel_sort"},
      {"quorlith::sort", unsorted,
       [by_pair](iterator f, iterator l) { quorlith::sort(f, l, by_pair); }, in_expected_order,
       "engine/parallel_sort", "x_parallel_sort"},
      full_sort("quorlith::sort_by_key_then_value",
                [](iterator f, iterator l) {
                  quorlith::sort_by_key_then_value(f, l, comp_key{}, comp_value{});
                }),
      full_sort("reference_sort",
                [](iterator f, iterator l) { reference_sort(f, l, comp_key{}, comp_value{}); }),
      full_sort("std::sort", [by_pair](iterator f, iterator l) { std::sort(f, l, by_pair); }),
      full_sort("std::stable_sort",
                [by_pair](iterator f, iterator l) { std::stable_sort(f, l, by_pair); }),
#ifdef QUORLITH_HAVE_GNU_PARALLEL
      full_sort("__gnu_parallel::sort",
                [by_pair](iterator f, iterator l) { __gnu_parallel::sort(f, l, by_pair); }),
      full_sort("__gnu_parallel::stable_sort",
                [by_pair](iterator f, iterator l) { __gnu_parallel::stable_sort(f, l, by_pair); }),
#endif
#ifdef QUORLITH_HAVE_TBB
      full_sort(
          "std::sort(par)/oneTBB",
          [by_pair](iterator f, iterator l) { std::sort(std::execution::par, f, l, by_pair); }),
#endif
#ifdef QUORLITH_HAVE_BOOST_SORT
      full_sort("boost::sort::block_indirect_sort",
                [by_pair](iterator f, iterator l) {
                  boost::sort::block_indirect_sort(f, l, by_pair,
                                                   static_cast<uint32_t>(current_threads));
                }),
      full_sort("boost::sort::parallel_stable_sort",
                [by_pair](iterator f, iterator l) {
                  boost::sort::parallel_stable_sort(f, l, by_pair,
                                                    static_cast<uint32_t>(current_threads));
                }),
#endif
      full_sort("counting_sort/lower_bound", counting_sort),
  };
  for (auto& loop : partition_loops()) list.push_back(std::move(loop));
  for (auto& step : shared_steps()) list.push_back(std::move(step));
  if (with_broken) {  // checks the check: sorts by key only
    list.push_back(
        full_sort("broken/key_only", [](iterator f, iterator l) { std::sort(f, l, comp_key{}); }));
  }
  return list;
}
