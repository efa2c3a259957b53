// SPDX-License-Identifier: MIT
// quorlith::stable_sort's merge sort: the range is cut into one chunk per thread; each thread
// sorts short runs of its chunk by insertion and merges them in passes through its share of a
// buffer as long as the range; then the chunks are merged in passes on the team. Where the
// buffer cannot be had, runs are merged in place by rotations on the calling thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "../common/checks.hpp"
#include "../common/first_failure.hpp"
#include "../common/insertion_sort.hpp"
#include "merge_passes.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace merging {

// Merges the sorted [first, middle) and [middle, last) stably in place: the longer half's middle
// element is found in the other half by bisection, a rotation brings the two halves' cuts
// together, and each side is merged alike. No memory; O(n log n) moves for a merge of n. Moves
// elements by rotations only, so a comparison that throws leaves a permutation.
template <class RandomIt, class Compare>
void merge_in_place(RandomIt first, RandomIt middle, RandomIt last, Compare& comp) {
  const auto len1 = middle - first;
  const auto len2 = last - middle;
  if (len1 == 0 || len2 == 0) return;
  if (len1 + len2 == 2) {
    if (comp(*middle, *first)) std::iter_swap(first, middle);
    return;
  }
  RandomIt cut1 = first;
  RandomIt cut2 = middle;
  if (len1 > len2) {
    cut1 = first + len1 / 2;
    cut2 = std::lower_bound(middle, last, *cut1, std::ref(comp));
  } else {
    cut2 = middle + len2 / 2;
    cut1 = std::upper_bound(first, middle, *cut2, std::ref(comp));
  }
  const RandomIt new_middle = std::rotate(cut1, middle, cut2);
  merge_in_place(first, cut1, new_middle, comp);
  merge_in_place(new_middle, cut2, last, comp);
}

// Sorts [first, last) stably on the calling thread without memory: insertion sort of short runs,
// then passes of merge_in_place. O(n log^2 n) moves.
template <class RandomIt, class Compare>
void stable_sort_in_place(RandomIt first, RandomIt last, Compare& comp) {
  const std::ptrdiff_t n = last - first;
  const std::ptrdiff_t base = tunables::stable_sort_run_elements;
  for (std::ptrdiff_t lo = 0; lo < n; lo += base) {
    insertion::insertion_sort(first + lo, first + std::min(n, lo + base), comp);
  }
  for (std::ptrdiff_t width = base; width < n; width *= 2) {
    for (std::ptrdiff_t lo = 0; lo + width < n; lo += 2 * width) {
      merge_in_place(first + lo, first + lo + width, first + std::min(n, lo + 2 * width), comp);
    }
  }
}

// Where one chunk's elements are while its thread sorts it, for putting them back after a throw:
// those of [lo, buffered_end) are in the buffer's same places, and the places [lo, built_end) of
// the buffer hold elements (moved from, or in use), to be destroyed.
struct chunk_state {
  std::ptrdiff_t buffered_end = 0;
  std::ptrdiff_t built_end = 0;
};

// What one chunk's thread needs beside the buffer, had before any element moves: the bounds of
// its runs and the parts of a pass.
struct chunk_scratch {
  std::vector<std::ptrdiff_t> bounds;
  std::vector<part> parts;

  chunk_scratch(std::ptrdiff_t lo, std::ptrdiff_t hi, int passes)
      : bounds((std::size_t{1} << passes) + 1) {
    const std::ptrdiff_t runs = std::ptrdiff_t{1} << passes;
    for (std::ptrdiff_t r = 0; r <= runs; ++r) {
      bounds[static_cast<std::size_t>(r)] = lo + (hi - lo) * r / runs;
    }
    parts.reserve(static_cast<std::size_t>(runs / 2));
  }
};

// Merges, two by two, the runs of scratch's bounds whose bounds are every step-th in
// [r_lo, r_hi]: from the buffer to the range when from_buffer, else the other way, building the
// buffer's places when build. On a throw the parts are undone (the runs are in the range, a
// permutation; places built by this pass destroyed) before the exception leaves.
template <class RandomIt, class T, class Compare>
void merge_runs(RandomIt first, T* buffer, chunk_scratch& scratch, std::size_t r_lo,
                std::size_t r_hi, std::size_t step, bool from_buffer, bool build, Compare& comp) {
  const std::vector<std::ptrdiff_t>& bounds = scratch.bounds;
  std::vector<part>& parts = scratch.parts;
  parts.clear();
  for (std::size_t r = r_lo; r + step <= r_hi; r += 2 * step) {
    const std::ptrdiff_t a = bounds[r];
    const std::ptrdiff_t b = bounds[r + step];
    const std::ptrdiff_t end = bounds[std::min(r + 2 * step, r_hi)];
    parts.push_back(part::of(a, b, b, end, a));
  }
  on_sides(first, buffer, from_buffer, build, [&](auto src, auto dst, auto construct) {
    constexpr bool Construct = decltype(construct)::value;
    try {
      for (part& p : parts) merge_part<Construct>(src, dst, p, comp);
    } catch (...) {
      undo_parts<Construct>(src, dst, parts, from_buffer);
      throw;
    }
  });
}

