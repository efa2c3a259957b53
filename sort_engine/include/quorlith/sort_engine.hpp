// Task-parallel three-way quicksort and a key-then-value sort built on it, on OpenMP.
// Header only; needs nothing but the standard library and the compiler's OpenMP support.
#pragma once

#include <omp.h>

#include <algorithm>
#include <array>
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

// A range is partitioned by the whole team only when at least this many processors are available
// and this many threads take part in its first count; with fewer, the extra passes cost more than
// the helpers save.
constexpr std::ptrdiff_t min_sharing_threads = 3;

// Pieces into which a range partitioned by the whole team is cut: several for each thread of a
// sort team, so that threads that finish early take more, and few enough to count on the stack.
constexpr std::ptrdiff_t shared_partition_pieces = 256;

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

// The shared lesser half counts lesser elements over this many pieces, so that the rank of any
// place takes one short scan.
constexpr std::ptrdiff_t rank_pieces = 2048;

// Strips into which the shared lesser half cuts each round: few and wide, since a strip visits
// every level of its round and adjacent strips on other cores contend for the lines they share.
constexpr std::ptrdiff_t lesser_strips = 16;

// Levels that one round of the shared lesser half covers, and the most rounds it runs; levels
// below them are left to the sequential loop.
constexpr std::ptrdiff_t levels_per_round = 32;
constexpr std::ptrdiff_t max_rounds = 64;

// A level of the lesser half narrower than this is not worth a round of tasks.
constexpr std::ptrdiff_t thin_level = 8192;

// Runs job(k, comp) for every k of [0, jobs) on the calling thread and on tasks of the current
// team, each taking the next k not yet taken, and returns, when all have run, how many threads
// took part. The calling thread takes jobs too, so a busy team costs no waiting: a task that
// starts late finds nothing left. Every task works with its own copy of comp.
template <class Compare, class Job>
std::ptrdiff_t share_out(std::ptrdiff_t jobs, Compare comp, const Job& job) {
  std::atomic<std::ptrdiff_t> next_job{0};
  std::atomic<std::ptrdiff_t> taking_part{0};
  auto take_jobs = [&next_job, &taking_part, jobs, &job](Compare& own_comp) {
    std::ptrdiff_t k = next_job.fetch_add(1, std::memory_order_relaxed);
    if (k < jobs) taking_part.fetch_add(1, std::memory_order_relaxed);
    for (; k < jobs; k = next_job.fetch_add(1, std::memory_order_relaxed)) job(k, own_comp);
  };
  const std::ptrdiff_t helpers =
      std::min<std::ptrdiff_t>(jobs, omp_get_num_threads()) - 1;  // the caller is one
  for (std::ptrdiff_t h = 0; h < helpers; ++h) {
#pragma omp task untied firstprivate(comp) shared(take_jobs)
    take_jobs(comp);
  }
  take_jobs(comp);
#pragma omp taskwait
  return taking_part.load(std::memory_order_relaxed);
}

// Left elements that the branch-free pairing classifies at a time.
constexpr std::ptrdiff_t pairing_block = 64;

// One share of the shared greater half: the greater elements of [left_from, left_to) meet, in
// order, the other elements of (right_to, right_from], taken downwards, and every pair gets the
// straight loop's exchanges: each greater element examined moves to the cursor, whose element
// comes to the pair's place. Every element of (right_to, right_from] is examined, and the last one
// ends the last pair. The straight loop's branches, for any element type and iterator.
template <class RandomIt, class T, class Compare>
void pair_share_straight(RandomIt first, const T& pivot, Compare& comp, std::ptrdiff_t left_from,
                         std::ptrdiff_t right_from, std::ptrdiff_t right_to) {
  std::ptrdiff_t q = right_from;
  for (std::ptrdiff_t p = left_from; q > right_to; ++p) {
    if (!comp(pivot, first[p])) continue;
    do {  // exchanges until an element that stays arrives at p
      std::iter_swap(first + p, first + q);
      --q;
    } while (comp(pivot, first[p]));
  }
}

