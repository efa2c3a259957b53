// SPDX-License-Identifier: MIT
// Three faults of LLVM's OpenMP runtime (libomp) that a program using the engine can keep clear of,
// and the call that does so. Including this header changes nothing: a program that wants the
// protection calls avoid_libomp_faults() itself, before its first parallel region. The names that
// need it are the program's, whose regions make explicit tasks (internal::parallel_sort,
// internal::qsort3w, internal::parallel_stable_sort, declared beside it by program_names.hpp);
// the entries of quorlith/sort.hpp make none and need no call.
//
// Hot teams. libomp keeps the threads of a top-level region as a "hot team" for the next one and
// resizes it when the next region asks for another number of threads. After a team that ran
// explicit tasks, a resized team can still steal from the old team's task structures: a region of
// another size with a work-sharing loop then dies with "Assertion failure at kmp_tasking.cpp(3248):
// victim_tid < task_team->tt.tt_nproc", a segmentation fault, or hangs (libomp 14 and 19; a
// smaller team fails almost every time, a larger one now and then). The engine alternates its
// 12-thread task regions with loops on the default team, so wherever the default team is not 12
// threads it meets that fault. Without hot teams (KMP_HOT_TEAMS_MAX_LEVEL=0) every top-level
// region takes its threads from the runtime's pool afresh, and the fault does not occur.
//
// Thread counts. libomp misreads an OMP_NUM_THREADS that is not a list of counts ("3x", "-3",
// "banana", a number beyond int): it warns, then takes a negative or huge default team, and the
// program aborts ("Out of heap memory") or grows until the machine runs out of memory. libgomp
// warns and keeps its default.
//
// Tasking modes. KMP_TASKING=0 or 1 selects one of libomp's older tasking modes, which the
// engine's untied tasks inside its regions break: 0 ends in a segmentation fault, 1 in
// "Assertion failure at kmp_tasking.cpp(3398): threads_data != __null" (libomp 19). Any other
// value libomp replaces with its default, 2, itself.
//
// GCC's libgomp has none of these faults and reads no KMP_ setting, so on libgomp nothing is
// changed.
#pragma once

#include <omp.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "detail/common/needs_openmp.hpp"

namespace quorlith {
namespace detail {

namespace openmp_runtime {

// Whether text is a whole number from 0 to INT_MAX with optional blanks around it.
inline bool is_count(const char* text) {
  while (*text == ' ') ++text;
  long long count = 0;
  const char* digits = text;
  for (; *text >= '0' && *text <= '9'; ++text) {
    count = count * 10 + (*text - '0');
    if (count > INT_MAX) return false;
  }
  if (text == digits) return false;
  while (*text == ' ') ++text;
  return *text == '\0';
}

// Whether text is a comma-separated list of counts (is_count): the OMP_NUM_THREADS that libomp
// reads as meant (it raises a 0 to 1 itself).
inline bool is_thread_count_list(const char* text) {
  for (;;) {
    const char* comma = std::strchr(text, ',');
    if (comma == nullptr) return is_count(text);
    char item[32];
    const auto length = static_cast<std::size_t>(comma - text);
    if (length >= sizeof item) return false;
    std::memcpy(item, text, length);
    item[length] = '\0';
    if (!is_count(item)) return false;
    text = comma + 1;
  }
}

// Whether the program runs on libomp (or Intel's runtime, whose omp.h defines the same macro).
constexpr bool on_libomp() {
#ifdef KMP_VERSION_MAJOR
  return true;
#else
  return false;
#endif
}

// On libomp, gives the setting name the value unless the environment holds a value of it that
// the runtime accepts (accepted), which then wins; returns whether it set anything. The runtime
// reads its settings once, at its first use, so this is called before the first region.
inline bool set_libomp_default(const char* name, const char* value, bool (*accepted)(const char*)) {
#ifdef KMP_VERSION_MAJOR
  // POSIX setenv: the builds on libomp are Linux builds (the Windows build runs on libgomp).
  const char* present = std::getenv(name);
  if (present != nullptr && accepted(present)) return false;
  return setenv(name, value, 1) == 0;
#else
  static_cast<void>(name);
  static_cast<void>(value);
  static_cast<void>(accepted);
  return false;
#endif
}

}  // namespace openmp_runtime

// What avoid_libomp_faults changed.
struct libomp_fault_report {
  bool teams_kept_cold;       // KMP_HOT_TEAMS_MAX_LEVEL=0 was set
  bool thread_count_dropped;  // OMP_NUM_THREADS was not a list of counts and was removed
  bool tasking_mode_dropped;  // KMP_TASKING named a mode the engine's tasks break, and was removed
};

// On libomp, sets KMP_HOT_TEAMS_MAX_LEVEL=0 unless the environment gives it a count, and removes
// an OMP_NUM_THREADS that is not a list of counts, so that the default team is the runtime's own
// as with libgomp, and a KMP_TASKING that libomp would read as mode 0 or 1. Prints nothing; the
// caller may warn about a dropped setting. The runtime reads them once, when it starts, so call it
// before anything starts it: first thing in a main that holds no OpenMP directive itself (clang
// starts the runtime on entry to a function that does), or from a static initialiser. Child
// processes inherit the changed environment. On libgomp it changes nothing.
inline libomp_fault_report avoid_libomp_faults() {
  libomp_fault_report report{false, false, false};
  if (!openmp_runtime::on_libomp()) return report;
  report.teams_kept_cold =
      openmp_runtime::set_libomp_default("KMP_HOT_TEAMS_MAX_LEVEL", "0", openmp_runtime::is_count);
#ifdef KMP_VERSION_MAJOR
  const char* setting = std::getenv("OMP_NUM_THREADS");
  if (setting != nullptr && !openmp_runtime::is_thread_count_list(setting)) {
    report.thread_count_dropped = unsetenv("OMP_NUM_THREADS") == 0;
  }
  // libomp reads the mode as a count with blanks around it ("01" and " 1" are mode 1).
  const char* tasking = std::getenv("KMP_TASKING");
  if (tasking != nullptr && openmp_runtime::is_count(tasking) && std::atoi(tasking) < 2) {
    report.tasking_mode_dropped = unsetenv("KMP_TASKING") == 0;
  }
#endif
  return report;
}

}  // namespace detail

using detail::avoid_libomp_faults;
using detail::libomp_fault_report;

}  // namespace quorlith
