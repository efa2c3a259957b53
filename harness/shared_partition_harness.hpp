// SPDX-License-Identifier: MIT
// One partition step by the two halves that the team shares, run as the quicksort runs them (by
// the master of a team whose other threads run the helper tasks), for the tests and the fuzzer to
// compare with the straight loop.
#pragma once

#include <omp.h>

#include <cstddef>
#include <vector>

#include "quorlith/sort_engine.hpp"

namespace harness {

template <class T>
struct shared_partition_result {
  std::vector<T> items;   // the arrangement the step left
  std::ptrdiff_t lt = 0;  // the bounds of the block equivalent to the pivot, as offsets
  std::ptrdiff_t gt = 0;
  bool went_ahead = false;  // the greater half ran shared (it may decline without helpers)
};

// Partitions the non-empty items around their first element with the shared greater half cut
// into pieces and the shared lesser half with thin levels, on a team of team threads (0: the
// default team), where one thread taking part is enough, so that both halves run to the end.
template <class T, class Compare>
shared_partition_result<T> shared_partition(std::vector<T> items, Compare comp,
                                            std::ptrdiff_t pieces, std::ptrdiff_t thin, int team) {
  shared_partition_result<T> result;
  const T pivot = items.front();
  auto lt = items.begin();
  auto gt = items.end() - 1;
  bool went_ahead = false;
  const int threads = team > 0 ? team : omp_get_max_threads();
#pragma omp parallel num_threads(threads) \
    shared(items, lt, gt, pivot, comp, pieces, thin, went_ahead)
#pragma omp master
  {
    went_ahead = quorlith::detail::shared_step::partition_greater_shared(
        items.begin(), items.end(), pivot, comp, pieces, 1, gt);
    lt = quorlith::detail::shared_step::partition_lesser_shared(items.begin(), gt + 1, pivot, comp,
                                                                thin, 1);
  }
  result.lt = lt - items.begin();
  result.gt = gt - items.begin();
  result.went_ahead = went_ahead;
  result.items = std::move(items);
  return result;
}

}  // namespace harness
