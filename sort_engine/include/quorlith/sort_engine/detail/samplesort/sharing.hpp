// SPDX-License-Identifier: MIT
// Who does a level's work: one thread alone, the whole team of the region it is called in, or a
// group of that team's threads while the others run levels of other pieces. The level is written
// once over these three; a team's or a group's kind shares each loop among its threads and runs
// each step on one of them, ending each at a barrier that publishes what it wrote.
#pragma once

#if !defined(_OPENMP)
// Built without OpenMP the entries sort on the calling thread and this header's pragmas are
// ignored on purpose; a system header's warnings are not shown, so none is shown for them.
#pragma GCC system_header
#endif

#include <atomic>
#include <cstddef>
#include <thread>

#include "../common/spin.hpp"
#include "../common/team_limits.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace samplesort {

// The calling thread does everything, in order.
struct one_thread {
  static int threads() { return 1; }
  static int thread() { return 0; }
  template <class Step>
  static void single(Step&& step) {
    step();
  }
  template <class Body>
  static void for_each(std::ptrdiff_t count, Body&& body) {
    for (std::ptrdiff_t i = 0; i < count; ++i) body(i);
  }
};

// Every thread of the enclosing region calls each member, in the same order: loops are shared,
// steps run on one thread, and each ends at a barrier.
struct whole_team {
  static int threads() { return team_limits::team_size(); }
  static int thread() { return team_limits::thread_number(); }
  template <class Step>
  static void single(Step&& step) {
#pragma omp single
    step();
  }
  template <class Body>
  static void for_each(std::ptrdiff_t count, Body&& body) {
#pragma omp for schedule(dynamic, 1)
    for (std::ptrdiff_t i = 0; i < count; ++i) body(i);
  }
};

// A barrier for the `size` threads of one group. A thread that waits spins briefly, then yields
// its core, so that a team larger than the machine still moves on.
class group_barrier {
 public:
  // Makes it a barrier of `size` threads; none may be waiting.
  void reset(int size) {
    size_ = size;
    arrived_.store(0, std::memory_order_relaxed);
  }
  // Returns once every thread of the group has called it as often as this thread has.
  void wait() {
    const unsigned generation = generation_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == size_) {
      arrived_.store(0, std::memory_order_relaxed);
      generation_.fetch_add(1, std::memory_order_acq_rel);
      return;
    }
    for (int spins = 0; generation_.load(std::memory_order_acquire) == generation; ++spins) {
      if (spins < tunables::samplesort_group_spins) {
        spin::pause_once();
      } else {
        std::this_thread::yield();
      }
    }
  }

 private:
  int size_ = 1;
  std::atomic<int> arrived_{0};
  std::atomic<unsigned> generation_{0};
};

// What a group's threads share: its barrier, and two counters that its loops take in turn.
struct group_state {
  group_barrier barrier;
  std::atomic<std::ptrdiff_t> taken[2] = {};
  // Readies it for a group of `size` threads that none of its former threads still uses.
  void reset(int size) {
    barrier.reset(size);
    taken[0].store(0, std::memory_order_relaxed);
    taken[1].store(0, std::memory_order_relaxed);
  }
};

// The threads [first, first + size) of the enclosing region as a group: every thread of the group
// calls each member in the same order, loops are shared by the group's threads, steps run on its
// first, and each ends at the group's barrier. Holds this thread's place in the group.
class sub_team {
 public:
  sub_team(group_state& shared, int size, int rank) : shared_(shared), size_(size), rank_(rank) {}
  int threads() const { return size_; }
  int thread() const { return rank_; }
  template <class Step>
  void single(Step&& step) const {
    if (rank_ == 0) step();
    shared_.barrier.wait();
  }
  // Loop k takes its indices from counter k % 2; the other one, last taken by loop k - 1, which
  // every thread of the group has left, is set to zero for loop k + 1 by the group's first.
  template <class Body>
  void for_each(std::ptrdiff_t count, Body&& body) const {
    std::atomic<std::ptrdiff_t>& taken = shared_.taken[loops_ % 2];
    if (rank_ == 0) shared_.taken[(loops_ + 1) % 2].store(0, std::memory_order_relaxed);
    ++loops_;
    for (std::ptrdiff_t i = taken.fetch_add(1, std::memory_order_relaxed); i < count;
         i = taken.fetch_add(1, std::memory_order_relaxed)) {
      body(i);
    }
    shared_.barrier.wait();
  }

 private:
  group_state& shared_;
  const int size_;
  const int rank_;
  mutable unsigned loops_ = 0;  // the loops this thread has run in the group
};

}  // namespace samplesort
}  // namespace detail
}  // namespace quorlith
