// SPDX-License-Identifier: MIT
// The lesser half of Dijkstra's loop, shared by the team.
//
// Why it leaves the straight loop's arrangement: once the greater half is done, what remains on
// [first, gt] holds no greater element, and there Dijkstra's loop is Lomuto's: a lesser element
// at p moves to rank(p), the number of lesser elements before it, and each equivalent element
// climbs the chain of places that the lesser ones leave. The places fall into levels: level 0 is
// [rank(x), x) for x = gt - first + 1, and level i + 1 is [rank(b), b) below level i = [b, ..).
// The lesser elements of a level go, in order, to the places of the level below. So levels
// handled from the bottom up, each cut into strips whose ends follow rank, make the loop's moves,
// and the strips touch disjoint places. The bottom levels, too thin to share, run on one thread
// first, beside the search for the lowest round's strip ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "../common/checks.hpp"
#include "../common/elements.hpp"
#include "sequential_partition.hpp"
#include "share_out.hpp"
#include "signed_table.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace shared_step {

// One strip's part of one level of the shared lesser half: moves the elements of [from, end)
// that order before the pivot, in order, to the places [to, to_end) below from, exchanging
// places, and returns where they ended (to_end, when the counts were right). Other strips own
// the places around these, so nothing outside the two ranges is written, and nothing beyond
// [0, limit) is read or taken ahead. Branch-free where branch_free_eligible admits the range,
// since a level's lesser and other elements can alternate at random.
template <class RandomIt, class T, class Compare>
std::ptrdiff_t lesser_strip_level(RandomIt first, const T& pivot_ref, Compare& comp_ref,
                                  std::ptrdiff_t from, std::ptrdiff_t end, std::ptrdiff_t to,
                                  std::ptrdiff_t to_end, std::ptrdiff_t limit) {
  QUORLITH_DEBUG_ASSERT(to <= to_end && to_end <= from && end <= limit);
  const T pivot = pivot_ref;  // local copies: the exchanges below cannot change them
  Compare comp = comp_ref;
  if constexpr (elements::branch_free_eligible<RandomIt>) {
    const auto raw = elements::raw_view_of(first);
    constexpr std::ptrdiff_t per_line = tunables::elements_per_line<T>;
    constexpr std::ptrdiff_t ahead = tunables::write_prefetch_elements<T>;
    // A step writes the place at `to` even when it keeps its element, so the loop stops once
    // the last place is filled: what is left of [from, end) holds no lesser element.
    std::ptrdiff_t p = from;
    for (; p < end && to < to_end; ++p) {
      if (p % per_line == 0) {  // both streams advance at most one place a step
        elements::prefetch_for_write(raw.base + std::min(p + ahead, limit - 1));
        elements::prefetch_for_write(raw.base + std::min(to + ahead, limit - 1));
      }
      to += sequential::lomuto_step_branch_free(raw, to, p, pivot, comp);
    }
#ifdef QUORLITH_ENGINE_ASSERTS
    for (; p < end; ++p) QUORLITH_DEBUG_ASSERT_ORDER(!comp(first[p], pivot));
#endif
  } else {
    // Stops at the last place, as the loop above does: the counts say nothing lesser is left,
    // and a comparator that says otherwise must not reach another strip's places.
    for (std::ptrdiff_t p = from; p < end && to < to_end; ++p) {
      if (comp(first[p], pivot)) {
        elements::exchange(first + p, first + to);
        ++to;
      }
    }
  }
  return to;
}

// The levels of one shared lesser half: the counts of the lesser elements before each piece of
// [first, first + x), the rounds of levels found from them, and the strip ends of the two rounds
// in flight. Lives on the stack of partition_lesser_shared, which deals its passes out.
template <class RandomIt, class T, class Compare>
struct lesser_levels {
  using strip_ends = signed_table<signed_table<std::ptrdiff_t, tunables::levels_per_round + 1>,
                                  tunables::lesser_strips + 1>;
  static constexpr std::ptrdiff_t group = tunables::rank_group;

  RandomIt first;
  const T& pivot;
  std::ptrdiff_t x;
  std::ptrdiff_t pieces;
  // The lesser elements of [0, piece_start(c)): a 64-bit count at the start of every group of
  // rank_group pieces, and a 32-bit offset from it for each piece (a group holds far fewer than
  // 2^32 elements), so that the table of many pieces stays small on the stack.
  signed_table<std::ptrdiff_t, tunables::rank_pieces / group + 1> group_base{};
  signed_table<std::uint32_t, tunables::rank_pieces + 1> offset{};
  // The tops of the rounds' first levels, from the top down; below `bottom` the loop runs alone.
  signed_table<std::ptrdiff_t, tunables::max_rounds + 1> round_top{};
  std::ptrdiff_t levels = 0;
  std::ptrdiff_t bottom = 0;
  std::ptrdiff_t rounds = 0;
  // ends[r % 2][w][j]: where strip w starts on level j of round r; strip lesser_strips closes the
  // last. Strip w of a round finds its ends from the top of the round down by rank, which reads
  // only places above the one it ranks: those of this round and the rounds above, which nothing
  // has moved yet. So the ends of round r - 1 are found while round r moves its elements.
  signed_table<strip_ends, 2> ends;

