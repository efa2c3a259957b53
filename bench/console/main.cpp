// SPDX-License-Identifier: MIT
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/process_end.hpp"
#include "runs.hpp"

int main() {
  const std::string banner = "Quorlith v.2.00 by Osmerand";
  std::cout << banner << "\n\n";
  char answer = 0;
  std::cout << "Do you want to run stress test first [Y/N]?";
  std::cin >> answer;
  std::cout << "\n";
  // Any other answer, or input already at its end, which leaves answer at 0, matches neither
  // letter: no run starts and the program goes straight on to the flush and the exit.
  const int folded = fold_answer(answer);
  if (folded == 'Y') run_stress_test();
  if (folded == 'N') run_demo();
  std::cout.flush();
  // Output that could not be written is no success.
  if (output_was_lost()) end_after_lost_output();
  end_process(0);
}
