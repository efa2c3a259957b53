// SPDX-License-Identifier: MIT
// quorlith::sort's samplesort over a whole range: levels in place for large pieces, shared by the
// team while a piece holds more than 1 / (2 team) of the range, then a work list that the team
// takes, largest piece first, each piece sorted on one thread by levels in place and, once small,
// through the thread's buffer down to introsort. Every piece is in the range between levels, so
// a failure anywhere loses nothing.
#pragma once

#if defined(_OPENMP)
#include <omp.h>
#else
// Built without OpenMP the entries sort on the calling thread and this header's pragmas are
// ignored on purpose; a system header's warnings are not shown, so none is shown for them.
#pragma GCC system_header
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "../common/first_failure.hpp"
#include "base_case.hpp"
#include "buffered_level.hpp"
#include "in_place_level.hpp"
#include "piece.hpp"
#include "sharing.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace samplesort {

// Work lists that the team began with their largest piece (the last to end), over every call: a
// diagnostic for the benchmark's rows, which only speed would otherwise show. Once per list.
inline std::atomic<std::uint64_t> work_lists_largest_first{0};

// What one thread keeps while it sorts pieces alone: its level's state and, made when first
// needed, its buffer for small pieces.
template <class RandomIt>
struct thread_scratch {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  explicit thread_scratch(std::ptrdiff_t largest) : largest_piece(largest) {}
  std::ptrdiff_t largest_piece;  // no piece it sorts is longer
  level_state<T> level;
  std::unique_ptr<buffers<RandomIt>> small;

  // The buffer for pieces of at most samplesort_in_place_above_elements. Throws std::bad_alloc.
  const buffers<RandomIt>& small_buffer() {
    if (!small) {
      small = std::make_unique<buffers<RandomIt>>(
          std::min(largest_piece, tunables::samplesort_in_place_above_elements));
      if (!small->available()) {
        small.reset();
        throw std::bad_alloc();
      }
    }
    return *small;
  }
};

// Sorts the piece p of a on this thread. The first exception a comparison or an allocation
// throws leaves with every element of p in its places.
template <class RandomIt, class Compare>
void sort_alone(RandomIt a, const piece& p, Compare& comp, thread_scratch<RandomIt>& scratch) {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  if (p.in_order || p.size() < 2) return;
  if (takes_no_level(p)) {
    finish_without_level(a, p, comp);
    return;
  }
  if (p.size() <= tunables::samplesort_in_place_above_elements) {
    sort_through_buffer(scratch.small_buffer(), a + p.lo, p.size(), p.levels_left, comp);
    return;
  }
  first_failure::record failures;
  if (!distribute<one_thread>(scratch.level, a, p, by_splitters<T, Compare>{scratch.level.sp, comp},
                              failures)) {
    failures.rethrow_if_failed();
  }
  const std::vector<piece> children = scratch.level.children;  // the next level reuses the state
  for (const piece& child : children) sort_alone(a, child, comp, scratch);
}

// What a team shares while it sorts one range: the pieces still to get a level of the whole
// team, the level in progress, and the work list.
template <class RandomIt>
struct team_plan {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  std::vector<piece> shared;  // pieces for levels of the whole team, the last one next
  std::vector<piece> work;    // pieces for one thread each, largest first once complete
  piece current{};
  bool go = false;  // every thread goes on: written in a single, read after its barrier
  level_state<T> level;
  std::atomic<std::size_t> next_work{0};
};

// Sorts the piece `top`, all of [a, a + n), on a team of `team` threads in one region. The first
// exception that a comparison or an allocation throws is kept in failures, the work still to
// come is dropped, and every element is in the range when the region ends.
template <class RandomIt, class Compare>
void sort_on_team(RandomIt a, const piece& top, Compare comp, int team,
                  first_failure::record& failures) {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  const std::ptrdiff_t n = top.size();
  team_plan<RandomIt> plan;
  plan.shared.push_back(top);
  const std::ptrdiff_t shared_above =
      std::max(n / (tunables::samplesort_shared_bucket_share * team),
               tunables::samplesort_in_place_above_elements);
  const auto goes_to_team = [&](const piece& p) {
    return !p.in_order && p.levels_left > 0 && p.size() > shared_above;
  };
#pragma omp parallel num_threads(team) firstprivate(comp) shared(a, plan, failures, goes_to_team)
  {
    for (;;) {
#pragma omp single
      {
        plan.go = !plan.shared.empty() && !failures.failed();
        if (plan.go) {
          plan.current = plan.shared.back();
          plan.shared.pop_back();
        }
      }
      if (!plan.go) break;
      const piece p = plan.current;
      if (!distribute<whole_team>(plan.level, a, p, by_splitters<T, Compare>{plan.level.sp, comp},
                                  failures)) {
        break;
      }
#pragma omp single
      failures.run([&] {
        for (const piece& child : plan.level.children) {
          (goes_to_team(child) ? plan.shared : plan.work).push_back(child);
        }
      });
    }
#pragma omp single
    {
      std::sort(plan.work.begin(), plan.work.end(), [](const piece& x, const piece& y) {
        return x.size() != y.size() ? x.size() > y.size() : x.lo < y.lo;
      });
      if (plan.work.size() > 1 && plan.work.front().size() > plan.work.back().size()) {
        work_lists_largest_first.fetch_add(1, std::memory_order_relaxed);
      }
    }
    thread_scratch<RandomIt> scratch(n / tunables::samplesort_shared_bucket_share + 1);
    for (;;) {
      const std::size_t k = plan.next_work.fetch_add(1, std::memory_order_relaxed);
      if (k >= plan.work.size() || failures.failed()) break;
      failures.run([&] { sort_alone(a, plan.work[k], comp, scratch); });
    }
  }
}

// Sorts the piece `top`, all of [first, first + n), n > samplesort_level_above_elements, on a
// team of `team` threads (one: this thread, with `scratch` if given). The first exception that
// a comparison or an allocation throws leaves with the range a permutation.
template <class RandomIt, class Compare>
void sort_range(RandomIt first, const piece& top, Compare& comp, int team,
                thread_scratch<RandomIt>* scratch) {
  const std::ptrdiff_t n = top.size();
  if (team <= 1 || n <= tunables::samplesort_in_place_above_elements) {
    if (scratch != nullptr) {
      sort_alone(first, top, comp, *scratch);
    } else {
      thread_scratch<RandomIt> own(n);
      sort_alone(first, top, comp, own);
    }
  } else {
    first_failure::record failures;
    sort_on_team(first, top, comp, team, failures);
    failures.rethrow_if_failed();
  }
}

}  // namespace samplesort
}  // namespace detail
}  // namespace quorlith
