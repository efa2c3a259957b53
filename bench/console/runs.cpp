// SPDX-License-Identifier: MIT
// What the single run and the stress test share: the size range, the clock and the answers.
#include "runs.hpp"

#include <cmath>
#include <iostream>

#include "admission/admission.hpp"

size_range default_size_range() {
  return {static_cast<std::size_t>(std::pow(10.0, 7)), static_cast<std::size_t>(std::pow(10.0, 8))};
}

void generate_for_run(std::vector<data_item>& items, size_range range, std::size_t& N,
                      std::size_t copies_alongside) {
  // Kept outside the callbacks, since init returns only a bool and the reason for a refusal must
  // outlive the call.
  run_verdict verdict{refusal::none, 0, 0};
  const bool generated = init(
      items, range, N,
      [&](const std::vector<data_item>& before, std::size_t count) {
        verdict = admit_run(before, count, copies_alongside);
        return verdict.admitted();
      },
      [&](const std::vector<data_item>& before, std::size_t left) {
        return rest_of_run_fits(before, left, copies_alongside, true);
      });
  // Tested before generated, so that a refused run is reported with its own reason; only an
  // admitted run that came back unfinished is put down to memory.
  if (!verdict.admitted()) end_refused_run(verdict);
  if (!generated) end_refused_run(out_of_memory(N));
}

void report_verification(const std::vector<data_item>& items, const item_counts& generated) {
  std::size_t pos = 0;
  const bool in_order = verify_sorted(items, pos);
  std::cout << "(verification: ";
  if (!in_order) {
    report_failure(items, pos);
    return;
  }
  data_item item{};
  std::size_t in_sorted = 0;
  std::size_t in_generated = 0;
  // Order alone would pass an array that lost one item and doubled another, so the counts of the
  // items are compared as well.
  if (first_count_difference(count_items(items), generated, item, in_sorted, in_generated)) {
    std::cout << "failed: the sorted array holds " << in_sorted << " of the item (" << item.key
              << " " << item.value << "), the generated one " << in_generated << ")\n";
    return;
  }
  std::cout << "passed...)"
            << "\n";
}

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::time_point end) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
}

int fold_answer(char answer) {
  // 'y' is 0x79 and becomes 0x59, 'Y'; a byte of 0x80 or more turns negative and stays so,
  // matching neither letter.
  return static_cast<int>(static_cast<signed char>(answer)) & ~0x20;
}
