// SPDX-License-Identifier: MIT
// Carrying an exception out of a team. No exception may leave an OpenMP task or region, so every
// place where the engine runs a comparator or a swap on a team catches what they throw, keeps the
// first exception of the sort, and tells the rest of the work to stop; the entry rethrows it to
// its caller once the team has finished.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <utility>

#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace first_failure {

// The first exception thrown inside one sort, and whether there was one. Shared by the sort's
// threads; read by the entry after its region has ended.
class record {
 public:
  // True once an exception has been kept: the work still to come is to be dropped. A hint for
  // stopping early only, so relaxed; the region's end orders the exception itself.
  bool failed() const noexcept { return failed_.load(std::memory_order_relaxed); }

  // Keeps the exception being handled, if it is the first; later ones are dropped.
  void keep_current() noexcept {
    if (!claimed_.exchange(true, std::memory_order_acq_rel)) first_ = std::current_exception();
    failed_.store(true, std::memory_order_release);
  }

  // Runs work(), keeping what it throws instead of letting it leave: for the body of a task or
  // a loop iteration of a region, which no exception may leave.
  template <class Work>
  void run(Work&& work) noexcept {
    try {
      std::forward<Work>(work)();
    } catch (...) {
      keep_current();
    }
  }

  // Throws the kept exception, if any. Call after every thread that could keep one has finished.
  void rethrow_if_failed() const {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::atomic<bool> claimed_{false};
  std::atomic<bool> failed_{false};
  std::exception_ptr first_;
};

// Thrown where a thread finds that the sort has failed elsewhere and its own step cannot finish;
// it unwinds to the step's guard, which drops it, since the record already holds an exception.
struct sort_abandoned {};

// The user's comparator together with what every copy that a task takes must know of the sort
// it serves: the record to report to, and how many threads a step needs to be shared. Compares
// exactly as the comparator does.
template <class Compare>
struct guarded_compare {
  Compare comp;
  record* failures;
  std::ptrdiff_t sharing_threads;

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
record* record_of(const Compare&) noexcept {
  return nullptr;
}
template <class Compare>
record* record_of(const guarded_compare<Compare>& comp) noexcept {
  return comp.failures;
}

// The threads that a step of the sort that comp serves needs to be shared: the sort's own figure,
// or min_sharing_threads for a comparator that carries none.
template <class Compare>
std::ptrdiff_t sharing_threads_of(const Compare&) noexcept {
  return tunables::min_sharing_threads;
}
template <class Compare>
std::ptrdiff_t sharing_threads_of(const guarded_compare<Compare>& comp) noexcept {
  return comp.sharing_threads;
}

// True when the sort that comp serves has failed and its remaining work is to be dropped.
template <class Compare>
bool sort_failed(const Compare& comp) noexcept {
  const record* failures = record_of(comp);
  return failures != nullptr && failures->failed();
}

// Runs work(); an exception it throws is kept in comp's record instead of leaving, so that the
// caller may be a task or a region's block. Without a record the exception goes on.
template <class Compare, class Work>
void run_guarded(const Compare& comp, Work&& work) {
  record* failures = record_of(comp);
  if (failures == nullptr) {
    std::forward<Work>(work)();
  } else {
    failures->run(std::forward<Work>(work));
  }
}

}  // namespace first_failure
}  // namespace detail
}  // namespace quorlith
