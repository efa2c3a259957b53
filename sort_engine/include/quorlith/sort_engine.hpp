// Task-parallel three-way quicksort and a key-then-value sort built on it, on OpenMP.
// Header only; needs nothing but the standard library and the compiler's OpenMP support.
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <type_traits>
#include <vector>

namespace internal {

// Partition steps counted since the last reset by parallel_sort. Diagnostic only: many tasks add
// to it at once and concurrent sorts reset it, so it is atomic and nothing in the sort reads it.
inline std::atomic<std::uint64_t> sort_depth{0};

// Ranges longer than this split into two awaited tasks; shorter ones leave one task behind.
constexpr std::ptrdiff_t wait_cutoff = 1'000'000;

// Threads requested for every sorting region, whatever the number of processors.
constexpr int sort_team_size = 12;

// Below this many elements a range is partitioned by branches alone: too short to pay for a look.
constexpr std::ptrdiff_t branch_free_min_range = 256;

// Elements sampled to judge whether a pivot splits its range evenly.
constexpr std::ptrdiff_t balance_samples = 16;

// The branch-free loop reads two elements ahead from each end, so it stops this close to them.
constexpr std::ptrdiff_t branch_free_margin = 3;

// Unsigned integer of the same size as T, in which the branch-free loop carries elements.
template <class T>
using same_size_unsigned = std::conditional_t<
    sizeof(T) == 1, std::uint8_t,
    std::conditional_t<sizeof(T) == 2, std::uint16_t,
                       std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

// True for element types that the branch-free loop can carry as plain integers.
template <class T>
constexpr bool branch_free_selectable = std::is_trivially_copyable_v<T> &&
                                        (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 ||
                                         sizeof(T) == 8);

// True for iterators known to walk contiguous storage, which the branch-free loop addresses
// through a plain pointer: pointers and std::vector iterators.
template <class RandomIt, class T = typename std::iterator_traits<RandomIt>::value_type>
constexpr bool contiguous_iterator =
    std::is_pointer_v<RandomIt> ||
    (!std::is_same_v<T, bool> &&
     (std::is_same_v<RandomIt, typename std::vector<T>::iterator> ||
      std::is_same_v<RandomIt, typename std::vector<T>::const_iterator>));

// Returns a where mask is all ones and b where it is zero, without a branch.
template <class U>
U pick(std::ptrdiff_t mask, U a, U b) {
  return static_cast<U>(b ^ ((a ^ b) & static_cast<U>(mask)));
}

// The bytes of an element as an integer, and back.
template <class T>
same_size_unsigned<T> to_bits(const T& element) {
  same_size_unsigned<T> bits;
  std::memcpy(&bits, &element, sizeof(T));
  return bits;
}
template <class T>
T from_bits(same_size_unsigned<T> bits, T element) {
  std::memcpy(&element, &bits, sizeof(T));
  return element;
}

// Dijkstra's three-way partition around pivot, resumed from the state lt, i, gt: [first, lt)
// orders before the pivot, [lt, i) is equivalent to it and (gt, last] orders after it, while
// [i, gt] is unexamined. On return [lt, gt] holds exactly the elements equivalent to the pivot.
template <class RandomIt, class T, class Compare>
void partition_straight(RandomIt& lt, RandomIt& i, RandomIt& gt, const T& pivot, Compare& comp) {
  while (!(gt < i)) {
    if (comp(*i, pivot)) {
      std::iter_swap(lt, i);
      ++lt;
      ++i;
    } else if (comp(pivot, *i)) {
      std::iter_swap(i, gt);
      --gt;  // i stays: the element that came from gt is still unexamined
    } else {
      ++i;
    }
  }
}

// Takes the same steps as partition_straight, to the same arrangement, without data-dependent
// branches, until fewer than branch_free_margin elements are unexamined; partition_straight then
// finishes. Needs a contiguous range of elements that branch_free_selectable admits. The element at
// i, the front of the equal block and the next two unexamined elements from each end ride in
// registers, so that a step waits only for its own two comparisons. Assumes comp has no side
// effects, since both comparisons are made on every step.
template <class RandomIt, class T, class Compare>
void partition_branch_free(RandomIt first, RandomIt& lt_at, RandomIt& i_at, RandomIt& gt_at,
                           const T& pivot_ref, Compare& comp_ref) {
  using bits = same_size_unsigned<T>;
  const T pivot = pivot_ref;  // local copies: the stores below cannot change them
  Compare comp = comp_ref;
  T* const base = &*first;
  auto load = [base](std::ptrdiff_t at) { return to_bits(base[at]); };
  auto store = [base](std::ptrdiff_t at, bits b) { std::memcpy(base + at, &b, sizeof(T)); };
  std::ptrdiff_t lt = lt_at - first;
  std::ptrdiff_t i = i_at - first;
  std::ptrdiff_t gt = gt_at - first;
  if (gt - i < branch_free_margin) return;
  bits current = load(i);  // stands at i, and is written back only when it settles there
  bits equal_front = load(lt);
  bits next_left = load(i + 1);
  bits next_right = load(gt);
  auto step = [&] {
    const bits after_left = load(i + 2);  // a step ahead, so that no step waits for a load
    const bits after_right = load(gt - 1);
    const T element = from_bits(current, pivot);
    const bool less = comp(element, pivot);
    const bool greater = comp(pivot, element);
    const std::ptrdiff_t less_mask = -std::ptrdiff_t{less};
    const std::ptrdiff_t greater_mask = -std::ptrdiff_t{greater};
    // The three places that a step can change; each keeps its element unless the step says so.
    store(gt, pick(greater_mask, current, next_right));
    store(lt, pick(less_mask, current, equal_front));
    store(i, pick(less_mask, equal_front, current));
    // A less step moves the front to i; the new front stands at lt + 1, loaded after the stores
    // because it is the one just written when the equal block held a single element.
    equal_front = pick(less_mask, load(lt + 1), equal_front);
    current = pick(greater_mask, next_right, next_left);  // a greater step brings gt's element
    next_right = pick(greater_mask, after_right, next_right);
    next_left = pick(greater_mask, next_left, after_left);
    lt += less;
    i += !greater;
    gt -= greater;
  };
  while (gt - i >= branch_free_margin + 1) {  // two steps examine two elements
    step();
    step();
  }
  if (gt - i >= branch_free_margin) step();
  store(i, current);
  lt_at = first + lt;
  i_at = first + i;
  gt_at = first + gt;
}

// True when a few evenly spaced elements of [first, first + d] suggest that branches would
// mispredict often: none of before, equivalent to and after the pivot holds nearly all of them.
template <class RandomIt, class T, class Compare>
bool pivot_splits_evenly(RandomIt first, std::ptrdiff_t d, const T& pivot, Compare& comp) {
  std::ptrdiff_t less = 0;
  std::ptrdiff_t greater = 0;
  for (std::ptrdiff_t s = 1; s <= balance_samples; ++s) {
    const T& sample = first[d / balance_samples * s];
    less += comp(sample, pivot);
    greater += !comp(sample, pivot) && comp(pivot, sample);
  }
  const std::ptrdiff_t equal = balance_samples - less - greater;
  return std::max({less, greater, equal}) < balance_samples - 3;
}

// Sorts the inclusive range [first, last] in place; equivalent elements may end in any order.
// Call from inside a parallel region so that other threads can run its tasks. Above the cut-off it
// returns sorted; below it, it returns once its task exists, and the caller waits at a task
// synchronisation point (an enclosing task group or the region's closing barrier).
template <class RandomIt, class Compare>
void qsort3w(RandomIt first, RandomIt last, Compare comp) {
  if (!(first < last)) return;
  sort_depth.fetch_add(1, std::memory_order_relaxed);
  const auto d = last - first;

  // Partition around a copy of the first element: [first, lt) before the pivot, [lt, gt]
  // equivalent to it, (gt, last] after it. Both loops leave the same arrangement; the branch-free
  // one is faster where the pivot splits the range evenly and branches would mispredict.
  using element = typename std::iterator_traits<RandomIt>::value_type;
  const element pivot = *first;
  RandomIt lt = first;
  RandomIt i = first + 1;
  RandomIt gt = last;
  if constexpr (branch_free_selectable<element> && contiguous_iterator<RandomIt>) {
    if (d >= branch_free_min_range && pivot_splits_evenly(first, d, pivot, comp)) {
      partition_branch_free(first, lt, i, gt, pivot, comp);
    }
  }
  partition_straight(lt, i, gt, pivot, comp);
  const bool has_left = first < lt;  // some element moved into the lower block
  const bool has_right = gt < last;  // some element moved into the upper block

  // The range tests run inside the tasks, so lt - 1 and gt + 1 are formed only for a real part.
  if (d >= wait_cutoff) {
#pragma omp taskgroup
    {
#pragma omp task untied firstprivate(first, lt, has_left, comp)
      if (lt - first > 0 && has_left) qsort3w(first, lt - 1, comp);
#pragma omp task untied firstprivate(gt, last, has_right, comp)
      if (last - gt > 0 && has_right) qsort3w(gt + 1, last, comp);
    }
  } else {
#pragma omp task untied firstprivate(first, lt, gt, last, has_left, has_right, comp)
    {
      if (lt - first > 0 && has_left) qsort3w(first, lt - 1, comp);
      if (last - gt > 0 && has_right) qsort3w(gt + 1, last, comp);
    }
  }
}

// Sorts the half-open range [first, last) in place on a region of sort_team_size threads and
// resets sort_depth first. Returns when the range is sorted and all its tasks have completed.
// Inside another parallel region the team follows the runtime's nesting setting.
template <class RandomIt, class Compare>
void parallel_sort(RandomIt first, RandomIt last, Compare comp) {
  sort_depth.store(0, std::memory_order_relaxed);
  if (!(first < last)) return;  // last - 1 would name no element
#pragma omp parallel num_threads(sort_team_size) shared(first, last, comp)
  {
#pragma omp master
    qsort3w(first, last - 1, comp);
  }  // the closing barrier runs every task that qsort3w left behind
}

// Sorts [first, last) by comp_key with parallel_sort, inside a task as the key-then-value sort
// does. Outside a region the task runs at once; the taskwait makes that ordering a guarantee.
template <class RandomIt, class KeyCompare>
void sort_by_key(RandomIt first, RandomIt last, KeyCompare comp_key) {
#pragma omp task untied firstprivate(first, last, comp_key)
  parallel_sort(first, last, comp_key);
#pragma omp taskwait
}

// Returns 0, every offset p of [first, last) whose key is not equivalent to the one before it,
// and last - first, in ascending order: run k is [b(k), b(k+1)). Assumes a non-empty range.
template <class RandomIt, class KeyCompare>
std::vector<std::size_t> find_run_bounds(RandomIt first, RandomIt last, KeyCompare comp_key) {
  std::vector<std::size_t> run_bounds;
  omp_lock_t bounds_lock;
  omp_init_lock(&bounds_lock);
  run_bounds.push_back(0);
  const std::ptrdiff_t n = last - first;
#pragma omp parallel shared(first, n, comp_key, run_bounds, bounds_lock)
  {
#pragma omp for schedule(static)
    for (std::ptrdiff_t p = 1; p < n; ++p) {
      if (comp_key(first[p], first[p - 1]) || comp_key(first[p - 1], first[p])) {
        omp_set_lock(&bounds_lock);
        run_bounds.push_back(static_cast<std::size_t>(p));
        omp_unset_lock(&bounds_lock);
      }
    }
  }
  omp_destroy_lock(&bounds_lock);
  run_bounds.push_back(static_cast<std::size_t>(n));

  // Threads appended in the order they took the lock, so the offsets are sorted before use.
  parallel_sort(run_bounds.begin(), run_bounds.end(), std::less<std::size_t>{});
  return run_bounds;
}

// Sorts every run [first + b(k), first + b(k+1)) by comp_value, the runs spread over the default
// team; each run sort opens a nested region whose size follows the runtime's nesting setting.
template <class RandomIt, class ValueCompare>
void sort_runs(RandomIt first, const std::vector<std::size_t>& run_bounds,
               ValueCompare comp_value) {
  const auto run_count = static_cast<std::ptrdiff_t>(run_bounds.size()) - 1;
#pragma omp parallel shared(first, comp_value, run_bounds, run_count)
  {
#pragma omp for schedule(static)
    for (std::ptrdiff_t k = 0; k < run_count; ++k) {
      const auto run_first = first + static_cast<std::ptrdiff_t>(run_bounds[k]);
      const auto run_last = first + static_cast<std::ptrdiff_t>(run_bounds[k + 1]);
      parallel_sort(run_first, run_last, comp_value);
    }
  }
}

// Sorts [first, last) of records by key and, within equal keys, by value. Call from outside any
// parallel region. Leaves sort_depth at the count of the run sort that started last.
template <class RandomIt, class KeyCompare, class ValueCompare>
void parallel_stable_sort(RandomIt first, RandomIt last, KeyCompare comp_key,
                          ValueCompare comp_value) {
  if (!(first < last)) return;
  sort_by_key(first, last, comp_key);
  const std::vector<std::size_t> run_bounds = find_run_bounds(first, last, comp_key);
  sort_runs(first, run_bounds, comp_value);
}

}  // namespace internal
