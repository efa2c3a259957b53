// SPDX-License-Identifier: MIT
// One step of a busy wait, for waits of a few hundred nanoseconds that a sleep would only lengthen.
#pragma once

namespace quorlith {
namespace detail {
namespace spin {

// Tells the processor that the thread spins, so that it yields the core's shared resources.
inline void pause_once() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace spin
}  // namespace detail
}  // namespace quorlith
