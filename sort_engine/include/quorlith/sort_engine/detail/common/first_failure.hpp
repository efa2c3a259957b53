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

}  // namespace first_failure
}  // namespace detail
}  // namespace quorlith
