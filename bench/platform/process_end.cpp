// SPDX-License-Identifier: MIT
#include "process_end.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

void end_process(int status) {
#ifdef _WIN32
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);  // every output is written; nothing else at exit matters to the program
#else
  std::exit(status);
#endif
}

bool output_was_lost() {
  return std::cout.bad() || std::ferror(stdout) != 0;
}

void end_after_lost_output() {
  std::cerr << "quorlith: the output could not be written\n";
  end_process(1);
}