// The same share without data-dependent branches, for contiguous elements that
// branch_free_selectable admits. The right elements stream past the cursor; the greater element
// of the current pair rides along in a register and settles at the cursor, and the left greater
// elements are found a block at a time. Reads nothing outside the two ranges.
template <class RandomIt, class T, class Compare>
void pair_share_branch_free(RandomIt first, const T& pivot_ref, Compare& comp_ref,
                            std::ptrdiff_t left_from, std::ptrdiff_t left_to,
                            std::ptrdiff_t right_from, std::ptrdiff_t right_to) {
  using bits = same_size_unsigned<T>;
  const T pivot = pivot_ref;
  Compare comp = comp_ref;
  T* const base = &*first;
  auto load = [base](std::ptrdiff_t at) { return to_bits(base[at]); };
  auto store = [base](std::ptrdiff_t at, bits b) { std::memcpy(base + at, &b, sizeof(T)); };
  std::array<std::ptrdiff_t, pairing_block + 1> greater_at;  // places of unpaired greater ones
  std::ptrdiff_t found = 0;
  std::ptrdiff_t next = 0;
  std::ptrdiff_t scanned = left_from;
  auto refill = [&] {  // called only while a greater element remains in [scanned, left_to)
    found = 0;
    while (found == 0) {
      const std::ptrdiff_t end = std::min(scanned + pairing_block, left_to);
      for (std::ptrdiff_t p = scanned; p < end; ++p) {
        greater_at[found] = p;
        found += comp(pivot, base[p]);
      }
      scanned = end;
    }
    greater_at[found] = greater_at[found - 1];  // read ahead after the last one, never used
    next = 1;
  };
  refill();
  std::ptrdiff_t x = greater_at[0];  // the current pair's place
  bits x_element = load(x);
  bits carry = x_element;  // what the cursor receives
  for (std::ptrdiff_t q = right_from; q > right_to; --q) {
    const bits r = load(q);
    store(q, carry);
    const bool stays = !comp(pivot, from_bits(r, pivot));
    const std::ptrdiff_t mask = -std::ptrdiff_t{stays};
    store(x, pick(mask, r, x_element));  // a staying element ends the pair at x
    const std::ptrdiff_t next_x = greater_at[next];
    const bits next_element = load(next_x);
    next += stays;
    carry = pick(mask, next_element, r);
    x = x ^ ((x ^ next_x) & mask);
    x_element = pick(mask, next_element, x_element);
    if (next > found && q - 1 > right_to) {  // the block's last greater element is paired
      refill();
      x = greater_at[0];
      x_element = load(x);
      carry = x_element;
    }
  }
}

