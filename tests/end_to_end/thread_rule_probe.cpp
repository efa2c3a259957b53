// SPDX-License-Identifier: MIT
// Prints the threads that the memory rule expects a run to have alive at its peak under the
// current OpenMP settings: "<threads>\n". end_to_end_tests compares it with the threads a running
// program really has.
#include <cstdio>

#include "admission/memory_rule.hpp"

int main() {
  std::printf("%zu\n", run_peak_threads());
  return 0;
}
