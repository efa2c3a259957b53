// SPDX-License-Identifier: MIT
// Inputs sorted but for a few elements out of place (a sorted array with a percent of its places
// swapped): one pass on the team keeps an ascending subsequence of each stretch greedily and
// marks the rest as outliers; if they are few, the kept elements and the outliers move into a
// buffer, kept first, the outliers are sorted there, and one merge on the team brings both home.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "../common/checks.hpp"
#include "../common/first_failure.hpp"
#include "merge_passes.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace merging {

// Ranges that sort_nearly_sorted sorted, over every call: a diagnostic for the tests and the
// benchmark, which cannot otherwise see the path taken. Added to once per such range.
inline std::atomic<std::uint64_t> ranges_nearly_sorted{0};

// Whether the range may be nearly sorted: at most a sixteenth of nearly_sorted_sample_pairs
// neighbours, evenly spaced, are in descending order. Reads about a thousand cache lines.
template <class RandomIt, class Compare>
bool looks_nearly_sorted(RandomIt first, std::ptrdiff_t n, Compare& comp) {
  const std::ptrdiff_t pairs = tunables::nearly_sorted_sample_pairs;
  if (n < 2 * pairs) return false;
  std::ptrdiff_t descents = 0;
  for (std::ptrdiff_t k = 0; k < pairs; ++k) {
    const std::ptrdiff_t i = (n - 1) * k / pairs;
    descents += comp(first[i + 1], first[i]);
  }
  return descents * tunables::nearly_sorted_outliers_divisor <= pairs;
}

// Which elements are kept (bit set) and which are outliers, one bit per element, 64 to a word.
class kept_marks {
 public:
  explicit kept_marks(std::ptrdiff_t n) : words_(static_cast<std::size_t>((n + 63) / 64), 0) {}
  bool kept(std::ptrdiff_t i) const { return (words_[word(i)] >> (i % 64)) & 1u; }
  void keep(std::ptrdiff_t i) { words_[word(i)] |= std::uint64_t{1} << (i % 64); }
  void lift(std::ptrdiff_t i) { words_[word(i)] &= ~(std::uint64_t{1} << (i % 64)); }

 private:
  static std::size_t word(std::ptrdiff_t i) { return static_cast<std::size_t>(i / 64); }
  std::vector<std::uint64_t> words_;
};

// What the first pass found in one stretch: how many of its elements it kept, and where the last
// of them (the greatest) stands, or -1.
struct stretch_kept {
  std::ptrdiff_t kept = 0;
  std::ptrdiff_t last = -1;
};

// Marks the elements of [lo, hi) that are kept: each that is not below the last kept, and each
// below it that at most nearly_sorted_lifts_at_most of the kept just before lie above, which
// are lifted for it (they, not it, are out of place: a few large elements in a row). Writes only
// the marks' words of [lo, hi): lo a multiple of 64.
template <class RandomIt, class Compare>
stretch_kept keep_ascending(RandomIt first, std::ptrdiff_t lo, std::ptrdiff_t hi, Compare& comp,
                            kept_marks& marks) {
  constexpr std::ptrdiff_t lifts = tunables::nearly_sorted_lifts_at_most;
  constexpr std::ptrdiff_t ring = 8;  // the last kept, remembered in a ring of places
  static_assert(lifts < ring, "one kept element must stay known below those lifted");
  std::ptrdiff_t recent[ring];
  std::ptrdiff_t pushed = 0;  // onto the ring, less those lifted: the next one's place
  std::ptrdiff_t known = 0;   // of the kept, those the ring holds
  bool forgotten = false;     // whether kept elements before those lie beyond the ring
  const auto at = [&](std::ptrdiff_t back) { return recent[(pushed - 1 - back) & (ring - 1)]; };
  stretch_kept found;
  for (std::ptrdiff_t i = lo; i < hi; ++i) {
    std::ptrdiff_t above = 0;
    while (above < known && above <= lifts && comp(first[i], first[at(above)])) ++above;
    if (above > lifts || (above > 0 && above == known && forgotten)) continue;  // i is lifted
    for (std::ptrdiff_t k = 0; k < above; ++k) marks.lift(at(k));
    pushed -= above;
    known -= above;
    found.kept -= above;
    recent[pushed++ & (ring - 1)] = i;
    if (known == ring) {
      forgotten = true;
    } else {
      ++known;
    }
    marks.keep(i);
    ++found.kept;
  }
  found.last = known > 0 ? at(0) : -1;
  return found;
}