// The greater half of Dijkstra's loop on [first, last] around pivot, shared among tasks of the
// current team: moves every element that orders after the pivot to the upper end by exactly the
// exchanges that the straight loop makes, and sets gt_at to the last element that does not. The
// loop pairs the k-th greater element among (first, gt] with the k-th other one counted down from
// last, and the pairs touch disjoint elements, so that shares of pairs run at once. If fewer than
// min_threads threads take part in the first count, it returns false and has moved nothing;
// otherwise it returns true. Call from inside a parallel region; returns when all its tasks have
// completed. Never inlined, so that its counts leave the stack before the caller's recursion
// waits on it.
template <class RandomIt, class T, class Compare>
[[gnu::noinline]] bool partition_greater_shared(RandomIt first, RandomIt last, const T& pivot,
                                                Compare comp, std::ptrdiff_t pieces,
                                                std::ptrdiff_t min_threads, RandomIt& gt_at) {
  const std::ptrdiff_t d = last - first;  // positions 1..d are examined, relative to first
  pieces = std::clamp<std::ptrdiff_t>(pieces, 1, shared_partition_pieces);
  std::array<std::ptrdiff_t, shared_partition_pieces + 1> start{};  // piece c ends at c + 1
  for (std::ptrdiff_t c = 0; c <= pieces; ++c) start[c] = 1 + d * c / pieces;
  auto count_not_greater = [first, &pivot](std::ptrdiff_t lo, std::ptrdiff_t hi, Compare& cmp) {
    std::ptrdiff_t count = 0;
    for (std::ptrdiff_t p = lo; p < hi; ++p) count += !cmp(pivot, first[p]);
    return count;
  };

  std::array<std::ptrdiff_t, shared_partition_pieces> not_greater{};
  const std::ptrdiff_t counted_by = share_out(pieces, comp, [&](std::ptrdiff_t c, Compare& cmp) {
    not_greater[c] = count_not_greater(start[c], start[c + 1], cmp);
  });
  if (counted_by < min_threads) return false;

  // The loop ends with gt at b: [1, b] keeps the elements that do not order after the pivot.
  std::ptrdiff_t b = 0;
  for (std::ptrdiff_t c = 0; c < pieces; ++c) b += not_greater[c];
  std::array<std::ptrdiff_t, shared_partition_pieces> greater_below{};  // greater ones in [1, b]
  std::array<std::ptrdiff_t, shared_partition_pieces> others_above{};   // the rest in (b, d]
  for (std::ptrdiff_t c = 0; c < pieces; ++c) {
    if (start[c + 1] - 1 <= b) {
      greater_below[c] = start[c + 1] - start[c] - not_greater[c];
    } else if (start[c] > b) {
      others_above[c] = not_greater[c];
    } else {
      const std::ptrdiff_t below = count_not_greater(start[c], b + 1, comp);
      greater_below[c] = b + 1 - start[c] - below;
      others_above[c] = not_greater[c] - below;
    }
  }

  // The pairs are dealt out evenly: share w takes pairs (pairs * w / pieces, pairs * (w + 1) /
  // pieces]. Its lower cursor starts at the first greater element of its first pair, its upper
  // cursor just below the other element of the pair before. Every cursor is found before any pair
  // moves an element, since the search reads the original order.
  std::ptrdiff_t pairs = 0;
  for (std::ptrdiff_t c = 0; c < pieces; ++c) pairs += greater_below[c];
  auto lower_start = [&](std::ptrdiff_t pairs_before, Compare& cmp) {
    std::ptrdiff_t c = 0;
    while (greater_below[c] <= pairs_before) pairs_before -= greater_below[c++];
    std::ptrdiff_t p = start[c];
    pairs_before -= cmp(pivot, first[p]);
    while (pairs_before >= 0) pairs_before -= cmp(pivot, first[++p]);
    return p;
  };
  auto upper_start = [&](std::ptrdiff_t pairs_before, Compare& cmp) {
    std::ptrdiff_t c = pieces - 1;
    while (others_above[c] < pairs_before) pairs_before -= others_above[c--];
    std::ptrdiff_t q = std::min(start[c + 1] - 1, d);
    for (; pairs_before > 0; --q) pairs_before -= !cmp(pivot, first[q]);
    return q;
  };
  auto share_begin = [pairs, pieces](std::ptrdiff_t w) { return pairs * w / pieces; };
  // Share w reads [lower[w], lower[w + 1]) and (upper[w + 1], upper[w]]; the entries past the last
  // share close the last one.
  std::array<std::ptrdiff_t, shared_partition_pieces + 1> lower{};
  std::array<std::ptrdiff_t, shared_partition_pieces + 1> upper{};
  share_out(pieces + 1, comp, [&](std::ptrdiff_t w, Compare& cmp) {
    lower[w] = share_begin(w) == pairs ? b + 1 : lower_start(share_begin(w), cmp);
    upper[w] = upper_start(share_begin(w), cmp);
  });

  using element = typename std::iterator_traits<RandomIt>::value_type;
  share_out(pieces, comp, [&](std::ptrdiff_t w, Compare& cmp) {
    if (share_begin(w) == share_begin(w + 1)) return;
    if constexpr (branch_free_selectable<element> && contiguous_iterator<RandomIt>) {
      pair_share_branch_free(first, pivot, cmp, lower[w], lower[w + 1], upper[w], upper[w + 1]);
    } else {
      pair_share_straight(first, pivot, cmp, lower[w], upper[w], upper[w + 1]);
    }
  });

  // What the straight loop does after the last pair: the elements of (b, gt] were never examined
  // and all order after the pivot, so it exchanges its way down to b.
  std::ptrdiff_t i = b + 1;
  std::ptrdiff_t gt = upper[pieces];
  while (i <= gt) {
    if (comp(pivot, first[i])) {
      std::iter_swap(first + i, first + gt);
      --gt;
    } else {
      ++i;
    }
  }
  gt_at = first + gt;
  return true;
}

