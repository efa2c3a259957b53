// SPDX-License-Identifier: MIT
// The two runs that the menu offers: one interactive single run (single_run.cpp) and the endless
// stress test (stress_run.cpp), and what they share (runs.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "console/record_console.hpp"
#include "platform/console.hpp"
#include "record/data_item.hpp"
#include "record/generation.hpp"

// Drawn array sizes of the stress test and of a single run given 0: 10^7 to 10^8 items.
size_range default_size_range();

// Fills a run's array with init, admitting the run once its size is known (admit_run, with
// copies_alongside full copies that the run makes afterwards). A refused run, or one whose array
// cannot grow, ends the program with the refusal and status 1.
void generate_for_run(std::vector<data_item>& items, size_range range, std::size_t& N,
                      std::size_t copies_alongside);

// Whole milliseconds from start to end of a monotonic clock, the fraction dropped.
std::int64_t elapsed_ms(std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::time_point end);

// Widens a one-character answer as a signed char and clears bit 5, so that exactly "Y"/"y" give
// 'Y' and "N"/"n" give 'N'.
int fold_answer(char answer);

// Verifies a single run's sorted items and writes the verdict after "(verification: ": the
// key-then-value order on a copy (a broken one is reported by report_failure), then that the
// items are those that were generated, counted in generated; a count that differs is a failed
// verification that names the item and both counts.
void report_verification(const std::vector<data_item>& items, const item_counts& generated);

// Asks for N, generates and sorts N items with parallel_stable_sort, reports the time, the depth
// and the verdict, and prints the array on request.
void run_demo();

// A sort of a whole array into key-then-value order, as the stress test calls it.
using items_sort = void (*)(std::vector<data_item>::iterator, std::vector<data_item>::iterator,
                            comp_key, comp_value);

// The figures of a passed pass: |difference| in ms, the ratio in percent and the speed-up factor.
struct stress_figures {
  double time_diff;
  double ratio;
  double factor;
};
stress_figures compute_stress_figures(std::int64_t reference_ms, std::int64_t parallel_ms);

// One pass of the stress test: a random array of a size drawn from sizes, sorted by reference_sort
// and by parallel, with the verdict on the parallel result coloured on console.
void run_stress_pass(items_sort parallel, console_handle_t console, size_range sizes);

// The stress test: passes of parallel_stable_sort against reference_sort, until stopped from
// outside.
[[noreturn]] void run_stress_test();
