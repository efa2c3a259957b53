// SPDX-License-Identifier: MIT
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <new>

#include "admission/admission.hpp"
#include "platform/process_end.hpp"
#include "quorlith/sort_engine.hpp"
#include "record/reference_sort.hpp"
#include "runs.hpp"

stress_figures compute_stress_figures(std::int64_t reference_ms, std::int64_t parallel_ms) {
  // IEEE arithmetic on purpose: a zero time gives an infinity or a NaN, which is then printed.
  const double q = static_cast<double>(parallel_ms) / static_cast<double>(reference_ms);
  return {std::fabs(static_cast<double>(reference_ms - parallel_ms)), (q - 1) * 100, 1 / q};
}

void run_stress_pass(items_sort parallel, console_handle_t console, size_range sizes) {
  std::size_t requested_size = 0;
  try {
    std::vector<data_item> reference_items;
    std::vector<data_item> parallel_items;
    std::cout << "generating an array of objects";
    generate_for_run(reference_items, sizes, requested_size, 2);  // the parallel copy, the check
    if (!rest_of_run_fits(reference_items, 0, 2, true))
      end_refused_run(out_of_memory(requested_size));
    parallel_items = reference_items;
    std::cout << "sorting an array... (sort type: array of objects)\n";

    auto start = std::chrono::steady_clock::now();
    reference_sort(reference_items.begin(), reference_items.end(), comp_key{}, comp_value{});
    auto end = std::chrono::steady_clock::now();
    const std::int64_t reference_ms = elapsed_ms(start, end);
    // Kept, not emptied: the parallel result is compared with it item for item below.

    std::cout << std::setiosflags(std::ios_base::fixed) << std::setprecision(4)
              << "execution time (std::sort): " << reference_ms << " ms ";

    start = std::chrono::steady_clock::now();
    parallel(parallel_items.begin(), parallel_items.end(), comp_key{}, comp_value{});
    end = std::chrono::steady_clock::now();
    const std::int64_t parallel_ms = elapsed_ms(start, end);

    std::size_t pos = 0;
    // verify_sorted checks a copy of its own
    if (!rest_of_run_fits(parallel_items, 0, 1, false))
      end_refused_run(out_of_memory(requested_size));
    // The order alone cannot see an item lost or doubled: the result must also equal the
    // reference sort's, item for item; the first difference is the failing position.
    bool passed = verify_sorted(parallel_items, pos);
    if (passed) {
      pos = first_difference(parallel_items, reference_items);
      passed = pos == parallel_items.size();
    }
    set_console_text_attribute(console, passed ? attribute_normal : attribute_failure);
    std::cout << "<--> (internal::parallel_sort): " << parallel_ms << " ms "
              << "\n";
    std::cout << "verification: ";
    if (passed) {
      const stress_figures figures = compute_stress_figures(reference_ms, parallel_ms);
      std::cout << std::setiosflags(std::ios_base::fixed) << std::setprecision(2)
                << "passed... [ time_diff: " << figures.time_diff << " ms ("
                << "ratio: " << figures.ratio << "% (" << figures.factor
                << "x faster)) depth = " << internal::sort_depth.load() << " ]"
                << "\n";
    } else {
      report_failure(parallel_items, pos);
    }
    std::cout << "\n";
    std::cout.flush();  // a stress test runs until it is stopped: keep every finished pass
    // Nobody can read the output any more: stop, and say so on standard error.
    if (output_was_lost()) end_after_lost_output();
  } catch (const std::bad_alloc&) {
    end_refused_run(out_of_memory(requested_size));
  }
}

void run_stress_test() {
  const items_sort parallel =
      internal::parallel_stable_sort<std::vector<data_item>::iterator, comp_key, comp_value>;
  for (;;) run_stress_pass(parallel, console_handle, default_size_range());
}