// The lesser half of Dijkstra's loop on [first, gt], where nothing orders after the pivot and the
// element at first is equivalent to it: moves the lesser elements to the front with the straight
// loop's exchanges and returns lt, the first element equivalent to the pivot.
template <class RandomIt, class T, class Compare>
RandomIt partition_lesser(RandomIt first, RandomIt gt, const T& pivot, Compare& comp) {
  using element = typename std::iterator_traits<RandomIt>::value_type;
  if constexpr (branch_free_selectable<element> && contiguous_iterator<RandomIt>) {
    // Both places of a step are written with masked selects: a lesser element goes to lt and the
    // front of the equal block to its place; otherwise both keep what they hold.
    using bits = same_size_unsigned<element>;
    const T pivot_copy = pivot;
    element* const base = &*first;
    std::ptrdiff_t lt = 0;
    const std::ptrdiff_t end = gt - first;
    for (std::ptrdiff_t p = 1; p <= end; ++p) {
      const bits at_p = to_bits(base[p]);
      const bits at_lt = to_bits(base[lt]);
      const bool less = comp(from_bits(at_p, pivot_copy), pivot_copy);
      const std::ptrdiff_t mask = -std::ptrdiff_t{less};
      const bits to_lt = pick(mask, at_p, at_lt);
      const bits to_p = pick(mask, at_lt, at_p);
      std::memcpy(base + lt, &to_lt, sizeof(element));
      std::memcpy(base + p, &to_p, sizeof(element));
      lt += less;
    }
    return first + lt;
  } else {
    RandomIt lt = first;
    for (RandomIt p = first + 1; !(gt < p); ++p) {
      if (comp(*p, pivot)) {
        std::iter_swap(lt, p);
        ++lt;
      }
    }
    return lt;
  }
}

