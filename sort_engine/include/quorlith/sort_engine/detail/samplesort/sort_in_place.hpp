// SPDX-License-Identifier: MIT
// quorlith::sort's samplesort over a whole range: levels in place for large pieces, by groups of
// the team's threads while a piece holds more than 1 / (2 team) of the range, then a work list
// that the team takes, largest piece first, each piece sorted on one thread by levels in place
// and, once small, through the thread's buffer down to introsort. Every piece is in the range
// between levels, so a failure anywhere loses nothing.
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

#include "../common/checks.hpp"
#include "../common/first_failure.hpp"
#include "../common/team_limits.hpp"
#include "base_case.hpp"
#include "blocks.hpp"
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

// Rounds of the team's levels in which groups of its threads distributed two pieces or more at
// once, over every call: a diagnostic for the tests, which cannot otherwise see the groups.
inline std::atomic<std::uint64_t> rounds_in_groups{0};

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
  if (!distribute(one_thread{}, scratch.level, a, p,
                  by_splitters<T, Compare>{scratch.level.sp, comp}, failures)) {
    failures.rethrow_if_failed();
  }
  const std::vector<piece> children = scratch.level.children;  // the next level reuses the state
  for (const piece& child : children) sort_alone(a, child, comp, scratch);
}

// A piece that the threads [first_thread, first_thread + threads) of the team distribute in one
// round of the team's levels, while its other threads distribute other pieces.
struct group_job {
  piece p;
  int first_thread;
  int threads;
};

// The bytes that a level of a piece of n elements of T holds in its stripes' buffers at most:
// a block per stripe and class, with every class the tree allows.
template <class T>
std::ptrdiff_t level_buffer_bytes(std::ptrdiff_t n) {
  const auto bytes = static_cast<std::ptrdiff_t>(sizeof(T));
  return shape_of(n, bytes, max_classes - 1, 0).buffer_elements() * bytes;
}

// What a team shares while it sorts one range: the pieces still to get a level of the team's
// threads, the round of them in progress with a level and a group for each, and the work list.
template <class RandomIt>
struct team_plan {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  explicit team_plan(int team) : groups(new group_state[static_cast<std::size_t>(team)]) {}
  std::vector<piece> shared;  // pieces for levels of the team's threads
  std::vector<piece> work;    // pieces for one thread each, largest first once complete
  std::vector<group_job> round;
  std::vector<std::unique_ptr<level_state<T>>> levels;  // per group of a round
  std::unique_ptr<group_state[]> groups;                // per group of a round
  bool go = false;  // every thread goes on: written in a single, read after its barrier
  std::atomic<std::size_t> next_work{0};
};

// Takes the next round from plan.shared: its largest pieces, at most one a thread, as many as
// keep their levels' buffers within `budget` bytes together (the first one whatever its own),
// each with a group of the team's threads in proportion to its size, at least one. Which threads
// distribute a piece changes who moves its blocks, never where they go. Throws std::bad_alloc.
template <class RandomIt>
void plan_round(team_plan<RandomIt>& plan, int team, std::ptrdiff_t budget) {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  std::sort(plan.shared.begin(), plan.shared.end(), [](const piece& x, const piece& y) {
    return x.size() != y.size() ? x.size() < y.size() : x.lo > y.lo;
  });
  plan.round.clear();
  std::ptrdiff_t bytes = 0;
  std::ptrdiff_t elements = 0;
  while (!plan.shared.empty() && static_cast<int>(plan.round.size()) < team) {
    const piece p = plan.shared.back();
    const std::ptrdiff_t more = level_buffer_bytes<T>(p.size());
    if (!plan.round.empty() && bytes + more > budget) break;
    bytes += more;
    elements += p.size();
    plan.round.push_back(group_job{p, 0, 1});
    plan.shared.pop_back();
  }
  QUORLITH_DEBUG_ASSERT(plan.round.size() == 1 || bytes <= budget);
  int given = 0;
  for (group_job& job : plan.round) {
    job.threads = std::max<int>(1, static_cast<int>(team * job.p.size() / elements));
    given += job.threads;
  }
  // Rounding down leaves threads over, or the groups of one too many: the largest pieces first
  // take one more or give one back.
  for (std::size_t g = 0; given != team; g = (g + 1) % plan.round.size()) {
    group_job& job = plan.round[g];
    if (given < team) {
      ++job.threads;
      ++given;
    } else if (job.threads > 1) {
      --job.threads;
      --given;
    }
  }
  // A level's state keeps the storage of the largest level it served: a round of several pieces
  // starts from fresh states, so that its levels hold no more than the budget between them.
  if (plan.round.size() > 1) plan.levels.clear();
  int first = 0;
  for (std::size_t g = 0; g < plan.round.size(); ++g) {
    plan.round[g].first_thread = first;
    first += plan.round[g].threads;
    plan.groups[g].reset(plan.round[g].threads);
    if (plan.levels.size() <= g) plan.levels.push_back(std::make_unique<level_state<T>>());
  }
  QUORLITH_DEBUG_ASSERT(first == team);
  if (plan.round.size() > 1) rounds_in_groups.fetch_add(1, std::memory_order_relaxed);
}

// Sorts the piece `top`, all of [a, a + n), on a team of `team` threads in one region. Pieces
// larger than 1 / (2 team) of the range get levels of the team's threads, in rounds: a round's
// largest piece, and others as the memory budget allows, each by a group of threads in proportion
// to its size, the only piece of a round by the whole team. The rest go to a work list, one thread
// a piece. The first exception that a comparison or an allocation throws is kept in failures,
// the work still to come is dropped, and every element is in the range when the region ends.
template <class RandomIt, class Compare>
void sort_on_team(RandomIt a, const piece& top, Compare comp, int team,
                  first_failure::record& failures) {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  const std::ptrdiff_t n = top.size();
  team_plan<RandomIt> plan(team);
  plan.shared.push_back(top);
  const std::ptrdiff_t shared_above =
      std::max(n / (tunables::samplesort_shared_bucket_share * team),
               tunables::samplesort_in_place_above_elements);
  const auto goes_to_team = [&](const piece& p) {
    return !p.in_order && p.levels_left > 0 && p.size() > shared_above;
  };
  // A round's levels together hold no more than the range's first level.
  const std::ptrdiff_t budget = level_buffer_bytes<T>(n);
#pragma omp parallel num_threads(team) firstprivate(comp) \
    shared(a, plan, failures, goes_to_team, budget)
  {
    for (;;) {
#pragma omp single
      {
        plan.go = false;
        if (!plan.shared.empty() && !failures.failed()) {
          failures.run([&] {
            plan_round(plan, team, budget);
            plan.go = true;
          });
        }
      }
      if (!plan.go) break;
      const int me = team_limits::thread_number();
      std::size_t g = 0;
      while (me >= plan.round[g].first_thread + plan.round[g].threads) ++g;
      const group_job& job = plan.round[g];
      level_state<T>& level = *plan.levels[g];
      const by_splitters<T, Compare> by{level.sp, comp};
      if (job.threads == team) {
        distribute(whole_team{}, level, a, job.p, by, failures);
      } else {
        distribute(sub_team{plan.groups[g], job.threads, me - job.first_thread}, level, a, job.p,
                   by, failures);
      }
#pragma omp barrier
#pragma omp single
      if (!failures.failed()) {
        failures.run([&] {
          for (std::size_t k = 0; k < plan.round.size(); ++k) {
            for (const piece& child : plan.levels[k]->children) {
              (goes_to_team(child) ? plan.shared : plan.work).push_back(child);
            }
          }
        });
      }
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
