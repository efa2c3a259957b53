// SPDX-License-Identifier: MIT
// The memory rule, and the readings that do not depend on the platform: the OpenMP runtime's
// stack settings and the control groups' files.
#include "memory_limits.hpp"

#include <omp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data_item.hpp"
#include "quorlith/sort_engine.hpp"
#include "quorlith/sort_engine/team.hpp"

namespace {

// Heap that the OpenMP runtime keeps for each thread beside its stack: libomp 19 holds about
// 1.1 MB a thread (task deques, allocator pools), libgomp far less. Rounded up, as the rule may
// only err towards refusing.
constexpr double runtime_bytes_per_thread = 2 << 20;

// Resident memory that each thread the run starts adds, and that the process adds beside its
// items and threads as the run goes (the runtime's start, the allocators' heaps): in a memory
// cgroup 170 to 280 KB a thread and up to 2.5 MB beside them were measured, on libgomp and
// libomp. Rounded up, as the rule may only err towards refusing: a cgroup kills a process that
// grows past its limit, with no message and no verdict.
constexpr double resident_bytes_per_thread = 512 << 10;
constexpr double resident_bytes_beside_threads = 4 << 20;

#ifndef KMP_VERSION_MAJOR  // libgomp: its settings are read here as libgomp reads them
// libgomp's reading of a stack setting: a whole number (leading blanks allowed), optional blanks,
// an optional B, K, M or G in either case (K when there is none) and optional blanks, nothing
// else, and no overflow when scaled. False for anything else, which libgomp rejects with a
// warning and then reads the next setting.
bool libgomp_reads_stack_size(const char* text, std::size_t& bytes) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long number = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text) return false;
  for (const char* digit = text; digit != end; ++digit) {
    if (*digit == '-') return false;  // strtoull wraps "-1" round; libgomp's check rejects it
  }
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  int shift = 10;
  if (*end != '\0') {
    switch (std::tolower(static_cast<unsigned char>(*end))) {
      case 'b':
        shift = 0;
        break;
      case 'k':
        break;
      case 'm':
        shift = 20;
        break;
      case 'g':
        shift = 30;
        break;
      default:
        return false;
    }
    ++end;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end != '\0') return false;
  }
  if (((number << shift) >> shift) != number) return false;
  bytes = static_cast<std::size_t>(number << shift);
  return true;
}

// The stack that libgomp gives its threads: OMP_STACKSIZE if libgomp accepts it, else
// GOMP_STACKSIZE if it accepts that; a size that the C library refuses for a thread (below
// PTHREAD_STACK_MIN, 0 among them) leaves the default, which libgomp then warns about, as it does
// when neither is set.
std::size_t libgomp_stack_bytes() {
  constexpr std::size_t pthread_stack_min = 16384;  // glibc's on x86-64 and most others
  for (const char* name : {"OMP_STACKSIZE", "GOMP_STACKSIZE"}) {
    const char* text = std::getenv(name);
    std::size_t bytes = 0;
    if (text == nullptr || !libgomp_reads_stack_size(text, bytes)) continue;
    return bytes < pthread_stack_min ? default_thread_stack_bytes() : bytes;
  }
  return default_thread_stack_bytes();
}
#endif

// Whether a failed open says that the file cannot be read now (the process is out of file
// descriptors or memory), as against its not being there.
bool open_failed_for_now(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// The first whole number in a file, or no_memory_limit when it holds none (memory.max holds "max").
// Sets unreadable to the errno of an open that failed for now.
std::size_t number_in_file(const std::string& path, bool& found, int& unreadable) {
  errno = 0;
  std::ifstream file(path);
  if (!file.is_open() && open_failed_for_now(errno)) unreadable = errno;
  unsigned long long number = 0;
  found = static_cast<bool>(file >> number);
  return found ? static_cast<std::size_t>(number) : no_memory_limit;
}

// Bytes of a group's usage that the kernel would reclaim before it refused memory: its page
// cache, the file pages of memory.stat (v1 counts the group's subtree as "total_" fields, v2
// counts it in the plain ones). 0 when the file cannot be read.
std::size_t reclaimable_bytes(const std::string& stat_path, bool version_one) {
  std::ifstream stat(stat_path);
  const std::string prefix = version_one ? "total_" : "";
  std::string name;
  unsigned long long value = 0;
  std::size_t reclaimable = 0;
  while (stat >> name >> value) {
    if (name == prefix + "inactive_file" || name == prefix + "active_file")
      reclaimable += static_cast<std::size_t>(value);
  }
  return reclaimable;
}

}  // namespace

thread_memory thread_memory_needs(std::size_t new_threads, std::size_t stack_bytes) {
  const auto threads = static_cast<double>(new_threads);
  // Threads are reserved address space and private data, but only their touched pages are
  // resident.
  return {threads * resident_bytes_per_thread + resident_bytes_beside_threads,
          threads * (static_cast<double>(stack_bytes) + runtime_bytes_per_thread)};
}

