// SPDX-License-Identifier: MIT
#include <iostream>
#include <new>

#include "admission/admission.hpp"
#include "quorlith/sort_engine.hpp"
#include "runs.hpp"

void run_demo() {
  std::size_t N = 0;
  std::cout << "Enter the number of data items N = ";
  // Input that is no number leaves N at 0, which asks for a drawn size; the failed stream then
  // also leaves the answer below at 0, so the array is not printed.
  std::cin >> N;
  std::cout << "generating an array of objects";
  try {
    std::vector<data_item> items;
    generate_for_run(items, default_size_range(), N, 1);  // the verification copy
    // Counted before the sort, which reorders items in place and would leave no record of what was
    // generated.
    const item_counts generated = count_items(items);

    const auto start = std::chrono::steady_clock::now();
    std::cout << "sorting the array of objects in parallel...\n";
    internal::parallel_stable_sort(items.begin(), items.end(), comp_key{}, comp_value{});
    const auto end = std::chrono::steady_clock::now();

    std::cout << "Execution Time: " << elapsed_ms(start, end) << " ms "
              << "depth = " << internal::sort_depth.load() << " ";
    // Nothing is left to append and no sort is to come, so no new threads are counted.
    if (!rest_of_run_fits(items, 0, 1, false))  // the verification copy
      end_refused_run(out_of_memory(N));
    report_verification(items, generated);

    char answer = 0;
    std::cout << "Do you want to output the array [Y/N]?";
    std::cin >> answer;
    if (fold_answer(answer) == 'Y') print_items(items.begin(), items.end());
  } catch (const std::bad_alloc&) {
    end_refused_run(out_of_memory(N));
  }
}
