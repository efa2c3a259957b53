// SPDX-License-Identifier: MIT
// Debug checks of the invariants that the engine's comments argue. On when the build defines
// QUORLITH_ENGINE_ASSERTS (the sanitizer and fuzz builds do); otherwise they compile to nothing,
// so that builds whose speed is measured pay nothing for them.
#pragma once

#ifdef QUORLITH_ENGINE_ASSERTS
#include <cstdio>
#include <cstdlib>

namespace internal {
// Reports a broken invariant with its place and ends the process at once.
[[noreturn]] inline void engine_assertion_failed(const char* condition, const char* file,
                                                 int line) {
  std::fprintf(stderr, "%s:%d: engine invariant broken: %s\n", file, line, condition);
  std::abort();
}
}  // namespace internal

#define QUORLITH_DEBUG_ASSERT(condition) \
  ((condition) ? static_cast<void>(0)    \
               : ::internal::engine_assertion_failed(#condition, __FILE__, __LINE__))
#else
// The condition is named but never evaluated, so that what only a check uses is not "unused".
#define QUORLITH_DEBUG_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif
