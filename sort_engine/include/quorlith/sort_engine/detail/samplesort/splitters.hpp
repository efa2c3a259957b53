// SPDX-License-Identifier: MIT
// A level's splitters: drawn from a sample, kept sorted and as a search tree, and the branch-free
// classification of elements by a walk down that tree into class bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>

#include "../common/checks.hpp"
#include "base_case.hpp"
#include "piece.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace samplesort {

// The splitters of one level, sorted and as a search tree. Small trivially copyable elements are
// copied, so that the tree walk loads no pointer; others are pointed at where they lie in the
// level's source, which no one moves until every element of the level is classified.
template <class T>
struct splitters {
  static constexpr bool by_value = std::is_trivially_copyable_v<T> &&
                                   std::is_trivially_default_constructible_v<T> && sizeof(T) <= 16;
  using slot = std::conditional_t<by_value, T, const T*>;

  int log_buckets = 0;           // levels of the tree
  int count = 0;                 // 2^log_buckets - 1, the last splitter repeated to fill the tree
  bool equality = false;         // the sample repeated a splitter: class 2b + 1 holds its equals
  std::ptrdiff_t sample = 0;     // the sample's size: it lies, sorted, in the piece's first places
  slot tree[max_splitters + 1];  // tree[1..count], children of j at 2j and 2j + 1
  slot sorted[max_splitters];    // sorted[0..count-1]

  static const T& get(const slot& s) {
    if constexpr (by_value) {
      return s;
    } else {
      return *s;
    }
  }
  static slot of(const T& element) {
    if constexpr (by_value) {
      return element;
    } else {
      return &element;
    }
  }
  // Classes of the level: buckets 0..count, and with equality an equality bucket between each
  // two (class 2b is bucket b, class 2b + 1 the elements equivalent to sorted[b]).
  int classes() const { return equality ? 2 * count + 1 : count + 1; }

  // Fills tree[j] and its subtree with sorted[first, last), last - first = 2^k - 1.
  void build_tree(std::size_t j, int first, int last) {
    const int middle = first + (last - first) / 2;
    tree[j] = sorted[middle];
    if (last - first > 1) {
      build_tree(2 * j, first, middle);
      build_tree(2 * j + 1, middle + 1, last);
    }
  }
};

// A deterministic stream of numbers for the sample's places: the arrangement must depend only on
// the input, never on the team or on a clock.
inline std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Chooses a level's splitters for the piece [lo, hi) of src, hi - lo >
// samplesort_level_above_elements: draws a sample into the piece's first places (by swaps), sorts
// it, takes evenly spaced splitters and drops repeats, which turn on the equality buckets. May
// throw from a comparison, leaving the piece a permutation.
template <class It, class Compare, class T = typename std::iterator_traits<It>::value_type>
void choose_splitters(It src, const piece& p, Compare& comp, splitters<T>& sp) {
  const std::ptrdiff_t n = p.size();
  int log_n = 0;
  for (std::ptrdiff_t m = n; m > 1; m /= 2) ++log_n;
  int log_buckets = 1;
  while (log_buckets < max_log_buckets &&
         (n >> (log_buckets + 1)) >= tunables::samplesort_bucket_elements) {
    ++log_buckets;
  }
  const std::ptrdiff_t buckets = std::ptrdiff_t{1} << log_buckets;
  const std::ptrdiff_t oversampling = tunables::samplesort_oversampling(log_n);
  const std::ptrdiff_t sample = oversampling * buckets;
  QUORLITH_DEBUG_ASSERT(sample <= n / 2);
  sp.sample = sample;
  const It first = src + p.lo;
  const auto seed =
      mix(static_cast<std::uint64_t>(n) * 31 + static_cast<std::uint64_t>(p.levels_left));
  for (std::ptrdiff_t i = 0; i < sample; ++i) {
    const auto r = i + static_cast<std::ptrdiff_t>(mix(seed + static_cast<std::uint64_t>(i)) %
                                                   static_cast<std::uint64_t>(n - i));
    if (r != i) std::iter_swap(first + i, first + r);
  }
  base_case::sort(first, first + sample, comp);

  int unique = 0;
  for (std::ptrdiff_t k = 1; k < buckets; ++k) {
    const T& candidate = first[k * oversampling - 1];
    if (unique == 0 || comp(splitters<T>::get(sp.sorted[unique - 1]), candidate)) {
      sp.sorted[unique++] = splitters<T>::of(candidate);
    }
  }
  sp.equality = unique < buckets - 1;
  sp.log_buckets = 1;
  while ((1 << sp.log_buckets) - 1 < unique) ++sp.log_buckets;
  sp.count = (1 << sp.log_buckets) - 1;
  for (int k = unique; k < sp.count; ++k) sp.sorted[k] = sp.sorted[unique - 1];
  sp.build_tree(1, 0, sp.count);
}

