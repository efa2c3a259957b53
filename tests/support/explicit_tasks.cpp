// SPDX-License-Identifier: MIT
#include "explicit_tasks.hpp"

#include <atomic>

// A build that gives the runtime's tool interface to another tool (ThreadSanitizer's archer, which
// libomp starts only when the program defines no tool of its own) leaves the count out.
#if __has_include(<omp-tools.h>) && !defined(QUORLITH_NO_TASK_COUNT)
#include <omp-tools.h>
#define QUORLITH_HAVE_OMPT 1
#endif

namespace {
std::atomic<bool> started{false};
std::atomic<std::int64_t> tasks{0};
}  // namespace

namespace explicit_tasks {
bool compiled() {
#ifdef QUORLITH_HAVE_OMPT
  return true;
#else
  return false;
#endif
}
bool counted() {
  return started.load();
}
std::int64_t made() {
  return tasks.load();
}
}  // namespace explicit_tasks

#ifdef QUORLITH_HAVE_OMPT
namespace {

void on_task_create(ompt_data_t*, const ompt_frame_t*, ompt_data_t*, int flags, int, const void*) {
  if (flags & ompt_task_explicit) tasks.fetch_add(1, std::memory_order_relaxed);
}

int initialize(ompt_function_lookup_t lookup, int, ompt_data_t*) {
  const auto set_callback = reinterpret_cast<ompt_set_callback_t>(lookup("ompt_set_callback"));
  if (set_callback == nullptr) return 0;
  const bool set =
      set_callback(ompt_callback_task_create, reinterpret_cast<ompt_callback_t>(&on_task_create)) ==
      ompt_set_always;
  started = set;
  return 1;
}

void finalize(ompt_data_t*) {}

}  // namespace

// The runtime calls this once as it starts; a non-null result starts the tool.
extern "C" ompt_start_tool_result_t* ompt_start_tool(unsigned int, const char*) {
  static ompt_start_tool_result_t result{&initialize, &finalize, {}};
  return &result;
}
#endif
