// SPDX-License-Identifier: MIT
// The two figures of the engine that a program may need to know: the team it asks for and the
// stack its threads need. Public; everything else that shapes the work is in the tunables.hpp of
// each room below detail/.
#pragma once

#include <cstddef>

namespace quorlith {
namespace detail {

// Threads requested for every sorting region, whatever the number of processors.
constexpr int sort_team_size = 12;

// Bytes of stack that every team thread needs at least: a step's tables with the recursion's and
// the runtime's frames around them; smaller stacks crashed some builds (docs/engine-design.md).
// A program can refuse smaller settings before it sorts.
constexpr std::size_t min_thread_stack_bytes = std::size_t{64} << 10;

}  // namespace detail

using detail::min_thread_stack_bytes;
using detail::sort_team_size;

}  // namespace quorlith
