// SPDX-License-Identifier: MIT
// The thread stack that the OpenMP runtime will give, read as each runtime reads its settings.
#include <omp.h>
#ifndef _WIN32
#include <pthread.h>
#include <sys/resource.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "thread_stacks.hpp"

namespace {

#ifndef KMP_VERSION_MAJOR  // libgomp: its settings are read here as libgomp reads them
// libgomp's reading of a stack setting: a whole number (leading blanks allowed), optional blanks,
// an optional B, K, M or G in either case (K when there is none) and optional blanks, nothing
// else, and no overflow when scaled. False for anything else, which libgomp rejects with a
// warning and then reads the next setting.
bool libgomp_reads_stack_size(const char* text, std::size_t& bytes) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long number = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text) return false;
  for (const char* digit = text; digit != end; ++digit) {
    if (*digit == '-') return false;  // strtoull wraps "-1" round; libgomp's check rejects it
  }
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  int shift = 10;
  if (*end != '\0') {
    switch (std::tolower(static_cast<unsigned char>(*end))) {
      case 'b':
        shift = 0;
        break;
      case 'k':
        break;
      case 'm':
        shift = 20;
        break;
      case 'g':
        shift = 30;
        break;
      default:
        return false;
    }
    ++end;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end != '\0') return false;
  }
  if (((number << shift) >> shift) != number) return false;
  bytes = static_cast<std::size_t>(number << shift);
  return true;
}

// The stack that libgomp gives its threads: OMP_STACKSIZE if libgomp accepts it, else
// GOMP_STACKSIZE if it accepts that; a size that the C library refuses for a thread (below
// PTHREAD_STACK_MIN, 0 among them) leaves the default, which libgomp then warns about, as it does
// when neither is set.
std::size_t libgomp_stack_bytes() {
  constexpr std::size_t pthread_stack_min = 16384;  // glibc's on x86-64 and most others
  for (const char* name : {"OMP_STACKSIZE", "GOMP_STACKSIZE"}) {
    const char* text = std::getenv(name);
    std::size_t bytes = 0;
    if (text == nullptr || !libgomp_reads_stack_size(text, bytes)) continue;
    return bytes < pthread_stack_min ? default_thread_stack_bytes() : bytes;
  }
  return default_thread_stack_bytes();
}
#endif

}  // namespace

std::size_t thread_stack_bytes() {
#ifdef KMP_VERSION_MAJOR  // libomp's omp.h: the runtime says what it will give (starting it)
  // libomp ranks KMP_STACKSIZE, GOMP_STACKSIZE and OMP_STACKSIZE its own way, raises a size below
  // its minimum (0 among them) to 16 KB, and under `ulimit -s unlimited` takes 64 MB: asked, it
  // answers with all of that applied.
  return kmp_get_stacksize_s();
#else
  return libgomp_stack_bytes();
#endif
}

std::size_t default_thread_stack_bytes() {
#ifdef _WIN32
  return std::size_t{1} << 20;  // a Windows thread reserves 1 MB
#else
  pthread_attr_t attributes;  // the runtime starts its threads with the default stack
  std::size_t stack = 8 << 20;
  if (pthread_attr_init(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  }
  return stack;
#endif
}

std::size_t main_thread_stack_bytes() {
#ifdef _WIN32
  return std::size_t{2} << 20;  // MinGW-w64 links executables with a 2 MB stack reserve
#else
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return static_cast<std::size_t>(-1);
  return static_cast<std::size_t>(limit.rlim_cur);
#endif
}
