// SPDX-License-Identifier: MIT
// quorlith::sort, quorlith::stable_sort, quorlith::sort_by_key and
// quorlith::sort_by_key_then_value, over iterators or a whole range, and quorlith::nth_element
// and quorlith::partial_sort: a parallel samplesort, a parallel merge sort and a selection on
// the samplesort's levels, with the guarantees of the sorts a team would otherwise pick. None
// makes an explicit task, so none needs a call of avoid_libomp_faults() first on libomp (the
// program's names in sort_engine.hpp do). This header
// declares nothing outside namespace quorlith.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "sort_engine/detail/common/requirements.hpp"
#include "sort_engine/detail/samplesort/entry.hpp"
#include "sort_engine/detail/samplesort/key_order.hpp"

namespace quorlith {

// Sorts [first, last) in place by comp (default: operator<) on a team of at most `threads`
// threads (0 or less: the default team, omp_get_max_threads()), and at most one thread per
// tunables::entry_elements_per_thread elements, omp_get_thread_limit() and max_entry_team. A
// range found sorted, or strictly descending, in one pass is left or reversed; a range of 2^20
// elements or more made of at most 16 runs, ascending or strictly descending (an organ pipe, a
// sorted array with a sorted tail), is merged through a buffer of n elements into its stable
// order; a range of at most 128 elements is sorted by introsort, and any other by a samplesort in
// place, whose block buffers hold at most a quarter of the range, with 2^15 elements per thread
// for small pieces. O(n log n) comparisons on every input. Equivalent elements may end in any
// order, but the arrangement depends only on the input and comp, never on the team: with one
// exception, a range for which an allocation is refused (std::bad_alloc, the sort's own or a
// comparison's): a refused merge buffer leaves the runs to the samplesort, any other refusal
// the range to introsort in place on the calling thread (no memory, but an arrangement of its
// own). May be called inside a parallel region (its region then follows the
// runtime's nesting setting); makes no explicit task. The first exception that a comparison, a
// copy or a move throws is rethrown once the team has stopped, with the range a permutation of
// its elements (given element operations that change nothing when they throw); std::bad_alloc
// reaches the caller only where the places of elements whose moves may throw cannot be had.
// Elements whose moves may throw are sorted by their places (n indices and their buffer) and
// then moved once each along the permutation's cycles, by copies where they can be copied; where
// such a move throws, the element held aside is put back by one more move, and only if that one
// throws as well is the held element lost. Leaves internal::sort_depth and shared_steps as they
// are. Iterators must yield element references (std::vector<bool>'s proxies are refused at
// compile time).
// Limit: neither runtime reports a team it cannot start (a process limit, a memory limit too
// small for the threads' stacks) in a way a caller could catch: the process ends inside it. The
// cap keeps a request within what the runtime allows; within your own limits, keep the team's
// threads and their stacks (64 KB each at least) below them. The runtime's wait policy is the
// caller's: on a machine shared with other work, libgomp's spinning threads made a sort of 200,000
// records 8 times slower than alone, OMP_WAIT_POLICY=passive 2.4 times (docs/openmp-runtimes.md).
// `threads` may be of any integral type (std::thread::hardware_concurrency()'s unsigned among
// them); a count above INT_MAX asks for INT_MAX.
template <class RandomIt, class Compare, class Threads>
void sort(RandomIt first, RandomIt last, Compare comp, Threads threads) {
  static_assert(detail::requirements::check_movable_sortable<RandomIt>());
  detail::entry::sort_elements(first, last, comp, detail::requirements::team_request(threads));
}

// quorlith::sort by comp on the default team, or, for an integral third argument, by
// operator< on a team of that many threads.
template <class RandomIt, class CompareOrThreads>
void sort(RandomIt first, RandomIt last, CompareOrThreads comp_or_threads) {
  if constexpr (std::is_integral_v<CompareOrThreads>) {
    quorlith::sort(first, last, std::less<typename std::iterator_traits<RandomIt>::value_type>{},
                   comp_or_threads);
  } else {
    quorlith::sort(first, last, comp_or_threads, 0);
  }
}

// quorlith::sort by operator<, on the default team.
template <class RandomIt>
void sort(RandomIt first, RandomIt last) {
  quorlith::sort(first, last, std::less<typename std::iterator_traits<RandomIt>::value_type>{}, 0);
}

// Sorts [first, last) stably by comp (default: operator<) on a team sized as quorlith::sort's:
// equivalent elements keep their order, so the arrangement is the input's alone. Each thread
// sorts one chunk (runs of 16 by insertion, merged in passes), then the team merges the chunks
// in passes, each cut into equal parts; a merge pass moves each element once, through a buffer
// of n elements. Where that buffer cannot be had, the range is sorted in place on the calling
// thread by merges through rotations, O(n log^2 n) moves. Integers, enumerations and pointers by
// std::less or std::greater, whose equivalent elements are identical, are sorted by
// quorlith::sort. O(n log n) comparisons; may be called inside a parallel region; makes no
// explicit task. Exceptions, elements whose moves may throw, iterators and counters as for
// quorlith::sort.
template <class RandomIt, class Compare, class Threads>
void stable_sort(RandomIt first, RandomIt last, Compare comp, Threads threads) {
  static_assert(detail::requirements::check_movable_sortable<RandomIt>());
  detail::entry::stable_sort_elements(first, last, comp,
                                      detail::requirements::team_request(threads));
}

// quorlith::stable_sort by comp on the default team, or, for an integral third argument, by
// operator< on a team of that many threads.
template <class RandomIt, class CompareOrThreads>
void stable_sort(RandomIt first, RandomIt last, CompareOrThreads comp_or_threads) {
  if constexpr (std::is_integral_v<CompareOrThreads>) {
    quorlith::stable_sort(first, last,
                          std::less<typename std::iterator_traits<RandomIt>::value_type>{},
                          comp_or_threads);
  } else {
    quorlith::stable_sort(first, last, comp_or_threads, 0);
  }
}

// quorlith::stable_sort by operator<, on the default team.
template <class RandomIt>
void stable_sort(RandomIt first, RandomIt last) {
  quorlith::stable_sort(first, last,
                        std::less<typename std::iterator_traits<RandomIt>::value_type>{}, 0);
}

// Rearranges [first, last) so that nth holds the element it would hold were the range sorted by
// comp (default: operator<), no element before nth is ordered after it and none after nth before
// it, on a team sized as quorlith::sort's. Levels of the samplesort in place split the part that
// holds nth into buckets, each level keeping only the bucket that holds nth (an equality bucket
// ends it), and introselect finishes the last one. O(n) comparisons expected, O(n log n) at
// worst; the same arrangement on every team. Exceptions, elements, memory (the levels' block
// buffers; where they are refused, introselect on the calling thread), iterators and counters
// as for quorlith::sort. nth == last does nothing.
template <class RandomIt, class Compare, class Threads>
void nth_element(RandomIt first, RandomIt nth, RandomIt last, Compare comp, Threads threads) {
  static_assert(detail::requirements::check_movable_sortable<RandomIt>());
  detail::entry::nth_elements(first, nth, last, comp, detail::requirements::team_request(threads));
}

// quorlith::nth_element by comp on the default team, or, for an integral fourth argument, by
// operator< on a team of that many threads.
template <class RandomIt, class CompareOrThreads>
void nth_element(RandomIt first, RandomIt nth, RandomIt last, CompareOrThreads comp_or_threads) {
  if constexpr (std::is_integral_v<CompareOrThreads>) {
    quorlith::nth_element(first, nth, last,
                          std::less<typename std::iterator_traits<RandomIt>::value_type>{},
                          comp_or_threads);
  } else {
    quorlith::nth_element(first, nth, last, comp_or_threads, 0);
  }
}

// quorlith::nth_element by operator<, on the default team.
template <class RandomIt>
void nth_element(RandomIt first, RandomIt nth, RandomIt last) {
  quorlith::nth_element(first, nth, last,
                        std::less<typename std::iterator_traits<RandomIt>::value_type>{}, 0);
}

// Puts the middle - first smallest elements of [first, last) by comp (default: operator<) in
// order at its front, the rest after them in no particular order: quorlith::nth_element at
// middle, then quorlith::sort of [first, middle). Guarantees as theirs.
template <class RandomIt, class Compare, class Threads>
void partial_sort(RandomIt first, RandomIt middle, RandomIt last, Compare comp, Threads threads) {
  static_assert(detail::requirements::check_movable_sortable<RandomIt>());
  detail::entry::partial_sort_elements(first, middle, last, comp,
                                       detail::requirements::team_request(threads));
}

// quorlith::partial_sort by comp on the default team, or, for an integral fourth argument, by
// operator< on a team of that many threads.
template <class RandomIt, class CompareOrThreads>
void partial_sort(RandomIt first, RandomIt middle, RandomIt last,
                  CompareOrThreads comp_or_threads) {
  if constexpr (std::is_integral_v<CompareOrThreads>) {
    quorlith::partial_sort(first, middle, last,
                           std::less<typename std::iterator_traits<RandomIt>::value_type>{},
                           comp_or_threads);
  } else {
    quorlith::partial_sort(first, middle, last, comp_or_threads, 0);
  }
}

// quorlith::partial_sort by operator<, on the default team.
template <class RandomIt>
void partial_sort(RandomIt first, RandomIt middle, RandomIt last) {
  quorlith::partial_sort(first, middle, last,
                         std::less<typename std::iterator_traits<RandomIt>::value_type>{}, 0);
}

// Sorts [first, last) of records by comp_key and, within equivalent keys, by comp_value, every
// phase on a team sized as quorlith::sort's: the key sort as quorlith::sort, a scan for key
// changes in which each thread collects the bounds of its own stretch, and the sort of the runs
// by value, long runs by the whole team and the rest from a work list, each on one thread.
// O(n log n) comparisons on every input. Items equivalent under both comparators may end in any
// order (the name claims no stability), in the same order on every team: each run takes
// quorlith::sort's steps, on the team or on one thread. May be called inside a parallel region;
// exceptions, elements, memory and counters as for quorlith::sort.
template <class RandomIt, class KeyCompare, class ValueCompare, class Threads = int>
void sort_by_key_then_value(RandomIt first, RandomIt last, KeyCompare comp_key,
                            ValueCompare comp_value, Threads threads = 0) {
  static_assert(detail::requirements::check_movable_sortable<RandomIt>());
  detail::entry::sort_records(first, last, comp_key, comp_value,
                              detail::requirements::team_request(threads));
}

// Sorts [first, last) by key(element) with operator<, as quorlith::sort does by a comparator
// (guarantees, teams and threads the same); key must be copyable and callable from any thread,
// and is called twice a comparison.
template <class RandomIt, class Key, class Threads = int>
void sort_by_key(RandomIt first, RandomIt last, Key key, Threads threads = 0) {
  quorlith::sort(first, last, detail::key_order::by_key<Key>{std::move(key)}, threads);
}

// The entries over a whole range (a container, an array, anything that std::begin and std::end
// take): the same as the call with std::begin(range) and std::end(range) and the rest.
template <class Range, class... Rest,
          std::enable_if_t<detail::requirements::is_range_v<Range>, int> = 0>
void sort(Range&& range, Rest&&... rest) {
  static_assert(sizeof...(Rest) <= 2, "quorlith::sort(range[, comp][, threads])");
  quorlith::sort(std::begin(range), std::end(range), std::forward<Rest>(rest)...);
}
template <class Range, class... Rest,
          std::enable_if_t<detail::requirements::is_range_v<Range>, int> = 0>
void stable_sort(Range&& range, Rest&&... rest) {
  static_assert(sizeof...(Rest) <= 2, "quorlith::stable_sort(range[, comp][, threads])");
  quorlith::stable_sort(std::begin(range), std::end(range), std::forward<Rest>(rest)...);
}
template <class Range, class... Rest,
          std::enable_if_t<detail::requirements::is_range_v<Range>, int> = 0>
void sort_by_key_then_value(Range&& range, Rest&&... rest) {
  quorlith::sort_by_key_then_value(std::begin(range), std::end(range), std::forward<Rest>(rest)...);
}
template <class Range, class... Rest,
          std::enable_if_t<detail::requirements::is_range_v<Range>, int> = 0>
void sort_by_key(Range&& range, Rest&&... rest) {
  quorlith::sort_by_key(std::begin(range), std::end(range), std::forward<Rest>(rest)...);
}

}  // namespace quorlith
