// SPDX-License-Identifier: MIT
// A fixed table indexed by signed positions, as the engine's loops count them.
#pragma once

#include <array>
#include <cstddef>

#include "../common/checks.hpp"

namespace quorlith {
namespace detail {

// std::array of N cells whose operator[] takes a std::ptrdiff_t: the shared steps index their
// tables with signed positions and counts, and an index converted at each use would change its
// sign implicitly there. Assumes 0 <= i < N.
template <class T, std::size_t N>
struct signed_table {
  std::array<T, N> cells;

  T& operator[](std::ptrdiff_t i) {
    QUORLITH_DEBUG_ASSERT(0 <= i && i < static_cast<std::ptrdiff_t>(N));
    return cells[static_cast<std::size_t>(i)];
  }
  const T& operator[](std::ptrdiff_t i) const {
    QUORLITH_DEBUG_ASSERT(0 <= i && i < static_cast<std::ptrdiff_t>(N));
    return cells[static_cast<std::size_t>(i)];
  }
};

}  // namespace detail
}  // namespace quorlith
