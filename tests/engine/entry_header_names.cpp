// SPDX-License-Identifier: MIT
// The entry's header declares nothing outside namespace quorlith: a caller's own names in
// namespace internal, or a variable called sort_depth there, compile beside it.
#include <cstdint>
#include <vector>

#include "quorlith/sort.hpp"

namespace internal {
int sort_depth = 0;
struct recursion {};
template <class T>
void parallel_sort(T&) {}
}  // namespace internal

int sort_depth = 0;
namespace detail {
int tunables = 0;
}

void sort_with_the_entry_beside_a_callers_own_internal(std::vector<std::uint64_t>& v) {
  quorlith::sort(v.begin(), v.end());
  internal::parallel_sort(v);
  internal::sort_depth += sort_depth + detail::tunables;
}
