// SPDX-License-Identifier: MIT
// The engine's two diagnostic counters, which parallel_sort resets and its steps count.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorlith {
namespace detail {

// Partition steps counted since the last reset by parallel_sort. Diagnostic only: many tasks add
// to it at once and concurrent sorts reset it, so it is atomic and nothing in the sort reads it.
inline std::atomic<std::uint64_t> sort_depth{0};

// Partition steps that the team shared since the same reset; diagnostic like sort_depth, so that
// a caller can see which path its sort took.
inline std::atomic<std::uint64_t> shared_steps{0};

}  // namespace detail

using detail::shared_steps;

}  // namespace quorlith
