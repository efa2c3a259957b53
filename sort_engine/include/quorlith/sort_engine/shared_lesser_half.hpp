// The lesser half of Dijkstra's loop, shared by the team.
//
// Why it leaves the straight loop's arrangement: once the greater half is done, what remains on
// [first, gt] holds no greater element, and there Dijkstra's loop is Lomuto's: a lesser element
// at p moves to rank(p), the number of lesser elements before it, and each equivalent element
// climbs the chain of places that the lesser ones leave. The places fall into levels: level 0 is
// [rank(x), x) for x = gt - first + 1, and level i + 1 is [rank(b), b) below level i = [b, ..).
// The lesser elements of a level go, in order, to the places of the level below. So levels
// handled from the bottom up, each cut into strips whose ends follow rank, make the loop's moves,
// and the strips of a round touch disjoint places. The bottom levels, too thin to share, run
// sequentially first.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

#include "debug_assert.hpp"
#include "sequential_partition.hpp"
#include "share_out.hpp"
#include "tunables.hpp"

namespace internal {

// The lesser half on [first, gt] as partition_lesser leaves it, shared among tasks of the current
// team, and returns lt, the first element equivalent to the pivot. Assumes that nothing in
// [first, gt] orders after the pivot and that the element at first is equivalent to it. Levels
// from the first one narrower than thin run sequentially. When fewer than min_threads threads
// take part in the first count, the whole half runs sequentially. Call from inside a parallel
// region; returns when all its tasks have completed. Never inlined, so that its tables leave the
// stack before the caller's recursion waits.
template <class RandomIt, class T, class Compare>
[[gnu::noinline]] RandomIt partition_lesser_shared(RandomIt first, RandomIt gt, const T& pivot,
                                                   Compare comp, std::ptrdiff_t thin,
                                                   std::ptrdiff_t min_threads) {
  const std::ptrdiff_t x = gt - first + 1;
  const std::ptrdiff_t pieces = std::min(rank_pieces, x);
  auto piece_start = [x, pieces](std::ptrdiff_t c) { return x * c / pieces; };
  std::array<std::ptrdiff_t, rank_pieces + 1> lesser_before{};  // in [0, piece_start(c))
  const std::ptrdiff_t counted_by = share_out(pieces, comp, [&](std::ptrdiff_t c, Compare& cmp) {
    std::ptrdiff_t count = 0;
    for (std::ptrdiff_t p = piece_start(c); p < piece_start(c + 1); ++p) {
      count += cmp(first[p], pivot);
    }
    lesser_before[c + 1] = count;
  });
  if (counted_by < min_threads) return partition_lesser(first, gt, pivot, comp);
  for (std::ptrdiff_t c = 0; c < pieces; ++c) lesser_before[c + 1] += lesser_before[c];

  // Lesser elements of the original order in [0, p). It scans only p's piece above p, so it
  // stays right while the places below the level being set up have already moved.
  auto rank = [&](std::ptrdiff_t p, Compare& cmp) {
    if (p >= x) return lesser_before[pieces];
    std::ptrdiff_t c = p * pieces / x;
    while (piece_start(c + 1) <= p) ++c;
    while (piece_start(c) > p) --c;
    std::ptrdiff_t count = lesser_before[c + 1];
    for (std::ptrdiff_t q = p; q < piece_start(c + 1); ++q) count -= cmp(first[q], pivot);
    QUORLITH_DEBUG_ASSERT(0 <= count && count <= p);
    return count;
  };

  // The tops of the rounds' first levels, from the top down; below `bottom` the loop runs alone.
  std::array<std::ptrdiff_t, max_rounds + 1> round_top{};
  std::ptrdiff_t levels = 0;
  std::ptrdiff_t bottom = x;
  round_top[0] = x;
  while (levels < max_rounds * levels_per_round) {
    const std::ptrdiff_t below = rank(bottom, comp);
    if (bottom - below < thin) break;
    QUORLITH_DEBUG_ASSERT(below < bottom);  // levels are never empty, so the climb ends
    bottom = below;
    ++levels;
    if (levels % levels_per_round == 0) round_top[levels / levels_per_round] = bottom;
  }
  if (bottom > 1) partition_lesser(first, first + (bottom - 1), pivot, comp);

  // ends[w][j]: where strip w starts on level j of the round; strip lesser_strips closes the last.
  std::array<std::array<std::ptrdiff_t, levels_per_round + 1>, lesser_strips + 1> ends;
  for (std::ptrdiff_t r = (levels - 1) / levels_per_round; levels > 0 && r >= 0; --r) {
    const std::ptrdiff_t round_levels = std::min(levels_per_round, levels - r * levels_per_round);
    const std::ptrdiff_t top = round_top[r];
    const std::ptrdiff_t top_below = rank(top, comp);
    share_out(lesser_strips + 1, comp, [&](std::ptrdiff_t w, Compare& cmp) {
      ends[w][0] = top_below + (top - top_below) * w / lesser_strips;
      for (std::ptrdiff_t j = 0; j < round_levels; ++j) ends[w][j + 1] = rank(ends[w][j], cmp);
    });
    share_out(lesser_strips, comp, [&](std::ptrdiff_t w, Compare& cmp) {
      const T own_pivot = pivot;  // local copies: the exchanges below cannot change them
      const RandomIt base = first;
      for (std::ptrdiff_t j = round_levels - 1; j >= 0; --j) {
        std::ptrdiff_t to = ends[w][j + 1];
        const std::ptrdiff_t end = ends[w + 1][j];
        for (std::ptrdiff_t p = ends[w][j]; p < end; ++p) {
          if (cmp(base[p], own_pivot)) {
            std::iter_swap(base + p, base + to);
            ++to;
          }
        }
        // The strip's lesser elements filled exactly its places on the level below.
        QUORLITH_DEBUG_ASSERT(to == ends[w + 1][j + 1]);
      }
    });
  }
  return first + lesser_before[pieces];
}

}  // namespace internal
