// SPDX-License-Identifier: MIT
// The samplesort of small pieces, through a buffer on one thread: each level draws splitters from
// a sample, classifies every element by a branch-free walk down a tree of them into a class
// byte, and scatters the elements, stably, into their buckets in a buffer as long as the piece;
// the next level scatters them back. Splitters that repeat open equality buckets, which need no
// further level. Pieces of at most samplesort_in_place_above_elements take this path: their
// buffer, one per thread, stays in the caches.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "../common/checks.hpp"
#include "../common/heap_sort.hpp"
#include "../common/large_buffer.hpp"
#include "base_case.hpp"
#include "piece.hpp"
#include "splitters.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace samplesort {

// Ranges that ran out of levels and were finished by heap sort, over every call: a diagnostic
// for the tests, which cannot otherwise see the fallback taken. Added to once per such range.
inline std::atomic<std::uint64_t> heap_sort_fallbacks{0};

using large_buffer::huge_page_advice_taken;

// Whether piece p, which is not in order, is finished without a level: it is short, or it has
// used up its levels.
inline bool takes_no_level(const piece& p) {
  return p.size() <= tunables::samplesort_level_above_elements || p.levels_left == 0;
}

// Finishes piece p of a, for which takes_no_level holds: by introsort, or by heap sort if it ran
// out of levels while long.
template <class RandomIt, class Compare>
void finish_without_level(RandomIt a, const piece& p, Compare& comp) {
  if (p.size() > tunables::samplesort_level_above_elements) {
    heap_sort_fallbacks.fetch_add(1, std::memory_order_relaxed);
    heap_sort::sort(a + p.lo, a + p.hi, comp);
  } else {
    base_case::sort(a + p.lo, a + p.hi, comp);
  }
}

// Moves a piece held in the buffer back to its places in a. Moves cannot throw.
template <class RandomIt>
void bring_home(const workspace<RandomIt>& w, const piece& p) noexcept {
  if (!p.in_buffer) return;
  for (std::ptrdiff_t i = p.lo; i < p.hi; ++i) w.a[i] = std::move(w.b[i]);
}

// Moves src[lo, hi) to dst, each element to next[its class]++, in order: the scatter is stable.
// With `build`, the destination places hold no element yet and are constructed. Cannot throw.
template <class Src, class Dst>
void scatter(Src src, Dst dst, std::ptrdiff_t lo, std::ptrdiff_t hi, const class_id* classes,
             std::ptrdiff_t* next, bool build) noexcept {
  using T = typename std::iterator_traits<Src>::value_type;
  if (build) {
    for (std::ptrdiff_t i = lo; i < hi; ++i) {
      ::new (static_cast<void*>(std::addressof(dst[next[classes[i]]++]))) T(std::move(src[i]));
    }
  } else {
    for (std::ptrdiff_t i = lo; i < hi; ++i) dst[next[classes[i]]++] = std::move(src[i]);
  }
}

// The pieces that one level leaves, given where each class begins (and, last, where the parent
// ends): each class as a piece in the array the level writes, one level fewer to go, equality
// buckets marked as in order. Allocates; called before the level moves anything.
inline std::vector<piece> pieces_of(const std::vector<std::ptrdiff_t>& begins, bool equality,
                                    const piece& parent) {
  std::vector<piece> children;
  const auto classes = begins.size() - 1;
  children.reserve(classes);
  for (std::size_t c = 0; c < classes; ++c) {
    children.push_back(piece{begins[c], begins[c + 1], !parent.in_buffer, parent.levels_left - 1,
                             nullptr, equality && c % 2 == 1});
  }
  return children;
}

