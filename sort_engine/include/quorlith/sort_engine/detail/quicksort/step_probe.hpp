// SPDX-License-Identifier: MIT
// Scopes around the recursion's work through which a profiling build watches it: partition
// steps, the passes a shared step deals out and their jobs, and the final tasks. Empty, and
// compiled to nothing, unless the build defines QUORLITH_STEP_PROBE, before the engine's headers,
// as the name of a type with
//   static std::int64_t begin(work kind, const void* first, std::ptrdiff_t elements);
//   static void end(std::int64_t token, work kind, const void* first, std::ptrdiff_t elements);
// (compare/profile_key_sort.cpp is one). A scope calls begin when it opens and end with begin's
// answer when it closes, on the same thread. Such a program sorts with comparator types of its
// own, so that no instantiation of the watched engine meets another file's unwatched one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorlith {
namespace detail {
namespace probe {

enum class work {
  step,         // a partition step on one thread
  shared_step,  // a partition step that the team shared (its jobs are what the threads did)
  job,          // one job of a shared step; first names its share
  final_task,   // a range that one final task sorts whole
  share,        // a shared step's dealing out of one pass, on the step's own thread
};

#ifdef QUORLITH_STEP_PROBE
// Watches the work between its construction and its end.
class watching_scope {
 public:
  template <class RandomIt>
  watching_scope(work kind, RandomIt first, std::ptrdiff_t elements)
      : kind_(kind),
        first_(std::addressof(*first)),
        elements_(elements),
        token_(QUORLITH_STEP_PROBE::begin(kind, first_, elements)) {}
  watching_scope(const watching_scope&) = delete;
  watching_scope& operator=(const watching_scope&) = delete;
  // The step turned out to be shared.
  void shared(bool was_shared) {
    if (was_shared) kind_ = work::shared_step;
  }
  ~watching_scope() { QUORLITH_STEP_PROBE::end(token_, kind_, first_, elements_); }

 private:
  work kind_;
  const void* first_;
  std::ptrdiff_t elements_;
  std::int64_t token_;
};
using scope = watching_scope;
#else
struct quiet_scope {
  template <class RandomIt>
  quiet_scope(work, RandomIt, std::ptrdiff_t) {}
  void shared(bool) {}
};
using scope = quiet_scope;
#endif

}  // namespace probe
}  // namespace detail
}  // namespace quorlith
