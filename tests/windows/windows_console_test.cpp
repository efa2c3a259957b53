// SPDX-License-Identifier: MIT
// The Windows console layer: the colour change comes after everything written before it, and the
// physical memory is the system's figure. What the stop handler does is tested in a console window
// (console_window_test.py).
#include <gtest/gtest.h>
#include <windows.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "admission/admission.hpp"
#include "admission/memory_rule.hpp"
#include "platform/cgroup_reader.hpp"
#include "platform/console.hpp"
#include "platform/memory_headroom.hpp"
#include "platform/process_end.hpp"
#include "platform/thread_stacks.hpp"
#include "platform/thread_start.hpp"

namespace {

// A stream buffer that notes how much text had reached it at each flush.
class flush_recorder : public std::stringbuf {
 public:
  std::vector<std::string> flushed;

 protected:
  int sync() override {
    flushed.push_back(str());
    return 0;
  }
};

TEST(windows_console, a_colour_change_flushes_the_text_written_before_it) {
  flush_recorder recorder;
  std::streambuf* const saved = std::cout.rdbuf(&recorder);
  std::cout << "written in the earlier colour";
  set_console_text_attribute(console_handle, attribute_failure);
  std::cout << " and after";
  set_console_text_attribute(console_handle, attribute_normal);
  std::cout.rdbuf(saved);
  const std::vector<std::string> expected{"written in the earlier colour",
                                          "written in the earlier colour and after"};
  EXPECT_EQ(recorder.flushed, expected);
  EXPECT_EQ(recorder.str(), expected.back());  // the colour itself adds no bytes
}

TEST(windows_console, physical_memory_is_the_systems_figure) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  EXPECT_EQ(physical_memory_bytes(), static_cast<std::size_t>(status.ullTotalPhys));
  EXPECT_EQ(memory_headroom_now().resident, physical_memory_bytes());
}

}  // namespace
