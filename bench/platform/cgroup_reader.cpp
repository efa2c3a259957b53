// SPDX-License-Identifier: MIT
// What memory control groups leave a run, read from their files.
#include "cgroup_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "memory_headroom.hpp"

namespace {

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
