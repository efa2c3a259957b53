// SPDX-License-Identifier: MIT
// Checks of the invariants that the engine's comments argue. QUORLITH_DEBUG_ASSERT is on when the
// build defines QUORLITH_ENGINE_ASSERTS (the sanitizer and fuzz builds do) and otherwise compiles
// to nothing, so that builds whose speed is measured pay nothing for it. QUORLITH_CHECK is on in
// every build, for the few invariants whose break would otherwise make a loop run on for ever:
// a hang is the worst way for a slip to show, and each of these costs one comparison a block.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace quorlith {
namespace detail {
namespace checks {
// Reports a broken invariant with its place and ends the process at once.
[[noreturn]] inline void engine_assertion_failed(const char* condition, const char* file,
                                                 int line) {
  std::fprintf(stderr, "%s:%d: engine invariant broken: %s\n", file, line, condition);
  std::abort();
}
}  // namespace checks
}  // namespace detail
}  // namespace quorlith

#define QUORLITH_CHECK(condition) \
  ((condition)                    \
       ? static_cast<void>(0)     \
       : ::quorlith::detail::checks::engine_assertion_failed(#condition, __FILE__, __LINE__))

#ifdef QUORLITH_ENGINE_ASSERTS
#define QUORLITH_DEBUG_ASSERT(condition) QUORLITH_CHECK(condition)
#else
// The condition is named but never evaluated, so that what only a check uses is not "unused".
#define QUORLITH_DEBUG_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif

// An invariant that holds when the comparator is a strict weak ordering (a count that two passes
// over the same elements agree on, say). A comparator that is not one is outside the contract,
// and the engine then only keeps the range a permutation and every access inside it; a build
// that tests such comparators defines QUORLITH_TOLERATE_BAD_ORDER to check the rest alone.
#ifdef QUORLITH_TOLERATE_BAD_ORDER
#define QUORLITH_DEBUG_ASSERT_ORDER(condition) static_cast<void>(sizeof(!(condition)))
#else
#define QUORLITH_DEBUG_ASSERT_ORDER(condition) QUORLITH_DEBUG_ASSERT(condition)
#endif
