// SPDX-License-Identifier: MIT
// The names that the program's design fixes, in namespace internal: qsort3w, parallel_sort,
// parallel_stable_sort and sort_depth. Each is a using-declaration of the engine's own definition
// in quorlith::detail; nothing else lives in this namespace. On libomp, call
// quorlith::avoid_libomp_faults() (openmp_runtime.hpp, included here) before a program's first
// parallel region: these names make explicit tasks.
#pragma once

#include "counters.hpp"
#include "detail/common/needs_openmp.hpp"
#include "key_then_value_sort.hpp"
#include "openmp_runtime.hpp"
#include "quicksort.hpp"
#include "team.hpp"

namespace internal {

using quorlith::detail::parallel_sort;
using quorlith::detail::parallel_stable_sort;
using quorlith::detail::qsort3w;
using quorlith::detail::sort_depth;

}  // namespace internal
