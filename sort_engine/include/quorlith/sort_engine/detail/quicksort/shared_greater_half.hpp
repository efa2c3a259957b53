// SPDX-License-Identifier: MIT
// The greater half of Dijkstra's loop, shared by the team.
//
// Why it leaves the straight loop's arrangement: which elements the loop exchanges with gt
// depends only on which elements order after the pivot. If b of the examined elements
// [first + 1, last] do not, the loop ends with gt at first + b, and it pairs the k-th greater
// element among [first + 1, first + b] with the k-th other element counted down from last: that
// element lands on the greater one's place, and the greater ones it passes on its way move up by
// one. Pairs touch disjoint elements, so after a shared count the pairs are dealt out in equal
// shares; each share finds its two cursors from the counts before any element moves, and then
// makes exactly the pairs' exchanges. What is left, on [first, gt], holds no greater element and
// is the lesser half's (shared_lesser_half.hpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "../common/checks.hpp"
#include "../common/elements.hpp"
#include "share_out.hpp"
#include "signed_table.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace shared_step {

// One share of the shared greater half: the greater elements of [left_from, left_to) meet, in
// order, the other elements of (right_to, right_from], taken downwards, and every pair gets the
// straight loop's exchanges: each greater element examined moves to the cursor, whose element comes
// to the pair's place. Every element of (right_to, right_from] is examined, and the last one ends
// the last pair. The straight loop's branches, for any element type and iterator.
template <class RandomIt, class T, class Compare>
void pair_share_straight(RandomIt first, const T& pivot, Compare& comp, std::ptrdiff_t left_from,
                         std::ptrdiff_t left_to, std::ptrdiff_t right_from,
                         std::ptrdiff_t right_to) {
  std::ptrdiff_t q = right_from;
  // Both bounds hold by the counts; they are tested so that a comparator that is not a strict
  // weak ordering cannot take a share into another's places.
  for (std::ptrdiff_t p = left_from; p < left_to && q > right_to; ++p) {
    if (!comp(pivot, first[p])) continue;
    do {  // exchanges until an element that stays arrives at p
      elements::exchange(first + p, first + q);
      --q;
    } while (q > right_to && comp(pivot, first[p]));
  }
}

// The same share without data-dependent branches, for a range that branch_free_eligible admits.
// The right elements stream past the cursor; the greater element of the current pair rides along
// in a register and settles at the cursor, and the left greater elements are found a block at a
// time. Reads nothing outside the two ranges [left_from, left_to) and (right_to, right_from].
template <class RandomIt, class T, class Compare>
void pair_share_branch_free(RandomIt first, const T& pivot_ref, Compare& comp_ref,
                            std::ptrdiff_t left_from, std::ptrdiff_t left_to,
                            std::ptrdiff_t right_from, std::ptrdiff_t right_to) {
  const auto raw = elements::raw_view_of(first);
  using bits = typename decltype(raw)::bits;
  const T pivot = pivot_ref;
  Compare comp = comp_ref;
  signed_table<std::ptrdiff_t, tunables::pairing_block_elements + 1>
      greater_at;  // places of unpaired greater ones
  std::ptrdiff_t found = 0;
  std::ptrdiff_t next = 0;
  std::ptrdiff_t scanned = left_from;
  constexpr std::ptrdiff_t per_line = tunables::elements_per_line<T>;
  constexpr std::ptrdiff_t ahead = tunables::write_prefetch_elements<T>;
  // Finds the next block's greater elements; false when [scanned, left_to) holds none, which the
  // share's counts rule out unless the comparator is not a strict weak ordering.
  auto refill = [&] {
    found = 0;
    while (found == 0) {
      if (scanned >= left_to) {
        QUORLITH_DEBUG_ASSERT_ORDER(scanned < left_to);  // the counts promised one more here
        return false;
      }
      const std::ptrdiff_t end = std::min(scanned + tunables::pairing_block_elements, left_to);
      // The greater ones found here are written later: the next block's lines are taken now.
      for (std::ptrdiff_t a = end; a < std::min(end + tunables::pairing_block_elements, left_to);
           a += per_line) {
        elements::prefetch_for_write(raw.base + a);
      }
      for (std::ptrdiff_t p = scanned; p < end; ++p) {
        greater_at[found] = p;
        found += comp(pivot, raw.element(raw.load(p), pivot));
      }
      scanned = end;
    }
    greater_at[found] = greater_at[found - 1];  // read ahead after the last one, never used
    next = 1;
    return true;
  };
  if (!refill()) return;
  std::ptrdiff_t x = greater_at[0];  // the current pair's place
  bits x_element = raw.load(x);
  bits carry = x_element;  // what the cursor receives
  // Between steps the range with carry put at x holds exactly its elements: a step that ends a
  // pair gives x its element and takes the next pair's own, one that does not moves carry to q
  // and takes q's. The comparisons come before a step's stores, so a comparator that throws
  // leaves that state, and carry goes back to x.
  try {
    for (std::ptrdiff_t q = right_from; q > right_to; --q) {
      if (q % per_line == 0 && q - ahead > right_to)
        elements::prefetch_for_write(raw.base + (q - ahead));
      const bits r = raw.load(q);
      const bool stays = !comp(pivot, raw.element(r, pivot));
      raw.store(q, carry);
      const std::ptrdiff_t mask = elements::mask_of(stays);
      raw.store(x, elements::pick(mask, r, x_element));  // a staying element ends the pair at x
      const std::ptrdiff_t next_x = greater_at[next];
      const bits next_element = raw.load(next_x);
      next += stays;
      carry = elements::pick(mask, next_element, r);
      x = elements::pick(mask, next_x, x);
      x_element = elements::pick(mask, next_element, x_element);
      if (next > found && q - 1 > right_to) {  // the block's last greater element is paired
        if (!refill()) break;
        x = greater_at[0];
        x_element = raw.load(x);
        carry = x_element;
      }
    }
  } catch (...) {
    raw.store(x, carry);
    throw;
  }
  // After a step that ended a pair, carry is the element that already stands at x; after one
  // that did not (only where the passes disagreed on an element), it is the one still held.
  raw.store(x, carry);
}