  lesser_levels(RandomIt first_place, const T& pivot_ref, std::ptrdiff_t elements)
      : first(first_place),
        pivot(pivot_ref),
        x(elements),
        pieces(std::min(tunables::rank_pieces, elements)) {}

  std::ptrdiff_t piece_start(std::ptrdiff_t c) const { return x * c / pieces; }

  // Counts the lesser elements of piece c, kept as its offset until sum_counts replaces it.
  void count_piece(std::ptrdiff_t c, Compare& cmp) {
    std::uint32_t count = 0;
    for (std::ptrdiff_t p = piece_start(c); p < piece_start(c + 1); ++p) {
      count += cmp(first[p], pivot);
    }
    offset[c + 1] = count;
  }

  // Whether a group of pieces keeps its counts within 32 bits (below 10^12 elements).
  bool counts_fit() const { return (x / pieces + 1) * group <= std::ptrdiff_t{UINT32_MAX}; }

  // Turns the pieces' own counts into the counts before each piece.
  void sum_counts() {
    for (std::ptrdiff_t c = 0, total = 0; c <= pieces; ++c) {
      const std::ptrdiff_t piece_count = c < pieces ? offset[c + 1] : 0;
      if (c % group == 0) group_base[c / group] = total;
      offset[c] = static_cast<std::uint32_t>(total - group_base[c / group]);
      total += piece_count;
    }
  }

  std::ptrdiff_t lesser_before(std::ptrdiff_t c) const { return group_base[c / group] + offset[c]; }

  // Lesser elements of the original order in [0, p), where nothing at or above unmoved has
  // moved yet. It scans the shorter side of p's piece: down to the piece's start when that lies
  // at or above unmoved, else up to its end, so it stays right while places below have moved.
  std::ptrdiff_t rank(std::ptrdiff_t p, std::ptrdiff_t unmoved, Compare& cmp) const {
    if (p >= x) return lesser_before(pieces);
    std::ptrdiff_t c = p * pieces / x;
    while (piece_start(c + 1) <= p) ++c;
    while (piece_start(c) > p) --c;
    std::ptrdiff_t count;
    if (piece_start(c) >= unmoved && p - piece_start(c) < piece_start(c + 1) - p) {
      count = lesser_before(c);
      for (std::ptrdiff_t q = piece_start(c); q < p; ++q) count += cmp(first[q], pivot);
    } else {
      count = lesser_before(c + 1);
      for (std::ptrdiff_t q = p; q < piece_start(c + 1); ++q) count -= cmp(first[q], pivot);
    }
    QUORLITH_DEBUG_ASSERT_ORDER(0 <= count && count <= p);
    // Where the passes disagreed (a comparator that is not a strict weak ordering), a rank
    // outside [0, p] is brought back into it: places below p exist and are lesser-or-not.
    return std::clamp<std::ptrdiff_t>(count, 0, p);
  }

  // Climbs the levels from the top while they are at least thin wide, in rounds of
  // levels_per_round, and notes where each round starts; nothing has moved yet.
  void find_rounds(std::ptrdiff_t thin, Compare& cmp) {
    bottom = x;
    round_top[0] = x;
    while (levels < tunables::max_rounds * tunables::levels_per_round) {
      const std::ptrdiff_t below = rank(bottom, 0, cmp);
      if (bottom - below < thin) break;
      QUORLITH_DEBUG_ASSERT_ORDER(below < bottom);  // levels are never empty, so the climb ends
      bottom = below;
      ++levels;
      if (levels % tunables::levels_per_round == 0)
        round_top[levels / tunables::levels_per_round] = bottom;
    }
    rounds = (levels + tunables::levels_per_round - 1) / tunables::levels_per_round;
  }

  std::ptrdiff_t levels_of(std::ptrdiff_t r) const {
    return std::min(tunables::levels_per_round, levels - r * tunables::levels_per_round);
  }

  // Finds strip w's ends on round r's levels. Meanwhile the round below moves (or, below the
  // lowest round, the thin levels run alone): it writes only places under its top,
  // round_top[r + 1] (or bottom).
  void find_ends(std::ptrdiff_t r, std::ptrdiff_t w, Compare& cmp) {
    const std::ptrdiff_t top = round_top[r];
    const std::ptrdiff_t unmoved = r + 1 < rounds ? round_top[r + 1] : bottom;
    // Every place ranked lies at or above unmoved, so that the scans read no place that the
    // round below is moving; the round's levels lie there, and the ends are kept there for a
    // comparator whose ranks say otherwise. The ends of its last level go below.
    const std::ptrdiff_t top_below = std::max(rank(top, unmoved, cmp), unmoved);
    auto& own = ends[r % 2][w];
    own[0] = top_below + (top - top_below) * w / tunables::lesser_strips;
    for (std::ptrdiff_t j = 0; j < levels_of(r); ++j) {
      own[j + 1] = rank(own[j], unmoved, cmp);
      if (j + 1 < levels_of(r)) own[j + 1] = std::max(own[j + 1], unmoved);
    }
  }

