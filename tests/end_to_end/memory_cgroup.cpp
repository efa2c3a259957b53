// SPDX-License-Identifier: MIT
#include "memory_cgroup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Writes text to a control file; false when the kernel refuses it.
bool write_file(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.flush();
  return static_cast<bool>(file);
}

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

memory_cgroup::memory_cgroup(std::size_t limit_bytes) {
  // Version 1 mounts the memory controller on a hierarchy of its own ("N:memory:/path"); version
  // 2 has one hierarchy ("0::/path").
  std::ifstream self("/proc/self/cgroup");
  std::string line, v1_group, v2_group;
  while (std::getline(self, line)) {
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    if (("," + controllers + ",").find(",memory,") != std::string::npos)
      v1_group = line.substr(second + 1);
    if (controllers.empty()) v2_group = line.substr(second + 1);
  }
  const bool v1 = !v1_group.empty() && exists("/sys/fs/cgroup/memory");
  const std::string parent = v1 ? "/sys/fs/cgroup/memory" + v1_group : "/sys/fs/cgroup" + v2_group;
  static int groups_made = 0;
  std::ostringstream name;
  name << parent << (parent.back() == '/' ? "" : "/") << "quorlith-test-" << getpid() << "-"
       << ++groups_made;
  if (mkdir(name.str().c_str(), 0755) != 0) {
    why_not_ = "cannot make " + name.str() + ": " + std::strerror(errno);
    return;
  }
  dir_ = name.str();
  const std::string limit = std::to_string(limit_bytes);
  const bool limited =
      v1 ? write_file(dir_ + "/memory.limit_in_bytes", limit) &&
               (!exists(dir_ + "/memory.memsw.limit_in_bytes") ||
                write_file(dir_ + "/memory.memsw.limit_in_bytes", limit))
         : write_file(dir_ + "/memory.max", limit) &&
               (!exists(dir_ + "/memory.swap.max") || write_file(dir_ + "/memory.swap.max", "0"));
  if (!limited) {
    why_not_ = "cannot limit the memory of " + dir_;
    return;
  }
  procs_ = dir_ + "/cgroup.procs";
}

memory_cgroup::~memory_cgroup() {
  if (dir_.empty()) return;
  // A group can be removed once its last process is gone, which the kernel may note a little
  // after the child has been waited for.
  for (int attempt = 0; attempt < 50 && rmdir(dir_.c_str()) != 0 && errno == EBUSY; ++attempt)
    usleep(20000);
}
