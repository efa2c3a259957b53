// SPDX-License-Identifier: MIT
// What Windows tells of its memory: the physical memory only, for no per-process limit is set.
#include <windows.h>

#include "memory_headroom.hpp"

std::size_t physical_memory_bytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return no_memory_limit;  // unknown: no limit
  return static_cast<std::size_t>(status.ullTotalPhys);
}

memory_headroom memory_headroom_now() {
  return {physical_memory_bytes(), no_memory_limit, no_memory_limit, 0};
}

void share_one_heap_under_limits() {}  // no per-process address-space limit to fill