// Classifies src[lo, hi) into classes[0, hi - lo) and adds each class's count to counts[class]. The
// walk down the tree adds each comparison's result to the node number instead of branching on
// it, and walks four elements at once, so that their independent chains overlap. The four lanes
// are written out as scalars: GCC 12 at -O2 does not unroll a loop over an array of lanes, which
// then lives in memory and made the whole sort 1.45 times slower than at -O3.
template <int log_buckets, bool equality, class It, class T, class Compare>
void classify(const splitters<T>& sp, It src, std::ptrdiff_t lo, std::ptrdiff_t hi,
              class_id* classes, std::ptrdiff_t* counts, Compare& comp) {
  constexpr std::size_t count = (std::size_t{1} << log_buckets) - 1;
  const auto step = [&](std::size_t node, const T& element) {
    return 2 * node + static_cast<std::size_t>(comp(splitters<T>::get(sp.tree[node]), element));
  };
  const auto class_of = [&](std::size_t node, const T& element) {
    std::size_t bucket = node - (count + 1);
    if constexpr (equality) {
      // Past the last splitter there is no equality bucket; the comparison is made anyway, with
      // the last splitter, so that no branch depends on the bucket.
      const std::size_t below = bucket < count ? bucket : count - 1;
      const bool equal = !comp(element, splitters<T>::get(sp.sorted[below]));
      bucket = 2 * bucket + static_cast<std::size_t>(bucket < count && equal);
    }
    return static_cast<class_id>(bucket);
  };
  const auto store = [&](std::ptrdiff_t i, class_id c) {
    classes[i - lo] = c;
    ++counts[c];
  };
  std::ptrdiff_t i = lo;
  for (; i + 4 <= hi; i += 4) {
    const T& e0 = src[i];
    const T& e1 = src[i + 1];
    const T& e2 = src[i + 2];
    const T& e3 = src[i + 3];
    std::size_t n0 = 1, n1 = 1, n2 = 1, n3 = 1;
    for (int level = 0; level < log_buckets; ++level) {
      n0 = step(n0, e0);
      n1 = step(n1, e1);
      n2 = step(n2, e2);
      n3 = step(n3, e3);
    }
    store(i, class_of(n0, e0));
    store(i + 1, class_of(n1, e1));
    store(i + 2, class_of(n2, e2));
    store(i + 3, class_of(n3, e3));
  }
  for (; i < hi; ++i) {
    std::size_t node = 1;
    for (int level = 0; level < log_buckets; ++level) node = step(node, src[i]);
    store(i, class_of(node, src[i]));
  }
}

// classify with the tree's depth and the equality buckets as compile-time figures.
template <class It, class T, class Compare>
void classify_any(const splitters<T>& sp, It src, std::ptrdiff_t lo, std::ptrdiff_t hi,
                  class_id* classes, std::ptrdiff_t* counts, Compare& comp) {
  static_assert(max_log_buckets == 7, "one case for each depth of the tree");
#define QUORLITH_CLASSIFY_CASE(depth)                                 \
  case depth:                                                         \
    if (sp.equality) {                                                \
      classify<depth, true>(sp, src, lo, hi, classes, counts, comp);  \
    } else {                                                          \
      classify<depth, false>(sp, src, lo, hi, classes, counts, comp); \
    }                                                                 \
    return;
  switch (sp.log_buckets) {
    QUORLITH_CLASSIFY_CASE(1)
    QUORLITH_CLASSIFY_CASE(2)
    QUORLITH_CLASSIFY_CASE(3)
    QUORLITH_CLASSIFY_CASE(4)
    QUORLITH_CLASSIFY_CASE(5)
    QUORLITH_CLASSIFY_CASE(6)
    QUORLITH_CLASSIFY_CASE(7)
    default:
      QUORLITH_DEBUG_ASSERT(false);
  }
#undef QUORLITH_CLASSIFY_CASE
}

}  // namespace samplesort
}  // namespace detail
}  // namespace quorlith
