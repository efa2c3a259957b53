// SPDX-License-Identifier: MIT
// The radix path beneath quorlith::sort: numbers under the default order (or its reverse) are
// ordered by the bits of a key made from them, so a level can take 8 bits of that key as each
// element's class, with no sample and no comparison. Signed integers have their sign bit
// flipped, floating point values their sign bit set when positive and every bit flipped when
// negative, and a descending order takes the complement: the keys' unsigned order is then the
// elements' order, with -0.0 before +0.0 (equivalent under <, so either order is sorted).
#pragma once

#if defined(_OPENMP)
#include <omp.h>
#else
// Built without OpenMP the entries sort on the calling thread and this header's pragmas are
// ignored on purpose; a system header's warnings are not shown, so none is shown for them.
#pragma GCC system_header
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>

#include "piece.hpp"

namespace quorlith {
namespace detail {
namespace radix {

using samplesort::class_id;
using samplesort::piece;

// +1 for an ascending comparator whose order is the numbers' own, -1 for a descending one, and 0
// for any other (a comparator of the caller's own takes the comparison path).
template <class T, class Compare>
constexpr int direction = 0;
template <class T>
constexpr int direction<T, std::less<T>> = 1;
template <class T>
constexpr int direction<T, std::less<>> = 1;
template <class T>
constexpr int direction<T, std::greater<T>> = -1;
template <class T>
constexpr int direction<T, std::greater<>> = -1;

// Whether quorlith::sort sorts elements of type T by comp on the radix path: integers other
// than bool, float and double, under one of the comparators above.
template <class T, class Compare>
constexpr bool takes_radix_path = direction<T, Compare> != 0 &&
                                  ((std::is_integral_v<T> && !std::is_same_v<T, bool>) ||
                                   std::is_same_v<T, float> || std::is_same_v<T, double>);

template <std::size_t bytes>
struct unsigned_of;
template <>
struct unsigned_of<1> {
  using type = std::uint8_t;
};
template <>
struct unsigned_of<2> {
  using type = std::uint16_t;
};
template <>
struct unsigned_of<4> {
  using type = std::uint32_t;
};
template <>
struct unsigned_of<8> {
  using type = std::uint64_t;
};

// The key of an element: an unsigned integer whose order is the element's order under comp.
template <class T, int Direction>
struct key_of {
  using bits = typename unsigned_of<sizeof(T)>::type;
  static constexpr int width = 8 * static_cast<int>(sizeof(T));
  static constexpr bits sign = static_cast<bits>(bits{1} << (width - 1));
  bits operator()(const T& x) const {
    bits u;
    std::memcpy(&u, &x, sizeof(T));
    if constexpr (std::is_floating_point_v<T>) {
      u = (u & sign) != 0 ? static_cast<bits>(~u) : static_cast<bits>(u | sign);
    } else if constexpr (std::is_signed_v<T>) {
      u = static_cast<bits>(u ^ sign);
    }
    if constexpr (Direction < 0) u = static_cast<bits>(~u);
    return u;
  }
};

// How a radix level sorts elements into classes: the digit of at most 8 bits just below the
// bits that every key of the piece shares. A class whose piece would keep more than half of the
// parent (a skewed digit) goes on by comparisons, so that no input costs more than the
// comparison path and a few passes.
template <class Key>
struct by_digits {
  // The digit of piece p: fixed by the piece alone, so each thread's copy holds it from the start.
  by_digits(const Key& k, const piece& p)
      : key(k),
        shift(p.key_bits_left - std::min(8, p.key_bits_left)),
        bits(std::min(8, p.key_bits_left)) {}
  Key key;
  int shift;
  int bits;

  template <class RandomIt>
  void choose(RandomIt, const piece&) {}
  std::ptrdiff_t classes() const { return std::ptrdiff_t{1} << bits; }
  std::ptrdiff_t sample() const { return 0; }
  template <class It>
  void classify(It src, std::ptrdiff_t lo, std::ptrdiff_t hi, class_id* classes,
                std::ptrdiff_t* counts) const {
    const auto mask = static_cast<std::uint64_t>((1u << bits) - 1);
    for (std::ptrdiff_t i = lo; i < hi; ++i) {
      const auto c =
          static_cast<class_id>((static_cast<std::uint64_t>(key(src[i])) >> shift) & mask);
      classes[i - lo] = c;
      ++counts[c];
    }
  }
  piece child(const piece& parent, std::ptrdiff_t lo, std::ptrdiff_t hi, std::ptrdiff_t) const {
    if (shift > 0 && 2 * (hi - lo) > parent.size()) {
      return piece::part(lo, hi, parent.levels_left, false);  // by comparisons
    }
    return piece::part(lo, hi, parent.levels_left, shift == 0, shift);
  }
};

// What the first pass finds of n elements' keys: how many low bits they differ in (0: all equal)
// and whether one of them is a NaN, which no order of keys can place as comparisons would.
struct key_span {
  int differing_bits = 0;
  bool has_nan = false;
};

// The first pass, on a team of `team` threads: the bits in which the keys differ, and NaNs.
template <class RandomIt, class Key>
key_span span_of(RandomIt first, std::ptrdiff_t n, const Key& key, int team) {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  using bits = decltype(key(*first));
  bits all = static_cast<bits>(~bits{0});
  bits any = 0;
  bool nan = false;
#pragma omp parallel for if (team > 1) num_threads(team) schedule(static) reduction(& : all) \
    reduction(| : any) reduction(|| : nan)
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const T& x = first[i];
    if constexpr (std::is_floating_point_v<T>) nan = nan || std::isnan(x);
    const bits k = key(x);
    all = static_cast<bits>(all & k);
    any = static_cast<bits>(any | k);
  }
  key_span span;
  span.has_nan = nan;
  for (auto differ = static_cast<std::uint64_t>(all ^ any); differ != 0; differ >>= 1) {
    ++span.differing_bits;
  }
  return span;
}

}  // namespace radix
}  // namespace detail
}  // namespace quorlith
