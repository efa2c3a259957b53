// SPDX-License-Identifier: MIT
// Makes the engine share its big steps whatever the machine: while one of these lives, a step of
// more than a million elements is shared by however many threads join its first count.
#pragma once

#include "quorlith/sort_engine.hpp"

struct sharing_forced {
  sharing_forced() { internal::test_seams::sharing_threads = 1; }
  ~sharing_forced() {
    internal::test_seams::sharing_threads = internal::tunables::min_sharing_threads;
  }
  sharing_forced(const sharing_forced&) = delete;
  sharing_forced& operator=(const sharing_forced&) = delete;
};
