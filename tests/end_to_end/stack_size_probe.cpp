// SPDX-License-Identifier: MIT
// Prints, in bytes, the thread stack that the memory rule counts for the current settings and the
// stack that a worker thread of the OpenMP runtime really has: "<counted> <real>\n".
#include <omp.h>
#include <pthread.h>

#include <cstddef>
#include <cstdio>

#include "platform/thread_stacks.hpp"

int main() {
  std::size_t real = 0;
#pragma omp parallel num_threads(2) shared(real)
  if (omp_get_thread_num() == 1) {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &real);
      pthread_attr_destroy(&attributes);
    }
  }
  std::printf("%zu %zu\n", thread_stack_bytes(), real);
  return 0;
}
