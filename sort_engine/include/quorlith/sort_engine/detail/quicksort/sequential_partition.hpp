// SPDX-License-Identifier: MIT
// The partition loops that one thread runs: Dijkstra's straight three-way loop, a branch-free
// loop that takes exactly its steps, Lomuto's lesser-only loop, and the look that chooses.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "../common/checks.hpp"
#include "../common/elements.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace sequential {

// Dijkstra's three-way partition around pivot, resumed from the state lt, i, gt: [first, lt)
// orders before the pivot, [lt, i) is equivalent to it and (gt, last] orders after it, while
// [i, gt] is unexamined. On return [lt, gt] holds exactly the elements equivalent to the pivot.
// Needs only swaps and the comparator.
template <class RandomIt, class T, class Compare>
void partition_straight(RandomIt& lt, RandomIt& i, RandomIt& gt, const T& pivot, Compare& comp) {
  QUORLITH_DEBUG_ASSERT(!(i < lt));
  while (!(gt < i)) {
    if (comp(*i, pivot)) {
      elements::exchange(lt, i);
      ++lt;
      ++i;
    } else if (comp(pivot, *i)) {
      elements::exchange(i, gt);
      --gt;  // i stays: the element that came from gt is still unexamined
    } else {
      ++i;
    }
  }
}

// Takes the same steps as partition_straight, to the same arrangement, without data-dependent
// branches, until fewer than branch_free_margin_elements elements are unexamined;
// partition_straight then finishes. Needs a range that branch_free_eligible admits, and assumes
// that comp has no side effects, since both comparisons are made on every step. The element at i,
// the front of the equal block and the next two unexamined elements from each end ride in
// registers, so that a step waits only for its own two comparisons. If comp throws, the range holds
// its elements.
template <class RandomIt, class T, class Compare>
void partition_branch_free(RandomIt first, RandomIt& lt_at, RandomIt& i_at, RandomIt& gt_at,
                           const T& pivot_ref, Compare& comp_ref) {
  const auto raw = elements::raw_view_of(first);
  using bits = typename decltype(raw)::bits;
  const T pivot = pivot_ref;  // local copies: the stores below cannot change them
  Compare comp = comp_ref;
  std::ptrdiff_t lt = lt_at - first;
  std::ptrdiff_t i = i_at - first;
  std::ptrdiff_t gt = gt_at - first;
  if (gt - i + 1 < tunables::branch_free_margin_elements) return;
  QUORLITH_DEBUG_ASSERT(lt < i);  // the pivot's place: the equal block is never empty here
  bits current = raw.load(i);     // stands at i, and is written back only when it settles there
  bits equal_front = raw.load(lt);
  bits next_left = raw.load(i + 1);
  bits next_right = raw.load(gt);
  // One step of the straight loop. Forced inline: left as a call (GCC at -O2 does so with a plain
  // lambda), every step would keep the loop's state in memory and run four times slower.
  auto step = [&]() __attribute__((always_inline)) {
    QUORLITH_DEBUG_ASSERT(gt - i + 1 >= tunables::branch_free_margin_elements);
    const bits after_left =
        raw.load(i + tunables::branch_free_lookahead);  // a step ahead: no step waits
    const bits after_right = raw.load(gt - 1);
    const T element = raw.element(current, pivot);
    const bool less = comp(element, pivot);
    // Where both comparisons hold (a comparator that is not a strict weak ordering), the step is
    // a less one, as in the straight loop, which then makes no second comparison; a step that
    // took both would store one element at both ends. & rather than &&: both are evaluated.
    const bool greater = !less & comp(pivot, element);
    const std::ptrdiff_t less_mask = elements::mask_of(less);
    const std::ptrdiff_t greater_mask = elements::mask_of(greater);
    // The three places that a step can change; each keeps its element unless the step says so.
    raw.store(gt, elements::pick(greater_mask, current, next_right));
    raw.store(lt, elements::pick(less_mask, current, equal_front));
    raw.store(i, elements::pick(less_mask, equal_front, current));
    // A less step moves the front to i; the new front stands at lt + 1, loaded after the stores
    // because it is the one just written when the equal block held a single element.
    equal_front = elements::pick(less_mask, raw.load(lt + 1), equal_front);
    current =
        elements::pick(greater_mask, next_right, next_left);  // a greater step brings gt's element
    next_right = elements::pick(greater_mask, after_right, next_right);
    next_left = elements::pick(greater_mask, next_left, after_left);
    lt += less;
    i += !greater;
    gt -= greater;
  };
  try {
    while (gt - i + 1 >=
           tunables::branch_free_margin_elements + 1) {  // two steps examine at most two elements
      step();
      step();
    }
    if (gt - i + 1 >= tunables::branch_free_margin_elements) step();
  } catch (...) {
    // A comparator threw before its step stored anything. Between steps the range with current
    // put back at i holds exactly its elements, so that is what the caller gets.
    raw.store(i, current);
    throw;
  }
  QUORLITH_DEBUG_ASSERT(lt < i && gt - i + 1 < tunables::branch_free_margin_elements &&
                        gt - i >= 0);
  raw.store(i, current);
  lt_at = first + lt;
  i_at = first + i;
  gt_at = first + gt;
}

