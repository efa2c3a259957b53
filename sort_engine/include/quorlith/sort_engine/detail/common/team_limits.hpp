// SPDX-License-Identifier: MIT
// What the OpenMP runtime allows a team, asked where the runtime is there: a build of the
// library's entries without OpenMP sorts on the calling thread, a team of one.
#pragma once

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace quorlith {
namespace detail {
namespace team_limits {

// The default team (omp_get_max_threads()); 1 without OpenMP.
inline int default_team() {
#if defined(_OPENMP)
  return omp_get_max_threads();
#else
  return 1;
#endif
}

// The most threads the runtime lets a team have (omp_get_thread_limit()); 1 without OpenMP.
inline int thread_limit() {
#if defined(_OPENMP)
  return omp_get_thread_limit();
#else
  return 1;
#endif
}

// The threads of the team that runs the caller (omp_get_num_threads()); 1 without OpenMP.
inline int team_size() {
#if defined(_OPENMP)
  return omp_get_num_threads();
#else
  return 1;
#endif
}

// The caller's number in its team (omp_get_thread_num()); 0 without OpenMP.
inline int thread_number() {
#if defined(_OPENMP)
  return omp_get_thread_num();
#else
  return 0;
#endif
}

}  // namespace team_limits
}  // namespace detail
}  // namespace quorlith
