// SPDX-License-Identifier: MIT
// The main of the test executables on Windows: GoogleTest's own, except that the process ends as
// the program's does (end_process), so that a run whose tests are done never waits in the C
// runtime's exit handlers.
#include <gtest/gtest.h>

#include "platform/process_end.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  end_process(RUN_ALL_TESTS());
}
