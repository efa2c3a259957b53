// SPDX-License-Identifier: MIT
// The places that one samplesort works on, and the pieces of them that its levels hand on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace samplesort {

using class_id = std::uint8_t;
constexpr int max_log_buckets = tunables::samplesort_max_log_buckets;
constexpr int max_splitters = (1 << max_log_buckets) - 1;
constexpr int max_classes = 256;  // of any level: a class fits a byte
static_assert(2 * max_splitters + 1 <= max_classes);

// The levels a range of n elements may take before heap sort finishes it: twice the levels that
// even splits would need, and two more. Each level costs O(n log(buckets)) comparisons, so no
// input costs more than O(n log n).
inline int level_limit(std::ptrdiff_t n) {
  int log_n = 0;
  for (; n > 1; n /= 2) ++log_n;
  return 2 * (log_n / max_log_buckets + 1);
}

// The places one sort works on: the caller's range `a`, a buffer `b` of the same length in which
// place i stands for a[i], and a class byte for each place.
template <class RandomIt>
struct workspace {
  using element = typename std::iterator_traits<RandomIt>::value_type;
  RandomIt a;
  element* b;
  class_id* classes;
};

// The places [lo, hi), in a or in the buffer, and the levels they may still take. A piece whose
// buffer places hold no elements yet carries the flag to set once its first scatter has built
// them (null once they are built). An equality bucket is already in order. Pieces of the
// in-place levels are always in a and never build a buffer.
struct piece {
  std::ptrdiff_t lo;
  std::ptrdiff_t hi;
  bool in_buffer;
  int levels_left;
  bool* builds_buffer;
  bool in_order;
  std::ptrdiff_t size() const { return hi - lo; }

  // The whole of a range of n elements in a, with every level it may take.
  static piece whole(std::ptrdiff_t n, bool* builds_buffer = nullptr) {
    return piece{0, n, false, level_limit(n), builds_buffer, false};
  }
  // The places [lo, hi) of a, with `levels_left` levels, in order already or not.
  static piece part(std::ptrdiff_t lo, std::ptrdiff_t hi, int levels_left, bool in_order) {
    return piece{lo, hi, false, levels_left, nullptr, in_order};
  }
};

}  // namespace samplesort
}  // namespace detail
}  // namespace quorlith
