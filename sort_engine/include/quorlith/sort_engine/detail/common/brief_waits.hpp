// SPDX-License-Identifier: MIT
// How long the threads of the program's regions spin before they sleep, on libomp. Its threads
// spin for the calling thread's "blocktime" (200 ms by default) whenever they wait: at a region's
// barriers, and between one region and the next. The program's entries open their regions (of 12
// threads, and of the default team) whatever the range, so on a machine busy with other work
// those spinning threads hold the cores that the threads they wait for need. A blocktime of one
// millisecond still covers the gap between the regions of one sort, and lets the threads sleep
// soon after it (tunables::program_blocktime_ms has the figures). libgomp reads its wait policy
// once, when it is loaded, and has no call to change it, so on libgomp nothing is changed.
#pragma once

#include <omp.h>

#include <climits>
#include <cstdlib>

#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace brief_waits {

// Whether the environment chooses how libomp's threads wait (KMP_BLOCKTIME, OMP_WAIT_POLICY or
// KMP_LIBRARY is set): the user's choice then holds inside the entries too. Read once, as the
// runtime reads them once. Without them every blocktime is in milliseconds (KMP_BLOCKTIME with
// the "us" suffix would switch kmp_get_blocktime and kmp_set_blocktime to microseconds).
inline bool environment_chooses_waits() {
  static const bool chooses = std::getenv("KMP_BLOCKTIME") != nullptr ||
                              std::getenv("OMP_WAIT_POLICY") != nullptr ||
                              std::getenv("KMP_LIBRARY") != nullptr;
  return chooses;
}

// The blocktime in milliseconds to use for one that was `current`: the program's own when current
// is longer, and current otherwise. An infinite blocktime (INT_MAX) and a shorter one are kept.
inline int shortened(int current) {
  const int ours = tunables::program_blocktime_ms;
  if (current == INT_MAX || current <= ours) return current;
  return ours;
}

// Shortens the calling thread's blocktime (shortened()) for the regions it opens while this
// lives, and gives back the one it had when it ends, so that the caller's own regions after it
// wait as before. Regions opened by other threads keep their own. Where the environment chooses
// the waits, and on libgomp, it does nothing.
class scope {
 public:
  scope() {
#ifdef KMP_VERSION_MAJOR
    if (environment_chooses_waits()) return;
    previous_ = kmp_get_blocktime();
    const int ours = shortened(previous_);
    changed_ = ours != previous_;
    if (changed_) kmp_set_blocktime(ours);
#endif
  }
  ~scope() {
#ifdef KMP_VERSION_MAJOR
    if (changed_) kmp_set_blocktime(previous_);
#endif
  }
  scope(const scope&) = delete;
  scope& operator=(const scope&) = delete;

 private:
  [[maybe_unused]] int previous_ = 0;
  [[maybe_unused]] bool changed_ = false;
};

}  // namespace brief_waits
}  // namespace detail
}  // namespace quorlith
