// SPDX-License-Identifier: MIT
// A test-only build of the stress test whose parallel sort fails every other pass, the first
// included, so that the console-window tests can see a failed verdict and its colour; the
// program itself has no such switch. The sort is the engine's, after which the last item is
// made lower than anything generated, so the report names the last pair and prints two items.
#include <vector>

#include "console/runs.hpp"
#include "platform/console.hpp"
#include "quorlith/sort_engine.hpp"

namespace {

bool fail_this_pass = true;

void sort_failing_every_other_pass(std::vector<data_item>::iterator first,
                                   std::vector<data_item>::iterator last, comp_key by_key,
                                   comp_value by_value) {
  internal::parallel_stable_sort(first, last, by_key, by_value);
  if (fail_this_pass) *(last - 1) = {0, 0};
  fail_this_pass = !fail_this_pass;
}

}  // namespace

int main() {
  for (;;) run_stress_pass(sort_failing_every_other_pass, console_handle, default_size_range());
}
