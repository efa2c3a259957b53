// SPDX-License-Identifier: MIT
// The names that the program's design fixes, in namespace internal. Each is a using-declaration
// of the engine's own definition in quorlith::detail; nothing else lives in this namespace.
#pragma once

#include "counters.hpp"
#include "key_then_value_sort.hpp"
#include "openmp_runtime.hpp"
#include "quicksort.hpp"
#include "team.hpp"

namespace internal {

using quorlith::detail::avoid_libomp_faults;
using quorlith::detail::libomp_fault_report;
using quorlith::detail::min_thread_stack_bytes;
using quorlith::detail::parallel_sort;
using quorlith::detail::parallel_stable_sort;
using quorlith::detail::qsort3w;
using quorlith::detail::shared_steps;
using quorlith::detail::sort_depth;
using quorlith::detail::sort_team_size;

}  // namespace internal