  // Keeps the strips of round r apart: on each level their ends climb with w, and each level lies
  // below the one above. Both hold for a strict weak ordering, and then nothing changes; for any
  // other comparator they keep two strips from exchanging the same places at once. The first
  // level too: each strip ranked the round's top itself, and a comparator that answers afresh
  // on every call gives each strip its own.
  void keep_strips_apart(std::ptrdiff_t r) {
    auto& at = ends[r % 2];
    for (std::ptrdiff_t w = 1; w <= tunables::lesser_strips; ++w) {
      at[w][0] = std::max(at[w][0], at[w - 1][0]);
    }
    for (std::ptrdiff_t j = 1; j <= levels_of(r); ++j) {
      for (std::ptrdiff_t w = 0; w <= tunables::lesser_strips; ++w) {
        at[w][j] = std::min(at[w][j], at[0][j - 1]);
        if (w > 0) at[w][j] = std::max(at[w][j], at[w - 1][j]);
      }
    }
  }

  // Moves strip w of round r, its levels from the bottom up: the lesser elements of a level go,
  // in order, to the strip's places on the level below, which hold what that level left there.
  void move_strip(std::ptrdiff_t r, std::ptrdiff_t w, Compare& cmp) const {
    const auto& at = ends[r % 2];
    for (std::ptrdiff_t j = levels_of(r) - 1; j >= 0; --j) {
      [[maybe_unused]] const std::ptrdiff_t to = lesser_strip_level(
          first, pivot, cmp, at[w][j], at[w + 1][j], at[w][j + 1], at[w + 1][j + 1], x);
      // The strip's lesser elements filled exactly its places on the level below.
      QUORLITH_DEBUG_ASSERT_ORDER(to == at[w + 1][j + 1]);
    }
  }
};

// The lesser half on [first, last) as partition_lesser leaves it, shared among tasks of the
// current team, and returns lt, the first element equivalent to the pivot. Assumes that nothing in
// [first, last) orders after the pivot and that the element at first is equivalent to it. Levels
// from the first one narrower than thin run sequentially. When fewer than sharing_threads threads
// take part in the first count, the whole half runs sequentially. Call from inside a parallel
// region; returns when all its tasks have completed. Never inlined, so that its tables leave the
// stack before the caller's recursion waits.
template <class RandomIt, class T, class Compare>
[[gnu::noinline]] RandomIt partition_lesser_shared(RandomIt first, RandomIt last, const T& pivot,
                                                   Compare comp, std::ptrdiff_t thin,
                                                   int sharing_threads) {
  lesser_levels<RandomIt, T, Compare> half(first, pivot, last - first);
  const std::ptrdiff_t counted_by = share_out(
      half.pieces, comp, [&](std::ptrdiff_t c, Compare& cmp) { half.count_piece(c, cmp); });
  // A group of pieces beyond 32-bit counts runs on one thread instead.
  if (counted_by < sharing_threads || !half.counts_fit()) {
    return sequential::partition_lesser(first, last, pivot, comp);
  }
  half.sum_counts();
  half.find_rounds(thin, comp);

  // The bottom levels run alone, beside the search for the ends of the lowest round: the
  // search reads only places above them. Job 0, so that the longest job starts first.
  share_out(tunables::lesser_strips + 2, comp, [&](std::ptrdiff_t w, Compare& cmp) {
    if (w == 0) {
      if (half.bottom > 1) sequential::partition_lesser(first, first + half.bottom, pivot, cmp);
    } else if (half.rounds > 0) {
      half.find_ends(half.rounds - 1, w - 1, cmp);
    }
  });
  for (std::ptrdiff_t r = half.rounds - 1; r >= 0; --r) {
    half.keep_strips_apart(r);
    const std::ptrdiff_t next_ends = r > 0 ? tunables::lesser_strips + 1 : 0;
    share_out(tunables::lesser_strips + next_ends, comp, [&](std::ptrdiff_t w, Compare& cmp) {
      if (w < tunables::lesser_strips) {
        half.move_strip(r, w, cmp);
      } else {
        half.find_ends(r - 1, w - tunables::lesser_strips, cmp);
      }
    });
  }
  // The element at first is the pivot's own and not lesser, so the count stops short of x; a
  // comparator that calls it lesser still leaves an equal block of one, so that the recursion
  // shrinks every range.
  return first + std::min(half.lesser_before(half.pieces), half.x - 1);
}

}  // namespace shared_step
}  // namespace detail
}  // namespace quorlith