// The greater half of Dijkstra's loop on [first, last) around pivot, shared among tasks of the
// current team: moves every element that orders after the pivot to the upper end by exactly the
// exchanges that the straight loop makes, and sets gt_at to the last element that does not. If
// fewer than sharing_threads threads take part in the first count, it returns false and has moved
// nothing; otherwise it returns true. Call from inside a parallel region; returns when all its
// tasks have completed. Never inlined, so that its counts leave the stack before the caller's
// recursion waits on it.
template <class RandomIt, class T, class Compare>
[[gnu::noinline]] bool partition_greater_shared(RandomIt first, RandomIt last, const T& pivot,
                                                Compare comp, std::ptrdiff_t pieces,
                                                int sharing_threads, RandomIt& gt_at) {
  const std::ptrdiff_t d = last - first - 1;  // positions 1..d are examined, relative to first
  pieces = std::clamp<std::ptrdiff_t>(pieces, 1, tunables::shared_partition_pieces);
  signed_table<std::ptrdiff_t, tunables::shared_partition_pieces + 1>
      start{};  // piece c ends at c + 1
  for (std::ptrdiff_t c = 0; c <= pieces; ++c) start[c] = 1 + d * c / pieces;
  auto count_not_greater = [first, &pivot](std::ptrdiff_t lo, std::ptrdiff_t hi, Compare& cmp) {
    std::ptrdiff_t count = 0;
    for (std::ptrdiff_t p = lo; p < hi; ++p) count += !cmp(pivot, first[p]);
    return count;
  };

  signed_table<std::ptrdiff_t, tunables::shared_partition_pieces> not_greater{};
  const std::ptrdiff_t counted_by = share_out(pieces, comp, [&](std::ptrdiff_t c, Compare& cmp) {
    not_greater[c] = count_not_greater(start[c], start[c + 1], cmp);
  });
  if (counted_by < sharing_threads) return false;

  // The loop ends with gt at b: [1, b] keeps the elements that do not order after the pivot.
  std::ptrdiff_t b = 0;
  for (std::ptrdiff_t c = 0; c < pieces; ++c) b += not_greater[c];
  QUORLITH_DEBUG_ASSERT(0 <= b && b <= d);
  signed_table<std::ptrdiff_t, tunables::shared_partition_pieces>
      greater_below{};  // greater ones in [1, b]
  signed_table<std::ptrdiff_t, tunables::shared_partition_pieces>
      others_above{};  // the rest in (b, d]
  for (std::ptrdiff_t c = 0; c < pieces; ++c) {
    if (start[c + 1] - 1 <= b) {
      greater_below[c] = start[c + 1] - start[c] - not_greater[c];
    } else if (start[c] > b) {
      others_above[c] = not_greater[c];
    } else {
      const std::ptrdiff_t below = count_not_greater(start[c], b + 1, comp);
      greater_below[c] = b + 1 - start[c] - below;
      others_above[c] = not_greater[c] - below;
    }
  }

  // The pairs are dealt out evenly: share w takes pairs (pairs * w / pieces, pairs * (w + 1) /
  // pieces]. Its lower cursor starts at the first greater element of its first pair, its upper
  // cursor just below the other element of the pair before. Every cursor is found before any pair
  // moves an element, since the search reads the original order.
  std::ptrdiff_t pairs = 0;
  for (std::ptrdiff_t c = 0; c < pieces; ++c) pairs += greater_below[c];
#ifdef QUORLITH_ENGINE_ASSERTS
  {  // every greater element below b has a partner above it: the two counts must agree
    std::ptrdiff_t partners = 0;
    for (std::ptrdiff_t c = 0; c < pieces; ++c) partners += others_above[c];
    QUORLITH_DEBUG_ASSERT_ORDER(partners == pairs);
  }
#endif
  // The searches stop at the ends of their sides, [1, b] and (b, d], which the counts promise
  // they never reach, so that a comparator that disagrees with its counts reads nothing beyond.
  auto lower_start = [&](std::ptrdiff_t pairs_before, Compare& cmp) {
    std::ptrdiff_t c = 0;
    while (c < pieces - 1 && greater_below[c] <= pairs_before) pairs_before -= greater_below[c++];
    std::ptrdiff_t p = std::min(start[c], b);
    pairs_before -= cmp(pivot, first[p]);
    while (pairs_before >= 0 && p < b) pairs_before -= cmp(pivot, first[++p]);
    return p;
  };
  auto upper_start = [&](std::ptrdiff_t pairs_before, Compare& cmp) {
    std::ptrdiff_t c = pieces - 1;
    while (c > 0 && others_above[c] < pairs_before) pairs_before -= others_above[c--];
    std::ptrdiff_t q = std::min(start[c + 1] - 1, d);
    for (; pairs_before > 0 && q > b; --q) pairs_before -= !cmp(pivot, first[q]);
    return q;
  };
  auto share_begin = [pairs, pieces](std::ptrdiff_t w) { return pairs * w / pieces; };
  // Share w reads [lower[w], lower[w + 1]) and (upper[w + 1], upper[w]]; the entries past the last
  // share close the last one.
  signed_table<std::ptrdiff_t, tunables::shared_partition_pieces + 1> lower{};
  signed_table<std::ptrdiff_t, tunables::shared_partition_pieces + 1> upper{};
  share_out(pieces + 1, comp, [&](std::ptrdiff_t w, Compare& cmp) {
    lower[w] = share_begin(w) == pairs ? b + 1 : lower_start(share_begin(w), cmp);
    upper[w] = upper_start(share_begin(w), cmp);
  });
#ifdef QUORLITH_ENGINE_ASSERTS
  // The cursors of consecutive shares meet: the lower ones climb within [1, b + 1], the upper
  // ones descend within [b, d], and the last share's upper cursor stops at the last other element.
  QUORLITH_DEBUG_ASSERT_ORDER(upper[0] == d);
  for (std::ptrdiff_t w = 0; w < pieces; ++w) {
    QUORLITH_DEBUG_ASSERT_ORDER(1 <= lower[w] && lower[w] <= lower[w + 1] && lower[w + 1] <= b + 1);
    QUORLITH_DEBUG_ASSERT_ORDER(b <= upper[w + 1] && upper[w + 1] <= upper[w]);
  }
#endif
  // What the asserts check holds for a strict weak ordering; for any other comparator the cursors
  // are put in that order, so that the shares' places stay apart: lower ones climbing in
  // [1, b + 1], upper ones descending in [b, d].
  for (std::ptrdiff_t w = 0; w <= pieces; ++w) {
    lower[w] = std::clamp<std::ptrdiff_t>(lower[w], w > 0 ? lower[w - 1] : 1, b + 1);
    upper[w] = std::clamp<std::ptrdiff_t>(upper[w], b, w > 0 ? upper[w - 1] : d);
  }

  share_out(pieces, comp, [&](std::ptrdiff_t w, Compare& cmp) {
    if (share_begin(w) == share_begin(w + 1)) return;
    if constexpr (elements::branch_free_eligible<RandomIt>) {
      pair_share_branch_free(first, pivot, cmp, lower[w], lower[w + 1], upper[w], upper[w + 1]);
    } else {
      pair_share_straight(first, pivot, cmp, lower[w], lower[w + 1], upper[w], upper[w + 1]);
    }
  });

  // What the straight loop does after the last pair: the elements of (b, gt] were never examined
  // and all order after the pivot, so it exchanges its way down to b.
  std::ptrdiff_t i = b + 1;
  std::ptrdiff_t gt = upper[pieces];
  while (i <= gt) {
    if (comp(pivot, first[i])) {
      elements::exchange(first + i, first + gt);
      --gt;
    } else {
      ++i;
    }
  }
  QUORLITH_DEBUG_ASSERT_ORDER(gt == b);  // the count of the first pass said where gt ends
  gt_at = first + gt;
  return true;
}

}  // namespace shared_step
}  // namespace detail
}  // namespace quorlith
