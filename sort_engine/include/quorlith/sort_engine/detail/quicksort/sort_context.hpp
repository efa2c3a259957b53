// SPDX-License-Identifier: MIT
// The context that qsort3w carries with its comparator into every task: the sort's
// failure record and its sharing threshold. Where a caller's own region runs qsort3w with a bare
// comparator, the same helpers answer with no record and the default threshold.
#pragma once

#include <cstddef>
#include <utility>

#include "../common/first_failure.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace sort_context {

// The sort's context: the user's comparator together with what every copy that a task takes
// must know of the sort it serves, the record to report to and how many threads a step needs to
// be shared. Compares exactly as the comparator does.
template <class Compare>
struct context {
  Compare comp;
  first_failure::record* failures;
  int sharing_threads;

  template <class A, class B>
  bool operator()(const A& a, const B& b) {
    return comp(a, b);
  }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return comp(a, b);
  }
};

// The record that comp reports to, or nullptr for a comparator that carries none (a caller's own
// region running qsort3w): there an exception escapes as before, and the runtime ends the program.
template <class Compare>
first_failure::record* record_of(const Compare&) noexcept {
  return nullptr;
}
template <class Compare>
first_failure::record* record_of(const context<Compare>& comp) noexcept {
  return comp.failures;
}

// The threads that a step of the sort that comp serves needs to be shared: the sort's own figure,
// or min_sharing_threads for a comparator that carries none.
template <class Compare>
int sharing_threads_of(const Compare&) noexcept {
  return tunables::min_sharing_threads;
}
template <class Compare>
int sharing_threads_of(const context<Compare>& comp) noexcept {
  return comp.sharing_threads;
}

// True when the sort that comp serves has failed and its remaining work is to be dropped.
template <class Compare>
bool sort_failed(const Compare& comp) noexcept {
  const first_failure::record* failures = record_of(comp);
  return failures != nullptr && failures->failed();
}

// Runs work(); an exception it throws is kept in comp's record instead of leaving, so that the
// caller may be a task or a region's block. Without a record the exception goes on.
template <class Compare, class Work>
void run_guarded(const Compare& comp, Work&& work) {
  first_failure::record* failures = record_of(comp);
  if (failures == nullptr) {
    std::forward<Work>(work)();
  } else {
    failures->run(std::forward<Work>(work));
  }
}

}  // namespace sort_context
}  // namespace detail
}  // namespace quorlith
