// SPDX-License-Identifier: MIT
// Dealing one partition step's work out to the team: a list of jobs that the owning thread and
// helper tasks take one at a time.
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "../common/checks.hpp"
#include "../common/first_failure.hpp"
#include "sort_context.hpp"
#include "step_probe.hpp"

namespace quorlith {
namespace detail {
namespace shared_step {

// Runs job(k, comp) for every k of [0, jobs) on the calling thread and on tasks of the current
// team, each taking the next k not yet taken, and returns, when all have run, how many threads
// took part. The calling thread takes jobs too, so a busy team costs no waiting: a task that
// starts late finds nothing left. Every task works with its own copy of comp. Call from inside a
// parallel region (or alone, where the caller takes every job). When comp carries a failure
// record, a job that throws has its exception kept there, no job starts once the sort has
// failed, and share_out throws first_failure::sort_abandoned after all have stopped, since
// the step's later passes need every job's result.
template <class Compare, class Job>
std::ptrdiff_t share_out(std::ptrdiff_t jobs, Compare comp, const Job& job) {
  std::atomic<std::ptrdiff_t> next_job{0};
  std::atomic<std::ptrdiff_t> taking_part{0};
#ifdef QUORLITH_ENGINE_ASSERTS
  std::atomic<std::ptrdiff_t> jobs_run{0};  // checked below; release builds do not count
#endif
  auto take_jobs = [&](Compare& own_comp) {
    std::ptrdiff_t k = next_job.fetch_add(1, std::memory_order_relaxed);
    if (k < jobs) taking_part.fetch_add(1, std::memory_order_relaxed);
    for (; k < jobs && !sort_context::sort_failed(own_comp);
         k = next_job.fetch_add(1, std::memory_order_relaxed)) {
      sort_context::run_guarded(own_comp, [&] {
        [[maybe_unused]] const probe::scope watched(probe::work::job, &next_job, 1);
        job(k, own_comp);
      });
#ifdef QUORLITH_ENGINE_ASSERTS
      jobs_run.fetch_add(1, std::memory_order_relaxed);
#endif
    }
  };
  [[maybe_unused]] const probe::scope watched(probe::work::share, &next_job, jobs);
  const std::ptrdiff_t helpers =
      std::min<std::ptrdiff_t>(jobs, omp_get_num_threads()) - 1;  // the caller is one
  for (std::ptrdiff_t h = 0; h < helpers; ++h) {
#pragma omp task untied firstprivate(comp) shared(take_jobs)
    take_jobs(comp);
  }
  take_jobs(comp);
#pragma omp taskwait
  // Only now may the step's stack arrays go: no job is still running.
  if (sort_context::sort_failed(comp)) throw first_failure::sort_abandoned{};
    // Every job ran exactly once.
#ifdef QUORLITH_ENGINE_ASSERTS
  QUORLITH_DEBUG_ASSERT(jobs_run.load() == std::max<std::ptrdiff_t>(jobs, 0));
#endif
  return taking_part.load(std::memory_order_relaxed);
}

}  // namespace shared_step
}  // namespace detail
}  // namespace quorlith