// The lesser half on [first, gt] as partition_lesser leaves it, shared among tasks of the current
// team. The loop moves each lesser element at p to rank(p), the number of lesser elements before
// it, and each equivalent one up the chain of places that the lesser ones leave. Level 0 is
// [rank(x), x) for x = gt - first + 1, level i + 1 is [rank(b), b) below level i = [b, ..); the
// lesser elements of level i go, in order, to the places of level i + 1. So levels handled from
// the bottom up, each cut into strips whose ends follow rank, leave the loop's arrangement, and
// the strips of a round touch disjoint places. The bottom levels, from the first one narrower than
// thin, run sequentially. Call from inside a parallel region; returns when all its tasks have
// completed.
template <class RandomIt, class T, class Compare>
[[gnu::noinline]] RandomIt partition_lesser_shared(RandomIt first, RandomIt gt, const T& pivot,
                                                   Compare comp, std::ptrdiff_t thin,
                                                   std::ptrdiff_t min_threads) {
  const std::ptrdiff_t x = gt - first + 1;
  const std::ptrdiff_t pieces = std::min(rank_pieces, x);
  auto piece_start = [x, pieces](std::ptrdiff_t c) { return x * c / pieces; };
  std::array<std::ptrdiff_t, rank_pieces + 1> lesser_before{};  // in [0, piece_start(c))
  const std::ptrdiff_t counted_by = share_out(pieces, comp, [&](std::ptrdiff_t c, Compare& cmp) {
    std::ptrdiff_t count = 0;
    for (std::ptrdiff_t p = piece_start(c); p < piece_start(c + 1); ++p) {
      count += cmp(first[p], pivot);
    }
    lesser_before[c + 1] = count;
  });
  if (counted_by < min_threads) return partition_lesser(first, gt, pivot, comp);
  for (std::ptrdiff_t c = 0; c < pieces; ++c) lesser_before[c + 1] += lesser_before[c];

  // Lesser elements of the original order in [0, p). It scans only p's piece above p, so it
  // stays right while the places below the level being set up have already moved.
  auto rank = [&](std::ptrdiff_t p, Compare& cmp) {
    if (p >= x) return lesser_before[pieces];
    std::ptrdiff_t c = p * pieces / x;
    while (piece_start(c + 1) <= p) ++c;
    while (piece_start(c) > p) --c;
    std::ptrdiff_t count = lesser_before[c + 1];
    for (std::ptrdiff_t q = p; q < piece_start(c + 1); ++q) count -= cmp(first[q], pivot);
    return count;
  };

  // The tops of the rounds' first levels, from the top down; below `bottom` the loop runs alone.
  std::array<std::ptrdiff_t, max_rounds + 1> round_top{};
  std::ptrdiff_t levels = 0;
  std::ptrdiff_t bottom = x;
  round_top[0] = x;
  while (levels < max_rounds * levels_per_round) {
    const std::ptrdiff_t below = rank(bottom, comp);
    if (bottom - below < thin) break;
    bottom = below;
    ++levels;
    if (levels % levels_per_round == 0) round_top[levels / levels_per_round] = bottom;
  }
  if (bottom > 1) partition_lesser(first, first + (bottom - 1), pivot, comp);

  // ends[w][j]: where strip w starts on level j of the round; strip lesser_strips closes the last.
  std::array<std::array<std::ptrdiff_t, levels_per_round + 1>, lesser_strips + 1> ends;
  for (std::ptrdiff_t r = (levels - 1) / levels_per_round; levels > 0 && r >= 0; --r) {
    const std::ptrdiff_t round_levels = std::min(levels_per_round, levels - r * levels_per_round);
    const std::ptrdiff_t top = round_top[r];
    const std::ptrdiff_t top_below = rank(top, comp);
    share_out(lesser_strips + 1, comp, [&](std::ptrdiff_t w, Compare& cmp) {
      ends[w][0] = top_below + (top - top_below) * w / lesser_strips;
      for (std::ptrdiff_t j = 0; j < round_levels; ++j) ends[w][j + 1] = rank(ends[w][j], cmp);
    });
    share_out(lesser_strips, comp, [&](std::ptrdiff_t w, Compare& cmp) {
      const T own_pivot = pivot;  // local copies: the exchanges below cannot change them
      const RandomIt base = first;
      for (std::ptrdiff_t j = round_levels - 1; j >= 0; --j) {
        std::ptrdiff_t to = ends[w][j + 1];
        const std::ptrdiff_t end = ends[w + 1][j];
        for (std::ptrdiff_t p = ends[w][j]; p < end; ++p) {
          if (cmp(base[p], own_pivot)) {
            std::iter_swap(base + p, base + to);
            ++to;
          }
        }
      }
    });
  }
  return first + lesser_before[pieces];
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
  if (d >= wait_cutoff && omp_get_num_threads() > 1 && omp_get_num_procs() >= min_sharing_threads &&
      partition_greater_shared(first, last, pivot, comp, shared_partition_pieces,
                               min_sharing_threads, gt)) {
    // Long enough to share, and threads came to help: the greater elements went up in shares on
    // the team's threads; the lesser ones settle the same way. Together the two halves leave what
    // the straight loop leaves.
    lt = partition_lesser_shared(first, gt, pivot, comp, thin_level, min_sharing_threads);
  } else {
    if constexpr (branch_free_selectable<element> && contiguous_iterator<RandomIt>) {
      if (d >= branch_free_min_range && pivot_splits_evenly(first, d, pivot, comp)) {
        partition_branch_free(first, lt, i, gt, pivot, comp);
      }
    }
    partition_straight(lt, i, gt, pivot, comp);
  }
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