// Joins the stretches' kept elements into one ascending sequence, stretch after stretch: where a
// stretch's first kept lies below the greatest kept before it, the kept before that lie above it
// are lifted if they are at most nearly_sorted_lifts_at_most (large elements at a stretch's
// end), and then the stretch's kept that still lie below the greatest (a prefix, as they
// ascend). Returns the outliers then, or -1 once they pass `most`.
template <class RandomIt, class Compare>
std::ptrdiff_t join_stretches(RandomIt first, std::ptrdiff_t n, std::ptrdiff_t stretch,
                              std::vector<stretch_kept>& found, std::ptrdiff_t most, Compare& comp,
                              kept_marks& marks) {
  std::ptrdiff_t outliers = n;
  for (const stretch_kept& f : found) outliers -= f.kept;
  const auto lift = [&](std::ptrdiff_t i) {
    marks.lift(i);
    --found[static_cast<std::size_t>(i / stretch)].kept;
    ++outliers;
  };
  std::ptrdiff_t greatest = -1;
  for (std::size_t s = 0; s < found.size() && outliers <= most; ++s) {
    const std::ptrdiff_t lo = static_cast<std::ptrdiff_t>(s) * stretch;
    const std::ptrdiff_t hi = std::min(n, lo + stretch);
    if (found[s].kept == 0) continue;
    std::ptrdiff_t front = lo;
    while (!marks.kept(front)) ++front;
    if (greatest >= 0 && comp(first[front], first[greatest])) {
      std::ptrdiff_t above = 0;
      std::ptrdiff_t j = greatest;
      bool settled = false;  // j found: -1 or the greatest kept not above front, few above it
      for (; j > greatest - stretch; --j) {
        if (j < 0 || (marks.kept(j) && !comp(first[front], first[j]))) {
          settled = true;
          break;
        }
        if (marks.kept(j) && ++above > tunables::nearly_sorted_lifts_at_most) break;
      }
      if (settled) {
        for (std::ptrdiff_t k = greatest; k > j; --k) {
          if (marks.kept(k)) lift(k);
        }
        greatest = j;
      }
    }
    for (std::ptrdiff_t i = front; greatest >= 0 && found[s].kept > 0 && i < hi; ++i) {
      if (!marks.kept(i)) continue;
      if (!comp(first[i], first[greatest])) break;
      lift(i);
    }
    if (found[s].kept > 0) greatest = found[s].last;
  }
  return outliers <= most ? outliers : -1;
}

// Sorts [first, first + n) if it is nearly sorted and the buffer can be had; returns whether it
// did. Stretches of `stretch` elements (a multiple of 64) are fixed by n, so the elements kept
// and lifted, and so the arrangement, depend only on the range. sort_outliers(begin, end) sorts
// the outliers in the buffer. Everything is allocated before an element moves. The first
// exception a comparison throws is rethrown with the range a permutation of its elements.
// Assumes moves that cannot throw.
template <class RandomIt, class Compare, class SortOutliers>
bool sort_nearly_sorted(RandomIt first, std::ptrdiff_t n, Compare& comp, int team,
                        SortOutliers&& sort_outliers,
                        std::ptrdiff_t stretch = tunables::run_scan_stretch_elements) {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  QUORLITH_DEBUG_ASSERT(stretch > 0 && stretch % 64 == 0);
  if (!looks_nearly_sorted(first, n, comp)) return false;
  const std::ptrdiff_t most = n / tunables::nearly_sorted_outliers_divisor;
  const std::ptrdiff_t stretches = (n + stretch - 1) / stretch;
  kept_marks marks(n);
  std::vector<stretch_kept> found(static_cast<std::size_t>(stretches));
  std::atomic<std::ptrdiff_t> lifted{0};  // by the stretches scanned so far
  first_failure::record failures;
#pragma omp parallel for num_threads(team) schedule(dynamic, 1) firstprivate(comp) \
    shared(marks, found, lifted, failures)
  for (std::ptrdiff_t s = 0; s < stretches; ++s) {
    failures.run([&] {
      if (lifted.load(std::memory_order_relaxed) > most) return;  // too many already
      const std::ptrdiff_t lo = s * stretch;
      const std::ptrdiff_t hi = std::min(n, lo + stretch);
      stretch_kept& here = found[static_cast<std::size_t>(s)];
      here = keep_ascending(first, lo, hi, comp, marks);
      lifted.fetch_add((hi - lo) - here.kept, std::memory_order_relaxed);
    });
  }
  failures.rethrow_if_failed();
  if (lifted.load() > most) return false;
  const std::ptrdiff_t outliers = join_stretches(first, n, stretch, found, most, comp, marks);
  if (outliers < 0) return false;

  merge_passes<RandomIt> merges(first, n);
  if (!merges.available()) return false;
  merges.prepare(2, team);
  std::vector<std::ptrdiff_t> kept_before(static_cast<std::size_t>(stretches) + 1, 0);
  for (std::size_t s = 0; s < found.size(); ++s)
    kept_before[s + 1] = kept_before[s] + found[s].kept;
  const std::ptrdiff_t kept = kept_before.back();
  std::vector<std::ptrdiff_t> bounds{0, kept, n};

  // Kept elements to the buffer's front, outliers after them, both in their order; no
  // comparison, so nothing here throws.
  T* buffer = merges.buffer();
#pragma omp parallel for num_threads(team) schedule(static) shared(marks, kept_before)
  for (std::ptrdiff_t s = 0; s < stretches; ++s) {
    const std::ptrdiff_t lo = s * stretch;
    const std::ptrdiff_t hi = std::min(n, lo + stretch);
    std::ptrdiff_t to_kept = kept_before[static_cast<std::size_t>(s)];
    std::ptrdiff_t to_lifted = kept + lo - to_kept;
    for (std::ptrdiff_t i = lo; i < hi; ++i) {
      const std::ptrdiff_t to = marks.kept(i) ? to_kept++ : to_lifted++;
      ::new (static_cast<void*>(buffer + to)) T(std::move(first[i]));
    }
  }
  merges.set_state(true, true);
  try {
    sort_outliers(buffer + kept, buffer + n);
  } catch (...) {
    merges.bring_home(team);  // every element is in the buffer: the range a permutation again
    throw;
  }
  merges.pass(bounds, comp, team);
  ranges_nearly_sorted.fetch_add(1, std::memory_order_relaxed);
  QUORLITH_DEBUG_ASSERT(outliers == n - kept);
  QUORLITH_DEBUG_ASSERT(std::is_sorted(first, first + n, comp));
  return true;
}

}  // namespace merging
}  // namespace detail
}  // namespace quorlith
