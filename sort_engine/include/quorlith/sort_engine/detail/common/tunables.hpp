// SPDX-License-Identifier: MIT
// The numbers of the common room's helpers (the brief waits, the polling lock, large buffers),
// with their units and reasons.
#pragma once

#include <cstddef>

namespace quorlith {
namespace detail {
namespace tunables {

// Milliseconds that the threads of the program's entries (parallel_sort, parallel_stable_sort)
// spin on libomp before they sleep, where the caller's blocktime is longer (brief_waits.hpp).
// 20,000 parallel_stable_sorts of 2,000 records (clang 19 -O3, 15 cores; compare/region_soak,
// docs/data/wait-policy.txt), a sort: quiet 178 us at libomp's default of 200 ms, 157 us at 1,
// 995 us at 0 (every region then wakes sleeping threads); beside 4 busy loops a core 2.67 ms at
// 200, 0.91 ms at 1, 1.34 at 5, 2.29 at 20. quorlith::sort's entries keep the caller's: their
// teams grow with the range, and at 200,000 records they ran faster at 200 than at 1 beside the
// load.
constexpr int program_blocktime_ms = 1;

// Polls of a contended lock spaced by busy pauses (1, 2, 4, ... pauses) before a waiter yields
// its processor between polls (polling_lock.hpp): the key-then-value scan holds the lock for one
// append, well under the 1,023 pauses these add up to.
constexpr int lock_pausing_polls = 10;

// Bytes: a buffer this large or larger is aligned to huge_page_bytes and, on Linux, offered to
// transparent huge pages: its first touches then fault 2 MB at a time, and freeing it does not
// walk 4 KB pages one by one on the calling thread (at 10^7 64-bit values, 12 ms of 60).
constexpr std::size_t huge_buffer_bytes = std::size_t{4} << 20;
constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

}  // namespace tunables
}  // namespace detail
}  // namespace quorlith
