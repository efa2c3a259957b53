// What the engine asks of LLVM's OpenMP runtime (libomp) before that runtime starts.
//
// libomp keeps the threads of a top-level region as a "hot team" for the next one and resizes it
// when the next region asks for another number of threads. After a team that ran explicit tasks,
// a resized team can still steal from the old team's task structures: a region of another size
// with a work-sharing loop then dies with "Assertion failure at kmp_tasking.cpp(3248):
// victim_tid < task_team->tt.tt_nproc", a segmentation fault, or hangs (libomp 14 and 19; a
// smaller team fails almost every time, a larger one now and then). The engine alternates its
// 12-thread task regions with loops on the default team, so wherever the default team is not 12
// threads it meets that fault. Without hot teams every top-level region takes its threads from the
// runtime's pool afresh, and the fault does not occur. GCC's libgomp has no such fault and reads
// no KMP_ setting, so nothing is set there.
//
// libomp also misreads an OMP_NUM_THREADS that is not a list of counts ("3x", "-3", "banana", a
// number beyond int): it warns, then takes a negative or huge default team, and the program aborts
// ("Out of heap memory") or grows until the machine runs out of memory. libgomp warns and keeps
// its default. So on libomp such a setting is dropped before the runtime reads it, with a warning,
// and the default team is the runtime's own, as with libgomp.
//
// A program may settle other libomp settings the same way (set_libomp_default).
#pragma once

#include <omp.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace internal {

// On libomp, gives the runtime setting name the value unless the environment already names it,
// which then wins; returns whether it set anything. The runtime reads its settings once, at its
// first use, so a program calls this while its static objects are made.
inline bool set_libomp_default(const char* name, const char* value) {
#ifdef KMP_VERSION_MAJOR  // defined by the omp.h of libomp (and of Intel's runtime), not libgomp's
  // POSIX setenv: the builds on libomp are Linux builds (the Windows build runs on libgomp).
  if (std::getenv(name) != nullptr) return false;
  return setenv(name, value, 0) == 0;
#else
  static_cast<void>(name);
  static_cast<void>(value);
  return false;
#endif
}

// Turns libomp's hot teams off (KMP_HOT_TEAMS_MAX_LEVEL=0) unless the environment names it.
inline bool keep_openmp_teams_cold() {
  return set_libomp_default("KMP_HOT_TEAMS_MAX_LEVEL", "0");
}

// Whether text is a comma-separated list of whole numbers from 0 to INT_MAX, each with optional
// spaces around it: the OMP_NUM_THREADS that libomp reads as meant (it raises a 0 to 1 itself).
inline bool is_thread_count_list(const char* text) {
  for (;;) {
    while (*text == ' ') ++text;
    long long count = 0;
    const char* digits = text;
    for (; *text >= '0' && *text <= '9'; ++text) {
      count = count * 10 + (*text - '0');
      if (count > INT_MAX) return false;
    }
    if (text == digits) return false;
    while (*text == ' ') ++text;
    if (*text == '\0') return true;
    if (*text++ != ',') return false;
  }
}

// On libomp, drops an OMP_NUM_THREADS that is no list of counts, with a warning on stderr, before
// the runtime reads it; returns whether it dropped one.
inline bool drop_misread_thread_count() {
#ifdef KMP_VERSION_MAJOR
  const char* setting = std::getenv("OMP_NUM_THREADS");
  if (setting == nullptr || is_thread_count_list(setting)) return false;
  std::fprintf(stderr,
               "quorlith: OMP_NUM_THREADS=\"%s\" is not a list of thread counts; it is ignored\n",
               setting);
  return unsetenv("OMP_NUM_THREADS") == 0;
#else
  return false;
#endif
}

// Made before main in every program that includes the engine, hence before its first region;
// a static object of the program's own that opens a region earlier runs with hot teams still on.
inline const bool openmp_teams_kept_cold = keep_openmp_teams_cold();
inline const bool openmp_thread_count_readable = drop_misread_thread_count();

}  // namespace internal
