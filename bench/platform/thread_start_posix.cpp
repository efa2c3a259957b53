// SPDX-License-Identifier: MIT
#include <pthread.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "quorlith/sort_engine/program_names.hpp"
#include "thread_start.hpp"

std::size_t system_thread_limit() {
  std::ifstream file("/proc/sys/kernel/threads-max");
  std::size_t limit = 0;
  return file >> limit ? limit : 0;
}

namespace {

// A well-formed team that no system could run (OMP_NUM_THREADS=100000000) makes libomp abort as
// it starts, out of heap, before the program could say why; libgomp starts and then fails to
// make the threads. On libomp the count is kept for the admission's refusal and the runtime given
// one thread meanwhile, while the static objects are made and so before the runtime starts: the
// run is refused before any team starts. A setting that is not a list of counts is the record
// library's to drop (openmp_settings.cpp), whichever of the two runs first.
std::size_t team_beyond_the_system() {
#ifdef KMP_VERSION_MAJOR  // libomp builds are POSIX builds: setenv is there
  const char* thread_count = std::getenv("OMP_NUM_THREADS");
  if (thread_count == nullptr ||
      !quorlith::detail::openmp_runtime::is_thread_count_list(thread_count))
    return 0;
  const unsigned long long first_count = std::strtoull(thread_count, nullptr, 10);
  const std::size_t system_limit = system_thread_limit();
  if (system_limit != 0 && first_count > system_limit) {
    setenv("OMP_NUM_THREADS", "1", 1);
    return static_cast<std::size_t>(first_count);
  }
#endif
  return 0;
}

}  // namespace

std::size_t unstartable_team_requested = team_beyond_the_system();

namespace {

// A started probe thread waits until every probe has started, so that all hold their stacks at
// once.
struct probe_gate {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t opened = PTHREAD_COND_INITIALIZER;
  bool open = false;
};

extern "C" void* wait_at_gate(void* argument) {
  auto* gate = static_cast<probe_gate*>(argument);
  pthread_mutex_lock(&gate->mutex);
  while (!gate->open) pthread_cond_wait(&gate->opened, &gate->mutex);
  pthread_mutex_unlock(&gate->mutex);
  return nullptr;
}

}  // namespace

bool threads_beyond_limits(std::size_t count) {
  rlimit processes{};
  const std::size_t system_limit = system_thread_limit();
  return (system_limit != 0 && count > system_limit) ||
         (getrlimit(RLIMIT_NPROC, &processes) == 0 && processes.rlim_cur != RLIM_INFINITY &&
          count > processes.rlim_cur);
}

int threads_cannot_start(std::size_t count, std::size_t stack_bytes) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return ENOMEM;
  pthread_attr_setstacksize(&attributes,
                            stack_bytes);  // a size below the minimum keeps the default
  probe_gate gate;
  std::vector<pthread_t> started;
  started.reserve(count);
  int error = 0;
  for (std::size_t k = 0; k < count && error == 0; ++k) {
    pthread_t thread;
    error = pthread_create(&thread, &attributes, wait_at_gate, &gate);
    if (error == 0) started.push_back(thread);
  }
  pthread_mutex_lock(&gate.mutex);
  gate.open = true;
  pthread_cond_broadcast(&gate.opened);
  pthread_mutex_unlock(&gate.mutex);
  for (const pthread_t thread : started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return error;
}

std::size_t running_threads() {
  std::ifstream status("/proc/self/status");
  std::string field;
  std::size_t threads = 0;
  while (status >> field && field != "Threads:") status.ignore(1 << 20, '\n');
  status >> threads;
  return threads > 0 ? threads : 1;
}