// One step of Lomuto's loop without a branch, on a raw view: when the element at p orders before
// the pivot it is exchanged with the one at lt (< p); otherwise both places are written with what
// they hold. Returns whether lt moves on. Assumes that comp has no side effects.
template <class View, class T, class Compare>
[[gnu::always_inline]] inline bool lomuto_step_branch_free(const View& raw, std::ptrdiff_t lt,
                                                           std::ptrdiff_t p, const T& pivot,
                                                           Compare& comp) {
  const auto at_p = raw.load(p);
  const auto at_lt = raw.load(lt);
  const bool less = comp(raw.element(at_p, pivot), pivot);
  const std::ptrdiff_t mask = elements::mask_of(less);
  raw.store(lt, elements::pick(mask, at_p, at_lt));
  raw.store(p, elements::pick(mask, at_lt, at_p));
  return less;
}

// Lomuto's loop on [first, last), where nothing orders after the pivot and the element at first
// is equivalent to it: moves the lesser elements to the front with the exchanges that Dijkstra's
// loop makes on such a range and returns lt, the first element equivalent to the pivot.
template <class RandomIt, class T, class Compare>
RandomIt partition_lesser(RandomIt first, RandomIt last, const T& pivot, Compare& comp) {
  if constexpr (elements::branch_free_eligible<RandomIt>) {
    // Both places of a step are written with masked selects: a lesser element goes to lt and the
    // front of the equal block to its place; otherwise both keep what they hold.
    const auto raw = elements::raw_view_of(first);
    const T pivot_copy = pivot;
    std::ptrdiff_t lt = 0;
    const std::ptrdiff_t end = last - first;
    for (std::ptrdiff_t p = 1; p < end; ++p)
      lt += lomuto_step_branch_free(raw, lt, p, pivot_copy, comp);
    return first + lt;
  } else {
    RandomIt lt = first;
    for (RandomIt p = first + 1; p < last; ++p) {
      if (comp(*p, pivot)) {
        elements::exchange(lt, p);
        ++lt;
      }
    }
    return lt;
  }
}

// True when a few evenly spaced elements of [first, first + d] suggest that branches would
// mispredict often: none of before, equivalent to and after the pivot holds nearly all of them.
// Assumes d >= balance_samples, so that the samples are distinct elements.
template <class RandomIt, class T, class Compare>
bool pivot_splits_evenly(RandomIt first, std::ptrdiff_t d, const T& pivot, Compare& comp) {
  QUORLITH_DEBUG_ASSERT(d >= tunables::balance_samples);
  std::ptrdiff_t less = 0;
  std::ptrdiff_t greater = 0;
  for (std::ptrdiff_t s = 1; s <= tunables::balance_samples; ++s) {
    const T& sample = first[d / tunables::balance_samples * s];
    less += comp(sample, pivot);
    greater += !comp(sample, pivot) && comp(pivot, sample);
  }
  const std::ptrdiff_t equal = tunables::balance_samples - less - greater;
  return std::max({less, greater, equal}) < tunables::balance_samples - tunables::balance_slack;
}

}  // namespace sequential
}  // namespace detail
}  // namespace quorlith