// Runs one level of the piece on this thread: chooses splitters, classifies, and scatters it
// into the other array; returns the pieces it leaves there. Everything that may throw (a
// comparison, an allocation) comes before the scatter, which cannot: when it throws, the piece is
// where it was, a permutation.
template <class RandomIt, class Compare>
std::vector<piece> run_level(const workspace<RandomIt>& w, const piece& p, Compare& comp) {
  using T = typename workspace<RandomIt>::element;
  const auto sp = std::make_unique<splitters<T>>();
  std::vector<std::ptrdiff_t> begins;
  if (p.in_buffer) {
    choose_splitters(w.b, p, comp, *sp);
    begins.assign(static_cast<std::size_t>(sp->classes()) + 1, 0);
    classify_any(*sp, w.b, p.lo, p.hi, w.classes + p.lo, begins.data(), comp);
  } else {
    choose_splitters(w.a, p, comp, *sp);
    begins.assign(static_cast<std::size_t>(sp->classes()) + 1, 0);
    classify_any(*sp, w.a, p.lo, p.hi, w.classes + p.lo, begins.data(), comp);
  }
  // Counts to beginnings; next[] walks each class along as it fills.
  std::ptrdiff_t at = p.lo;
  for (auto& begin : begins) {
    const auto count = begin;
    begin = at;
    at += count;
  }
  QUORLITH_DEBUG_ASSERT(begins.back() == p.hi);
  std::vector<std::ptrdiff_t> next(begins.begin(), begins.end() - 1);
  std::vector<piece> children = pieces_of(begins, sp->equality, p);
  if (p.in_buffer) {
    scatter(w.b, w.a, p.lo, p.hi, w.classes, next.data(), false);
  } else {
    scatter(w.a, w.b, p.lo, p.hi, w.classes, next.data(), p.builds_buffer != nullptr);
    if (p.builds_buffer != nullptr) *p.builds_buffer = true;
  }
  return children;  // moved, not copied: nothing after the scatter allocates
}

// Sorts the piece on this thread and leaves it, sorted, in a. When a comparison throws, every
// element of the piece is back in a, in some order, before the exception leaves.
template <class RandomIt, class Compare>
void sort_piece(const workspace<RandomIt>& w, const piece& p, Compare& comp) {
  if (p.in_order || p.size() < 2) {
    bring_home(w, p);
    return;
  }
  if (takes_no_level(p)) {
    bring_home(w, p);
    finish_without_level(w.a, p, comp);
    return;
  }
  std::vector<piece> children;
  try {
    children = run_level(w, p, comp);
  } catch (...) {
    bring_home(w, p);  // run_level throws only before its scatter: the piece is where it was
    throw;
  }
  for (std::size_t c = 0; c < children.size(); ++c) {
    try {
      sort_piece(w, children[c], comp);
    } catch (...) {
      for (std::size_t later = c + 1; later < children.size(); ++later) {
        bring_home(w, children[later]);
      }
      throw;
    }
  }
}

// The buffer and the class bytes of one sort of n elements, available only when both could be
// had. Its user builds and destroys the buffer's elements (sort_through_buffer).
template <class RandomIt>
class buffers {
 public:
  using T = typename std::iterator_traits<RandomIt>::value_type;
  explicit buffers(std::ptrdiff_t n) : classes_(n), elements_(n) {}
  bool available() const { return classes_.available() && elements_.available(); }
  workspace<RandomIt> over(RandomIt first) const {
    return {first, elements_.data(), classes_.data()};
  }

 private:
  large_buffer::places<class_id> classes_;
  large_buffer::places<T> elements_;
};

// Sorts the m places from first on this thread through the buffer's first m places, which its
// first scatter builds and which are destroyed when it is done (or has thrown); m must be at most
// the buffer's length. A comparison that throws leaves the places a permutation.
template <class RandomIt, class Compare>
void sort_through_buffer(const buffers<RandomIt>& buffer, RandomIt first, std::ptrdiff_t m,
                         int levels_left, Compare& comp) {
  const workspace<RandomIt> w = buffer.over(first);
  bool built = false;
  const auto destroy_built = [&] {
    if (built) std::destroy(w.b, w.b + m);
  };
  try {
    piece p = piece::whole(m, &built);
    p.levels_left = levels_left;
    sort_piece(w, p, comp);
  } catch (...) {
    destroy_built();
    throw;
  }
  destroy_built();
}

}  // namespace samplesort
}  // namespace detail
}  // namespace quorlith
