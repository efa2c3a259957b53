// SPDX-License-Identifier: MIT
// The memory that control groups leave a process (cgroup_reader.cpp).
#pragma once

#include <cstddef>
#include <string>

// The room that control groups leave: the least of limit less usage over the group named in
// self_cgroup (the text of /proc/self/cgroup) and its ancestors, under the cgroup file system
// mounted at root, where usage leaves out the page cache that the kernel would reclaim.
// no_memory_limit when no group limits memory or none can be read. When a file could not be read
// for now (out of file descriptors or memory), its errno goes to unreadable.
std::size_t cgroup_memory_headroom(const std::string& root, const std::string& self_cgroup,
                                   int* unreadable = nullptr);
