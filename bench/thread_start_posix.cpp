// SPDX-License-Identifier: MIT
#include <pthread.h>
#include <sys/resource.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "thread_start.hpp"

std::size_t unstartable_team_requested = 0;

// Zero means that the limit could not be read, which threads_beyond_limits takes as no limit.
std::size_t system_thread_limit() {
  std::ifstream file("/proc/sys/kernel/threads-max");
  std::size_t limit = 0;
  return file >> limit ? limit : 0;
}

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
  // The flag is read under the mutex, so a probe that gets here after the broadcast returns
  // without waiting.
  pthread_mutex_lock(&gate->mutex);
  while (!gate->open) pthread_cond_wait(&gate->opened, &gate->mutex);
  pthread_mutex_unlock(&gate->mutex);
  return nullptr;
}

}  // namespace

// Compares count alone, without the threads already running: at a limit of 1000, 1000 passes and
// 1001 does not.
bool threads_beyond_limits(std::size_t count) {
  rlimit processes{};
  const std::size_t system_limit = system_thread_limit();
  return (system_limit != 0 && count > system_limit) ||
         (getrlimit(RLIMIT_NPROC, &processes) == 0 && processes.rlim_cur != RLIM_INFINITY &&
          count > processes.rlim_cur);
}

// Returns 0 if count threads could exist at once, otherwise the first error, at which creation
// stops.
int threads_cannot_start(std::size_t count, std::size_t stack_bytes) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return ENOMEM;
  pthread_attr_setstacksize(&attributes,
                            stack_bytes);  // a size below the minimum keeps the default
  probe_gate gate;
  std::vector<pthread_t> started;
  // With the room reserved, push_back cannot throw while probes wait on the gate.
  started.reserve(count);
  int error = 0;
  for (std::size_t k = 0; k < count && error == 0; ++k) {
    pthread_t thread;
    error = pthread_create(&thread, &attributes, wait_at_gate, &gate);
    if (error == 0) started.push_back(thread);
  }
  // The gate opens after a failed creation too, or the joins would never return; they must finish
  // before gate leaves scope.
  pthread_mutex_lock(&gate.mutex);
  gate.open = true;
  pthread_cond_broadcast(&gate.opened);
  pthread_mutex_unlock(&gate.mutex);
  for (const pthread_t thread : started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return error;
}
