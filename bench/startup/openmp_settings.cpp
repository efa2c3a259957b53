// SPDX-License-Identifier: MIT
// The OpenMP settings that the program settles for itself, while its static objects are made and
// so before its runtime starts. Compiled into every executable that links the record library (the
// program, its tests, compare_sorts, the fuzzer), so that each runs with the same protections.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorlith/sort_engine.hpp"

namespace {

// Whether libomp accepts text as a lock kind on any machine, as it compares them: without regard
// to case (the kinds that need transactional memory are left out, as most processors lack it).
bool is_lock_kind(const char* text) {
  std::string kind;
  for (; *text != '\0'; ++text)
    kind += static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
  for (const char* known :
       {"tas", "test and set", "test_and_set", "test-and-set", "futex", "ticket", "queuing",
        "queue", "drdpa", "drdpa ticket", "drdpa_ticket", "drdpa-ticket"}) {
    if (kind == known) return true;
  }
  return false;
}

bool settle_openmp_settings() {
  const char* thread_count = std::getenv("OMP_NUM_THREADS");
  const std::string given = thread_count != nullptr ? thread_count : "";
  const char* tasking = std::getenv("KMP_TASKING");
  const std::string tasking_given = tasking != nullptr ? tasking : "";
  const quorlith::libomp_fault_report report = quorlith::avoid_libomp_faults();
  if (report.thread_count_dropped) {
    std::fprintf(stderr,
                 "quorlith: OMP_NUM_THREADS=\"%s\" is not a list of thread counts; it is ignored\n",
                 given.c_str());
  }
  if (report.tasking_mode_dropped) {
    std::fprintf(stderr,
                 "quorlith: KMP_TASKING=\"%s\" selects a tasking mode that the sort cannot run "
                 "in; it is ignored\n",
                 tasking_given.c_str());
  }
  // The generation's waiters poll its lock and never queue for it (generation_lock.hpp), so the
  // bookkeeping of libomp's default queuing lock only slows each item: 10^7 items on one thread
  // took 425 ms with it, 315 ms with the test-and-set lock.
  quorlith::detail::openmp_runtime::set_libomp_default("KMP_LOCK_KIND", "tas", is_lock_kind);
  return true;
}

[[maybe_unused]] const bool openmp_settings_settled = settle_openmp_settings();

}  // namespace
