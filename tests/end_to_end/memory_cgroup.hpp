// SPDX-License-Identifier: MIT
// A memory control group for one child process: made below the test's own group, with a memory
// limit and no swap, and removed when it goes out of scope.
#pragma once

#include <cstddef>
#include <string>

class memory_cgroup {
 public:
  // Makes the group; made() tells whether that worked (it needs root and a memory controller).
  explicit memory_cgroup(std::size_t limit_bytes);
  ~memory_cgroup();
  memory_cgroup(const memory_cgroup&) = delete;
  memory_cgroup& operator=(const memory_cgroup&) = delete;

  bool made() const { return !procs_.empty(); }
  const std::string& why_not() const { return why_not_; }  // when not made
  const std::string& procs() const { return procs_; }      // the file a child writes its pid to

 private:
  std::string dir_;
  std::string procs_;
  std::string why_not_;
};
