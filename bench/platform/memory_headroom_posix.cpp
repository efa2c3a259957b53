// SPDX-License-Identifier: MIT
// The machine's memory, the process's resource limits and its own size, as POSIX and Linux's
// /proc and /sys tell them.
#include <pthread.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cgroup_reader.hpp"
#include "memory_headroom.hpp"

namespace {

// The number of a "Name: <n>" field of /proc/self/status (sizes are in kB), or 0 when missing.
std::size_t own_status_number(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0)
      return std::strtoull(line.c_str() + name.size() + 1, nullptr, 10);
  }
  return 0;
}

// What a resource limit leaves beyond used bytes; no_memory_limit when there is no limit.
std::size_t limit_headroom(int resource, std::size_t used) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return no_memory_limit;
  const auto cap = static_cast<std::size_t>(limit.rlim_cur);
  return cap > used ? cap - used : 0;
}

}  // namespace

std::size_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return no_memory_limit;  // unknown: no limit
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
}

void share_one_heap_under_limits() {
#ifdef __GLIBC__
  rlimit address_space{}, data{};
  const bool limited =
      (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) ||
      (getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY);
  if (limited) mallopt(M_ARENA_MAX, 1);
#endif
}

memory_headroom memory_headroom_now() {
  errno = 0;
  std::ifstream self_cgroup_file("/proc/self/cgroup");
  int unreadable = 0;
  if (!self_cgroup_file.is_open() && (errno == EMFILE || errno == ENFILE || errno == ENOMEM))
    unreadable = errno;
  std::stringstream self_cgroup;
  self_cgroup << self_cgroup_file.rdbuf();
  int cgroup_unreadable = 0;
  const std::size_t resident =
      std::min(physical_memory_bytes(),
               cgroup_memory_headroom("/sys/fs/cgroup", self_cgroup.str(), &cgroup_unreadable));
  if (unreadable == 0) unreadable = cgroup_unreadable;
  return {resident, limit_headroom(RLIMIT_AS, own_status_number("VmSize") << 10),
          limit_headroom(RLIMIT_DATA, own_status_number("VmData") << 10), unreadable};
}