bool run_fits_memory(std::size_t size, std::size_t capacity, std::size_t N,
                     std::size_t copies_alongside) {
  const double item_bytes = run_peak_item_bytes(size, capacity, N, copies_alongside);
  const std::size_t running = running_threads();
  const std::size_t peak_threads = run_peak_threads();
  const thread_memory threads = thread_memory_needs(
      peak_threads > running ? peak_threads - running : 0, thread_stack_bytes());
  const memory_headroom room = memory_headroom_now();
  return item_bytes + threads.resident <= static_cast<double>(room.resident) &&
         item_bytes + threads.reserved <= static_cast<double>(room.address_space) &&
         item_bytes + threads.reserved <= static_cast<double>(room.data);
}

double run_peak_item_bytes(std::size_t size, std::size_t capacity, std::size_t N,
                           std::size_t copies_alongside) {
  const double total = static_cast<double>(size) + static_cast<double>(N);
  double grown = static_cast<double>(capacity);
  double left_behind = 0;  // the storage that the last growth moved away from
  while (grown < total) {  // std::vector doubles its capacity, starting from one item
    left_behind = grown;
    grown = grown == 0 ? 1 : 2 * grown;
  }
  const double peak_items =
      grown + std::max(left_behind, total * static_cast<double>(copies_alongside));
  return peak_items * static_cast<double>(sizeof(data_item));
}

std::size_t run_peak_threads() {
  const auto default_team = static_cast<std::size_t>(omp_get_max_threads());
  const auto sort_team = static_cast<std::size_t>(internal::sort_team_size);
  // The runtime keeps the threads of its largest top-level team alive for later regions. The
  // sorts of the key runs open sort regions from inside a default-team region: a team of one is
  // not an active level, so each of its sort regions starts a team of its own beside the kept
  // threads; a larger team does so only when nesting is allowed, once for each of its threads.
  // Such a team's threads end after its region, and may still hold their stacks while the next
  // run's team starts: both are counted.
  const bool nested_sort_teams = default_team == 1 || omp_get_max_active_levels() > 1;
  const std::size_t nested_threads = nested_sort_teams ? 2 * default_team * (sort_team - 1) : 0;
  const std::size_t peak = std::max(default_team, sort_team) + nested_threads;
  return std::min(peak, static_cast<std::size_t>(omp_get_thread_limit()));
}

std::size_t cgroup_memory_headroom(const std::string& root, const std::string& self_cgroup,
                                   int* unreadable) {
  std::size_t headroom = no_memory_limit;
  int failed_for_now = 0;
  std::istringstream lines(self_cgroup);
  std::string line;
  while (std::getline(lines, line)) {
    // "0::/path" is the unified (v2) hierarchy; "N:memory:/path" or "N:a,memory:/path" is v1's.
    const auto first_colon = line.find(':');
    const auto second_colon = line.find(':', first_colon + 1);
    if (first_colon == std::string::npos || second_colon == std::string::npos) continue;
    const std::string controllers = line.substr(first_colon + 1, second_colon - first_colon - 1);
    std::string group = line.substr(second_colon + 1);
    const bool version_one = !controllers.empty();
    std::vector<std::string> bases;  // where the hierarchy may be mounted
    if (!version_one) {
      bases = {root};
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      // A v1 controller mounted together with others sits in a folder named for all of them
      // ("cpu,memory"), which distributions often also link as "memory".
      bases = {root + "/memory", root + "/" + controllers};
    } else {
      continue;
    }
    const std::string limit_file = version_one ? "memory.limit_in_bytes" : "memory.max";
    const std::string usage_file = version_one ? "memory.usage_in_bytes" : "memory.current";
    for (const std::string& base : bases) {
      // A limit of any ancestor binds as well, so the group and each parent are looked at.
      bool mounted_here = false;
      for (std::string at = group;;) {
        const std::string dir = base + (at == "/" ? "" : at);
        bool has_limit = false;
        bool has_usage = false;
        const std::size_t limit = number_in_file(dir + "/" + limit_file, has_limit, failed_for_now);
        std::size_t usage = number_in_file(dir + "/" + usage_file, has_usage, failed_for_now);
        mounted_here = mounted_here || has_limit || has_usage;
        if (has_usage)
          usage -= std::min(usage, reclaimable_bytes(dir + "/memory.stat", version_one));
        if (has_limit && limit != no_memory_limit) {
          // A limit whose usage cannot be read leaves all of it: the group holds nothing known.
          headroom = std::min(headroom, has_usage ? (usage < limit ? limit - usage : 0) : limit);
        }
        if (at.empty() || at == "/") break;
        const auto slash = at.rfind('/');
        at = slash == 0 || slash == std::string::npos ? "/" : at.substr(0, slash);
      }
      if (mounted_here) break;  // the same hierarchy under another name would count it twice
    }
  }
  if (unreadable != nullptr) *unreadable = failed_for_now;
  return headroom;
}

std::size_t thread_stack_bytes() {
#ifdef KMP_VERSION_MAJOR  // libomp's omp.h: the runtime says what it will give (starting it)
  // libomp ranks KMP_STACKSIZE, GOMP_STACKSIZE and OMP_STACKSIZE its own way, raises a size below
  // its minimum (0 among them) to 16 KB, and under `ulimit -s unlimited` takes 64 MB: asked, it
  // answers with all of that applied.
  return kmp_get_stacksize_s();
#else
  return libgomp_stack_bytes();
#endif
}