// Sorts the chunk that scratch's bounds cover, in the range at first, through the same places of
// buffer: runs by insertion, merged two by two in `passes` passes, from the range to the buffer
// first. The first block_passes passes run block by block (a block: the 2^block_passes runs that
// one run of that pass comes from), so that a block's passes stay in the cache. Allocates
// nothing. On a throw every element of the chunk is in the range or, as state says, in the
// buffer's same place.
template <class RandomIt, class T, class Compare>
void sort_chunk(RandomIt first, T* buffer, chunk_scratch& scratch, int passes, int block_passes,
                Compare& comp, chunk_state& state) {
  const std::vector<std::ptrdiff_t>& bounds = scratch.bounds;
  const std::size_t runs = bounds.size() - 1;
  const std::size_t block = std::size_t{1} << block_passes;
  for (std::size_t b_lo = 0; b_lo < runs; b_lo += block) {
    const std::size_t b_hi = std::min(runs, b_lo + block);
    for (std::size_t r = b_lo; r < b_hi; ++r) {
      insertion::insertion_sort(first + bounds[r], first + bounds[r + 1], comp);
    }
    for (int pass = 0; pass < block_passes; ++pass) {
      try {
        merge_runs(first, buffer, scratch, b_lo, b_hi, std::size_t{1} << pass, pass % 2 == 1,
                   pass == 0, comp);
      } catch (...) {
        if (pass > 0) state.built_end = bounds[b_hi];
        throw;
      }
    }
    if (block_passes > 0) state.built_end = bounds[b_hi];
    if (block_passes % 2 == 1) state.buffered_end = bounds[b_hi];
  }
  for (int pass = block_passes; pass < passes; ++pass) {
    try {
      merge_runs(first, buffer, scratch, 0, runs, std::size_t{1} << pass, pass % 2 == 1, pass == 0,
                 comp);
    } catch (...) {
      state.buffered_end = bounds.front();
      if (pass == 0) state.built_end = bounds.front();
      throw;
    }
    state.built_end = bounds.back();
    state.buffered_end = pass % 2 == 0 ? bounds.back() : bounds.front();
  }
}

// Passes each chunk's thread makes: enough that its runs by insertion are at most
// stable_sort_run_elements long, and one more if that leaves the elements in the buffer after
// the team's passes, so that no pass is needed to bring them back.
inline int chunk_passes(std::ptrdiff_t longest_chunk, int team_passes) {
  int passes = 0;
  while ((longest_chunk >> passes) > tunables::stable_sort_run_elements) ++passes;
  if ((passes + team_passes) % 2 == 1) ++passes;
  return passes;
}

// Of a chunk's `passes`, those made block by block: while the runs they make hold at most
// stable_sort_block_bytes of elements of `element_bytes` each.
inline int block_passes(std::ptrdiff_t longest_chunk, int passes, std::ptrdiff_t element_bytes) {
  const std::ptrdiff_t most =
      std::max<std::ptrdiff_t>(1, tunables::stable_sort_block_bytes / element_bytes);
  int in_blocks = 0;
  while (in_blocks < passes && (longest_chunk >> (passes - in_blocks - 1)) <= most) ++in_blocks;
  return in_blocks;
}

// Sorts [first, last) stably on a team of `team`, through a buffer of n elements, or, where it
// or the bookkeeping cannot be had (all asked for before any element moves), in place on the
// calling thread. The first exception a comparison throws is
// rethrown once the team has stopped, with the range a permutation. Assumes moves that cannot
// throw.
template <class RandomIt, class Compare>
void stable_sort_movable(RandomIt first, RandomIt last, Compare& comp, int team) {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  const std::ptrdiff_t n = last - first;
  if (n <= tunables::stable_sort_run_elements) {
    insertion::insertion_sort(first, last, comp);
    return;
  }
  const std::ptrdiff_t chunks = team;
  const int passes = chunk_passes((n + chunks - 1) / chunks, passes_for(chunks));
  merge_passes<RandomIt> merges(first, n);
  std::vector<std::ptrdiff_t> bounds;
  std::vector<chunk_scratch> scratch;
  std::vector<chunk_state> states;
  try {  // everything the sort needs, had before any element moves
    if (!merges.available()) throw std::bad_alloc();
    merges.prepare(chunks, team);
    bounds.resize(static_cast<std::size_t>(chunks) + 1);
    states.resize(static_cast<std::size_t>(chunks));
    scratch.reserve(static_cast<std::size_t>(chunks));
    for (std::ptrdiff_t c = 0; c <= chunks; ++c) {
      bounds[static_cast<std::size_t>(c)] = n * c / chunks;
      if (c > 0)
        scratch.emplace_back(bounds[static_cast<std::size_t>(c) - 1], n * c / chunks, passes);
    }
  } catch (const std::bad_alloc&) {
    stable_sort_in_place(first, last, comp);
    return;
  }
  T* buffer = merges.buffer();
  const int in_blocks =
      block_passes((n + chunks - 1) / chunks, passes, static_cast<std::ptrdiff_t>(sizeof(T)));
  for (std::size_t k = 0; k < states.size(); ++k) states[k] = {bounds[k], bounds[k]};
  first_failure::record failures;
#pragma omp parallel for num_threads(team) schedule(static, 1) firstprivate(comp) \
    shared(scratch, states, failures)
  for (std::ptrdiff_t c = 0; c < chunks; ++c) {
    failures.run([&] {
      const auto k = static_cast<std::size_t>(c);
      sort_chunk(first, buffer, scratch[k], passes, in_blocks, comp, states[k]);
    });
  }
  if (failures.failed()) {
    for (std::size_t k = 0; k < states.size(); ++k) {
      const std::ptrdiff_t lo = bounds[k];
      std::move(buffer + lo, buffer + states[k].buffered_end, first + lo);
      std::destroy(buffer + lo, buffer + states[k].built_end);
    }
    failures.rethrow_if_failed();
  }
  merges.set_state(passes % 2 == 1, passes > 0);
  while (bounds.size() > 2) merges.pass(bounds, comp, team);
  merges.bring_home(team);
  QUORLITH_DEBUG_ASSERT(std::is_sorted(first, last, comp));
}

}  // namespace merging
}  // namespace detail
}  // namespace quorlith
