// SPDX-License-Identifier: MIT
// quorlith::nth_element's selection: the samplesort's levels in place, on the team or on one
// thread, each keeping only the bucket that holds the place asked for, then introselect on it.
#pragma once

#if defined(_OPENMP)
#include <omp.h>
#else
// Built without OpenMP the entries sort on the calling thread and this header's pragmas are
// ignored on purpose; a system header's warnings are not shown, so none is shown for them.
#pragma GCC system_header
#endif

#include <cstddef>
#include <iterator>
#include <vector>

#include "../common/checks.hpp"
#include "../common/first_failure.hpp"
#include "../common/heap_sort.hpp"
#include "base_case.hpp"
#include "buffered_level.hpp"
#include "in_place_level.hpp"
#include "piece.hpp"
#include "sharing.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace samplesort {

// The piece of `children`, which cover their parent, that holds place k.
inline piece holding(const std::vector<piece>& children, std::ptrdiff_t k) {
  for (const piece& c : children) {
    if (c.lo <= k && k < c.hi) return c;
  }
  QUORLITH_CHECK(false);
  return children.back();
}

// Whether piece p gets another level before introselect finishes it.
inline bool selects_by_level(const piece& p) {
  return !p.in_order && p.levels_left > 0 &&
         p.size() > tunables::samplesort_in_place_above_elements;
}

// Runs levels on `current`, by Policy's threads (all of them call it), each leaving in current
// the bucket that holds place k, while selects_by_level holds and no level has thrown (failures
// then holds what). `go` is shared by the threads.
template <class Policy, class RandomIt, class T, class Compare>
void select_by_levels(RandomIt first, level_state<T>& level, piece& current, std::ptrdiff_t k,
                      Compare& comp, bool& go, first_failure::record& failures) {
  for (;;) {
    Policy::single([&] { go = selects_by_level(current); });
    if (!go) return;
    if (!distribute(Policy{}, level, first, current, by_splitters<T, Compare>{level.sp, comp},
                    failures)) {
      return;
    }
    Policy::single([&] { current = holding(level.children, k); });
  }
}

// Moves to first[k] the element the sorted range [first, first + n) would hold there, nothing
// after it before k and nothing before it after k, on a team of `team` (one: this thread). A
// level splits the piece that holds k into buckets in place, and only the bucket that holds k
// goes on; the levels are the same on every team, so the arrangement is the input's. The first
// exception a comparison or an allocation throws leaves with the range a permutation.
template <class RandomIt, class Compare>
void select_range(RandomIt first, std::ptrdiff_t n, std::ptrdiff_t k, Compare& comp, int team) {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  piece current = piece::whole(n);
  level_state<T> level;
  first_failure::record failures;
  bool go = false;
  if (team > 1 && selects_by_level(current)) {
#pragma omp parallel num_threads(team) firstprivate(comp) \
    shared(first, level, current, failures, go)
    select_by_levels<whole_team>(first, level, current, k, comp, go, failures);
  } else {
    select_by_levels<one_thread>(first, level, current, k, comp, go, failures);
  }
  failures.rethrow_if_failed();
  if (current.in_order) return;  // an equality bucket: every element in it is the one asked for
  if (current.levels_left == 0) {
    finish_without_level(first, current, comp);
  } else {
    base_case::introselect(first + current.lo, first + k, first + current.hi, comp,
                           heap_sort::depth_limit(current.size()));
  }
}

}  // namespace samplesort
}  // namespace detail
}  // namespace quorlith
