// SPDX-License-Identifier: MIT
// Includes the engine and calls nothing: the process's environment must be as it was given, and
// nothing may be printed. Run with OMP_NUM_THREADS=3x (which the engine's avoid_libomp_faults
// would remove on libomp) and without any KMP_ setting.
#include <cstdlib>
#include <cstring>
#include <quorlith/sort_engine.hpp>

int main() {
  const char* threads = std::getenv("OMP_NUM_THREADS");
  const bool unchanged = threads != nullptr && std::strcmp(threads, "3x") == 0 &&
                         std::getenv("KMP_HOT_TEAMS_MAX_LEVEL") == nullptr &&
                         std::getenv("KMP_LOCK_KIND") == nullptr;
  return unchanged ? 0 : 1;
}
